/* The thread pool of row passes, and the pass thread count that the program sets.
   Tasks of a batch are taken from a shared counter by the pool's threads and by the
   calling thread itself; which thread runs which task does not matter, since each
   task writes only its own accumulator. Passes come in quick succession during a
   fit, so a thread that ran out of tasks spins briefly for the next batch before it
   sleeps, and the caller spins briefly for the last task before it sleeps. */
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
// Set on the pool's threads, and on the caller while it takes part in a batch: a
// pass started there would wait for itself.
thread_local bool is_pool_thread = false;

// Rounds of the short waits before blocking, each a processor pause: tens of
// microseconds, the gap between the passes of a fit.
constexpr int SPIN_ROUNDS = 4000;

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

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
    // One task needs no other thread.
    if (task_count == 1) {
      run_here(task, argument, 0);
      return true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      start_threads(task_count - 1);
      if (threads_.empty()) return false;
      task_.store(task, std::memory_order_relaxed);
      argument_.store(argument, std::memory_order_relaxed);
      task_count_.store(task_count, std::memory_order_relaxed);
      unfinished_.store(task_count, std::memory_order_relaxed);
      next_task_.store(0, std::memory_order_release);
      batch_.fetch_add(1, std::memory_order_release);
    }
    work_ready_.notify_all();
    // The caller takes tasks too, then waits for those still running.
    is_pool_thread = true;
    take_tasks();
    is_pool_thread = false;
    for (int round = 0; round < SPIN_ROUNDS && unfinished_.load(std::memory_order_acquire) > 0; ++round)
      pause_briefly();
    if (unfinished_.load(std::memory_order_acquire) > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      batch_done_.wait(lock, [this] { return unfinished_.load(std::memory_order_acquire) == 0; });
    }
    return true;
  }

 private:
  static void run_here(PoolTask task, void *argument, int index) {
    is_pool_thread = true;
    task(argument, index);
    is_pool_thread = false;
  }

  // Under mutex_. A thread that cannot be started leaves the pool smaller; the
  // tasks are still all run by the threads there are and the caller.
  void start_threads(int wanted) {
    while (static_cast<int>(threads_.size()) < wanted) {
      try {
        threads_.emplace_back([this, before = batch_.load()] { serve(before); });
      } catch (const std::system_error &) {
        return;
      }
    }
  }

  // Runs tasks of the current batch until none is left to take.
  void take_tasks() {
    for (;;) {
      const int index = next_task_.fetch_add(1, std::memory_order_acq_rel);
      if (index >= task_count_.load(std::memory_order_relaxed)) return;
      task_.load(std::memory_order_relaxed)(argument_.load(std::memory_order_relaxed), index);
      if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        batch_done_.notify_one();
      }
    }
  }

  void serve(uint64_t seen_batch) {
    is_pool_thread = true;
    for (;;) {
      for (int round = 0; round < SPIN_ROUNDS && batch_.load(std::memory_order_acquire) == seen_batch; ++round)
        pause_briefly();
      if (batch_.load(std::memory_order_acquire) == seen_batch) {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [&] { return stopping_ || batch_.load(std::memory_order_acquire) != seen_batch; });
        if (stopping_) return;
      }
      seen_batch = batch_.load(std::memory_order_acquire);
      take_tasks();
    }
  }

  std::mutex batch_mutex_;  // one batch at a time
  std::mutex mutex_;        // guards the sleeping and waking, and the thread list
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  std::vector<std::thread> threads_;
  // The batch: written before next_task_ and batch_ are published, read after
  // taking a task number, which orders the reads after those writes.
  std::atomic<PoolTask> task_{nullptr};
  std::atomic<void *> argument_{nullptr};
  std::atomic<int> task_count_{0};
  std::atomic<int> next_task_{0};
  std::atomic<int> unfinished_{0};
  std::atomic<uint64_t> batch_{0};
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

int machine_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

int pass_threads() {
  const int requested = requested_threads.load(std::memory_order_relaxed);
  return requested > 0 ? requested : machine_threads();
}

}  // namespace vekhost
