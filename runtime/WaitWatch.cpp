// The wait watchdog: the records of what each thread is doing, the names of the long-lived locks,
// and the line of a thread that waits too long. Everything here is fixed-size, lock-free and
// never freed: a record outlives its thread, so that a waiter may read the record of a holder that
// has gone.
#include "runtime/WaitWatch.h"

#include <atomic>
#include <cstdio>

#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

constexpr size_t kRecordText = 128;
constexpr uintptr_t kRecords = 1024;  // threads whose numbers differ by a multiple share a record

// One thread's record. Its owner writes it as a sequence lock (an odd version while it writes);
// a reader takes a copy whose version did not change meanwhile. Every field is atomic (release
// stores, acquire loads, no fence), so that a torn copy is detected, never a race.
struct ThreadRecord {
  std::atomic<uintptr_t> number{0};  // the thread that owns the record now; 0: none
  std::atomic<unsigned long> systemId{0};
  std::atomic<unsigned> version{0};
  std::atomic<unsigned char> doing{0};
  std::atomic<const void*> function{nullptr};
  std::atomic<const void*> object{nullptr};
  std::atomic<const void*> lock{nullptr};
  std::atomic<char> text[kRecordText] = {};
};

// A reader's copy of a record.
struct RecordCopy {
  unsigned long systemId;
  Doing doing;
  const void* function;
  const void* object;
  const void* lock;
  char text[kRecordText];
};

ThreadRecord& RecordOf(uintptr_t number) {
  static ThreadRecord records[kRecords];  // constant-initialised, never destroyed
  return records[number % kRecords];
}

// Makes the calling thread, of number `number`, the owner of its record.
ThreadRecord& OwnRecord(uintptr_t number) {
  ThreadRecord& record = RecordOf(number);
  if (record.number.load(std::memory_order_relaxed) != number) {
    record.systemId.store(Sys().threadId(), std::memory_order_relaxed);
    // Release: a reader that finds the number finds the identifier stored before it.
    record.number.store(number, std::memory_order_release);
  }
  return record;
}

// Each field is stored with release after the odd version, so that a reader that loads a field
// of this write (acquire) finds the version changed when it looks again.
void Write(ThreadRecord& record, Doing doing, const char* text, const void* function, const void* object,
           const void* lock) {
  const unsigned version = record.version.load(std::memory_order_relaxed);
  record.version.store(version + 1, std::memory_order_relaxed);
  record.doing.store(static_cast<unsigned char>(doing), std::memory_order_release);
  record.function.store(function, std::memory_order_release);
  record.object.store(object, std::memory_order_release);
  record.lock.store(lock, std::memory_order_release);
  size_t i = 0;
  for (; text != nullptr && text[i] != '\0' && i + 1 < kRecordText; ++i) {
    record.text[i].store(text[i], std::memory_order_release);
  }
  record.text[i].store('\0', std::memory_order_release);
  record.version.store(version + 2, std::memory_order_release);
}

// A consistent copy of the record of thread `number`; false when the record is another thread's,
// or keeps changing.
bool Read(uintptr_t number, RecordCopy& copy) {
  const ThreadRecord& record = RecordOf(number);
  for (int tries = 0; tries < 8; ++tries) {
    if (record.number.load(std::memory_order_acquire) != number) return false;
    const unsigned before = record.version.load(std::memory_order_acquire);
    if ((before & 1) != 0) continue;
    // Acquire: each load stays before the second look at the version below.
    copy.systemId = record.systemId.load(std::memory_order_acquire);
    copy.doing = static_cast<Doing>(record.doing.load(std::memory_order_acquire));
    copy.function = record.function.load(std::memory_order_acquire);
    copy.object = record.object.load(std::memory_order_acquire);
    copy.lock = record.lock.load(std::memory_order_acquire);
    for (size_t i = 0; i < kRecordText; ++i) copy.text[i] = record.text[i].load(std::memory_order_acquire);
    copy.text[kRecordText - 1] = '\0';
    if (record.version.load(std::memory_order_acquire) == before) return true;
  }
  return false;
}

// The names of the long-lived locks: open addressing, filled by CAS, never emptied.
struct LockName {
  std::atomic<const void*> lock{nullptr};
  std::atomic<const char*> what{nullptr};
  std::atomic<const char*> name{nullptr};
};
constexpr size_t kLockNames = 4096;
constexpr size_t kMaxProbes = 64;  // a full neighbourhood leaves the lock unnamed, at a bounded cost

LockName* LockNames() {
  static LockName names[kLockNames];  // constant-initialised, never destroyed
  return names;
}

size_t LockSlot(const void* lock) {
  uintptr_t h = reinterpret_cast<uintptr_t>(lock);
  h ^= h >> 17;
  h *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
  h ^= h >> 29;
  return static_cast<size_t>(h) & (kLockNames - 1);
}

// Paired with the release stores of SetLockDescriber.
std::atomic<LockDescriber> gDescriber{nullptr};

// The lock as the line names it, into text[size].
void DescribeLock(const void* lock, const RecordCopy* holder, char* text, size_t size) {
  LockName* names = LockNames();
  for (size_t i = LockSlot(lock), probes = 0; probes < kMaxProbes; i = (i + 1) & (kLockNames - 1), ++probes) {
    const void* held = names[i].lock.load(std::memory_order_acquire);
    if (held == nullptr) break;
    if (held != lock) continue;
    const char* what = names[i].what.load(std::memory_order_acquire);
    const char* name = names[i].name.load(std::memory_order_acquire);
    if (what == nullptr) break;  // being named right now
    std::snprintf(text, size, "%s%s%s", what, name != nullptr ? " " : "", name != nullptr ? name : "");
    return;
  }
  if (LockDescriber describer = gDescriber.load(std::memory_order_acquire)) {
    if (describer(lock, text, size)) return;
  }
  // The holder in a creator holds the lock of the object that it was asked for.
  if (holder != nullptr && holder->lock == lock && holder->object != nullptr) {
    char address[kTraceAddressSize];
    std::snprintf(text, size, "the object lock of the object at %s", TraceAddress(holder->object, address));
    return;
  }
  char address[kTraceAddressSize];
  std::snprintf(text, size, "the lock at %s", TraceAddress(lock, address));
}

// What the holder is doing, as the end of the line says it, into text[size].
void DescribeDoing(const RecordCopy& holder, char* text, size_t size) {
  const char* symbol = holder.function != nullptr ? Sys().functionName(holder.function) : nullptr;
  switch (holder.doing) {
    case Doing::kLoadingLibrary: std::snprintf(text, size, ", loading library %s", holder.text); return;
    case Doing::kInCreator:
      if (symbol != nullptr) {
        std::snprintf(text, size, ", in the creator %s", symbol);
      } else {
        std::snprintf(text, size, ", in a creator for class %s", holder.text);
      }
      return;
    case Doing::kInExtensionCreator:
      std::snprintf(text, size, ", in the creator of extension %s%s%s", holder.text, symbol != nullptr ? " " : "",
                    symbol != nullptr ? symbol : "");
      return;
    case Doing::kInCreationFunction:
      if (symbol != nullptr) {
        std::snprintf(text, size, ", in the creation function %s", symbol);
      } else {
        std::snprintf(text, size, ", in the creation function registered for %s", holder.text);
      }
      return;
    case Doing::kInClassFactory:
      std::snprintf(text, size, ", in the class factory of library %s", holder.text);
      return;
    case Doing::kReadingDictionary:
      std::snprintf(text, size, ", reading dictionary file %s", holder.text);
      return;
    case Doing::kNothing: break;
  }
  text[0] = '\0';
}

}  // namespace

void DoingScope::Begin(Doing doing, const char* text, const void* function, const void* object, const void* lock) {
  RecordCopy saved;
  const uintptr_t number = ThisThreadNumber();
  ThreadRecord& record = OwnRecord(number);
  if (Read(number, saved)) {
    savedDoing_ = saved.doing;
    savedFunction_ = saved.function;
    savedObject_ = saved.object;
    savedLock_ = saved.lock;
    std::snprintf(savedText_, sizeof savedText_, "%s", saved.text);
  } else {
    savedText_[0] = '\0';
  }
  Write(record, doing, text, function, object, lock);
  on_ = true;
}

void DoingScope::End() {
  Write(OwnRecord(ThisThreadNumber()), savedDoing_, savedText_, savedFunction_, savedObject_, savedLock_);
}

void NameLock(const void* lock, const char* what, const char* name) {
  if (lock == nullptr || what == nullptr) return;
  LockName* names = LockNames();
  for (size_t i = LockSlot(lock), probes = 0; probes < kMaxProbes; i = (i + 1) & (kLockNames - 1), ++probes) {
    // The exchange without a load before it: the table lies in pages that nothing has touched
    // yet, and a load would map a page of zeros that the exchange's write must fault again to
    // replace. A failed exchange leaves in `held` the lock that has the slot.
    const void* held = nullptr;
    if (names[i].lock.compare_exchange_strong(held, lock, std::memory_order_relaxed)) held = lock;
    if (held != lock) continue;
    // Release: a reader that finds `what` finds the name stored before it.
    names[i].name.store(name, std::memory_order_release);
    names[i].what.store(what, std::memory_order_release);
    return;
  }
}

void SetLockDescriber(LockDescriber describer) { gDescriber.store(describer, std::memory_order_release); }

void NoteThread(uintptr_t number) { OwnRecord(number); }

void ReportWait(const void* lock, uintptr_t holder, unsigned long holderId, unsigned long waitedMs) {
  RecordCopy record;
  const bool known = holder != 0 && Read(holder, record);
  char lockText[192];
  DescribeLock(lock, known ? &record : nullptr, lockText, sizeof lockText);
  if (!known && holderId != 0) {
    TraceLine(kTraceWaits, "waited %lu ms for %s, held by thread %lu", waitedMs, lockText, holderId);
    return;
  }
  if (!known) {
    TraceLine(kTraceWaits, "waited %lu ms for %s, held by a thread that the library has no record of", waitedMs,
              lockText);
    return;
  }
  char doingText[kRecordText + 64];
  DescribeDoing(record, doingText, sizeof doingText);
  TraceLine(kTraceWaits, "waited %lu ms for %s, held by thread %lu%s", waitedMs, lockText, record.systemId,
            doingText);
}

}  // namespace qorts
