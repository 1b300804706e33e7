// The CLSID table: an indexed array (XXH3 of the identifier) of the records, in declaration order. Filled only during a dictionary load (serialised by
// dicoMutex); read without any lock.
#include "dictionary/ClsidTable.h"

#include <cstring>

#include "dictionary/DicoStore.h"
#include "dictionary/DictionaryLoader.h"
#include "pools/GuidPool.h"
#include "pools/IndexedArray.h"
#include "pools/KeyHash.h"
#include "pools/StringPool.h"

namespace qorts {
namespace {

using Records = IndexedArray<ClsidRecord, true>;

// Published under dicoMutex; read by any thread without it: a lookup that races with loading sees
// either nothing or a complete record (see IndexedArray).
Records gRecords;  // constant-initialised

bool SameName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

struct SameClassId {
  const GUID& classId;
  bool operator()(uint32_t number) const { return GuidEquals(*gRecords.At(number).classId, classId); }
};

}  // namespace

const ClsidRecord* ClsidTable::Add(const GUID& classId, const char* className, const char* libraryName) {
  const uint32_t tag = Records::Tag(HashGuid(classId));
  Records::Place place;
  const uint32_t found = gRecords.Probe(tag, SameClassId{classId}, place);
  if (found != Records::kNotFound) {
    const ClsidRecord* record = &gRecords.At(found);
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
  if (!gRecords.Claim(place)) return nullptr;
  return &gRecords.Publish(place, ClsidRecord{interned, pooledClass, pooledLibrary});
}

const ClsidRecord* ClsidTable::Find(const GUID& classId) {
  if (!DictionariesLoaded()) LoadDictionaries();
  return Held(classId);
}

const ClsidRecord* ClsidTable::Held(const GUID& classId) {
  const uint32_t found = gRecords.Find(Records::Tag(HashGuid(classId)), SameClassId{classId});
  return found == Records::kNotFound ? nullptr : &gRecords.At(found);
}

int ClsidTable::ForEach(void (*visit)(const ClsidRecord& record, void* context), void* context) {
  const uint32_t count = gRecords.Count();
  for (uint32_t i = 0; i < count; ++i) visit(gRecords.At(i), context);
  return static_cast<int>(count);
}

const ClsidRecord* FindClassRecord(const GUID& classId) { return ClsidTable::Find(classId); }

int ForEachClassRecord(void (*visit)(const ClsidRecord& record, void* context), void* context) {
  return ClsidTable::ForEach(visit, context);
}

}  // namespace qorts
