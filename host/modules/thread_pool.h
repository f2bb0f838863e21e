// The threads on which row passes run their workers: a process-wide pool that
// grows to the largest pass it has seen and runs one batch at a time while the
// caller waits.
#pragma once

namespace vekhost {

using PoolTask = void (*)(void *argument, int task_index);

// Runs task(argument, i) for i in 0 .. task_count-1 on pool threads and returns
// once all have finished; false when no thread could be started (nothing ran).
// Concurrent callers are served one batch after another.
bool run_on_pool(int task_count, PoolTask task, void *argument);

// True on a pool thread, where a pass must not start another one.
bool on_pool_thread();

}  // namespace vekhost
