// The reference trace (QorSysTSTrace=refs): the objects alive, by class, reported at exit and on
// demand, the census of live objects, and each AddRef and Release of the classes that
// QorSysTSTraceClasses names.
#ifndef QORTS_OBJECTS_REF_TRACE_H
#define QORTS_OBJECTS_REF_TRACE_H

#include <cstddef>
#include <cstdint>

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"
#include "runtime/Trace.h"

class QorSysTSBaseUnknown;

namespace qorts {

// Whether the table of live objects is kept, while the reference trace or the guard is on: the one
// test of the constructor, the destructor, the calls that learn a class and the census.
inline bool RefCensusOn() { return Tracing(kTraceRefs | kTraceGuard); }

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

// Writes the table of the classes with live objects, the objects whose class was never learnt
// under "(class not known)"; no object is called. Runs at exit, and on demand. False when there
// was no memory for the table's copy: a line says so, rather than that nothing is alive.
QORTS_INTERNAL bool WriteRefReport();

// One live object as the table knows it: its address (for identification only), the class last
// learnt (pooled) or null, and its place in the order of births, from 1.
struct LiveObject {
  const void* address;
  const char* className;
  uint64_t birth;
};

// The number of births so far: objects born after it have a greater birth.
QORTS_INTERNAL uint64_t RefCheckpoint();

// The live objects born after `since`, in order of birth, copied under the table's lock into a
// block of the seam's allocator that the caller frees (qorts::Free). Null with `count` 0 when
// there are none; null with `noMemory` set when the block cannot be had.
QORTS_INTERNAL LiveObject* LiveObjectsSince(uint64_t since, size_t& count, bool& noMemory);

}  // namespace qorts

#endif  // QORTS_OBJECTS_REF_TRACE_H
