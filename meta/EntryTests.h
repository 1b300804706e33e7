// The two tests of a dictionary entry that decide the name of its creator: ITFLEAF and
// EXTENDED_BY. The resolution and the diagnostics' answers by names both run these.
#ifndef QORTS_META_ENTRY_TESTS_H
#define QORTS_META_ENTRY_TESTS_H

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

namespace qorts {

// The leaf interface names the creator when its meta object is a kind of `iid`; that meta object
// must exist already: nothing is read or loaded for it. A LeafOutcome.
QORTS_INTERNAL int TestLeafInterface(const char* leaf, const GUID& iid);

// The extending class names the creator when its meta object lists the class of pooled name
// `pooledClassName`; a missing meta object is made by loading `libraryName` (may be null), with
// no lock of this library held. An ExtensionOutcome.
QORTS_INTERNAL int TestExtendingClass(const char* extendedBy, const char* libraryName, const char* pooledClassName);

}  // namespace qorts

#endif  // QORTS_META_ENTRY_TESTS_H
