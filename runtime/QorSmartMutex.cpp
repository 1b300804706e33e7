// A recursive mutex that its holder may destroy: an owner word taken by compare-and-swap and
// freed by a plain release store, a depth, and a queue for the threads that find it taken.
#include "runtime/QorSmartMutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "runtime/SysCalls.h"

namespace qorts {

struct RecursiveLock {
  // The holder, or the default id when the mutex is free. Taken by a compare-and-swap that
  // acquires and given up by a store that releases, so everything the holder wrote is seen
  // by the next holder. A thread only ever finds its own id here if it stored it itself, so the
  // test "do I hold it?" is a relaxed load.
  std::atomic<std::thread::id> owner{std::thread::id()};
  unsigned depth = 0;  // written and read only by the holder
  // Threads that found the owner word taken queue here, asleep, and the one that holds the gate
  // polls the owner word until it takes it. An unlock therefore has nobody to wake: it is one
  // store, and only the gate's own mutex puts waiters to sleep and wakes them, one at a time.
  // Never held while the owner word is held, except by the poller that has just taken it.
  std::mutex gate;
};

namespace {

// The poller's back-off. The library's critical sections are mostly a few dozen instructions,
// over before a few pauses are; yielding next keeps a waiter that meets a longer one (a creator,
// a library's initialisation) responsive, and short sleeps last make a long hold (a dictionary
// load) cost the one poller next to nothing.
constexpr unsigned kSpinRounds = 200;
constexpr unsigned kYieldRounds = 1000;
constexpr std::chrono::microseconds kPollSleep(50);

// Kept out of line, so that the fast path of Lock saves no registers for it.
#if defined(__GNUC__)
#define QORTS_NOINLINE __attribute__((noinline))
#else
#define QORTS_NOINLINE
#endif

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

inline bool TryTake(RecursiveLock* lock, std::thread::id self) {
  std::thread::id expected;
  return lock->owner.compare_exchange_strong(expected, self, std::memory_order_acquire, std::memory_order_relaxed);
}

// The contended path: queue at the gate, then poll. Like the fast path it lets a newcomer take
// the word first; a mutex taken again and again by other threads may keep a waiter waiting.
QORTS_NOINLINE void LockSlow(RecursiveLock* lock, std::thread::id self) {
  std::lock_guard<std::mutex> queue(lock->gate);
  for (unsigned round = 0;; ++round) {
    if (lock->owner.load(std::memory_order_relaxed) == std::thread::id() && TryTake(lock, self)) break;
    if (round < kSpinRounds) {
      CpuRelax();
    } else if (round < kSpinRounds + kYieldRounds) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(kPollSleep);
    }
  }
  lock->depth = 1;
}

}  // namespace

QorSmartMutex::QorSmartMutex(int noMutex) : lock_(nullptr) {
  if (noMutex != 0) return;
  void* block = Allocate(sizeof(RecursiveLock));
  if (block == nullptr) {
    // Its owner relies on this mutex for its safety and has no way to report the failure:
    // carrying on unlocked would corrupt it silently, so stop here.
    std::fprintf(stderr, "QorSysTSObjectModeler: out of memory for a mutex\n");
    std::abort();
  }
  lock_ = new (block) RecursiveLock;
}

QorSmartMutex::~QorSmartMutex() {
  if (lock_ == nullptr) return;
  // The holder may destroy the mutex (an object that ends inside its own lock); nobody else can
  // be waiting for it then, since nobody else may still reach its owner.
  lock_->~RecursiveLock();
  Free(lock_);
  lock_ = nullptr;
}

void QorSmartMutex::Lock() {
  RecursiveLock* lock = lock_;
  if (lock == nullptr) return;
  const std::thread::id self = std::this_thread::get_id();
  const std::thread::id seen = lock->owner.load(std::memory_order_relaxed);
  if (seen == self) {
    ++lock->depth;
    return;
  }
  if (seen == std::thread::id() && TryTake(lock, self)) {
    lock->depth = 1;
    return;
  }
  LockSlow(lock, self);
}

void QorSmartMutex::Unlock() {
  RecursiveLock* lock = lock_;
  if (lock == nullptr) return;
  if (lock->owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  if (--lock->depth != 0) return;
  lock->owner.store(std::thread::id(), std::memory_order_release);
}

bool HeldByCurrentThread(const QorSmartMutex& mutex) {
  const RecursiveLock* lock = mutex.lock_;
  return lock != nullptr && lock->owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

}  // namespace qorts
