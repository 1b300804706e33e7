// The CLSID table: an open-addressing index (XXH3 of the identifier) over an append-only array of
// the records, in declaration order. Filled only during a dictionary load (serialised by
// dicoMutex); read without any lock.
#include "dictionary/ClsidTable.h"

#include <cstring>

#include "dictionary/DicoStore.h"
#include "dictionary/DictionaryLoader.h"
#include "pools/GuidPool.h"
#include "pools/HashSlots.h"
#include "pools/KeyHash.h"
#include "pools/StableArray.h"
#include "pools/StringPool.h"

namespace qorts {
namespace {

struct TableState {
  // Appended to, and the slots inserted, under dicoMutex; read by any thread without it: a
  // lookup that races with loading sees either nothing or a complete record (see HashSlots).
  StableArray<ClsidRecord> records;
  HashSlots<true> index;
};

TableState gTable;  // constant-initialised

bool SameName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

struct SameClassId {
  const GUID& classId;
  bool operator()(uint32_t number) const { return GuidEquals(*gTable.records.At(number).classId, classId); }
};

}  // namespace

const ClsidRecord* ClsidTable::Add(const GUID& classId, const char* className, const char* libraryName) {
  const uint32_t tag = HashSlots<true>::Tag(HashGuid(classId));
  HashSlots<true>::Place place;
  const uint32_t found = gTable.index.Probe(tag, SameClassId{classId}, place);
  if (found != HashSlots<true>::kNotFound) {
    const ClsidRecord* record = &gTable.records.At(found);
    if (!SameName(record->className, className)) return nullptr;
    if (record->libraryName != nullptr && libraryName != nullptr && !SameName(record->libraryName, libraryName)) {
      return nullptr;
    }
    return record;
  }

  const GUID* interned = GuidPool::Intern(&classId);
  const char* pooledClass = StringPool::Intern(className);
  const char* pooledLibrary = libraryName == nullptr ? nullptr : StringPool::Intern(libraryName);
  if (interned == nullptr || pooledClass == nullptr || (libraryName != nullptr && pooledLibrary == nullptr)) {
    return nullptr;
  }
  if (!gTable.index.Claim(place)) return nullptr;
  const ClsidRecord* record = gTable.records.Append(ClsidRecord{interned, pooledClass, pooledLibrary});
  if (record == nullptr) return nullptr;
  // Publishes the complete record to the lookups without the lock.
  gTable.index.Insert(place, gTable.records.Count() - 1);
  return record;
}

const ClsidRecord* ClsidTable::Find(const GUID& classId) {
  if (!DictionariesLoaded()) LoadDictionaries();
  return Held(classId);
}

const ClsidRecord* ClsidTable::Held(const GUID& classId) {
  const uint32_t found = gTable.index.Find(HashSlots<true>::Tag(HashGuid(classId)), SameClassId{classId});
  return found == HashSlots<true>::kNotFound ? nullptr : &gTable.records.At(found);
}

int ClsidTable::ForEach(void (*visit)(const ClsidRecord& record, void* context), void* context) {
  const uint32_t count = gTable.records.Count();
  for (uint32_t i = 0; i < count; ++i) visit(gTable.records.At(i), context);
  return static_cast<int>(count);
}

const ClsidRecord* FindClassRecord(const GUID& classId) { return ClsidTable::Find(classId); }

int ForEachClassRecord(void (*visit)(const ClsidRecord& record, void* context), void* context) {
  return ClsidTable::ForEach(visit, context);
}

}  // namespace qorts
