// GUID pool: an indexed array (XXH3 of the 16 bytes) of the interned GUIDs. Nothing is ever
// removed or moved, so the index can be read without the lock while a GUID is being added.
#include "pools/GuidPool.h"

#include "pools/IndexedArray.h"
#include "pools/KeyHash.h"
#include "pools/PoolMutex.h"
#include "runtime/QorMutex.h"

namespace qorts {
namespace {

using Guids = IndexedArray<GUID, true>;

// Published under the pool's mutex; read by any thread without it (see IndexedArray). The address
// of an item is the interned GUID.
Guids gGuids;  // constant-initialised: no constructor runs at load

struct SameGuid {
  const GUID& guid;
  bool operator()(uint32_t number) const { return GuidEquals(gGuids.At(number), guid); }
};

}  // namespace

const GUID* GuidPool::Intern(const GUID* guid) {
  if (guid == nullptr) return nullptr;
  const uint32_t tag = Guids::Tag(HashGuid(*guid));

  // The common case, a GUID interned before, takes no lock.
  const uint32_t found = gGuids.Find(tag, SameGuid{*guid});
  if (found != Guids::kNotFound) return &gGuids.At(found);

  MutexGuard guard(PoolMutex<GuidPool>());
  return gGuids.FindOrAdd(tag, SameGuid{*guid}, [guid](GUID& made) {
    made = *guid;
    return true;
  });
}

void GuidPool::Prefetch(const GUID& guid) { gGuids.Prefetch(Guids::Tag(HashGuid(guid))); }

uint32_t GuidPool::Count() {
  MutexGuard guard(PoolMutex<GuidPool>());
  return gGuids.Count();
}

}  // namespace qorts
