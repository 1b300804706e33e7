// The entries of a meta object's interface cache and the creator that records a negative answer.
#ifndef QORTS_META_INTERFACE_CACHE_ENTRY_H
#define QORTS_META_INTERFACE_CACHE_ENTRY_H

#include <atomic>

#include "QorSysTSMetaClass.h"
#include "runtime/InternalExport.h"

namespace qorts {

// The identifier is kept by value, so that a lookup compares it in place.
struct InterfaceCacheEntry {
  GUID iid;                               // written before creator is
  std::atomic<InterfaceCreator> creator;  // null while the entry is free; NoInterfaceCreator when
                                          // the class has none for iid
};

// Makes nothing: the cached answer "this class has no creator for that identifier".
QORTS_INTERNAL IUnknown* NoInterfaceCreator(QorSysTSBaseUnknown* object, unsigned char fullyThreadSafe);

}  // namespace qorts

#endif  // QORTS_META_INTERFACE_CACHE_ENTRY_H
