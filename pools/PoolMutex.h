// The mutex of one pool, process-wide and never destroyed: pooled values outlive unloading. While
// it is held the pool calls nothing but the allocator, and the pools' mutexes never nest
// (runtime/LockOrder.h, 4). `Pool` only tells the pools' mutexes apart.
#ifndef QORTS_POOLS_POOL_MUTEX_H
#define QORTS_POOLS_POOL_MUTEX_H

#include "runtime/QorSmartMutex.h"

namespace qorts {

template <typename Pool>
QorSmartMutex& PoolMutex() {
  static ProcessWideMutex mutex(Pool::kLockName);
  return mutex.Get();
}

}  // namespace qorts

#endif  // QORTS_POOLS_POOL_MUTEX_H
