// The reference trace (QorSysTSTrace=refs): the objects alive, by class, reported at exit, and
// each AddRef and Release of the classes that QorSysTSTraceClasses names.
#ifndef QORTS_OBJECTS_REF_TRACE_H
#define QORTS_OBJECTS_REF_TRACE_H

#include <cstdint>

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

class QorSysTSBaseUnknown;

namespace qorts {

// The base object's constructor and destructor record and drop its address, while the reference
// trace or the guard is on. The constructor cannot ask the class (the derived object does not
// exist yet); the destructor counts the object as destroyed for the class last asked, which it
// returns (null: none was).
QORTS_INTERNAL void RefTraceBorn(const QorSysTSBaseUnknown* object);
QORTS_INTERNAL const char* RefTraceDied(const QorSysTSBaseUnknown* object);

// Whether the AddRef or Release starting on `object` is to be traced: false inside the traced
// call of the same object, which the two functions below make.
QORTS_INTERNAL bool RefTraceEnters(const QorSysTSBaseUnknown* object);
// Ask the object's class, which it can answer now, then make the base class's own call (never a
// derived class's override) and trace it when QorSysTSTraceClasses names the class.
QORTS_INTERNAL uint32_t RefTraceAddRef(QorSysTSBaseUnknown* object);
QORTS_INTERNAL uint32_t RefTraceRelease(QorSysTSBaseUnknown* object);
// The same for QueryInterface, whose answer holds a reference that no AddRef call made.
QORTS_INTERNAL HRESULT RefTraceQueryInterface(QorSysTSBaseUnknown* object, const GUID& iid, void** out);

// Asks every live object whose class is not known yet, then writes the table of the classes
// with live objects. Runs at exit; tests call it directly.
QORTS_INTERNAL void WriteRefReport();

}  // namespace qorts

#endif  // QORTS_OBJECTS_REF_TRACE_H
