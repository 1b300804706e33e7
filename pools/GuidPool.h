// The process-wide GUID pool: one copy of every distinct GUID the library keeps, at a fixed
// address for the life of the process.
#ifndef QORTS_POOLS_GUID_POOL_H
#define QORTS_POOLS_GUID_POOL_H

#include <cstdint>
#include <cstring>

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

namespace qorts {

class QORTS_INTERNAL GuidPool {
 public:
  static constexpr const char* kLockName = "the GUID pool";  // for the wait watchdog
  // The interned GUID equal to `*guid`: the same address for equal GUIDs, never the caller's.
  // Null for null and when memory runs out. A GUID already interned is found without any lock; a
  // new one is added under the pool's own mutex (runtime/LockOrder.h, 4).
  static const GUID* Intern(const GUID* guid);

  // A hint that `guid` is about to be interned: its slot of the index is fetched into the cache.
  static void Prefetch(const GUID& guid);

  // The number of distinct GUIDs interned, for tests.
  static uint32_t Count();
};

// Equality of all 16 bytes, compared as two 64-bit words. Inline: QueryInterface and the pool
// compare identifiers on every call.
inline bool GuidEquals(const GUID& a, const GUID& b) {
  uint64_t x[2];
  uint64_t y[2];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  return x[0] == y[0] && x[1] == y[1];
}

}  // namespace qorts

#endif  // QORTS_POOLS_GUID_POOL_H
