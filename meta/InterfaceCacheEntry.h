// The entries of a meta object's interface cache, the creator that records a negative answer,
// and the order in which the cache keeps its identifiers.
#ifndef QORTS_META_INTERFACE_CACHE_ENTRY_H
#define QORTS_META_INTERFACE_CACHE_ENTRY_H

#include "QorSysTSMetaClass.h"
#include "runtime/InternalExport.h"

namespace qorts {

struct InterfaceCacheEntry {
  const GUID* iid;           // interned
  InterfaceCreator creator;  // NoInterfaceCreator when the class has none for iid
};

// Makes nothing: the cached answer "this class has no creator for that identifier".
QORTS_INTERNAL IUnknown* NoInterfaceCreator(QorSysTSBaseUnknown* object, unsigned char fullyThreadSafe);

// The cache's order of identifiers: the 16 bytes in memory order read as four 32-bit words,
// compared in turn as unsigned integers. Negative, 0 or positive as a is below, equal to or
// above b.
QORTS_INTERNAL int CompareInterfaceIds(const GUID& a, const GUID& b);

}  // namespace qorts

#endif  // QORTS_META_INTERFACE_CACHE_ENTRY_H
