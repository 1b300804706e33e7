// The library's recursive mutex. The class itself is declared in the public header because every
// object of the object model embeds one; this header adds the internal helpers.
#ifndef QORTS_RUNTIME_QOR_SMART_MUTEX_H
#define QORTS_RUNTIME_QOR_SMART_MUTEX_H

#include <cstdint>
#include <new>

#include "QorSysTSSmartMutex.h"
#include "runtime/InternalExport.h"
#include "runtime/WaitWatch.h"

namespace qorts {

// The calling thread's number, as a mutex's owner bits hold it: from 1, never reused.
QORTS_INTERNAL uintptr_t ThisThreadNumber();

// True when the calling thread holds the mutex (for assertions and tests).
QORTS_INTERNAL bool HeldByCurrentThread(const QorSmartMutex& mutex);
// How many times the calling thread holds the mutex: 0 when it does not hold it (or there is no
// mutex).
QORTS_INTERNAL uint32_t DepthHeldByCurrentThread(const QorSmartMutex& mutex);

// Lock without waiting: true when the calling thread now holds the mutex (it was free, or the
// thread held it already; an Unlock undoes it), false when another thread holds it. Annotated
// for the thread-safety analysis in runtime/QorMutex.h (TryLockMutex).
QORTS_INTERNAL bool TryLock(QorSmartMutex& mutex);

// One pause of a thread that polls a word that another thread will change.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A mutex for process-wide state, as a function-local static: built at its first use, never
// destroyed (client libraries may still call in while the process ends) and held in place, so
// that getting it allocates nothing and cannot fail.
class ProcessWideMutex {
 public:
  // `what`: static text that names the lock in the wait watchdog's line.
  explicit ProcessWideMutex(const char* what) {
    new (storage_) QorSmartMutex(0);
    NameLock(storage_, what, nullptr);  // once per process-wide mutex, the switch unread
  }
  QorSmartMutex& Get() { return *std::launder(reinterpret_cast<QorSmartMutex*>(storage_)); }

 private:
  alignas(QorSmartMutex) unsigned char storage_[sizeof(QorSmartMutex)];
};

}  // namespace qorts

#endif  // QORTS_RUNTIME_QOR_SMART_MUTEX_H
