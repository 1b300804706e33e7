// The objects' calls while something watches (runtime/Trace.h), and the guard
// (QorSysTSTrace=guard): ended objects kept and recorded, the final Release of an object that new
// did not make, and two threads at once in an object that is not thread safe.
#ifndef QORTS_OBJECTS_OBJECT_GUARD_H
#define QORTS_OBJECTS_OBJECT_GUARD_H

#include <cstddef>
#include <cstdint>

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

class QorSysTSBaseUnknown;

namespace qorts {

// The base constructor and destructor while something watches: a new object clears the guard's
// record of an ended object at its address; an ended one is recorded with its class as last
// learnt and the thread that ends it. Both list the object for the reference trace.
QORTS_INTERNAL void WatchedObjectBorn(const QorSysTSBaseUnknown* object);
QORTS_INTERNAL void WatchedObjectDied(const QorSysTSBaseUnknown* object);

// Whether the call starting on `object` takes the watched way below: false inside a watched call
// of the same object on this thread, which the functions below make.
QORTS_INTERNAL bool WatchedCallEnters(const QorSysTSBaseUnknown* object);
// The watched ways of QorSysTSBaseUnknown's calls: the guard's tests, before anything of the
// object is touched, then the base class's own call (objects/RefTrace.h).
QORTS_INTERNAL uint32_t WatchedAddRef(QorSysTSBaseUnknown* object);
QORTS_INTERNAL uint32_t WatchedRelease(QorSysTSBaseUnknown* object);
QORTS_INTERNAL HRESULT WatchedQueryInterface(QorSysTSBaseUnknown* object, const GUID& iid, void** out);

// True when the guard is on and `object` has ended: `call` on it is then refused, after its line and a backtrace, and the process is
// aborted unless QorSysTSGuard=report. Touches nothing of the object.
QORTS_INTERNAL bool GuardRefusesEnded(const void* object, const char* call);

// The object whose AddRef or Release the guard answered with 0 last on this thread while the
// object lives on (QorSysTSGuard=report: the final Release of a static or stack object, or a call
// overlapping another thread's call), or null; each watched AddRef and Release clears it first. A
// caller that counts on such a call's answer (a tie's count, a lock held across a Release that
// answers 0) asks it before it takes the 0 for the truth.
QORTS_INTERNAL const void* GuardSpared();

}  // namespace qorts

#endif  // QORTS_OBJECTS_OBJECT_GUARD_H
