// Running independent work items on several threads, and a shared budget for
// the fill's large working memory.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace outlinemesh::cli {

inline int DefaultThreadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// Calls work(i) for i in 0 .. count-1 on up to `threads` threads, each
// thread taking the next unclaimed item. `work` must not throw.
inline void ParallelFor(size_t count, int threads, const std::function<void(size_t)>& work) {
  const size_t workers = std::min<size_t>(count, static_cast<size_t>(std::max(1, threads)));
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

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
