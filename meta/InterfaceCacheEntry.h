// The entries of a meta object's interface cache and the creator that records a negative answer.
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

}  // namespace qorts

#endif  // QORTS_META_INTERFACE_CACHE_ENTRY_H
