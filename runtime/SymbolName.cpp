// Composing the looked-up symbols: the one place that knows their prefixes.
#include "runtime/SymbolName.h"

#include <cstring>

#include "runtime/SysCalls.h"

namespace qorts {

char* ComposeSymbol(SymbolKind kind, const char* first, const char* second) {
  const char* prefix = kind == SymbolKind::kInterfaceCreator ? "QorSysTSCreate" : "fctQorSysTSCreate";
  if (kind == SymbolKind::kCreationFunction) second = "";
  if (first == nullptr || second == nullptr) return nullptr;
  const size_t prefixLength = std::strlen(prefix);
  const size_t firstLength = std::strlen(first);
  const size_t secondLength = std::strlen(second);
  char* symbol = static_cast<char*>(Allocate(prefixLength + firstLength + secondLength + 1));
  if (symbol == nullptr) return nullptr;
  // The NUL comes with the second part below.
  std::memcpy(symbol, prefix, prefixLength);               // NOLINT(bugprone-not-null-terminated-result)
  std::memcpy(symbol + prefixLength, first, firstLength);  // NOLINT(bugprone-not-null-terminated-result)
  std::memcpy(symbol + prefixLength + firstLength, second, secondLength + 1);
  return symbol;
}

}  // namespace qorts
