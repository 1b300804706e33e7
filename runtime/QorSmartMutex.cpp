// A recursive mutex that its holder may destroy: a plain mutex plus an owner and a depth.
#include "runtime/QorSmartMutex.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "runtime/SysCalls.h"

namespace qorts {

struct RecursiveLock {
  std::mutex mutex;
  // Written only by the thread that holds `mutex`; read by any thread to learn whether it is the
  // holder. A thread can only ever read its own id from here if it stored it itself, so relaxed
  // loads and stores suffice: the mutex orders everything else.
  std::atomic<std::thread::id> owner{std::thread::id()};
  unsigned depth = 0;  // guarded by `mutex`
};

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
  // The holder may destroy the mutex (an object that ends inside its own lock): give it up first,
  // since destroying a held std::mutex is undefined.
  if (lock_->owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    lock_->depth = 0;
    lock_->owner.store(std::thread::id(), std::memory_order_relaxed);
    lock_->mutex.unlock();
  }
  lock_->~RecursiveLock();
  Free(lock_);
  lock_ = nullptr;
}

void QorSmartMutex::Lock() {
  if (lock_ == nullptr) return;
  const std::thread::id self = std::this_thread::get_id();
  if (lock_->owner.load(std::memory_order_relaxed) == self) {
    ++lock_->depth;
    return;
  }
  lock_->mutex.lock();
  lock_->owner.store(self, std::memory_order_relaxed);
  lock_->depth = 1;
}

void QorSmartMutex::Unlock() {
  if (lock_ == nullptr) return;
  if (lock_->owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
  if (--lock_->depth != 0) return;
  lock_->owner.store(std::thread::id(), std::memory_order_relaxed);
  lock_->mutex.unlock();
}

bool HeldByCurrentThread(const QorSmartMutex& mutex) {
  const RecursiveLock* lock = mutex.lock_;
  return lock != nullptr && lock->owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

}  // namespace qorts
