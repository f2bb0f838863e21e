/* count_pass_workers: the row-pass service hands each worker its index and the
   worker count of the pass; an empty pass reads the count back through the merged
   accumulator. */
#include "engine/state/pass_workers.h"

#include <cstdint>

namespace {

void note_worker_count(void *accumulator) {
  *static_cast<int32_t *>(accumulator) = rowpass_accumulator_head(accumulator)->worker->worker_count;
}

void keep_largest(void *destination, const void *source) {
  auto *into = static_cast<int32_t *>(destination);
  const int32_t from = *static_cast<const int32_t *>(source);
  if (from > *into) *into = from;
}

}  // namespace

int count_pass_workers(RowpassModule *rowpass, RowTable **holder) {
  if (rowpass == nullptr || holder == nullptr || *holder == nullptr) return -1;
  RowPassJob job{};
  job.accumulator_bytes = sizeof(int32_t);
  job.module = rowpass;
  job.table_holder_2 = holder;
  job.table_holder_2_used = 1;
  job.worker = note_worker_count;
  job.merge = keep_largest;
  if (rowpass->run_pass(&job) != ROWPASS_OK) return -1;
  const int count = job.merged_result != nullptr ? *static_cast<int32_t *>(job.merged_result) : 0;
  rowpass->end_pass(&job);
  return count;
}
