// The guard: a bounded record of ended objects, with their memory kept in a quarantine of the same
// bound, the test of a final Release on a stack or a module's static data, and the side table of
// the threads inside objects that are not thread safe; and the objects' allocation functions.
#include "objects/ObjectGuard.h"

#include <cstdarg>
#include <cstdlib>
#include <new>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSSmartMutex.h"
#include "objects/BaseUnknownAccess.h"
#include "objects/RefTrace.h"
#include "runtime/NoInline.h"
#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"
#include "runtime/ThreadAnnotations.h"
#include "runtime/Trace.h"

namespace qorts {
namespace {

// The bound of both: so many ended objects recorded, so many bytes of theirs kept, oldest first
// out. A record outlives its memory only when the memory was not the library's to keep.
constexpr int32_t kEndedCapacity = 16384;
constexpr size_t kQuarantineBytes = size_t{4} << 20;
// A larger object is recorded but its memory freed: it would push out the whole quarantine.
constexpr size_t kLargestKept = kQuarantineBytes / 16;
constexpr int32_t kEndedBuckets = 8192;
constexpr int32_t kNoRecord = -1;

size_t Hash(const void* pointer) {
  uintptr_t h = reinterpret_cast<uintptr_t>(pointer);
  h ^= h >> 17;
  h *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
  h ^= h >> 29;
  return static_cast<size_t>(h);
}

unsigned long CurrentThread() {
  thread_local unsigned long id = 0;
  if (id == 0) id = Sys().threadId();
  return id;
}

void FreeBlock(void* block, size_t alignment) {
  if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(block, std::align_val_t(alignment));
  } else {
    ::operator delete(block);
  }
}

struct EndedRecord {
  const void* address;    // null: a hole left by Forget
  const char* className;  // pooled; null when not learnt
  unsigned long thread;   // the thread that ended the object
  size_t size;            // bytes kept in the quarantine; 0: none
  size_t alignment;
  int32_t next;  // the next record of the same bucket
};

// The records in a ring, oldest first, chained per bucket of their address's hash.
class EndedTable {
 public:
  EndedTable() : buckets_{} {
    for (int32_t& head : buckets_) head = kNoRecord;
  }

  void Ended(const void* address, const char* className, unsigned long thread) {
    MutexGuard guard(mutex_);
    EndedRecord* record = FindLocked(address);
    if (record == nullptr) record = AppendLocked(address);
    record->className = className;
    record->thread = thread;
  }

  // Keeps the memory of the object ended at `block`, recording it when no destructor of the base
  // object did (a QorSysTSRefCounterUnknown, a base object at an offset of its block, a
  // constructor that threw). False: free it.
  bool Keep(void* block, size_t size, size_t alignment) {
    if (size == 0 || size > kLargestKept) return false;
    MutexGuard guard(mutex_);
    EndedRecord* record = FindLocked(block);
    if (record == nullptr) {
      record = AppendLocked(block);
      record->className = nullptr;
      record->thread = CurrentThread();
    }
    if (record->size != 0) return true;  // kept already: a second delete frees nothing
    record->size = size;
    record->alignment = alignment;
    bytes_ += size;
    while (bytes_ > kQuarantineBytes) EvictOldestLocked();
    return true;
  }

  bool Find(const void* address, const char*& className, unsigned long& thread) {
    MutexGuard guard(mutex_);
    const EndedRecord* record = FindLocked(address);
    if (record == nullptr) return false;
    className = record->className;
    thread = record->thread;
    return true;
  }

  // A new object at `address`: its memory is in use again, never the quarantine's to free.
  void Forget(const void* address) {
    MutexGuard guard(mutex_);
    int32_t* link = &buckets_[Bucket(address)];
    while (*link != kNoRecord && records_[*link].address != address) link = &records_[*link].next;
    if (*link == kNoRecord) return;
    EndedRecord& record = records_[*link];
    *link = record.next;
    bytes_ -= record.size;
    record.address = nullptr;
    record.size = 0;
  }

 private:
  static int32_t Bucket(const void* address) { return static_cast<int32_t>(Hash(address) & (kEndedBuckets - 1)); }

  EndedRecord* FindLocked(const void* address) QORTS_REQUIRES(mutex_) {
    for (int32_t at = buckets_[Bucket(address)]; at != kNoRecord; at = records_[at].next) {
      if (records_[at].address == address) return &records_[at];
    }
    return nullptr;
  }

  EndedRecord* AppendLocked(const void* address) QORTS_REQUIRES(mutex_) {
    if (count_ == kEndedCapacity) EvictOldestLocked();
    const int32_t at = (oldest_ + count_) % kEndedCapacity;
    ++count_;
    EndedRecord& record = records_[at];
    record.address = address;
    record.size = 0;
    record.alignment = 0;
    record.next = buckets_[Bucket(address)];
    buckets_[Bucket(address)] = at;
    return &record;
  }

  // Frees the oldest record's memory under the lock: the allocator takes no lock of the library.
  void EvictOldestLocked() QORTS_REQUIRES(mutex_) {
    EndedRecord& record = records_[oldest_];
    if (record.address != nullptr) {
      int32_t* link = &buckets_[Bucket(record.address)];
      while (*link != oldest_) link = &records_[*link].next;
      *link = record.next;
      if (record.size != 0) {
        bytes_ -= record.size;
        FreeBlock(const_cast<void*>(record.address), record.alignment);
      }
      record.address = nullptr;
      record.size = 0;
    }
    oldest_ = (oldest_ + 1) % kEndedCapacity;
    --count_;
  }

 public:
  // Guards the table. A leaf (runtime/LockOrder.h): nothing else is taken and no object is called
  // while it is held.
  QorSmartMutex mutex_{0};

 private:
  EndedRecord records_[kEndedCapacity] QORTS_GUARDED_BY(mutex_) = {};
  int32_t buckets_[kEndedBuckets] QORTS_GUARDED_BY(mutex_);
  int32_t oldest_ QORTS_GUARDED_BY(mutex_) = 0;
  int32_t count_ QORTS_GUARDED_BY(mutex_) = 0;
  size_t bytes_ QORTS_GUARDED_BY(mutex_) = 0;
};

// The thread inside each object that is not thread safe, with its nesting, by the object's
// address: the object's layout stays as it is. Open addressing with linear probes; an entry
// lives only while its thread is inside, so a few threads' worth of entries are in use at once.
constexpr size_t kInsideCapacity = 1024;

struct InsideSlot {
  const void* address;  // null: free
  unsigned long thread;
  const char* call;     // the outermost call of the thread inside
  unsigned depth;
};

enum class Entry { kEntered, kNotNoted, kOverlap };

class InsideTable {
 public:
  // `call` by this thread on `object`: noted (leave with Leave), not noted (the table is full),
  // or overlapping another thread's call, which `thread` and `call` then name.
  Entry Enter(const void* object, unsigned long& thread, const char*& call) {
    MutexGuard guard(mutex_);
    size_t at = Hash(object) & (kInsideCapacity - 1);
    for (size_t probes = 0; probes < kInsideCapacity; ++probes, at = (at + 1) & (kInsideCapacity - 1)) {
      InsideSlot& slot = slots_[at];
      if (slot.address == object) {
        if (slot.thread == CurrentThread()) {
          ++slot.depth;
          return Entry::kEntered;
        }
        thread = slot.thread;
        call = slot.call;
        return Entry::kOverlap;
      }
      if (slot.address == nullptr) {
        slot = InsideSlot{object, CurrentThread(), call, 1};
        return Entry::kEntered;
      }
    }
    return Entry::kNotNoted;
  }

  void Leave(const void* object) {
    MutexGuard guard(mutex_);
    size_t at = Hash(object) & (kInsideCapacity - 1);
    while (slots_[at].address != object) {
      if (slots_[at].address == nullptr) return;
      at = (at + 1) & (kInsideCapacity - 1);
    }
    if (--slots_[at].depth != 0) return;
    // Removal with backward shifts, so that no probe chain is broken.
    size_t hole = at;
    for (size_t next = (hole + 1) & (kInsideCapacity - 1); slots_[next].address != nullptr;
         next = (next + 1) & (kInsideCapacity - 1)) {
      const size_t home = Hash(slots_[next].address) & (kInsideCapacity - 1);
      // The entry at `next` may move to the hole when its home is not cyclically in (hole, next].
      const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
      if (stays) continue;
      slots_[hole] = slots_[next];
      hole = next;
    }
    slots_[hole] = InsideSlot{nullptr, 0, nullptr, 0};
  }

  // A leaf, as the ended table's.
  QorSmartMutex mutex_{0};

 private:
  InsideSlot slots_[kInsideCapacity] QORTS_GUARDED_BY(mutex_) = {};
};

// Built on first use and never destroyed: objects end during the whole of the process's exit.
EndedTable& Ended() {
  alignas(EndedTable) static unsigned char storage[sizeof(EndedTable)];
  static EndedTable* table = new (storage) EndedTable;
  return *table;
}

InsideTable& Inside() {
  alignas(InsideTable) static unsigned char storage[sizeof(InsideTable)];
  static InsideTable* table = new (storage) InsideTable;
  return *table;
}

// After a guard's line: the backtrace, then abort so that a debugger or a core stops at the call,
// or with QorSysTSGuard=report the caller's failed answer. Always true: the call is refused.
bool Refuse() {
  TraceBacktrace();
  if (!GuardReports()) std::abort();
  return true;
}

// "class X", or the words for a class not learnt.
struct ClassWords {
  const char* article;
  const char* name;
};
ClassWords Words(const char* className) {
  return className != nullptr ? ClassWords{"class ", className} : ClassWords{"a class not known", ""};
}

// The object of this thread's latest AddRef or Release that the guard answered with 0 and left alive.
thread_local const void* tSpared = nullptr;

bool RefuseFinalRelease(QorSysTSBaseUnknown* object) {
  const char* module = nullptr;
  const int place = Sys().placeOf(object, &module);
  if (place == kPlaceElsewhere) return false;
  // The object is whole and still referenced: its class can be asked.
  const ClassWords words = Words(object->IsA());
  char address[kTraceAddressSize];
  if (place == kPlaceStack) {
    TraceLine(kTraceGuard, "final Release of an object of %s%s at %s in the stack of this thread: new did not make it",
              words.article, words.name, TraceAddress(object, address));
  } else {
    TraceLine(kTraceGuard, "final Release of an object of %s%s at %s in the static data of %s: new did not make it",
              words.article, words.name, TraceAddress(object, address), module);
  }
  return Refuse();
}

// Notes this thread inside an object that is not thread safe for one call, while the guard is on.
class Visit {
 public:
  Visit(QorSysTSBaseUnknown* object, const char* call) {
    if (!Tracing(kTraceGuard) || BaseUnknownAccess::FullyThreadSafe(object)) return;
    unsigned long other = 0;
    const char* otherCall = call;
    switch (Inside().Enter(object, other, otherCall)) {
      case Entry::kEntered: object_ = object; return;
      case Entry::kNotNoted: return;
      case Entry::kOverlap: break;
    }
    const ClassWords words = Words(object->IsA());
    char address[kTraceAddressSize];
    TraceLine(kTraceGuard, "%s on an object of %s%s at %s that is not thread safe, while thread %lu is in its %s", call,
              words.article, words.name, TraceAddress(object, address), other, otherCall);
    refused_ = Refuse();
  }
  ~Visit() {
    if (object_ != nullptr) Inside().Leave(object_);
  }
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

  bool Refused() const { return refused_; }

 private:
  const void* object_ = nullptr;
  bool refused_ = false;
};

}  // namespace

void WatchedObjectBorn(const QorSysTSBaseUnknown* object) {
  if (Tracing(kTraceGuard)) Ended().Forget(object);
  if (RefCensusOn()) RefTraceBorn(object);
}

void WatchedObjectDied(const QorSysTSBaseUnknown* object) {
  if (!RefCensusOn()) return;
  const char* className = RefTraceDied(object);
  if (Tracing(kTraceGuard)) Ended().Ended(object, className, CurrentThread());
}

bool WatchedCallEnters(const QorSysTSBaseUnknown* object) { return RefTraceEnters(object); }

bool GuardRefusesEnded(const void* object, const char* call) {
  if (!Tracing(kTraceGuard)) return false;
  const char* className = nullptr;
  unsigned long thread = 0;
  if (!Ended().Find(object, className, thread)) return false;
  const ClassWords words = Words(className);
  char address[kTraceAddressSize];
  TraceLine(kTraceGuard, "%s on an ended object of %s%s at %s (ended by thread %lu)", call, words.article, words.name,
            TraceAddress(object, address), thread);
  return Refuse();
}

uint32_t WatchedAddRef(QorSysTSBaseUnknown* object) {
  tSpared = nullptr;
  if (GuardRefusesEnded(object, "AddRef")) return 0;
  const Visit visit(object, "AddRef");
  if (visit.Refused()) {
    tSpared = object;
    return 0;
  }
  return RefTraceAddRef(object);
}

uint32_t WatchedRelease(QorSysTSBaseUnknown* object) {
  tSpared = nullptr;
  // An ended object is gone already: its 0 is the truth.
  if (GuardRefusesEnded(object, "Release")) return 0;
  const Visit visit(object, "Release");
  // A Release that may end the object: the object must be one that new made.
  if (visit.Refused() ||
      (Tracing(kTraceGuard) && BaseUnknownAccess::Count(object) == 1 && RefuseFinalRelease(object))) {
    tSpared = object;
    return 0;
  }
  return RefTraceRelease(object);
}

const void* GuardSpared() { return tSpared; }

HRESULT WatchedQueryInterface(QorSysTSBaseUnknown* object, const GUID& iid, void** out) {
  *out = nullptr;
  if (GuardRefusesEnded(object, "QueryInterface")) return E_UNEXPECTED;
  const Visit visit(object, "QueryInterface");
  if (visit.Refused()) return E_UNEXPECTED;
  return RefTraceQueryInterface(object, iid, out);
}

}  // namespace qorts

namespace {

// Out of line, so that the way without the guard saves no registers.
QORTS_NOINLINE bool GuardKeeps(void* block, size_t size, size_t alignment) {
  return qorts::Watched() && qorts::Tracing(qorts::kTraceGuard) && qorts::Ended().Keep(block, size, alignment);
}

}  // namespace

// The plain global allocation; with the guard on, an ended object's memory is kept instead. The
// throwing forms are called and their bad_alloc taken here: the nothrow forms of the standard
// library call them with a handler of their own, one call more on every allocation.
void* QorSysTSAllocateObject(size_t size, size_t alignment) noexcept {
  try {
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(size, std::align_val_t(alignment));
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void QorSysTSFreeObject(void* object, size_t size, size_t alignment) noexcept {
  if (object == nullptr) return;
  if (qorts::UnwatchedAnd(true) || !GuardKeeps(object, size, alignment)) qorts::FreeBlock(object, alignment);
}
