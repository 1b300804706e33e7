// The lock and unlock operations of QorSmartMutex as static pointers to member functions, and a
// scoped guard built on them.
#ifndef QORTS_RUNTIME_QOR_MUTEX_H
#define QORTS_RUNTIME_QOR_MUTEX_H

#include "QorSysTSSmartMutex.h"

namespace qorts {

struct QorMutex {
  // Constant, so a call through them compiles to a direct call.
  static constexpr void (QorSmartMutex::*LockF)() = &QorSmartMutex::Lock;
  static constexpr void (QorSmartMutex::*UnlockF)() = &QorSmartMutex::Unlock;
};

// Holds a smart mutex for one scope.
class MutexGuard {
 public:
  explicit MutexGuard(QorSmartMutex& mutex) : mutex_(mutex) { (mutex_.*QorMutex::LockF)(); }
  ~MutexGuard() { (mutex_.*QorMutex::UnlockF)(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  QorSmartMutex& mutex_;
};

}  // namespace qorts

#endif  // QORTS_RUNTIME_QOR_MUTEX_H
