// The reference trace: a table of live objects' addresses, the class last asked of each and the
// order of their births, and per class the objects alive, destroyed and most alive at once as far
// as the table knows. Nothing here calls into an object: its class is learnt at its calls.
#include "objects/RefTrace.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSSmartMutex.h"
#include "dictionary/Dictionary.h"
#include "objects/BaseUnknownAccess.h"
#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"
#include "runtime/ThreadAnnotations.h"
#include "runtime/Trace.h"
#include "runtime/WaitWatch.h"

namespace qorts {
namespace {

// Written under the table's lock; `address` and `className` are read without it too, by the wait
// watchdog (ClassOfLive): release stores, acquire loads.
struct ObjectSlot {
  std::atomic<const void*> address;    // null: free; kDropped: freed by a removal, still part of a probe chain
  std::atomic<const char*> className;  // pooled; null until the object is asked
  uint64_t birth;                      // from 1, in the order of births
};

// An array of slots with its capacity. Neither is ever freed, so that a reader without the lock
// may still probe an array that a growth replaced.
struct SlotBlock {
  size_t capacity;
  ObjectSlot* slots;
  SlotBlock* replaced;  // the block before, kept
};

struct ClassSlot {
  const char* className;  // pooled, so that one address is one name; null: free
  unsigned alive;
  unsigned destroyed;
  unsigned mostAlive;
};

const void* const kDropped = reinterpret_cast<const void*>(1);

// The report's row of the objects whose class was never learnt.
constexpr char kClassNotKnown[] = "(class not known)";

constexpr size_t kFirstCapacity = 1024;

size_t Hash(const void* pointer, size_t capacity) {
  uintptr_t h = reinterpret_cast<uintptr_t>(pointer);
  h ^= h >> 17;
  h *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
  h ^= h >> 29;
  return static_cast<size_t>(h) & (capacity - 1);
}

// Open addressing with linear probes, grown at half full. Blocks come from the seam's
// allocator; a record that finds no memory is left out, and that object is not reported.
class RefTable {
 public:
  void Born(const void* address) {
    MutexGuard guard(mutex_);
    if (!reportRegistered_ && Tracing(kTraceRefs)) {
      reportRegistered_ = true;
      std::atexit([] { WriteRefReport(); });
    }
    if ((used_ + 1) * 2 > capacity_ && !GrowLocked()) return;
    ObjectSlot* slot = FindLocked(address, true);
    const void* held = slot->address.load(std::memory_order_relaxed);
    if (held == nullptr) ++used_;
    // An address still recorded is an object that ended unseen (a client's own destruction):
    // it no longer counts as alive.
    if (held == address) {
      if (ClassSlot* stats = ClassLocked(slot->className.load(std::memory_order_relaxed))) --stats->alive;
    }
    slot->className.store(nullptr, std::memory_order_release);
    slot->address.store(address, std::memory_order_release);
    slot->birth = ++births_;
    if (++unknown_.alive > unknown_.mostAlive) unknown_.mostAlive = unknown_.alive;
  }

  uint64_t Births() {
    MutexGuard guard(mutex_);
    return births_;
  }

  // The class last learnt of the object, or null.
  const char* Died(const void* address) {
    MutexGuard guard(mutex_);
    ObjectSlot* slot = FindLocked(address, false);
    if (slot == nullptr) return nullptr;
    const char* className = slot->className.load(std::memory_order_relaxed);
    if (ClassSlot* stats = ClassLocked(className)) {
      --stats->alive;
      ++stats->destroyed;
    }
    slot->address.store(kDropped, std::memory_order_release);
    slot->className.store(nullptr, std::memory_order_release);
    return className;
  }

  // The object's class is `className` now; an object asked while a base constructor ran moves
  // to its own class when asked again.
  void Learn(const void* address, const char* className) {
    MutexGuard guard(mutex_);
    ObjectSlot* slot = FindLocked(address, false);
    if (slot == nullptr) return;
    const char* known = slot->className.load(std::memory_order_relaxed);
    if (known == className) return;
    if (ClassSlot* old = ClassLocked(known)) --old->alive;
    slot->className.store(className, std::memory_order_release);
    if (ClassSlot* stats = ClassLocked(className)) {
      if (++stats->alive > stats->mostAlive) stats->mostAlive = stats->alive;
    }
  }

  // Copies the live objects born after `since` into a block of the allocator.
  LiveObject* LiveLocked(uint64_t since, size_t& count, bool& noMemory) QORTS_REQUIRES(mutex_) {
    count = 0;
    noMemory = false;
    auto* list = static_cast<LiveObject*>(Allocate(sizeof(LiveObject) * (used_ + 1)));
    if (list == nullptr) {
      noMemory = true;
      return nullptr;
    }
    for (size_t i = 0; i < capacity_; ++i) {
      const ObjectSlot& slot = objects_[i];
      const void* address = slot.address.load(std::memory_order_relaxed);
      const bool live = address != nullptr && address != kDropped;
      if (live && slot.birth > since) {
        list[count++] = LiveObject{address, slot.className.load(std::memory_order_relaxed), slot.birth};
      }
    }
    return list;
  }

  // Copies the classes with live objects, then the row of those whose class is not known when
  // there are any (`unknown`).
  ClassSlot* ReportLocked(size_t& count, bool& unknown) QORTS_REQUIRES(mutex_) {
    count = 0;
    auto* list = static_cast<ClassSlot*>(Allocate(sizeof(ClassSlot) * (classCount_ + 1)));
    if (list == nullptr) return nullptr;
    for (size_t i = 0; i < classCapacity_; ++i) {
      if (classes_[i].className != nullptr && classes_[i].alive > 0) list[count++] = classes_[i];
    }
    unknown = unknown_.alive > 0;
    if (unknown) list[count++] = unknown_;
    return list;
  }

  // The class learnt of the live object at `address` (null: not asked), without the lock: for the
  // wait watchdog, which may take none. False when the table does not hold the object. The block
  // read may be one that a growth has replaced: the answer is as of some moment, which is all that
  // a diagnostic line needs.
  bool ClassOfLive(const void* address, const char*& className) const {
    // Acquire: pairs with the release store of the growth that filled the block in.
    SlotBlock* block = block_.load(std::memory_order_acquire);
    if (block == nullptr || address == nullptr) return false;
    ObjectSlot* slots = block->slots;
    for (size_t i = Hash(address, block->capacity), probes = 0; probes < block->capacity;
         i = (i + 1) & (block->capacity - 1), ++probes) {
      const void* held = slots[i].address.load(std::memory_order_acquire);
      if (held == nullptr) return false;
      if (held != address) continue;
      className = slots[i].className.load(std::memory_order_acquire);
      return true;
    }
    return false;
  }

  // Guards the whole table. A leaf: nothing else is locked, and no object is asked anything,
  // while it is held.
  QorSmartMutex mutex_{0};

 private:
  ObjectSlot* FindLocked(const void* address, bool forInsert) QORTS_REQUIRES(mutex_) {
    if (capacity_ == 0) return nullptr;
    ObjectSlot* reuse = nullptr;
    for (size_t i = Hash(address, capacity_);; i = (i + 1) & (capacity_ - 1)) {
      ObjectSlot& slot = objects_[i];
      const void* held = slot.address.load(std::memory_order_relaxed);
      if (held == address) return &slot;
      if (held == kDropped && reuse == nullptr) reuse = &slot;
      if (held == nullptr) return forInsert ? (reuse != nullptr ? reuse : &slot) : nullptr;
    }
  }

  bool GrowLocked() QORTS_REQUIRES(mutex_) {
    const size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
    auto* block = static_cast<SlotBlock*>(Allocate(sizeof(SlotBlock)));
    auto* objects = static_cast<ObjectSlot*>(Allocate(sizeof(ObjectSlot) * capacity));
    if (block == nullptr || objects == nullptr) {
      Free(block);
      Free(objects);
      return false;
    }
    block->capacity = capacity;
    block->slots = objects;
    block->replaced = block_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < capacity; ++i) new (&objects[i]) ObjectSlot{{nullptr}, {nullptr}, 0};
    ObjectSlot* old = objects_;
    const size_t oldCapacity = capacity_;
    objects_ = objects;
    capacity_ = capacity;
    used_ = 0;
    for (size_t i = 0; i < oldCapacity; ++i) {
      const void* address = old[i].address.load(std::memory_order_relaxed);
      if (address == nullptr || address == kDropped) continue;
      ObjectSlot* slot = FindLocked(address, true);
      if (slot == nullptr) continue;  // never: the new array has room
      slot->address.store(address, std::memory_order_relaxed);
      slot->className.store(old[i].className.load(std::memory_order_relaxed), std::memory_order_relaxed);
      slot->birth = old[i].birth;
      ++used_;
    }
    // Release: a reader that finds the block finds its slots filled in. The old block stays.
    block_.store(block, std::memory_order_release);
    return true;
  }

  // The statistics of `className`, made on first use (the row of the unknown class for null); null
  // when memory runs out.
  ClassSlot* ClassLocked(const char* className) QORTS_REQUIRES(mutex_) {
    if (className == nullptr) return &unknown_;
    if ((classCount_ + 1) * 2 > classCapacity_ && !GrowClassesLocked()) return nullptr;
    for (size_t i = Hash(className, classCapacity_);; i = (i + 1) & (classCapacity_ - 1)) {
      ClassSlot& slot = classes_[i];
      if (slot.className == className) return &slot;
      if (slot.className == nullptr) {
        slot.className = className;
        ++classCount_;
        return &slot;
      }
    }
  }

  bool GrowClassesLocked() QORTS_REQUIRES(mutex_) {
    const size_t capacity = classCapacity_ == 0 ? 64 : classCapacity_ * 2;
    auto* classes = static_cast<ClassSlot*>(Allocate(sizeof(ClassSlot) * capacity));
    if (classes == nullptr) return false;
    std::memset(static_cast<void*>(classes), 0, sizeof(ClassSlot) * capacity);
    ClassSlot* old = classes_;
    const size_t oldCapacity = classCapacity_;
    classes_ = classes;
    classCapacity_ = capacity;
    for (size_t i = 0; i < oldCapacity; ++i) {
      if (old[i].className == nullptr) continue;
      for (size_t k = Hash(old[i].className, capacity);; k = (k + 1) & (capacity - 1)) {
        if (classes[k].className == nullptr) {
          classes[k] = old[i];
          break;
        }
      }
    }
    Free(old);
    return true;
  }

  ObjectSlot* objects_ QORTS_GUARDED_BY(mutex_) = nullptr;
  std::atomic<SlotBlock*> block_{nullptr};  // objects_'s block, for the readers without the lock
  size_t capacity_ QORTS_GUARDED_BY(mutex_) = 0;
  size_t used_ QORTS_GUARDED_BY(mutex_) = 0;  // slots that hold an address or kDropped
  ClassSlot* classes_ QORTS_GUARDED_BY(mutex_) = nullptr;
  size_t classCapacity_ QORTS_GUARDED_BY(mutex_) = 0;
  size_t classCount_ QORTS_GUARDED_BY(mutex_) = 0;
  ClassSlot unknown_ QORTS_GUARDED_BY(mutex_) = {kClassNotKnown, 0, 0, 0};
  uint64_t births_ QORTS_GUARDED_BY(mutex_) = 0;
  bool reportRegistered_ QORTS_GUARDED_BY(mutex_) = false;
};

// Built on first use and never destroyed: objects may still end after the report, during the
// rest of the process's exit.
RefTable& Table() {
  alignas(RefTable) static unsigned char storage[sizeof(RefTable)];
  static RefTable* table = new (storage) RefTable;
  return *table;
}

// The object whose traced AddRef or Release runs on this thread.
thread_local const void* tTracedObject = nullptr;

// The class of `object`, asked without any lock of the trace: its meta object may be made now.
const char* AskClass(const QorSysTSBaseUnknown* object) { return object->IsA(); }

// Where an object's lock lies in it; -1 until the first object is born. Relaxed: a value of its
// own, the same for every thread that stores it.
std::atomic<std::ptrdiff_t> gLockOffset{-1};

// The wait watchdog's name of an object's lock, for an object that the table holds: its class
// as learnt, else its address. Takes no lock (ClassOfLive).
bool DescribeObjectLock(const void* lock, char* text, size_t size) {
  const std::ptrdiff_t offset = gLockOffset.load(std::memory_order_relaxed);
  if (offset < 0) return false;
  const void* object = reinterpret_cast<const char*>(lock) - offset;
  const char* className = nullptr;
  if (!Table().ClassOfLive(object, className)) return false;
  char address[kTraceAddressSize];
  if (className != nullptr) {
    std::snprintf(text, size, "the object lock of an object of class %s at %s", className, TraceAddress(object, address));
  } else {
    std::snprintf(text, size, "the object lock of the object at %s", TraceAddress(object, address));
  }
  return true;
}

void TraceCall(const char* className, const void* object, const char* call, const char* iid, unsigned long count) {
  char address[kTraceAddressSize];
  TraceLine(kTraceRefs, "%s %s %s%s%s %lu", className, TraceAddress(object, address), call, iid != nullptr ? " " : "",
            iid != nullptr ? iid : "", count);
}

// Runs `call`, the base class's own operation on `object`, as a traced call: the object's class is
// asked while the object is whole and learned first, and the calls that the operation makes on
// the same object are not traced again. `className` is set to the class.
template <typename Call>
auto CallTraced(QorSysTSBaseUnknown* object, const char*& className, Call call) {
  // Only the reference trace and the guard keep the table; any other watcher passes through.
  if (RefCensusOn()) {
    className = AskClass(object);
    Table().Learn(object, className);
  }
  const void* outer = tTracedObject;
  tTracedObject = object;
  const auto result = call();
  tTracedObject = outer;
  return result;
}

}  // namespace

void RefTraceBorn(const QorSysTSBaseUnknown* object) {
  // The lock's place in an object is the same in every object: learnt from the first, with which
  // the wait watchdog is told how to name an object's lock.
  if (gLockOffset.load(std::memory_order_relaxed) < 0) {
    const auto* lock = reinterpret_cast<const char*>(&BaseUnknownAccess::Mutex(const_cast<QorSysTSBaseUnknown*>(object)));
    gLockOffset.store(lock - reinterpret_cast<const char*>(object), std::memory_order_relaxed);
    SetLockDescriber(&DescribeObjectLock);
  }
  Table().Born(object);
}

const char* RefTraceDied(const QorSysTSBaseUnknown* object) { return Table().Died(object); }

bool RefTraceEnters(const QorSysTSBaseUnknown* object) { return tTracedObject != object; }

uint32_t RefTraceAddRef(QorSysTSBaseUnknown* object) {
  const char* className = nullptr;
  const uint32_t n = CallTraced(object, className, [object] { return object->QorSysTSBaseUnknown::AddRef(); });
  if (TracedClass(className)) TraceCall(className, object, "AddRef", nullptr, n);
  return n;
}

uint32_t RefTraceRelease(QorSysTSBaseUnknown* object) {
  // The last Release destroys the object: its class is asked before.
  const char* className = nullptr;
  const uint32_t n = CallTraced(object, className, [object] { return object->QorSysTSBaseUnknown::Release(); });
  if (TracedClass(className)) TraceCall(className, object, "Release", nullptr, n);
  return n;
}

HRESULT RefTraceQueryInterface(QorSysTSBaseUnknown* object, const GUID& iid, void** out) {
  const char* className = nullptr;
  const HRESULT result =
      CallTraced(object, className, [&] { return object->QorSysTSBaseUnknown::QueryInterface(iid, out); });
  if (result == S_OK && TracedClass(className)) {
    // The answer's reference keeps the object alive: its count can be read.
    char text[kTraceNamedIdSize];
    TraceCall(className, object, "QueryInterface", TracedInterface(iid, nullptr, text),
              BaseUnknownAccess::Count(object));
  }
  return result;
}

bool WriteRefReport() {
  RefTable& table = Table();
  size_t count = 0;
  bool unknown = false;
  ClassSlot* classes;
  {
    MutexGuard guard(table.mutex_);
    classes = table.ReportLocked(count, unknown);
  }
  if (classes == nullptr) {
    TraceLine(kTraceRefs, "the objects alive cannot be listed: no memory for the table");
    return false;
  }
  if (count == 0) {
    TraceLine(kTraceRefs, "no object is alive at exit");
  } else {
    // The known classes by name; the row of the unknown class stays last.
    std::qsort(classes, unknown ? count - 1 : count, sizeof(ClassSlot), [](const void* a, const void* b) {
      return std::strcmp(static_cast<const ClassSlot*>(a)->className, static_cast<const ClassSlot*>(b)->className);
    });
    TraceLine(kTraceRefs, "objects alive at exit, by class:");
    TraceLine(kTraceRefs, "%-32s %8s %10s %10s", "class", "alive", "destroyed", "most alive");
    for (size_t i = 0; i < count; ++i) {
      TraceLine(kTraceRefs, "%-32s %8u %10u %10u", classes[i].className, classes[i].alive,
                classes[i].destroyed, classes[i].mostAlive);
    }
  }
  Free(classes);
  return true;
}

uint64_t RefCheckpoint() { return Table().Births(); }

LiveObject* LiveObjectsSince(uint64_t since, size_t& count, bool& noMemory) {
  RefTable& table = Table();
  LiveObject* list;
  {
    MutexGuard guard(table.mutex_);
    list = table.LiveLocked(since, count, noMemory);
  }
  if (count == 0) {
    Free(list);
    return nullptr;
  }
  std::qsort(list, count, sizeof(LiveObject), [](const void* a, const void* b) {
    const uint64_t x = static_cast<const LiveObject*>(a)->birth;
    const uint64_t y = static_cast<const LiveObject*>(b)->birth;
    return x < y ? -1 : x > y ? 1 : 0;
  });
  return list;
}

}  // namespace qorts
