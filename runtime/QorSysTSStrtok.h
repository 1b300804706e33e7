// A re-entrant tokenizer.
#ifndef QORTS_RUNTIME_QOR_SYS_TS_STRTOK_H
#define QORTS_RUNTIME_QOR_SYS_TS_STRTOK_H

#include "runtime/InternalExport.h"

namespace qorts {

// strtok_r: the first call passes the text, later calls null and the same context. Writes a NUL
// over the delimiter that ends each token; returns null when no token is left.
QORTS_INTERNAL char* QorSysTSStrtok(char* text, const char* delimiters, char** context);

}  // namespace qorts

#endif  // QORTS_RUNTIME_QOR_SYS_TS_STRTOK_H
