// ".dicts" lines: "ClassName InterfaceName Library [ITFLEAF Leaf | EXTENDED_BY Class]".
#include <cstdio>
#include <cstring>

#include "dictionary/DicoLineHandler.h"
#include "dictionary/DicoLoadObserver.h"
#include "dictionary/DicoStore.h"

namespace qorts {

HRESULT DictsLineHandler::HandleLine(char** tokens, int count, const char* path, int line) {
  if (count < 3) {
    std::fprintf(stderr, "Problem reading dico : %s line %d\n", path, line);
    return E_FAIL;
  }
  const char* leafInterface = nullptr;
  const char* extendedBy = nullptr;
  for (int i = 3; i < count; i += 2) {
    const char* keyword = tokens[i];
    if (i + 1 >= count) {
      std::fprintf(stderr, "Problem reading dico : %s line %d\n", path, line);
      return E_FAIL;
    }
    if (leafInterface == nullptr && std::strcmp(keyword, "ITFLEAF") == 0) {
      leafInterface = tokens[i + 1];
    } else if (extendedBy == nullptr && std::strcmp(keyword, "EXTENDED_BY") == 0) {
      extendedBy = tokens[i + 1];
    } else {
      std::fprintf(stderr, "Problem reading dico : %s line %d\n", path, line);
      return E_FAIL;
    }
  }
  // A declaration that disagrees with the store is reported by the store itself and does not
  // stop the file.
  const DicoEntry* entry = AddByNames(tokens[0], tokens[1], tokens[2], leafInterface, extendedBy, nullptr, nullptr);
  if (entry == nullptr) {
    DicoLoadEvent conflict{DicoLoadStep::kConflict, nullptr, path, line, 0};
    conflict.reason = kDeclaredPair;
    conflict.className = tokens[0];
    conflict.interfaceName = tokens[1];
    // The entry that stays, if any (none when memory ran out); looked up only to be reported.
    NameProbe probe;
    if (observed_) conflict.record = ProbeByNamesLocked(tokens[0], tokens[1], probe);
    ReportDicoLoad(conflict);
  } else if (observed_) {
    DicoLoadEvent declared{DicoLoadStep::kDeclared, nullptr, path, line, 0};
    declared.reason = kDeclaredPair;
    declared.record = entry;
    declared.className = tokens[0];
    declared.interfaceName = tokens[1];
    declared.text = tokens[2];
    ReportDicoLoad(declared);
  }
  return S_OK;
}

void DictsLineHandler::TokensDropped(char** tokens, int count, const char* path, int line) {
  // The reader hands five tokens over, so a line takes one keyword pair: a second is dropped.
  if (count == 0 || (std::strcmp(tokens[0], "ITFLEAF") != 0 && std::strcmp(tokens[0], "EXTENDED_BY") != 0)) return;
  DicoLoadEvent ignored{DicoLoadStep::kDeclarationIgnored, nullptr, path, line, 0};
  ignored.reason = kIgnoredKeywordPair;
  ignored.text = tokens[0];
  ReportDicoLoad(ignored);
}

void DictsLineHandler::LineAhead(char** tokens, int count) {
  if (count >= 3) PrefetchByNamesLocked(tokens[0], tokens[1]);
}

}  // namespace qorts
