// Copying a dictionary entry into the plain form that the diagnostics interface hands out.
#ifndef QORTS_DIAGNOSTICS_DIAG_ENTRIES_H
#define QORTS_DIAGNOSTICS_DIAG_ENTRIES_H

#include "QorSysTSDiagnostics.h"
#include "dictionary/Dictionary.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

struct DicoEntry;

// Fills `out` from the entry's fields (acquire loads: they may be filled in meanwhile).
void CopyDiagEntry(const DicoEntry& entry, QorSysTSDiagEntry& out);

// The number of entries reachable by names; the caller holds dicoMutex.
int CountEntriesLocked() QORTS_REQUIRES(DicoMutex());

}  // namespace qorts

#endif  // QORTS_DIAGNOSTICS_DIAG_ENTRIES_H
