// The library's recursive mutex. The class itself is declared in the public header because every
// object of the object model embeds one; this header adds the internal helpers.
#ifndef QORTS_RUNTIME_QOR_SMART_MUTEX_H
#define QORTS_RUNTIME_QOR_SMART_MUTEX_H

#include "QorSysTSSmartMutex.h"
#include "runtime/InternalExport.h"

namespace qorts {

// True when the calling thread holds the mutex (for assertions and tests).
QORTS_INTERNAL bool HeldByCurrentThread(const QorSmartMutex& mutex);

}  // namespace qorts

#endif  // QORTS_RUNTIME_QOR_SMART_MUTEX_H
