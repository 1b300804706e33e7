// The lock and unlock operations of QorSmartMutex as static pointers to member functions, and a
// scoped guard built on them.
#ifndef QORTS_RUNTIME_QOR_MUTEX_H
#define QORTS_RUNTIME_QOR_MUTEX_H

#include "QorSysTSSmartMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

struct QorMutex {
  // Constant, so a call through them compiles to a direct call.
  static constexpr void (QorSmartMutex::*LockF)() = &QorSmartMutex::Lock;
  static constexpr void (QorSmartMutex::*UnlockF)() = &QorSmartMutex::Unlock;
};

// Holds a smart mutex for one scope. The thread-safety analysis sees every lock of the library
// taken here; since it cannot model a recursive lock, a function that runs with the lock held
// takes no guard of its own and says so with QORTS_REQUIRES.
class QORTS_SCOPED_CAPABILITY MutexGuard {
 public:
  explicit MutexGuard(QorSmartMutex& mutex) QORTS_ACQUIRE(mutex) : mutex_(mutex) { (mutex_.*QorMutex::LockF)(); }
  ~MutexGuard() QORTS_RELEASE() { (mutex_.*QorMutex::UnlockF)(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  QorSmartMutex& mutex_;
};

// The lock taken only when it is free (or the thread's own), and its unlock, for a lock that
// is not held for one scope. Their annotations state what the unannotated mutex does inside,
// which the analysis cannot follow.
inline bool TryLockMutex(QorSmartMutex& mutex) QORTS_TRY_ACQUIRE(true, mutex) QORTS_NO_THREAD_SAFETY_ANALYSIS {
  return TryLock(mutex);
}
inline void UnlockMutex(QorSmartMutex& mutex) QORTS_RELEASE(mutex) QORTS_NO_THREAD_SAFETY_ANALYSIS {
  (mutex.*QorMutex::UnlockF)();
}

}  // namespace qorts

#endif  // QORTS_RUNTIME_QOR_MUTEX_H
