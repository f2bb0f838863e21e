// The threads on which row passes run their workers: a process-wide pool that
// grows to the most threads a batch has asked for and runs one batch at a time
// while the caller waits.
#pragma once

namespace vekhost {

using PoolTask = void (*)(void *argument, int task_index);

// Runs task(argument, i) for i in 0 .. task_count-1 on at most thread_limit
// threads, the caller among them, and returns once all have finished (on the
// caller alone when no other thread can be had). Concurrent callers are served one
// batch after another.
void run_on_pool(int task_count, int thread_limit, PoolTask task, void *argument);
// The same with as many threads as tasks; always true.
bool run_on_pool(int task_count, PoolTask task, void *argument);

// True on a pool thread, where a pass must not start another one.
bool on_pool_thread();

}  // namespace vekhost
