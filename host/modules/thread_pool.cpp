/* The thread pool of row passes, and the pass thread count that the program sets.
   Tasks of a batch are taken from a shared counter; which thread runs which task
   does not matter, since each task writes only its own accumulator. */
#include "host/modules/thread_pool.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "host/modules/engine_modules.h"

namespace vekhost {
namespace {

std::atomic<int> requested_threads{0};
thread_local bool is_pool_thread = false;

class ThreadPool {
 public:
  ~ThreadPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread &t : threads_) t.join();
  }

  bool run(int task_count, PoolTask task, void *argument) {
    std::lock_guard<std::mutex> batch_lock(batch_mutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    start_threads(task_count);
    if (threads_.empty()) return false;
    task_ = task;
    argument_ = argument;
    task_count_ = task_count;
    next_task_ = 0;
    unfinished_ = task_count;
    ++batch_;
    work_ready_.notify_all();
    batch_done_.wait(lock, [this] { return unfinished_ == 0; });
    task_ = nullptr;
    return true;
  }

 private:
  // Under mutex_. A thread that cannot be started leaves the pool smaller; the
  // tasks are still all run by the threads there are.
  void start_threads(int wanted) {
    while (static_cast<int>(threads_.size()) < wanted) {
      try {
        // Started before the batch number moves on, so the new thread takes part in
        // the batch being started.
        threads_.emplace_back([this, before = batch_] { serve(before); });
      } catch (const std::system_error &) {
        return;
      }
    }
  }

  void serve(uint64_t seen_batch) {
    is_pool_thread = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [&] { return stopping_ || batch_ != seen_batch; });
      if (stopping_) return;
      seen_batch = batch_;
      while (next_task_ < task_count_) {
        const int index = next_task_++;
        lock.unlock();
        task_(argument_, index);
        lock.lock();
        if (--unfinished_ == 0) batch_done_.notify_one();
      }
    }
  }

  std::mutex batch_mutex_;  // one batch at a time
  std::mutex mutex_;        // guards everything below
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  std::vector<std::thread> threads_;
  PoolTask task_ = nullptr;
  void *argument_ = nullptr;
  int task_count_ = 0;
  int next_task_ = 0;
  int unfinished_ = 0;
  uint64_t batch_ = 0;
  bool stopping_ = false;
};

ThreadPool &pool() {
  static ThreadPool instance;
  return instance;
}

}  // namespace

bool run_on_pool(int task_count, PoolTask task, void *argument) {
  if (task_count <= 0) return true;
  return pool().run(task_count, task, argument);
}

bool on_pool_thread() { return is_pool_thread; }

void set_pass_threads(int count) { requested_threads.store(count > 0 ? count : 0, std::memory_order_relaxed); }

int pass_threads() {
  const int requested = requested_threads.load(std::memory_order_relaxed);
  if (requested > 0) return requested;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace vekhost
