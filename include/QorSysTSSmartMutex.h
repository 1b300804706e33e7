/// @file
/// The optional recursive mutex that every object of the object model carries in one word.
/// Only the library constructs, locks and destroys it; clients never touch it directly.
#ifndef QORSYSTS_SMART_MUTEX_H
#define QORSYSTS_SMART_MUTEX_H

#include <atomic>
#include <cstdint>

#include "QorSysTSExport.h"

namespace qorts {

struct SmartMutexAccess;
class QorSmartMutex;
QORTS_INTERNAL bool HeldByCurrentThread(const QorSmartMutex& mutex);

// clang's thread-safety analysis treats the class as a lock; the library's own annotations are
// in runtime/ThreadAnnotations.h.
#if defined(__clang__)
#define QORTS_MUTEX_CAPABILITY __attribute__((capability("mutex")))
#else
#define QORTS_MUTEX_CAPABILITY
#endif

/// One pointer-sized word that is the whole recursive mutex (holder, depth, whether threads sleep
/// on it), or zero when its owner was built without one. Built with 0 it always holds a mutex and
/// the word is never zero; built with anything else it holds none. It needs no memory of its own,
/// so building it cannot fail. The thread that holds the mutex may destroy it.
class QORTS_INTERNAL QORTS_MUTEX_CAPABILITY QorSmartMutex {
 public:
  explicit QorSmartMutex(int noMutex);
  ~QorSmartMutex();
  QorSmartMutex(const QorSmartMutex&) = delete;
  QorSmartMutex& operator=(const QorSmartMutex&) = delete;

  /// Waits until the calling thread holds the mutex; the holder may lock it again. Does nothing
  /// when there is no mutex.
  void Lock();
  /// Undoes one Lock of the calling thread. Does nothing when there is no mutex.
  void Unlock();
  /// True when the first word is non-zero, that is when there is a mutex.
  bool HasMutex() const { return word_.load(std::memory_order_relaxed) != 0; }

 private:
  /// A friend class rather than the function itself: a DLL's import of a function cannot be
  /// redeclared by a friend declaration.
  friend struct SmartMutexAccess;
  /// Zero or non-zero for the mutex's whole life, so HasMutex needs no order.
  std::atomic<uintptr_t> word_;
};

#undef QORTS_MUTEX_CAPABILITY

}  // namespace qorts

#endif  // QORSYSTS_SMART_MUTEX_H
