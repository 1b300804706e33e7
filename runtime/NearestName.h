// The one search for a name that is near another: the typing slip of a dictionary line or of a
// creator's symbol, which the resolution trace and the diagnostics name.
#ifndef QORTS_RUNTIME_NEAREST_NAME_H
#define QORTS_RUNTIME_NEAREST_NAME_H

#include "runtime/InternalExport.h"

namespace qorts {

// The index of the candidate nearest to `name` by edits of single bytes (insert, drop, replace),
// when it is near: at most max(2, length of `name` / 10) edits, and not `name` itself. The first
// of equally near candidates; -1 when none is near, or for want of memory. Null candidates are
// passed over.
QORTS_INTERNAL int NearestName(const char* name, const char* const* candidates, int count);

}  // namespace qorts

#endif  // QORTS_RUNTIME_NEAREST_NAME_H
