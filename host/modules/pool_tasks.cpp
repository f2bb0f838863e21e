// Tasks handed out from a shared counter to at most pass_threads() pool workers.
#include "host/modules/pool_tasks.h"

#include <algorithm>
#include <atomic>

#include "host/modules/engine_modules.h"

namespace vekhost {
namespace {

struct Batch {
  PoolTask task;
  void *argument;
  int task_count;
  std::atomic<int> next{0};
};

void take_tasks(void *argument, int) {
  auto *batch = static_cast<Batch *>(argument);
  for (int i = batch->next.fetch_add(1, std::memory_order_relaxed); i < batch->task_count;
       i = batch->next.fetch_add(1, std::memory_order_relaxed))
    batch->task(batch->argument, i);
}

}  // namespace

bool run_tasks(int task_count, PoolTask task, void *argument) {
  if (task_count <= 0) return true;
  const int workers = std::min(task_count, pass_threads());
  if (workers <= 1 || on_pool_thread()) {
    for (int i = 0; i < task_count; ++i) task(argument, i);
    return true;
  }
  Batch batch{task, argument, task_count};
  return run_on_pool(workers, take_tasks, &batch);
}

}  // namespace vekhost
