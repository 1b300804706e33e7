// What the meta classes offer the folders above them: the meta-object family (BasicMetaClass,
// ImplementationMetaClass with its interface cache, ExtensionMetaClass), through which objects
// ask for interfaces and extensions, and the observer of the interface resolution, which the
// diagnostics attach, and the ITFLEAF and EXTENDED_BY tests of an entry, which the diagnostics'
// answers by names run too. Meta-object creation and the resolution's steps stay in the folder.
#ifndef QORTS_META_META_H
#define QORTS_META_META_H

#include "meta/BasicMetaClass.h"
#include "meta/EntryTests.h"
#include "meta/ExtensionMetaClass.h"
#include "meta/ImplementationMetaClass.h"
#include "meta/ResolutionObserver.h"

#endif  // QORTS_META_META_H
