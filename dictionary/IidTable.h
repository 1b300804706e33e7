// The process-wide one-to-one table of interface identifiers and interface names that the
// ".iidts" dictionaries declare, indexed both ways.
#ifndef QORTS_DICTIONARY_IID_TABLE_H
#define QORTS_DICTIONARY_IID_TABLE_H

#include "QorSysTSPlatformTypes.h"
#include "dictionary/Dictionary.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

class QORTS_INTERNAL IidTable {
 public:
  // 1 when the pair is in the table afterwards; 0 when the name is held with another IID, the
  // IID with another name, or memory runs out (nothing is then added). Only the ".iidts" reader
  // calls it, under dicoMutex.
  static int Add(const GUID& interfaceId, const char* interfaceName) QORTS_REQUIRES(DicoMutex());

  // The pooled name of the IID, or null. Never reads the dictionaries; takes no lock.
  static const char* FindName(const GUID& interfaceId);
  // The interned IID of the name, or null. Never reads the dictionaries; takes no lock.
  static const GUID* FindIid(const char* interfaceName);

  // Calls `visit` once for each record, in the order in which they were declared; takes no lock
  // and never reads the dictionaries. Returns the number of records visited.
  static int ForEach(void (*visit)(const IidRecord& record, void* context), void* context);
};

}  // namespace qorts

#endif  // QORTS_DICTIONARY_IID_TABLE_H
