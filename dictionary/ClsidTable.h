// The process-wide table of class identifiers that the ".clsidts" dictionaries declare: the
// class's name and the library that implements it.
#ifndef QORTS_DICTIONARY_CLSID_TABLE_H
#define QORTS_DICTIONARY_CLSID_TABLE_H

#include "QorSysTSPlatformTypes.h"
#include "dictionary/Dictionary.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

class QORTS_INTERNAL ClsidTable {
 public:
  // The record of the CLSID after the declaration: a new one, or the one already held when the
  // class names are equal and the library names are equal or one of them is null (a record
  // without a library keeps none). Null when the declaration conflicts or memory runs out; the
  // table then holds what it held. Only the ".clsidts" reader calls it, under dicoMutex.
  static const ClsidRecord* Add(const GUID& classId, const char* className, const char* libraryName)
      QORTS_REQUIRES(DicoMutex());

  // The record of the CLSID, or null; reads the dictionaries first when they have not been read.
  // Takes no lock once they are.
  static const ClsidRecord* Find(const GUID& classId);
  // The record of the CLSID that the table holds now, or null; never reads the dictionaries.
  static const ClsidRecord* Held(const GUID& classId);

  // Calls `visit` once for each record, in the order in which they were declared; takes no lock
  // and never reads the dictionaries. Returns the number of records visited.
  static int ForEach(void (*visit)(const ClsidRecord& record, void* context), void* context);
};

}  // namespace qorts

#endif  // QORTS_DICTIONARY_CLSID_TABLE_H
