// Running independent work items on several threads, and a shared budget for
// the fill's large working memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace outlinemesh::cli {

inline int DefaultThreadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// Threads kept for ParallelFor, so that a call does not start and stop
// threads of its own (a millisecond or more each time). A call hands out
// helper places to idle pool threads, starting more when there are too few;
// the calling thread works too, so a call nested in another's work, or one
// that finds every pool thread busy, still finishes. The pool is never
// destroyed: its threads wait idle until the process ends.
class WorkerPool {
 public:
  // The pool of this process (a forked child gets a fresh one: the parent's
  // threads are not there).
  static WorkerPool& Shared() {
    static std::mutex creating;
    static WorkerPool* pool = nullptr;
    std::lock_guard hold(creating);
    if (pool == nullptr || pool->process_ != getpid()) pool = new WorkerPool();
    return *pool;
  }

  void Run(size_t count, size_t helpers, const std::function<void(size_t)>& work) {
    Job job{&work, count};
    {
      std::lock_guard hold(mutex_);
      for (size_t h = 0; h < helpers; ++h) waiting_.push_back(&job);
      // An idle thread for every place not yet taken.
      while (idle_ < waiting_.size()) {
        std::thread(&WorkerPool::Serve, this).detach();
        ++idle_;
      }
    }
    wake_.notify_all();
    job.Work();
    std::unique_lock hold(mutex_);
    // Places no thread took are withdrawn; then wait for the helpers at work.
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), &job), waiting_.end());
    done_.wait(hold, [&] { return job.helping == 0; });
  }

 private:
  struct Job {
    const std::function<void(size_t)>* work;
    size_t count;
    std::atomic<size_t> next{0};
    size_t helping = 0;  // helpers at work, under the pool's lock
    void Work() {
      for (size_t i; (i = next.fetch_add(1)) < count;) (*work)(i);
    }
  };

  WorkerPool() : process_(getpid()) {}

  void Serve() {
    std::unique_lock hold(mutex_);
    while (true) {
      wake_.wait(hold, [&] { return !waiting_.empty(); });
      Job* job = waiting_.front();
      waiting_.pop_front();
      --idle_;
      ++job->helping;
      hold.unlock();
      job->Work();
      hold.lock();
      ++idle_;
      if (--job->helping == 0) done_.notify_all();
    }
  }

  const pid_t process_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job*> waiting_;  // helper places not yet taken
  size_t idle_ = 0;           // threads waiting for a place
};

// Calls work(i) for i in 0 .. count-1 on up to `threads` threads (the
// calling one and pool threads), each thread taking the next unclaimed item.
// On one thread the items run in order and the first that throws ends the
// call. On several, an item that throws does not stop the others; once all
// have run, the exception of the lowest item that threw is thrown on the
// calling thread, so that the error reported does not depend on timing.
inline void ParallelFor(size_t count, int threads, const std::function<void(size_t)>& work) {
  const size_t workers = std::min<size_t>(count, static_cast<size_t>(std::max(1, threads)));
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::mutex failing;
  std::exception_ptr failure;
  size_t failedItem = count;
  WorkerPool::Shared().Run(count, workers - 1, [&](size_t i) {
    try {
      work(i);
    } catch (...) {
      std::lock_guard hold(failing);
      if (i < failedItem) failure = std::current_exception(), failedItem = i;
    }
  });
  if (failure) std::rethrow_exception(failure);
}

// Frees a vector of many items that own memory of their own (the groups of
// a map, say) on `threads` threads, instead of item by item on one.
template <typename T>
void FreeInParallel(std::vector<T>& items, int threads) {
  ParallelFor(items.size(), threads, [&](size_t i) { items[i] = T(); });
  std::vector<T>().swap(items);
}

// Reserves room for `count` values and backs its pages before they are
// written: with large pages where the system offers them on request (a few
// faults instead of one per 4 KiB page), and with several threads on all of
// them at once, since the first writes into a large fresh block otherwise
// take its page faults one after another on one thread. The values and the
// vector's size stay as they were.
template <typename T, typename Allocator>
void ReserveBacked(std::vector<T, Allocator>& values, size_t count, int threads) {
  values.reserve(count);
  constexpr uintptr_t kPage = 4096;
  const auto begin = (reinterpret_cast<uintptr_t>(values.data()) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<uintptr_t>(values.data() + values.capacity())) & ~(kPage - 1);
  if (end <= begin) return;
  const size_t bytes = end - begin;
  // Both are hints only: where the system cannot, pages are backed when
  // first written.
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(begin), bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kChunk = size_t{4} << 20;
  if (threads > 1) {
    ParallelFor((bytes + kChunk - 1) / kChunk, threads, [&](size_t c) {
      madvise(reinterpret_cast<void*>(begin + c * kChunk), std::min(kChunk, bytes - c * kChunk), MADV_POPULATE_WRITE);
    });
  }
#endif
  (void)threads;
}

// An allocator whose vectors grow without writing the new values, when
// they are plain values (default-initialised, not value-initialised): for
// large arrays whose every value is written after they are made as long as
// needed, from several threads. Everything else is std::allocator's.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// A vector of plain values that `resize` leaves unwritten (see above).
template <typename T>
using UnfilledVector = std::vector<T, UninitializedAllocator<T>>;

// Fill calls running at once share one memory budget: a call waits until its
// estimate fits beside the others, and always runs when nothing else does,
// so a single call up to the whole budget never waits forever.
class MemoryGate {
 public:
  explicit MemoryGate(int64_t budget) : budget_(budget) {}
  void Acquire(int64_t bytes) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return inUse_ == 0 || inUse_ + bytes <= budget_; });
    inUse_ += bytes;
  }
  void Release(int64_t bytes) {
    {
      std::lock_guard lock(mutex_);
      inUse_ -= bytes;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  int64_t budget_;
  int64_t inUse_ = 0;
};

class GateHold {
 public:
  GateHold(MemoryGate* gate, int64_t bytes) : gate_(gate), bytes_(bytes) {
    if (gate_) gate_->Acquire(bytes_);
  }
  ~GateHold() {
    if (gate_) gate_->Release(bytes_);
  }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

 private:
  MemoryGate* gate_;
  int64_t bytes_;
};

}  // namespace outlinemesh::cli
