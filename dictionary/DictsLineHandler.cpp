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
  if (AddByNames(tokens[0], tokens[1], tokens[2], leafInterface, extendedBy, nullptr, nullptr) == nullptr) {
    ReportDicoLoad(DicoLoadStep::kConflict, nullptr, path, line, 0);
  }
  return S_OK;
}

void DictsLineHandler::LineAhead(char** tokens, int count) {
  if (count >= 3) PrefetchByNamesLocked(tokens[0], tokens[1]);
}

}  // namespace qorts
