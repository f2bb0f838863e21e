/* The thread pool of row passes, and the pass thread count that the program sets.
   A batch's tasks are taken by as many threads as the batch may use, the calling
   thread among them; which thread runs which task does not matter to the results,
   since each task writes only its own accumulator. Each thread first takes the
   tasks dealt to it (task i to thread i mod threads), then any left by the others:
   successive passes in parts then find a part's memory in the cache of the thread
   that worked on it before. Passes come in quick
   succession during a fit, so a thread that took part in a batch spins briefly for
   the next one before it sleeps, and the caller spins briefly for the last task
   before it sleeps. */
#include "host/modules/thread_pool.h"

#include <algorithm>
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

  void run(int task_count, int thread_limit, PoolTask task, void *argument) {
    std::lock_guard<std::mutex> batch_lock(batch_mutex_);
    const int helpers = std::min(thread_limit, task_count) - 1;
    if (helpers <= 0) return run_here(task_count, task, argument);
    uint32_t batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      start_threads(helpers);
      // A thread that could not be started leaves the batch to those there are.
      if (threads_.empty()) return run_here(task_count, task, argument);
      // Every slot's counter first, then what the counters are read with (stored
      // after them, read after them): a thread late from the batch before finds
      // another batch's number in the counter, or the count it read was that of
      // its own batch.
      batch = batch_of(next_.load(std::memory_order_relaxed)) + 1;
      for (std::atomic<uint64_t> &counter : dealt_next_)
        counter.store(static_cast<uint64_t>(batch) << 32, std::memory_order_relaxed);
      slots_.store(std::min(helpers + 1, MOST_SLOTS), std::memory_order_release);
      task_.store(task, std::memory_order_relaxed);
      argument_.store(argument, std::memory_order_relaxed);
      task_count_.store(task_count, std::memory_order_release);
      helpers_.store(helpers, std::memory_order_relaxed);
      unfinished_.store(task_count, std::memory_order_relaxed);
      next_.store(static_cast<uint64_t>(batch) << 32, std::memory_order_release);
    }
    work_ready_.notify_all();
    // The caller takes tasks too, then waits for those still running.
    is_pool_thread = true;
    take_tasks(batch, 0);
    is_pool_thread = false;
    for (int round = 0; round < SPIN_ROUNDS && unfinished_.load(std::memory_order_acquire) > 0; ++round)
      pause_briefly();
    if (unfinished_.load(std::memory_order_acquire) > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      batch_done_.wait(lock, [this] { return unfinished_.load(std::memory_order_acquire) == 0; });
    }
  }

 private:
  static uint32_t batch_of(uint64_t next) { return static_cast<uint32_t>(next >> 32); }

  static void run_here(int task_count, PoolTask task, void *argument) {
    is_pool_thread = true;
    for (int index = 0; index < task_count; ++index) task(argument, index);
    is_pool_thread = false;
  }

  // Under mutex_. A thread that cannot be started leaves the pool smaller.
  void start_threads(int wanted) {
    while (static_cast<int>(threads_.size()) < wanted) {
      try {
        const int number = static_cast<int>(threads_.size());
        threads_.emplace_back([this, number, seen = batch_of(next_.load())] { serve(number, seen); });
      } catch (const std::system_error &) {
        return;
      }
    }
  }

  void run_task(int index) {
    task_.load(std::memory_order_relaxed)(argument_.load(std::memory_order_relaxed), index);
    if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      batch_done_.notify_one();
    }
  }

  // Runs the tasks dealt to `slot` that no thread took yet; false when the batch
  // is no longer `batch`.
  bool take_dealt(uint32_t batch, int slot) {
    for (;;) {
      uint64_t next = dealt_next_[slot].load();
      if (batch_of(next) != batch) return false;
      const int slots = slots_.load(std::memory_order_acquire);
      const int count = task_count_.load(std::memory_order_acquire);
      const int64_t index = slot + static_cast<int64_t>(next & 0xffffffffu) * slots;
      if (slot >= slots || index >= count) return true;
      if (dealt_next_[slot].compare_exchange_weak(next, next + 1)) run_task(static_cast<int>(index));
    }
  }

  // Runs tasks of `batch` until none is left to take, those dealt to the thread's
  // slot first.
  void take_tasks(uint32_t batch, int thread_slot) {
    const int slots = slots_.load(std::memory_order_acquire);
    if (slots <= 0) return;
    for (int k = 0; k < slots; ++k)
      if (!take_dealt(batch, (thread_slot + k) % slots)) return;
  }

  // Pool thread `number` takes part in a batch that has more helpers than that.
  void serve(int number, uint32_t seen_batch) {
    is_pool_thread = true;
    bool took_part = false;
    for (;;) {
      auto waiting = [&] { return batch_of(next_.load(std::memory_order_acquire)) == seen_batch; };
      for (int round = 0; took_part && round < SPIN_ROUNDS && waiting(); ++round) pause_briefly();
      if (waiting()) {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock, [&] { return stopping_ || !waiting(); });
        if (stopping_) return;
      }
      seen_batch = batch_of(next_.load(std::memory_order_acquire));
      took_part = number < helpers_.load(std::memory_order_relaxed);
      if (took_part) take_tasks(seen_batch, number + 1);
    }
  }

  std::mutex batch_mutex_;  // one batch at a time
  std::mutex mutex_;        // guards the sleeping and waking, and the thread list
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  std::vector<std::thread> threads_;
  // The batch: written before next_ publishes it, read after a load of next_ that
  // saw its number, which orders the reads after those writes.
  std::atomic<PoolTask> task_{nullptr};
  std::atomic<void *> argument_{nullptr};
  std::atomic<int> task_count_{0};
  std::atomic<int> helpers_{0};     // pool threads 0 .. helpers_ - 1 take part
  std::atomic<int> unfinished_{0};
  std::atomic<uint64_t> next_{0};   // batch number << 32, the batch published
  // Task i goes to slot i mod slots_, slot k to thread k (the caller is 0) or, in
  // a batch of more threads than slots, to the first of them; each slot's counter
  // is the batch number << 32 | how many of its tasks were taken.
  static constexpr int MOST_SLOTS = 64;
  std::atomic<uint64_t> dealt_next_[MOST_SLOTS] = {};
  std::atomic<int> slots_{0};
  bool stopping_ = false;
};

ThreadPool &pool() {
  static ThreadPool instance;
  return instance;
}

}  // namespace

void run_on_pool(int task_count, int thread_limit, PoolTask task, void *argument) {
  if (task_count > 0) pool().run(task_count, thread_limit, task, argument);
}

bool run_on_pool(int task_count, PoolTask task, void *argument) {
  run_on_pool(task_count, task_count, task, argument);
  return true;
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
