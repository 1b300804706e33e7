// The process-wide table of class identifiers that the ".clsidts" dictionaries declare: the
// class's name and the library that implements it.
#ifndef QORTS_DICTIONARY_CLSID_TABLE_H
#define QORTS_DICTIONARY_CLSID_TABLE_H

#include <atomic>

#include "QorSysTSPlatformTypes.h"
#include "dictionary/DicoStore.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

struct ClsidRecord {
  const GUID* classId;      // interned
  const char* className;    // pooled
  const char* libraryName;  // pooled and whole (a leading "lib" stays), or null
};

// A chain node of the identifier tables. A node is published by a release store of the link
// that reaches it and read with acquire loads, so a lookup that races with loading sees either
// nothing or a complete record.
template <typename Record>
struct IndexNode {
  const Record* record;
  std::atomic<IndexNode*> next;
};

class QORTS_INTERNAL ClsidTable {
 public:
  static constexpr unsigned kBucketCount = 1024;

  // The record of the CLSID after the declaration: a new one, or the one already held when the
  // class names are equal and the library names are equal or one of them is null (a record
  // without a library keeps none). Null when the declaration conflicts or memory runs out; the
  // table then holds what it held. Only the ".clsidts" reader calls it, under dicoMutex.
  static const ClsidRecord* Add(const GUID& classId, const char* className, const char* libraryName)
      QORTS_REQUIRES(DicoMutex());

  // The record of the CLSID, or null; reads the dictionaries first when they have not been read.
  // Takes no lock once they are.
  static const ClsidRecord* Find(const GUID& classId);

  // Calls `visit` once for each record, in no particular order; takes no lock and never reads
  // the dictionaries. Returns the number of records visited.
  static int ForEach(void (*visit)(const ClsidRecord& record, void* context), void* context);

  // Sum of byte(i) * i over the 16 bytes, bytes signed, the low 10 bits.
  static unsigned Bucket(const GUID& classId);
};

}  // namespace qorts

#endif  // QORTS_DICTIONARY_CLSID_TABLE_H
