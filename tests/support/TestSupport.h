// Helpers shared by the tests: a latch for handshakes between threads, a count of the threads
// asleep on a mutex, and a scoped failure of the allocator behind the library's seam.
#ifndef QORTS_TESTS_SUPPORT_TEST_SUPPORT_H
#define QORTS_TESTS_SUPPORT_TEST_SUPPORT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/SysCalls.h"

namespace qorts_test {

// Counts down to zero once; Wait blocks until then.
class Latch {
 public:
  explicit Latch(int count) : count_(count) {}
  void CountDown() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--count_ <= 0) done_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return count_ <= 0; });
  }
  void ArriveAndWait() {
    CountDown();
    Wait();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int count_;
};

// Runs `body(i)` on `threads` threads that start together.
inline void RunTogether(int threads, const std::function<void(int)>& body) {
  Latch start(threads);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      start.ArriveAndWait();
      body(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

// Counts the threads that went to sleep on a mutex, through the library's hook, while alive.
class Sleepers {
 public:
  Sleepers() {
    Counter().store(0);
    qorts::Sys().parking = &Parking;
  }
  ~Sleepers() { qorts::Sys().parking = nullptr; }
  Sleepers(const Sleepers&) = delete;
  Sleepers& operator=(const Sleepers&) = delete;

  int Count() const { return Counter().load(); }
  // Waits until `n` threads in all have gone to sleep; false when they have not within ten
  // seconds (a lock that does not wait never sleeps).
  bool WaitFor(int n) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Count() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  static std::atomic<int>& Counter() {
    static std::atomic<int> counter{0};
    return counter;
  }
  static void Parking(const void*) { Counter().fetch_add(1); }
};

// While alive, allocations through the seam fail: every one, or only the n-th from now (1-based).
class FailingAllocations {
 public:
  explicit FailingAllocations(int nth = 0) : saved_(qorts::Sys().allocate) {
    Countdown() = nth;
    qorts::Sys().allocate = &Allocate;
  }
  ~FailingAllocations() { qorts::Sys().allocate = saved_; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

 private:
  static int& Countdown() {
    static int countdown = 0;
    return countdown;
  }
  // 0: fail every allocation; n > 0: fail when the count reaches 0, pass the others.
  static void* Allocate(size_t size) {
    int& countdown = Countdown();
    if (countdown == 0) return nullptr;
    if (--countdown == 0) {
      countdown = -1;
      return nullptr;
    }
    return qorts::DefaultSysCalls().allocate(size);
  }
  void* (*saved_)(size_t);
};

}  // namespace qorts_test

#endif  // QORTS_TESTS_SUPPORT_TEST_SUPPORT_H
