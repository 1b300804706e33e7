// The IID table: one record per pair in an indexed array by IID, in declaration order, and a
// second index by name over the same records (XXH3 of the IID, of the name). Filled only during a
// dictionary load (serialised by dicoMutex); read without any lock.
#include "dictionary/IidTable.h"

#include <cstring>

#include "pools/GuidPool.h"
#include "pools/HashSlots.h"
#include "pools/IndexedArray.h"
#include "pools/KeyHash.h"
#include "pools/StringPool.h"

namespace qorts {
namespace {

using Records = IndexedArray<IidRecord, true>;

struct TableState {
  // Published under dicoMutex; read by any thread without it: a lookup that races with loading
  // sees either nothing or a complete record (see IndexedArray, HashSlots).
  Records byIid;
  HashSlots<true> byName;  // numbers of byIid's records
};

TableState gTable;  // constant-initialised

struct SameName {
  const char* name;
  bool operator()(uint32_t number) const { return std::strcmp(gTable.byIid.At(number).interfaceName, name) == 0; }
};

struct SameIid {
  const GUID& iid;
  bool operator()(uint32_t number) const { return GuidEquals(*gTable.byIid.At(number).interfaceId, iid); }
};

uint32_t NameTag(const char* name) { return HashSlots<true>::Tag(HashBytes(name, std::strlen(name))); }
uint32_t IidTag(const GUID& iid) { return HashSlots<true>::Tag(HashGuid(iid)); }

}  // namespace

int IidTable::Add(const GUID& interfaceId, const char* interfaceName) {
  HashSlots<true>::Place namePlace;
  const uint32_t byName = gTable.byName.Probe(NameTag(interfaceName), SameName{interfaceName}, namePlace);
  if (byName != HashSlots<true>::kNotFound) {
    return GuidEquals(*gTable.byIid.At(byName).interfaceId, interfaceId) ? 1 : 0;
  }
  Records::Place iidPlace;
  if (gTable.byIid.Probe(IidTag(interfaceId), SameIid{interfaceId}, iidPlace) != Records::kNotFound) return 0;

  const GUID* interned = GuidPool::Intern(&interfaceId);
  const char* pooled = StringPool::Intern(interfaceName);
  if (interned == nullptr || pooled == nullptr) return 0;
  if (!gTable.byName.Claim(namePlace) || !gTable.byIid.Claim(iidPlace)) return 0;
  // Published by IID first, then by name.
  gTable.byIid.Publish(iidPlace, IidRecord{interned, pooled});
  gTable.byName.Insert(namePlace, gTable.byIid.Count() - 1);
  return 1;
}

const char* IidTable::FindName(const GUID& interfaceId) {
  const uint32_t found = gTable.byIid.Find(IidTag(interfaceId), SameIid{interfaceId});
  return found == HashSlots<true>::kNotFound ? nullptr : gTable.byIid.At(found).interfaceName;
}

const GUID* IidTable::FindIid(const char* interfaceName) {
  const uint32_t found = gTable.byName.Find(NameTag(interfaceName), SameName{interfaceName});
  return found == HashSlots<true>::kNotFound ? nullptr : gTable.byIid.At(found).interfaceId;
}

int IidTable::ForEach(void (*visit)(const IidRecord& record, void* context), void* context) {
  const uint32_t count = gTable.byIid.Count();
  for (uint32_t i = 0; i < count; ++i) visit(gTable.byIid.At(i), context);
  return static_cast<int>(count);
}

const GUID* FindInterfaceIdByName(const char* interfaceName) { return IidTable::FindIid(interfaceName); }

int ForEachInterfaceRecord(void (*visit)(const IidRecord& record, void* context), void* context) {
  return IidTable::ForEach(visit, context);
}

}  // namespace qorts
