// GUID pool: an open-addressing index (XXH3 of the 16 bytes) over an append-only array of the
// interned GUIDs. Nothing is ever removed or moved, so the index can be read without the lock
// while a GUID is being added.
#include "pools/GuidPool.h"


#include "pools/HashSlots.h"
#include "pools/KeyHash.h"
#include "pools/StableArray.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

// Like the string pool's (runtime/LockOrder.h, 4).
QorSmartMutex& PoolMutex() {
  static ProcessWideMutex mutex;  // never destroyed: interned GUIDs outlive unloading
  return mutex.Get();
}

struct PoolState {
  // Appended to, and the slots inserted, under PoolMutex(); both read by any thread without it
  // (see HashSlots). The address of an item is the interned GUID.
  StableArray<GUID> guids;
  HashSlots<true> index;
};

PoolState gPool;  // constant-initialised: no constructor runs at load

struct SameGuid {
  const GUID& guid;
  bool operator()(uint32_t number) const { return GuidEquals(gPool.guids.At(number), guid); }
};

}  // namespace

const GUID* GuidPool::Intern(const GUID* guid) {
  if (guid == nullptr) return nullptr;
  const uint32_t tag = HashSlots<true>::Tag(HashGuid(*guid));

  // The common case, a GUID interned before, takes no lock. A miss proves nothing, since another
  // thread may be adding the same GUID: only the lookup under the lock decides.
  uint32_t found = gPool.index.Find(tag, SameGuid{*guid});
  if (found != HashSlots<true>::kNotFound) return &gPool.guids.At(found);

  MutexGuard guard(PoolMutex());
  HashSlots<true>::Place place;
  found = gPool.index.Probe(tag, SameGuid{*guid}, place);
  if (found != HashSlots<true>::kNotFound) return &gPool.guids.At(found);
  if (!gPool.index.Claim(place)) return nullptr;
  const GUID* interned = gPool.guids.Append(*guid);
  if (interned == nullptr) return nullptr;
  // Publishes the GUID to the lookups without the lock.
  gPool.index.Insert(place, gPool.guids.Count() - 1);
  return interned;
}

void GuidPool::Prefetch(const GUID& guid) { gPool.index.Prefetch(HashSlots<true>::Tag(HashGuid(guid))); }

uint32_t GuidPool::Count() {
  MutexGuard guard(PoolMutex());
  return gPool.guids.Count();
}

}  // namespace qorts
