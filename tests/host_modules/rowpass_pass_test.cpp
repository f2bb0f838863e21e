// Threaded passes: rows split into contiguous blocks in row order, as many
// workers as rows up to the module's limit whatever the threads, one zeroed
// accumulator per worker behind its two header words, merges in worker order,
// bit-identical results at every thread count, and workers that run on no more
// threads than the pass may use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host/modules/engine_modules.h"
#include "platform/mod_rowpass.h"

namespace {

// 16 doubles make a 128-byte accumulator, though only element 0 carries the sum. The other fifteen
// are there to be found zero on entry and dirtied on exit.
constexpr int ACCUMULATOR_DOUBLES = 16;
constexpr int MAX_WORKERS = 64;

// What each worker saw, by worker index; written only by that worker.
struct WorkerLog {
  int calls = 0;
  bool accumulator_was_zero = false;
  bool context_ok = false;
  int first_row = -1;  // row numbers are stored in column 1 of each row
  int last_row = -1;
  int rows = 0;
  bool rows_consecutive = true;
  double partial = 0;
};

// Reached by the workers through the job's context pointer. Each worker writes only its own log
// entry, so those need no lock, while bad_index is atomic because several workers may raise it.
// merge_sources is a plain vector and relies on merges not running at the same time. Counts add
// up, so each pass needs a fresh Probe.
struct Probe {
  RowPassJob *job = nullptr;
  WorkerLog logs[MAX_WORKERS];
  std::atomic<int> bad_index{0};
  std::vector<int> merge_sources;  // worker index of each merged source, in call order
  int nested_status = -1;
  bool run_nested = false;
};

void summing_worker(void *accumulator) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  auto *probe = static_cast<Probe *>(head->context);
  const int w = head->worker->worker_index;
  RowPassJob *job = head->worker->job;
  RowTable *table = job->table_holder_1_used ? *job->table_holder_1 : *job->table_holder_2;
  // The index is checked before it selects a log entry; a bad one is only counted, and
  // checked_pass later expects that count to be zero.
  if (w < 0 || w >= MAX_WORKERS || w >= table->row_count) {
    probe->bad_index.fetch_add(1);
    return;
  }
  WorkerLog &log = probe->logs[w];
  ++log.calls;
  log.context_ok = job == probe->job;
  const auto *bytes = static_cast<const unsigned char *>(accumulator);
  // This must run before anything is written to the accumulator, since the end of this function
  // fills all of it.
  log.accumulator_was_zero =
      std::all_of(bytes, bytes + job->accumulator_bytes, [](unsigned char b) { return b == 0; });
  // Starts a second pass from inside the running one, on worker 0 only, so that nested_status has
  // a single writer.
  if (probe->run_nested && w == 0) probe->nested_status = job->module->run_pass(job);

  RowReader *reader = table->get_reader(table, w);
  reader->reader_open(reader, 1);
  double sum = 0;
  for (void *r = reader->reader_next(reader, 0); r; r = reader->reader_next(reader, 0)) {
    const auto *row = static_cast<const double *>(r);
    const int number = static_cast<int>(row[1]);
    // The first row of a block is exempt: last_row is still -1 then, and a block starting at row
    // 3, for example, would fail against an expected 0.
    if (log.rows > 0 && number != log.last_row + 1) log.rows_consecutive = false;
    if (log.rows == 0) log.first_row = number;
    log.last_row = number;
    ++log.rows;
    sum += row[0];
  }
  reader->reader_close(reader, 0);
  // The log keeps the unmerged partial, because merging adds into element 0 of a destination
  // accumulator.
  log.partial = sum;
  auto *acc = static_cast<double *>(accumulator);
  acc[0] = sum;
  // Dirty the rest, so a reused accumulator would show up as not zeroed.
  for (int i = 1; i < ACCUMULATOR_DOUBLES; ++i) acc[i] = -1.0;
}

// Only element 0 is added, so the -1.0 filler never reaches the result. The worker index comes
// from the source's header, which makes the recorded list the order in which sources were folded
// in.
void summing_merge(void *destination, const void *source) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(const_cast<void *>(source));
  static_cast<Probe *>(head->context)->merge_sources.push_back(head->worker->worker_index);
  static_cast<double *>(destination)[0] += static_cast<const double *>(source)[0];
}

// Values spanning many magnitudes, so that the floating-point sum depends on the
// order of additions.
double row_value(int i) { return double((i * 37) % 101 - 50) * std::pow(10.0, (i % 5) * 4); }

// The sum of the rows split into `workers` blocks rows*w/W .. rows*(w+1)/W - 1,
// each summed in row order, the blocks' sums added in block order.
double block_fold(int rows, int workers) {
  double total = 0;
  for (int w = 0; w < workers; ++w) {
    double block = 0;
    for (int i = rows * w / workers; i < rows * (w + 1) / workers; ++i) block += row_value(i);
    total = w == 0 ? block : total + block;
  }
  return total;
}

class RowPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = reinterpret_cast<RowpassModule *>(vekhost::create_rowpass_module(nullptr));
    ASSERT_NE(module_, nullptr);
  }
  // The table goes before the module that created it. Tests that destroy table_ themselves rely on
  // it being null by now. Thread count 0 returns to the default, so one test's setting does not
  // leak into the next.
  void TearDown() override {
    if (table_) table_->destroy_table(&table_);
    vekhost::destroy_rowpass_module(reinterpret_cast<ExtModule *>(module_));
    vekhost::set_pass_threads(0);
  }

  // Builds rows of two doubles, {value, row number}; the number lets a worker report which rows it
  // was given. Each row is written to the table's row_buffer and then appended, and the table is
  // closed before any pass reads it. The caller must destroy it.
  RowTable *make_table(int rows) {
    RowTableDesc desc{};
    desc.row_bytes = desc.stored_row_bytes = 16;
    RowTable *t = module_->create_row_table(module_, &desc);
    for (int i = 0; i < rows; ++i) {
      const double row[2] = {row_value(i), double(i)};
      std::memcpy(t->row_buffer, row, sizeof row);
      t->append_row(t, t->row_size, t->row_size);
    }
    t->close_table(t);
    return t;
  }

  // The job keeps the addresses of the probe and of table_, so both must outlive the pass. It is
  // returned by value, so callers set probe.job afterwards, once the job has its final address;
  // context_ok compares against that address.
  RowPassJob job_for(Probe &probe) {
    RowPassJob job{};
    job.accumulator_bytes = ACCUMULATOR_DOUBLES * 8;
    job.context = &probe;
    job.module = module_;
    job.table_holder_2 = &table_;
    job.table_holder_2_used = 1;
    job.worker = summing_worker;
    job.merge = summing_merge;
    return job;
  }

  // Runs one pass and checks what every pass must give; returns the merged sum.
  double checked_pass(int threads, int rows, Probe &probe) {
    vekhost::set_pass_threads(threads);
    RowPassJob job = job_for(probe);
    probe.job = &job;
    EXPECT_EQ(module_->run_pass(&job), ROWPASS_OK);
    EXPECT_EQ(probe.bad_index.load(), 0);
    const int workers = std::min(module_->max_workers(), rows);
    // Every worker once, blocks contiguous and in worker order, covering all rows.
    int next_row = 0;
    double folded = 0;
    for (int w = 0; w < MAX_WORKERS; ++w) {
      const WorkerLog &log = probe.logs[w];
      if (w >= workers) {
        EXPECT_EQ(log.calls, 0) << "worker " << w;
        continue;
      }
      EXPECT_EQ(log.calls, 1) << "worker " << w;
      EXPECT_TRUE(log.accumulator_was_zero) << "worker " << w;
      EXPECT_TRUE(log.context_ok) << "worker " << w;
      EXPECT_GT(log.rows, 0) << "worker " << w;
      EXPECT_TRUE(log.rows_consecutive) << "worker " << w;
      EXPECT_EQ(log.first_row, next_row) << "worker " << w;
      next_row = log.last_row + 1;
      folded = w == 0 ? log.partial : folded + log.partial;
    }
    EXPECT_EQ(next_row, rows);
    std::vector<int> expected_sources;
    for (int w = 1; w < workers; ++w) expected_sources.push_back(w);
    EXPECT_EQ(probe.merge_sources, expected_sources);
    EXPECT_NE(job.merged_result, nullptr);
    const double merged = job.merged_result ? *static_cast<double *>(job.merged_result) : 0;
    // Merged in worker order: ((p0 + p1) + p2) + ...
    EXPECT_EQ(std::memcmp(&merged, &folded, sizeof merged), 0);
    EXPECT_EQ(module_->end_pass(&job), ROWPASS_OK);
    EXPECT_EQ(job.merged_result, nullptr);
    return merged;
  }

  RowpassModule *module_ = nullptr;
  RowTable *table_ = nullptr;
};

TEST_F(RowPassTest, FixtureSumDependsOnOrder) {
  double forward = 0, backward = 0;
  for (int i = 0; i < 1000; ++i) forward += row_value(i);
  for (int i = 999; i >= 0; --i) backward += row_value(i);
  ASSERT_NE(forward, backward);
  // A split that followed the threads would show.
  ASSERT_NE(block_fold(1000, module_->max_workers()), block_fold(1000, 8));
}

TEST_F(RowPassTest, EveryThreadCountSumsTheSameBlocksInTheSameOrder) {
  // The merged sum, computed here from the split alone: one block per row up to
  // the module's limit of workers.
  const int limit = module_->max_workers();
  ASSERT_GE(limit, 8);
  for (int rows : {1, 5, limit, limit + 1, 1000}) {
    table_ = make_table(rows);
    const int workers = std::min(rows, limit);
    const double expected = block_fold(rows, workers);
    for (int threads : {1, 2, 3, 7, 8, 16, 33}) {
      for (int run = 0; run < 3; ++run) {
        Probe probe;
        const double merged = checked_pass(threads, rows, probe);
        ASSERT_EQ(std::memcmp(&merged, &expected, sizeof merged), 0)
            << rows << " rows, " << threads << " threads, run " << run;
        for (int w = 0; w < workers; ++w) ASSERT_EQ(probe.logs[w].first_row, rows * w / workers) << w;
      }
    }
    table_->destroy_table(&table_);
  }
}

TEST_F(RowPassTest, NeverMoreWorkersThanRows) {
  for (int rows : {1, 2, 5}) {
    table_ = make_table(rows);
    Probe probe;
    checked_pass(8, rows, probe);
    // Destroyed here because the next round overwrites table_.
    table_->destroy_table(&table_);
  }
}

TEST_F(RowPassTest, EmptyTableRunsNoWorkerAndGivesZeroedResult) {
  table_ = make_table(0);
  vekhost::set_pass_threads(4);
  Probe probe;
  RowPassJob job = job_for(probe);
  probe.job = &job;
  ASSERT_EQ(module_->run_pass(&job), ROWPASS_OK);
  // No worker runs, yet the pass succeeds and still provides a full 128-byte result, so callers
  // need no special case for an empty table.
  for (const WorkerLog &log : probe.logs) EXPECT_EQ(log.calls, 0);
  EXPECT_TRUE(probe.merge_sources.empty());
  ASSERT_NE(job.merged_result, nullptr);
  const auto *bytes = static_cast<const unsigned char *>(job.merged_result);
  EXPECT_TRUE(std::all_of(bytes, bytes + job.accumulator_bytes, [](unsigned char b) { return b == 0; }));
  module_->end_pass(&job);
}

TEST_F(RowPassTest, FlaggedFirstHolderIsTheTablePassedOver) {
  table_ = make_table(10);
  RowTable *pair_table = make_table(3);
  vekhost::set_pass_threads(4);
  {
    Probe probe;
    RowPassJob job = job_for(probe);
    probe.job = &job;
    job.table_holder_1 = &pair_table;
    job.table_holder_1_used = 1;
    ASSERT_EQ(module_->run_pass(&job), ROWPASS_OK);
    EXPECT_EQ(probe.logs[2].last_row, 2);  // three rows, three workers
    EXPECT_EQ(probe.logs[3].calls, 0);
    module_->end_pass(&job);
  }
  {
    Probe probe;
    RowPassJob job = job_for(probe);
    probe.job = &job;
    job.table_holder_1 = &pair_table;  // present but not flagged
    ASSERT_EQ(module_->run_pass(&job), ROWPASS_OK);
    EXPECT_EQ(probe.logs[9].last_row, 9);  // ten rows, ten workers
    module_->end_pass(&job);
  }
  pair_table->destroy_table(&pair_table);
}

// Here the context is the counter itself, not a Probe. The accumulator has no bytes to touch, but
// its header can still be reached.
void counting_worker(void *accumulator) {
  static_cast<std::atomic<int> *>(rowpass_accumulator_head(accumulator)->context)->fetch_add(1);
}

TEST_F(RowPassTest, ZeroSizeAccumulatorWithoutMerge) {
  table_ = make_table(6);
  vekhost::set_pass_threads(3);
  std::atomic<int> calls{0};
  RowPassJob job{};
  job.context = &calls;
  job.module = module_;
  job.table_holder_2 = &table_;
  job.worker = counting_worker;
  ASSERT_EQ(module_->run_pass(&job), ROWPASS_OK);
  EXPECT_EQ(calls.load(), 6);  // one per row: fewer rows than the workers' limit
  EXPECT_NE(job.merged_result, nullptr);
  module_->end_pass(&job);
}

TEST_F(RowPassTest, RefusesBadJobsAndNestedPasses) {
  table_ = make_table(4);
  vekhost::set_pass_threads(2);
  Probe probe;
  RowPassJob job = job_for(probe);
  probe.job = &job;

  // Each copy lacks exactly one required field, so a refusal can be traced to that field.
  RowPassJob no_table = job;
  no_table.table_holder_2 = nullptr;
  EXPECT_EQ(module_->run_pass(&no_table), ROWPASS_BAD_ARGUMENT);
  RowPassJob no_worker = job;
  no_worker.worker = nullptr;
  EXPECT_EQ(module_->run_pass(&no_worker), ROWPASS_BAD_ARGUMENT);
  EXPECT_EQ(module_->run_pass(nullptr), ROWPASS_BAD_ARGUMENT);

  probe.run_nested = true;
  // The outer pass must still succeed although worker 0's inner call is refused.
  ASSERT_EQ(module_->run_pass(&job), ROWPASS_OK);
  EXPECT_EQ(probe.nested_status, ROWPASS_NESTED_PASS);
  module_->end_pass(&job);
}

// Workers of one pass: how many were inside at once, and on which threads.
struct Meeting {
  int meet = 0;  // workers 0 .. meet - 1 wait for one another
  std::atomic<int> inside{0}, most{0}, arrived{0};
  std::atomic<bool> all_met{true};
  std::mutex mutex;
  std::set<std::thread::id> threads;
};

void meeting_worker(void *accumulator) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  auto *m = static_cast<Meeting *>(head->context);
  const int now = m->inside.fetch_add(1) + 1;
  for (int most = m->most.load(); now > most && !m->most.compare_exchange_weak(most, now);) {
  }
  {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->threads.insert(std::this_thread::get_id());
  }
  // Only threads that run at the same time can all arrive; the first workers are
  // taken one per thread, since each waits here.
  if (head->worker->worker_index < m->meet) {
    m->arrived.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m->arrived.load() < m->meet)
      if (std::chrono::steady_clock::now() > give_up) {
        m->all_met = false;
        break;
      }
  }
  m->inside.fetch_sub(1);
}

TEST_F(RowPassTest, WorkersRunOnAsManyThreadsAsThePassMayUse) {
  table_ = make_table(100);
  // Largest first: a pool grown for eight threads serves a pass on two with two.
  for (int threads : {8, 3, 2, 1}) {
    vekhost::set_pass_threads(threads);
    Meeting meeting;
    meeting.meet = threads;
    RowPassJob job{};
    job.context = &meeting;
    job.module = module_;
    job.table_holder_2 = &table_;
    job.table_holder_2_used = 1;
    job.worker = meeting_worker;
    ASSERT_EQ(module_->run_pass(&job), ROWPASS_OK);
    module_->end_pass(&job);
    EXPECT_TRUE(meeting.all_met.load()) << threads << " threads";
    EXPECT_EQ(meeting.most.load(), threads);
    EXPECT_EQ(static_cast<int>(meeting.threads.size()), threads);
  }
}

TEST(PassThreads, DefaultIsTheMachinesCores) {
  vekhost::set_pass_threads(5);
  EXPECT_EQ(vekhost::pass_threads(), 5);
  vekhost::set_pass_threads(0);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the count is unknown; one thread is expected then.
  EXPECT_EQ(vekhost::pass_threads(), cores > 0 ? cores : 1);
}

}  // namespace

namespace {

// A pass in parts: every part reads every row; what each saw, by part.
struct PartsProbe {
  int rows_seen[8] = {};
  int counts_seen[8] = {};
  std::vector<int> merge_order;
};

void parts_worker(void *accumulator) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  auto *probe = static_cast<PartsProbe *>(head->context);
  const int part = head->worker->worker_index;
  RowTable *table = *head->worker->job->table_holder_2;
  RowReader *reader = table->get_reader(table, part);
  auto *acc = static_cast<double *>(accumulator);
  // On failure the part leaves -1.0 instead of its share, which pulls the merged sum away from the
  // expected 45.
  if (part < 0 || part >= 8 || reader == nullptr) {
    acc[0] = -1.0;
    return;
  }
  reader->reader_open(reader, 1);
  for (void *r = reader->reader_next(reader, 0); r; r = reader->reader_next(reader, 0)) {
    // Adds straight into the accumulator and so depends on it starting at zero. The weight makes
    // shares differ: with row numbers 0, 1 and 2, part 0 gives 3 and part 4 gives 15, so a part
    // run twice in place of another changes the total.
    acc[0] += static_cast<const double *>(r)[1] * (part + 1);
    ++probe->rows_seen[part];
  }
  reader->reader_close(reader, 0);
  probe->counts_seen[part] = head->worker->worker_count;
}

void parts_merge(void *destination, const void *source) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(const_cast<void *>(source));
  static_cast<PartsProbe *>(head->context)->merge_order.push_back(head->worker->worker_index);
  static_cast<double *>(destination)[0] += static_cast<const double *>(source)[0];
}

}  // namespace

TEST_F(RowPassTest, APassInPartsGivesEveryPartEveryRow) {
  // Five parts over three rows on two threads: the parts do not depend on the
  // threads and may outnumber the rows.
  table_ = make_table(3);
  vekhost::set_pass_threads(2);
  EXPECT_EQ(module_->max_workers(), 16);
  PartsProbe probe;
  RowPassJob job{};
  job.accumulator_bytes = 8;
  job.context = &probe;
  job.module = module_;
  job.table_holder_2 = &table_;
  job.table_holder_2_used = 1;
  job.worker = parts_worker;
  job.merge = parts_merge;
  ASSERT_EQ(module_->run_parts_pass(&job, 5), ROWPASS_OK);
  for (int part = 0; part < 5; ++part) {
    EXPECT_EQ(probe.rows_seen[part], 3) << "part " << part;
    EXPECT_EQ(probe.counts_seen[part], 5) << "part " << part;
  }
  EXPECT_EQ(probe.rows_seen[5], 0);
  EXPECT_EQ(probe.merge_order, (std::vector<int>{1, 2, 3, 4}));
  // Rows 0 + 1 + 2 = 3, times 1 + 2 + ... + 5.
  EXPECT_EQ(*static_cast<double *>(job.merged_result), 45.0);
  module_->end_pass(&job);
  EXPECT_EQ(module_->run_parts_pass(&job, 0), ROWPASS_BAD_ARGUMENT);
}
