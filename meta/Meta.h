// What the meta classes offer the folders above them: a meta object's views (BasicMetaClass, got
// from the public QorSysTSMetaClass::AsBasicMetaClass) with its interface creator and the in-line
// read of an implementation class's cache, which objects' QueryInterface takes; an extension
// class's kind and the classes it extends; the observer of the interface resolution, which the
// diagnostics attach; and the ITFLEAF and EXTENDED_BY tests of an entry, which the diagnostics'
// answers by names run too. The extension class's list keeping, meta-object creation and the
// resolution's steps stay in the folder.
#ifndef QORTS_META_META_H
#define QORTS_META_META_H

#include <cstdint>

#include "QorSysTSPlatformTypes.h"
#include "meta/BasicMetaClass.h"
#include "meta/EntryTests.h"
#include "meta/ImplementationMetaClass.h"
#include "meta/ResolutionObserver.h"
#include "runtime/InternalExport.h"

class ExtensionMetaClass;

namespace qorts {

// TypeCachedExtension or TypeTransientExtension: how objects of the extension class count.
QORTS_INTERNAL QorSysTSTypeOfClass ExtensionKind(ExtensionMetaClass* extension);
// The pooled name at `index` of the classes that the extension class extends, in the order they
// were first given, or null outside the list.
QORTS_INTERNAL const char* ExtendedClassAt(ExtensionMetaClass* extension, int32_t index);

}  // namespace qorts

#endif  // QORTS_META_META_H
