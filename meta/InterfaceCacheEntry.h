// The entries of a meta object's interface cache and the creator that records a negative answer.
#ifndef QORTS_META_INTERFACE_CACHE_ENTRY_H
#define QORTS_META_INTERFACE_CACHE_ENTRY_H

#include <atomic>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSMetaClass.h"
#include "pools/GuidPool.h"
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

// The two identifiers that an implementation object answers with itself, whatever its class's
// cache holds for them: IUnknown's and the base object's. The cache keeps its answers for them
// apart, so that a QueryInterface reads the cache first and compares them only on a miss.
inline bool AnsweredByTheObject(const GUID& iid) {
  return GuidEquals(iid, IID_IUnknown) || GuidEquals(iid, CLSID_QorSysTSBaseUnknown);
}

}  // namespace qorts

#endif  // QORTS_META_INTERFACE_CACHE_ENTRY_H
