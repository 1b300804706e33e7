// A recursive mutex that its holder may destroy: an owner word taken by compare-and-swap and a
// depth; threads that found it taken for a while sleep in a process-wide parking place until an
// unlock wakes them.
#include "runtime/QorSmartMutex.h"

#include <atomic>
#include <condition_variable>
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
  // acquires and given up by an exchange that releases, so everything the holder wrote is seen
  // by the next holder. A thread only ever finds its own id here if it stored it itself, so the
  // test "do I hold it?" is a relaxed load.
  std::atomic<std::thread::id> owner{std::thread::id()};
  unsigned depth = 0;  // written and read only by the holder
};

namespace {

// A thread asleep in a bucket, waiting for one mutex. It lives on the sleeper's stack; the unlock
// that wakes it takes it out of the queue first, under the bucket's mutex.
struct Sleeper {
  const RecursiveLock* lock;
  Sleeper* next;
  bool woken;  // guarded by the bucket's mutex
  std::condition_variable wake;
};

// Where waiting threads sleep, shared by all mutexes whose addresses fall in one bucket. It lives
// outside the mutex on purpose: once an unlock has freed the owner word another thread may take
// the mutex, end its owner and destroy it, so the rest of the unlock touches only this.
struct alignas(64) ParkingBucket {
  // Threads queued here. A sleeper counts itself before its last try of the owner word and an
  // unlock reads the count after it freed that word, both sequentially consistent: either the
  // sleeper sees the word free or the unlock sees the sleeper, so no wake-up is lost.
  std::atomic<uint32_t> sleepers{0};
  std::mutex mutex;  // guards the queue and the sleepers' flags; innermost of all locks
  Sleeper* head = nullptr;  // the sleepers in the order they came
  Sleeper* tail = nullptr;

  void Append(Sleeper* sleeper) {
    if (tail == nullptr) {
      head = sleeper;
    } else {
      tail->next = sleeper;
    }
    tail = sleeper;
  }
  // Takes out the first sleeper that waits for `lock`, or returns null.
  Sleeper* TakeFirst(const RecursiveLock* lock) {
    Sleeper* previous = nullptr;
    for (Sleeper* sleeper = head; sleeper != nullptr; previous = sleeper, sleeper = sleeper->next) {
      if (sleeper->lock != lock) continue;
      (previous == nullptr ? head : previous->next) = sleeper->next;
      if (tail == sleeper) tail = previous;
      return sleeper;
    }
    return nullptr;
  }
};

constexpr uintptr_t kParkingBuckets = 256;

ParkingBucket* MakeBuckets() {
  auto* buckets = new (std::nothrow) ParkingBucket[kParkingBuckets];
  if (buckets == nullptr) {
    // As for a mutex of its own: no mutex can work without it.
    std::fprintf(stderr, "QorSysTSObjectModeler: out of memory for a mutex\n");
    std::abort();
  }
  return buckets;
}

ParkingBucket& BucketFor(const RecursiveLock* lock) {
  // Never destroyed: an unlock may still run while the process ends.
  static ParkingBucket* buckets = MakeBuckets();
  const auto address = reinterpret_cast<uintptr_t>(lock);
  return buckets[((address >> 6) ^ (address >> 14)) % kParkingBuckets];
}

// Tries of the owner word before a waiting thread goes to sleep, the pauses between them doubling
// up to kMaxPauses (about 1150 pauses in all). Most critical sections of the library are a few
// dozen instructions, over long before these have passed, and sleeping costs two system calls.
// Waiting longer between tries leaves the holder the cache line, so that its unlock and next
// lock do not have to win it back from the waiters each time.
constexpr int kSpinRounds = 40;
constexpr int kMaxPauses = 32;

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

inline bool TryTake(RecursiveLock* lock, std::thread::id self, std::memory_order order) {
  std::thread::id expected;
  // The one-order form: a failed sequentially consistent try is a sequentially consistent load.
  return lock->owner.compare_exchange_strong(expected, self, order);
}

// The contended path: poll the owner word for a while, then sleep until an unlock of this mutex
// wakes this thread, and poll again. Like the fast path it lets any thread take a free word first.
QORTS_NOINLINE void LockSlow(RecursiveLock* lock, std::thread::id self) {
  ParkingBucket& bucket = BucketFor(lock);
  for (;;) {
    for (int round = 0; round < kSpinRounds; ++round) {
      const int pauses = round < 5 ? 1 << round : kMaxPauses;
      for (int i = 0; i < pauses; ++i) CpuRelax();
      // Read before trying, so that the waiting threads do not fight over the cache line.
      if (lock->owner.load(std::memory_order_relaxed) == std::thread::id() &&
          TryTake(lock, self, std::memory_order_acquire)) {
        lock->depth = 1;
        return;
      }
    }
    std::unique_lock<std::mutex> sleep(bucket.mutex);
    bucket.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (TryTake(lock, self, std::memory_order_seq_cst)) {
      bucket.sleepers.fetch_sub(1, std::memory_order_relaxed);
      lock->depth = 1;
      return;
    }
    Sleeper me{lock, nullptr, false, {}};
    bucket.Append(&me);
    if (Sys().parking != nullptr) Sys().parking(lock);
    // The unlock that wakes this thread also takes it off the count.
    me.wake.wait(sleep, [&me] { return me.woken; });
    // Woken by an unlock, the thread polls again: a newcomer may have been quicker.
  }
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
  if (seen == std::thread::id() && TryTake(lock, self, std::memory_order_acquire)) {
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
  ParkingBucket& bucket = BucketFor(lock);
  lock->owner.exchange(std::thread::id(), std::memory_order_seq_cst);
  // From here on the mutex may be gone: only the bucket is touched.
  if (bucket.sleepers.load(std::memory_order_seq_cst) == 0) return;
  // A sleeper counts itself and queues under the bucket's mutex, so one that waits for this
  // mutex is in the queue by now. It is notified under that mutex too: once it sees its flag it
  // may return and take its condition variable with it.
  std::lock_guard<std::mutex> sleep(bucket.mutex);
  if (Sleeper* sleeper = bucket.TakeFirst(lock)) {
    bucket.sleepers.fetch_sub(1, std::memory_order_relaxed);
    sleeper->woken = true;
    sleeper->wake.notify_one();
  }
}

struct SmartMutexAccess {
  static const RecursiveLock* Lock(const QorSmartMutex& mutex) { return mutex.lock_; }
};

bool HeldByCurrentThread(const QorSmartMutex& mutex) {
  const RecursiveLock* lock = SmartMutexAccess::Lock(mutex);
  return lock != nullptr && lock->owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

}  // namespace qorts
