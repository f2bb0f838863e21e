/* Threaded passes of the rowpass module, and the module record. A pass splits the
   rows of its table into contiguous blocks in row order, one per worker, as many
   workers as rows up to a fixed limit: the split depends on the rows alone, never
   on the threads that run the workers. Each worker gets a zeroed accumulator
   behind its two header words; the workers run on the pool and the accumulators
   are merged in worker order on the calling thread, so equal input gives
   bit-identical results at every thread count. A pass in parts gives every part
   all the rows, for work that splits by something else than rows. */
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "host/modules/engine_modules.h"
#include "host/modules/row_store.h"
#include "host/modules/thread_pool.h"

namespace vekhost {
namespace {

constexpr uint64_t PASS_STORAGE_TAG = 0x7061737373746f72ull;
constexpr std::size_t SLOT_ALIGNMENT = 64;  // one cache line per worker slot: no false sharing
// Workers of a pass over a table of many rows: enough for 16 threads, and blocks
// shared evenly by 1, 2, 4, 8 or 16 of them; per-worker records and accumulators
// are this many at most.
constexpr int32_t MAX_PASS_WORKERS = 16;

struct PassStorage;

// RowPassWorkerInfo comes first, so the address a worker's head holds leads back
// to the storage.
struct WorkerSlotInfo {
  RowPassWorkerInfo info;
  PassStorage *storage;
};

struct PassStorage {
  uint64_t tag = PASS_STORAGE_TAG;
  std::size_t slot_stride = 0;
  int32_t slot_count = 0;
  std::unique_ptr<WorkerSlotInfo[]> infos;
  unsigned char *slots = nullptr;  // slot i: head words, then the accumulator

  ~PassStorage() {
    if (slots) ::operator delete(slots, std::align_val_t{SLOT_ALIGNMENT});
  }
  void *accumulator(int32_t slot) const {
    return slots + slot_stride * static_cast<std::size_t>(slot) + sizeof(RowPassAccumulatorHead);
  }
};

PassStorage *storage_of_result(void *merged) {
  if (!merged) return nullptr;
  RowPassAccumulatorHead *head = rowpass_accumulator_head(merged);
  auto *slot_info = reinterpret_cast<WorkerSlotInfo *>(head->worker);
  if (!slot_info || !slot_info->storage || slot_info->storage->tag != PASS_STORAGE_TAG) return nullptr;
  return slot_info->storage;
}

// One slot even when no worker runs, so the caller always finds a zeroed result.
PassStorage *make_storage(RowPassJob *job, int32_t workers) {
  std::unique_ptr<PassStorage> s(new (std::nothrow) PassStorage);
  if (!s) return nullptr;
  s->slot_count = std::max(workers, 1);
  const std::size_t bytes = sizeof(RowPassAccumulatorHead) + static_cast<std::size_t>(job->accumulator_bytes);
  s->slot_stride = (bytes + SLOT_ALIGNMENT - 1) / SLOT_ALIGNMENT * SLOT_ALIGNMENT;
  const std::size_t total = s->slot_stride * static_cast<std::size_t>(s->slot_count);
  s->slots = static_cast<unsigned char *>(::operator new(total, std::align_val_t{SLOT_ALIGNMENT}, std::nothrow));
  s->infos.reset(new (std::nothrow) WorkerSlotInfo[static_cast<std::size_t>(s->slot_count)]);
  if (!s->slots || !s->infos) return nullptr;
  std::memset(s->slots, 0, total);
  for (int32_t i = 0; i < s->slot_count; ++i) {
    s->infos[static_cast<std::size_t>(i)] = WorkerSlotInfo{{job, i, workers}, s.get()};
    auto *head = reinterpret_cast<RowPassAccumulatorHead *>(s->slots + s->slot_stride * static_cast<std::size_t>(i));
    head->context = job->context;
    head->worker = &s->infos[static_cast<std::size_t>(i)].info;
  }
  return s.release();
}

struct PassRun {
  RowPassJob *job;
  PassStorage *storage;
};

void run_worker(void *argument, int index) {
  auto *run = static_cast<PassRun *>(argument);
  run->job->worker(run->storage->accumulator(index));
}

int end_pass(RowPassJob *job) {
  if (!job) return ROWPASS_BAD_ARGUMENT;
  delete storage_of_result(job->merged_result);
  job->merged_result = nullptr;
  return ROWPASS_OK;
}

/* The pass over the job's table with `requested` workers, each reading every row
   when whole, else min(requested, rows) workers each reading its block. */
int run_workers(RowPassJob *job, int32_t requested, bool whole) {
  if (!job || !job->worker || job->accumulator_bytes < 0) return ROWPASS_BAD_ARGUMENT;
  // Waiting on the pool from one of its own threads would never return.
  if (on_pool_thread()) return ROWPASS_NESTED_PASS;
  RowTable **holder = job->table_holder_1_used ? job->table_holder_1 : job->table_holder_2;
  if (!holder || !*holder) return ROWPASS_BAD_ARGUMENT;
  // A result the caller did not end would otherwise be lost.
  end_pass(job);

  RowStore *table = RowStore::of(*holder);
  const int32_t workers = whole ? std::max<int32_t>(requested, 1) : std::min<int32_t>(requested, (*holder)->row_count);
  PassStorage *storage = make_storage(job, workers);
  if (!storage) return ROWPASS_NO_MEMORY;
  try {
    table->open_readers(workers, whole);
  } catch (const std::bad_alloc &) {
    delete storage;
    return ROWPASS_NO_MEMORY;
  }
  PassRun run{job, storage};
  run_on_pool(workers, pass_threads(), run_worker, &run);
  table->close_readers();
  void *merged = storage->accumulator(0);
  if (job->merge)
    for (int32_t i = 1; i < workers; ++i) job->merge(merged, storage->accumulator(i));
  job->merged_result = merged;
  return ROWPASS_OK;
}

int run_pass(RowPassJob *job) { return run_workers(job, MAX_PASS_WORKERS, false); }

int run_parts_pass(RowPassJob *job, int32_t parts) {
  if (parts < 1) return ROWPASS_BAD_ARGUMENT;
  return run_workers(job, parts, true);
}

int32_t max_workers() { return MAX_PASS_WORKERS; }

int32_t threads_of_passes() { return static_cast<int32_t>(pass_threads()); }

}  // namespace

ExtModule *create_rowpass_module(HostKernel *) {
  auto *module = new (std::nothrow) RowpassModule{};
  if (!module) return nullptr;
  module->create_row_table = create_row_table;
  module->run_pass = run_pass;
  module->end_pass = end_pass;
  module->table_serial = rowpass_table_serial;
  module->run_parts_pass = run_parts_pass;
  module->max_workers = max_workers;
  module->pass_threads = threads_of_passes;
  return reinterpret_cast<ExtModule *>(module);
}

void destroy_rowpass_module(ExtModule *module) { delete reinterpret_cast<RowpassModule *>(module); }

}  // namespace vekhost
