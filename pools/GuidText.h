// The braced text form of a GUID, as the dictionaries and QorSysTSConvertStringToGUID read it.
#ifndef QORTS_POOLS_GUID_TEXT_H
#define QORTS_POOLS_GUID_TEXT_H

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

namespace qorts {

// Converts the 38-byte text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" to a GUID: true with `out`
// filled, or false with `out` untouched when the text is null, not 38 bytes long or lacks its
// braces. The hyphens are not examined, and a byte that is not a hex digit counts as 0. Takes no
// lock.
QORTS_INTERNAL bool ParseGuidText(const char* text, GUID& out);

}  // namespace qorts

#endif  // QORTS_POOLS_GUID_TEXT_H
