// The names under which client libraries export what the library looks up in them.
#ifndef QORTS_RUNTIME_SYMBOL_NAME_H
#define QORTS_RUNTIME_SYMBOL_NAME_H

#include "runtime/InternalExport.h"

namespace qorts {

enum class SymbolKind {
  kInterfaceCreator,  // "QorSysTSCreate" + interface part + class part
  kCreationFunction,  // "fctQorSysTSCreate" + name (`second` unused)
};

// The symbol of that kind in a block of the allocator (free it with Free), or null when there
// is no memory or a part is null.
QORTS_INTERNAL char* ComposeSymbol(SymbolKind kind, const char* first, const char* second);

}  // namespace qorts

#endif  // QORTS_RUNTIME_SYMBOL_NAME_H
