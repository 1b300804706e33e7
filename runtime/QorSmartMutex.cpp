// A recursive mutex that is one word and that its holder may destroy. The word holds the whole
// state; threads that found it held for a while sleep in a process-wide table of parking places,
// keyed by the word's address, until an unlock wakes them. Nothing is ever allocated.
#include "runtime/QorSmartMutex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>

#include "runtime/NoInline.h"
#include "runtime/SysCalls.h"
#include "runtime/WaitWatch.h"

namespace qorts {
namespace {

// The word, from its low bit up: kHasMutex, set for the mutex's whole life, so that the word is
// never zero; kSleepers, set while threads may be asleep on the mutex; kWoken, set while a thread
// that an unlock woke has neither taken the mutex nor gone back to sleep (the unlocks that come
// meanwhile wake nobody else); the holder's depth (kDepthBits); the holder's thread number, 0 when
// the mutex is free.
static_assert(sizeof(uintptr_t) == 8, "the owner bits need a 64-bit word");
constexpr uintptr_t kHasMutex = 1;
constexpr uintptr_t kSleepers = 2;
constexpr uintptr_t kWoken = 4;
constexpr int kDepthShift = 3;
constexpr int kDepthBits = 20;
constexpr uintptr_t kDepthOne = uintptr_t{1} << kDepthShift;
constexpr uintptr_t kDepthMask = ((uintptr_t{1} << kDepthBits) - 1) << kDepthShift;
constexpr int kOwnerShift = kDepthShift + kDepthBits;
constexpr uintptr_t kOwnerMask = ~uintptr_t{0} << kOwnerShift;
constexpr uintptr_t kMaxThreadNumber = kOwnerMask >> kOwnerShift;

// Limits that no sound use reaches (a thread would overflow its stack long before it nested a
// million locks): stop rather than corrupt the word.
[[noreturn]] QORTS_NOINLINE void Fatal(const char* what) {
  std::fprintf(stderr, "QorSysTSObjectModeler: %s\n", what);
  std::abort();
}

}  // namespace
}  // namespace qorts

#if defined(_WIN32)
#include "runtime/win32/ThreadNumber.inc"
#else
#include "runtime/posix/ThreadNumber.inc"
#endif

namespace qorts {
namespace {

inline uintptr_t OwnerBits() { return CurrentThreadNumber() << kOwnerShift; }

// A thread asleep in a bucket, waiting for one mutex. It lives on the sleeper's stack; the unlock
// that wakes it takes it out of the queue first, under the bucket's mutex.
struct Sleeper {
  const void* word;
  Sleeper* next;
  bool woken;  // guarded by the bucket's mutex
  std::condition_variable wake;
};

// Where waiting threads sleep, shared by all mutexes whose words fall in one bucket. It lives
// outside the mutex on purpose: once an unlock has let the word go another thread may take the
// mutex and destroy it, so the rest of the unlock touches only this and the sleeper it wakes.
struct alignas(64) ParkingBucket {
  std::mutex mutex;  // guards the queue and the sleepers' flags; innermost of all locks
  Sleeper* head = nullptr;  // the sleepers in the order they came
  Sleeper* tail = nullptr;

  void Append(Sleeper* sleeper) {
    (tail == nullptr ? head : tail->next) = sleeper;
    tail = sleeper;
  }
  // Takes out the first sleeper that waits for `word`, or returns null; `more` tells whether
  // another one waits for it too.
  Sleeper* TakeFirst(const void* word, bool& more) {
    Sleeper* previous = nullptr;
    Sleeper* sleeper = head;
    while (sleeper != nullptr && sleeper->word != word) {
      previous = sleeper;
      sleeper = sleeper->next;
    }
    more = false;
    if (sleeper == nullptr) return nullptr;
    (previous == nullptr ? head : previous->next) = sleeper->next;
    if (tail == sleeper) tail = previous;
    for (const Sleeper* other = sleeper->next; other != nullptr && !more; other = other->next) {
      more = other->word == word;
    }
    return sleeper;
  }
};
constexpr uintptr_t kParkingBuckets = 256;

// The buckets, built in place at the first use and never destroyed, so that an unlock may still
// run while the process ends.
class ParkingTable {
 public:
  // cppcheck-suppress uninitMemberVar ; each slot is raw storage that the loop builds a bucket in
  ParkingTable() {
    for (Slot& slot : slots_) new (slot.bytes) ParkingBucket;
  }
  ParkingBucket& For(const void* word) {
    const auto address = reinterpret_cast<uintptr_t>(word);
    Slot& slot = slots_[((address >> 6) ^ (address >> 14)) % kParkingBuckets];
    return *std::launder(reinterpret_cast<ParkingBucket*>(slot.bytes));
  }

 private:
  struct alignas(ParkingBucket) Slot {
    unsigned char bytes[sizeof(ParkingBucket)];
  };
  Slot slots_[kParkingBuckets];
};
static_assert(std::is_trivially_destructible<ParkingTable>::value, "the buckets outlive every mutex");

ParkingBucket& BucketFor(const void* word) {
  static ParkingTable table;  // no allocation
  return table.For(word);
}

// Tries of the word, a pause apart, before a waiting thread goes to sleep: well under a
// microsecond, a few hand-overs of a critical section of the library (a few dozen instructions).
// Every poll takes the cache line away from the holder, so that its next lock and unlock have to
// win it back: longer spinning slows the holder down, burns a core per waiter, and one that a
// preempted holder may need. A sleeper costs its unlock a wake-up only when no other woken
// thread is on its way (kWoken). Measured by the shared-object figures of bench/ObjectBench.cpp:
// 8 tries beat 4, 16, 32 and 64, with or without growing pauses, at 2 to 8 threads.
constexpr int kSpinTries = 8;

// The watchdog's sleep: every `TraceWaitMs` that passes without a wake-up, the sleeper writes its
// line with the bucket's mutex let go (unrelated mutexes share the bucket), and stays in the
// queue all the while, so that an unlock that comes meanwhile takes it out and wakes it as ever:
// its flag is looked at again under the bucket's mutex before it sleeps on.
QORTS_NOINLINE void SleepWatched(std::atomic<uintptr_t>& word, Sleeper& me, std::unique_lock<std::mutex>& guard) {
  const unsigned long period = TraceWaitMs();
  unsigned long waited = 0;
  while (!me.wake.wait_for(guard, std::chrono::milliseconds(period), [&me] { return me.woken; })) {
    waited += period;
    // The word stays valid: nobody destroys a mutex that a thread waits for.
    const uintptr_t holder = (word.load(std::memory_order_relaxed) & kOwnerMask) >> kOwnerShift;
    guard.unlock();
    ReportWait(&word, holder, SystemIdOfNumber(holder), waited);
    guard.lock();
  }
}

// Sleeps until an unlock of this mutex wakes the thread, unless the word no longer says that it
// is held with sleepers; true when an unlock woke it. Every unlock that wakes a sleeper changes
// the word under the bucket's mutex, so the check and the sleep are one step for that unlock.
bool Sleep(std::atomic<uintptr_t>& word) {
  const bool watched = WatchingWaits();
  ParkingBucket& bucket = BucketFor(&word);
  std::unique_lock<std::mutex> guard(bucket.mutex);
  const uintptr_t seen = word.load(std::memory_order_relaxed);
  if ((seen & kOwnerMask) == 0 || (seen & kSleepers) == 0) return false;
  Sleeper me{&word, nullptr, false, {}};
  bucket.Append(&me);
  if (Sys().parking != nullptr) Sys().parking(&word);
  if (watched) {
    SleepWatched(word, me, guard);
  } else {
    me.wake.wait(guard, [&me] { return me.woken; });
  }
  return true;
}

// The contended path: poll the word for a while, then mark it as slept on and sleep until an
// unlock wakes this thread, and start again. Like the fast path it lets any thread take a free
// word first: a woken thread competes with the running ones, which keeps the mutex busy while
// the woken one gets back on a core.
QORTS_NOINLINE void LockSlow(std::atomic<uintptr_t>& word, uintptr_t owner) {
  uintptr_t clear = 0;  // kWoken once an unlock has woken this thread, until it gives it back
  for (;;) {
    for (int tries = 0; tries < kSpinTries; ++tries) {
      // Read before trying, so that the waiting threads do not fight over the cache line.
      uintptr_t seen = word.load(std::memory_order_relaxed);
      // Acquire: everything the previous holder wrote before its release is seen.
      if ((seen & kOwnerMask) == 0 &&
          word.compare_exchange_weak(seen, (seen | owner | kDepthOne) & ~clear, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
        return;
      }
      CpuRelax();
    }
    uintptr_t seen = word.load(std::memory_order_relaxed);
    if ((seen & kOwnerMask) == 0) continue;
    // Relaxed: the bucket's mutex orders the sleeper with the unlock that wakes it.
    if (!word.compare_exchange_weak(seen, (seen | kSleepers) & ~clear, std::memory_order_relaxed)) continue;
    clear = Sleep(word) ? kWoken : 0;
  }
}

// The last unlock of a word whose kSleepers or kWoken bit is set. With no sleeper, or with a
// woken one already on its way, it just lets the word go; otherwise, under the bucket's mutex,
// it takes out the first sleeper, lets the word go marked kWoken (and kSleepers when another one
// waits) and wakes the one taken out.
QORTS_NOINLINE void UnlockSlow(std::atomic<uintptr_t>& word) {
  uintptr_t seen = word.load(std::memory_order_relaxed);
  while ((seen & kSleepers) == 0 || (seen & kWoken) != 0) {
    // Release: the next holder sees everything this one wrote.
    if (word.compare_exchange_weak(seen, seen & (kHasMutex | kSleepers | kWoken), std::memory_order_release,
                                   std::memory_order_relaxed)) {
      return;
    }
  }
  ParkingBucket& bucket = BucketFor(&word);
  std::lock_guard<std::mutex> guard(bucket.mutex);
  bool more = false;
  Sleeper* sleeper = bucket.TakeFirst(&word, more);
  // Held with kSleepers set and kWoken clear, the word changes only through its holder.
  word.store(kHasMutex | (more ? kSleepers : 0) | (sleeper != nullptr ? kWoken : 0), std::memory_order_release);
  // From here on the mutex may be gone: only the bucket and the sleeper are touched. The sleeper
  // is woken under the bucket's mutex: once it sees its flag it may return and take its
  // condition variable with it.
  if (sleeper != nullptr) {
    sleeper->woken = true;
    sleeper->wake.notify_one();
  }
}

}  // namespace

QorSmartMutex::QorSmartMutex(int noMutex) : word_(noMutex == 0 ? kHasMutex : 0) {}

// The holder may destroy the mutex (an object that ends inside its own lock); nobody else can
// be waiting for it then, since nobody else may still reach its owner.
QorSmartMutex::~QorSmartMutex() { word_.store(0, std::memory_order_relaxed); }

void QorSmartMutex::Lock() {
  uintptr_t seen = word_.load(std::memory_order_relaxed);
  if (seen == 0) return;
  const uintptr_t owner = OwnerBits();
  // A thread only finds its own number in the owner bits if it stored it itself, so a relaxed
  // load answers "do I hold it?".
  if ((seen & kOwnerMask) == owner) {
    if ((seen & kDepthMask) == kDepthMask) Fatal("a mutex locked again too many times by one thread");
    // An atomic addition: a waiter may set kSleepers or clear kWoken at the same time.
    word_.fetch_add(kDepthOne, std::memory_order_relaxed);
    return;
  }
  if (seen == kHasMutex && word_.compare_exchange_weak(seen, kHasMutex | owner | kDepthOne,
                                                       std::memory_order_acquire, std::memory_order_relaxed)) {
    return;
  }
  LockSlow(word_, owner);
}

void QorSmartMutex::Unlock() {
  uintptr_t seen = word_.load(std::memory_order_relaxed);
  if (seen == 0) return;
  const uintptr_t owner = OwnerBits();
  if ((seen & kOwnerMask) != owner) return;
  if ((seen & kDepthMask) != kDepthOne) {
    word_.fetch_sub(kDepthOne, std::memory_order_relaxed);
    return;
  }
  // The last unlock. With sleepers and none of them woken yet, one is woken; otherwise the word
  // is let go with its kSleepers and kWoken bits as they are. Release: the next holder sees
  // everything this one wrote.
  if ((seen & (kSleepers | kWoken)) != kSleepers &&
      word_.compare_exchange_strong(seen, seen & (kHasMutex | kSleepers | kWoken), std::memory_order_release,
                                    std::memory_order_relaxed)) {
    return;
  }
  // A waiter changed kSleepers or kWoken since the load, or a sleeper is to be woken.
  UnlockSlow(word_);
}

struct SmartMutexAccess {
  static uintptr_t Word(const QorSmartMutex& mutex) { return mutex.word_.load(std::memory_order_relaxed); }

  // Lock without the wait: the fast path's two cases, and a free word with sleepers or a woken
  // thread, which it takes as a running thread of LockSlow does (the bits stay as they are).
  static bool TryLock(QorSmartMutex& mutex) {
    std::atomic<uintptr_t>& word = mutex.word_;
    uintptr_t seen = word.load(std::memory_order_relaxed);
    if (seen == 0) return true;
    const uintptr_t owner = OwnerBits();
    if ((seen & kOwnerMask) == owner) {
      if ((seen & kDepthMask) == kDepthMask) Fatal("a mutex locked again too many times by one thread");
      word.fetch_add(kDepthOne, std::memory_order_relaxed);
      return true;
    }
    while ((seen & kOwnerMask) == 0) {
      // Acquire: everything the previous holder wrote before its release is seen.
      if (word.compare_exchange_weak(seen, seen | owner | kDepthOne, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
};

bool TryLock(QorSmartMutex& mutex) { return SmartMutexAccess::TryLock(mutex); }

uintptr_t ThisThreadNumber() { return CurrentThreadNumber(); }

bool HeldByCurrentThread(const QorSmartMutex& mutex) {
  const uintptr_t seen = SmartMutexAccess::Word(mutex);
  return seen != 0 && (seen & kOwnerMask) == OwnerBits();
}

uint32_t DepthHeldByCurrentThread(const QorSmartMutex& mutex) {
  // Only the holder changes the depth, so its own relaxed load reads it exactly.
  const uintptr_t seen = SmartMutexAccess::Word(mutex);
  if (seen == 0 || (seen & kOwnerMask) != OwnerBits()) return 0;
  return static_cast<uint32_t>((seen & kDepthMask) >> kDepthShift);
}

}  // namespace qorts
