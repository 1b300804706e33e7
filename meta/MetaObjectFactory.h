// Helpers of meta-object creation.
#ifndef QORTS_META_META_OBJECT_FACTORY_H
#define QORTS_META_META_OBJECT_FACTORY_H

#include "QorSysTSMetaClass.h"
#include "runtime/InternalExport.h"

namespace qorts {

// The next generated class identifier: Data1 counts from 1, every other field 0. Runs under
// dicoMutex, which serialises the counter.
QORTS_INTERNAL const GUID* GenerateClassId();
// Adds `className` to the extended classes of `meta` when it is an extension class.
QORTS_INTERNAL void AddExtendedName(QorSysTSMetaClass* meta, const char* className);

}  // namespace qorts

#endif  // QORTS_META_META_OBJECT_FACTORY_H
