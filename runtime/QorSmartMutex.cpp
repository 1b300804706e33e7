// A recursive mutex that is one word and that its holder may destroy. The word holds the whole
// state; threads that found it held for a while sleep in a process-wide table of parking places,
// keyed by the word's address, until an unlock wakes them. Nothing is ever allocated.
#include "runtime/QorSmartMutex.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>

#include "runtime/SysCalls.h"

// Kept out of line, so that the fast paths save no registers for them.
#if defined(__GNUC__)
#define QORTS_NOINLINE __attribute__((noinline))
#else
#define QORTS_NOINLINE
#endif

namespace qorts {
namespace {

// The word, from its low bit up: kHasMutex, set for the mutex's whole life, so that the word is
// never zero; kSleepers, set while threads may be asleep on the mutex; the holder's depth
// (kDepthBits); the holder's thread number, 0 when the mutex is free.
static_assert(sizeof(uintptr_t) == 8, "the owner bits need a 64-bit word");
constexpr uintptr_t kHasMutex = 1;
constexpr uintptr_t kSleepers = 2;
constexpr int kDepthShift = 2;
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

// Tries of the word before a waiting thread goes to sleep, the pauses between them doubling up to
// kMaxPauses. Most critical sections of the library are a few dozen instructions, over long
// before these have passed, and sleeping costs two system calls.
constexpr int kSpinRounds = 40;
constexpr int kMaxPauses = 32;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Takes the word when it is free, keeping its kSleepers bit. Acquire: everything the previous
// holder wrote before its release is seen.
inline bool TryTake(std::atomic<uintptr_t>& word, uintptr_t& seen, uintptr_t owner) {
  return (seen & kOwnerMask) == 0 &&
         word.compare_exchange_weak(seen, seen | owner | kDepthOne, std::memory_order_acquire,
                                    std::memory_order_relaxed);
}

// Sleeps until an unlock of this mutex wakes the thread, unless the word no longer says that it
// is held with sleepers. Every change of the word that matters here (an unlock that finds
// kSleepers set) is made under the bucket's mutex, so the check and the sleep are one step for
// the unlock.
void Sleep(std::atomic<uintptr_t>& word) {
  ParkingBucket& bucket = BucketFor(&word);
  std::unique_lock<std::mutex> guard(bucket.mutex);
  const uintptr_t seen = word.load(std::memory_order_relaxed);
  if ((seen & kOwnerMask) == 0 || (seen & kSleepers) == 0) return;
  Sleeper me{&word, nullptr, false, {}};
  bucket.Append(&me);
  if (Sys().parking != nullptr) Sys().parking(&word);
  me.wake.wait(guard, [&me] { return me.woken; });
}

// The contended path: poll the word for a while, then mark it as slept on and sleep until an
// unlock wakes this thread, and try again. Like the fast path it lets any thread take a free
// word first.
QORTS_NOINLINE void LockSlow(std::atomic<uintptr_t>& word, uintptr_t owner) {
  for (int round = 0; round < kSpinRounds; ++round) {
    // Read before trying, so that the waiting threads do not fight over the cache line.
    uintptr_t seen = word.load(std::memory_order_relaxed);
    if (TryTake(word, seen, owner)) return;
    const int pauses = round < 5 ? 1 << round : kMaxPauses;
    for (int i = 0; i < pauses; ++i) CpuRelax();
  }
  for (;;) {
    uintptr_t seen = word.load(std::memory_order_relaxed);
    if ((seen & kOwnerMask) == 0) {
      if (TryTake(word, seen, owner)) return;
      continue;
    }
    // Relaxed: the bucket's mutex orders the sleeper with the unlock that wakes it.
    if ((seen & kSleepers) == 0 &&
        !word.compare_exchange_weak(seen, seen | kSleepers, std::memory_order_relaxed)) {
      continue;
    }
    Sleep(word);
  }
}

// The last unlock of a word that may have sleepers: under the bucket's mutex, take out the first
// sleeper, let the word go (keeping kSleepers when another one waits) and wake the one taken out.
QORTS_NOINLINE void UnlockSlow(std::atomic<uintptr_t>& word) {
  ParkingBucket& bucket = BucketFor(&word);
  std::lock_guard<std::mutex> guard(bucket.mutex);
  bool more = false;
  Sleeper* sleeper = bucket.TakeFirst(&word, more);
  // Nobody else changes a held word whose kSleepers bit is set. Release: the next holder sees
  // everything this one wrote.
  word.store(more ? kHasMutex | kSleepers : kHasMutex, std::memory_order_release);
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
    // An atomic addition: a waiter may set kSleepers at the same time.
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
  // The last unlock. Release: the next holder sees everything this one wrote. The strong form:
  // a spurious failure would send the unlock to the slow path for nothing.
  seen = kHasMutex | owner | kDepthOne;
  if (word_.compare_exchange_strong(seen, kHasMutex, std::memory_order_release, std::memory_order_relaxed)) {
    return;
  }
  // Only kSleepers can have changed.
  UnlockSlow(word_);
}

struct SmartMutexAccess {
  static uintptr_t Word(const QorSmartMutex& mutex) { return mutex.word_.load(std::memory_order_relaxed); }
};

bool HeldByCurrentThread(const QorSmartMutex& mutex) {
  const uintptr_t seen = SmartMutexAccess::Word(mutex);
  return seen != 0 && (seen & kOwnerMask) == OwnerBits();
}

}  // namespace qorts
