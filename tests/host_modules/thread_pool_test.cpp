// The pool's batches: each task of a batch runs exactly once, whatever the thread
// limit, the task count against the threads and the batches before it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "host/modules/thread_pool.h"

namespace {

struct Tally {
  std::unique_ptr<std::atomic<int>[]> runs;
};

void count_run(void *argument, int index) { static_cast<Tally *>(argument)->runs[index].fetch_add(1); }

TEST(ThreadPool, EveryTaskOfEveryBatchRunsOnce) {
  struct Case {
    int tasks;
    int threads;
  };
  // Fewer, as many and more tasks than threads; batches that shrink and grow the
  // threads taking part, back to back, so that threads of one batch are still
  // leaving it when the next starts.
  const Case cases[] = {{1, 8}, {3, 8}, {8, 8}, {37, 8}, {200, 3}, {5, 2}, {64, 16}, {1000, 7}, {2, 2}, {16, 1}};
  for (int round = 0; round < 200; ++round) {
    for (const Case &c : cases) {
      Tally tally{std::make_unique<std::atomic<int>[]>(static_cast<size_t>(c.tasks))};
      vekhost::run_on_pool(c.tasks, c.threads, count_run, &tally);
      for (int i = 0; i < c.tasks; ++i)
        ASSERT_EQ(tally.runs[i].load(), 1) << "task " << i << " of " << c.tasks << " on " << c.threads << " threads";
    }
  }
}

}  // namespace
