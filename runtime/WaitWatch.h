// The wait watchdog (QorSysTSTrace=waits): a thread that sleeps on a smart mutex longer than
// QorSysTSTraceWaitMs writes a line naming the lock, its holder and what the holder is doing as far
// as the library knows. The library marks what a thread is doing in a record of that thread, and
// names its locks, only while the watchdog is on.
#ifndef QORTS_RUNTIME_WAIT_WATCH_H
#define QORTS_RUNTIME_WAIT_WATCH_H

#include <cstddef>
#include <cstdint>

#include "runtime/InternalExport.h"
#include "runtime/Trace.h"

namespace qorts {

// What a thread is doing, in the words of the watchdog's line.
enum class Doing : unsigned char {
  kNothing = 0,
  kLoadingLibrary,       // text: the library's base name
  kInCreator,            // function: the interface creator; text: the class asked
  kInExtensionCreator,   // function: the extension's creator; text: the extension class
  kInCreationFunction,   // function: the creation function; text: the name created
  kInClassFactory,       // function: the class library's class-object function; text: the library
  kReadingDictionary,    // text: the dictionary file's path
};

// Whether the watchdog is on: the one test of every mark below.
inline bool WatchingWaits() { return Tracing(kTraceWaits); }

// The same without reading the switch when nothing has read it yet (false then): for code that
// runs while libraries load, before the first call that could trace.
inline bool WatchingWaitsIfRead() {
  return (gTraceMask.load(std::memory_order_relaxed) & (kTraceWaits | kTraceUnread)) == kTraceWaits;
}

// While it lives, the calling thread's record says that it is doing `doing` (with `text` copied
// into the record, cut to its size, and the client function at `function`, or null); the
// record's earlier content comes back when it ends. Does nothing when the watchdog is off, or
// while nothing has read the switch yet (it never reads it: a library load marked so would read
// the environment in the middle of a load). Takes no lock and allocates nothing; the record
// outlives the thread.
class QORTS_INTERNAL DoingScope {
 public:
  // `object` and `lock`: for a creator, the object asked and its lock word, which the line then
  // names as that object's lock.
  DoingScope(Doing doing, const char* text, const void* function = nullptr, const void* object = nullptr,
             const void* lock = nullptr) {
    if (WatchingWaitsIfRead()) Begin(doing, text, function, object, lock);
  }
  ~DoingScope() {
    if (on_) End();
  }
  DoingScope(const DoingScope&) = delete;
  DoingScope& operator=(const DoingScope&) = delete;

 private:
  void Begin(Doing doing, const char* text, const void* function, const void* object, const void* lock);
  void End();

  static constexpr size_t kSavedText = 128;
  bool on_ = false;
  Doing savedDoing_ = Doing::kNothing;
  const void* savedFunction_ = nullptr;
  const void* savedObject_ = nullptr;
  const void* savedLock_ = nullptr;
  char savedText_[kSavedText];
};

// Names the lock whose word is at `lock` for the watchdog's line ("the dictionary", "the cache of
// class Circle"): `what` static text, `name` pooled text or null. Names are kept for the life of
// the process, so only locks that live as long are named (process-wide ones, meta objects').
// Lock-free; a lock named when the table is full stays unnamed.
QORTS_INTERNAL void NameLock(const void* lock, const char* what, const char* name);

// The objects' own description of a lock that no name was given: the object lock of an object
// that the reference trace knows. Fills `text` and returns true when `lock` is one; must take no
// lock and allocate nothing. Installed once by the objects' layer.
typedef bool (*LockDescriber)(const void* lock, char* text, size_t size);
QORTS_INTERNAL void SetLockDescriber(LockDescriber describer);

// The smart mutex's part: the calling thread, asleep on the mutex whose word is at `lock` for
// `waitedMs` so far, held by the thread of number `holder` (whose system identifier is `holderId`
// where the number tells it, else 0), writes its line. Called with no lock held; takes no lock
// and allocates nothing.
QORTS_INTERNAL void ReportWait(const void* lock, uintptr_t holder, unsigned long holderId, unsigned long waitedMs);

// Notes that the calling thread, whose lock number is `number`, exists, with its system identifier:
// called once per thread, when it draws its number, while the watchdog is on.
QORTS_INTERNAL void NoteThread(uintptr_t number);

}  // namespace qorts

#endif  // QORTS_RUNTIME_WAIT_WATCH_H
