// ".clsidts" lines: "{CLSID} ClassName [Library]".
#include <cstdio>

#include "dictionary/ClsidTable.h"
#include "dictionary/DicoLineHandler.h"
#include "dictionary/DicoLoadObserver.h"
#include "pools/GuidText.h"

namespace qorts {

HRESULT ClsidtsLineHandler::HandleLine(char** tokens, int count, const char* path, int line) {
  if (count != 2 && count != 3) {
    std::fprintf(stderr, "Problem reading dico name %s line %d\n", path, line);
    return E_FAIL;
  }
  GUID classId;
  if (!ParseGuidText(tokens[0], classId)) {
    std::fprintf(stderr, "Problem converting CLSID in %s line %d\n", path, line);
    return E_FAIL;
  }
  if (observed_) ReportGuidText(path, line, tokens[0]);
  const char* libraryName = count == 3 ? tokens[2] : nullptr;
  DicoLoadEvent event{DicoLoadStep::kConflict, nullptr, path, line, 0};
  event.reason = kDeclaredClass;
  event.className = tokens[1];
  if (const ClsidRecord* record = ClsidTable::Add(classId, tokens[1], libraryName)) {
    if (observed_) {
      event.step = DicoLoadStep::kDeclared;
      event.record = record;
      event.text = libraryName;
      ReportDicoLoad(event);
      // A record declared without a library keeps none.
      if (libraryName != nullptr && record->libraryName == nullptr) {
        event.step = DicoLoadStep::kDeclarationIgnored;
        event.reason = kIgnoredLibrary;
        ReportDicoLoad(event);
      }
    }
    return S_OK;
  }
  std::fprintf(stderr, "Error in dictionary %s line %d\n", path, line);
  std::fprintf(stderr, "Can not add class '%s %s %s'\n", tokens[1], tokens[0],
               libraryName != nullptr ? libraryName : "(null)");
  // The table refuses a declaration that disagrees with the one it holds (or one it has no
  // memory for): either way the earlier declaration stands.
  if (observed_) event.record = ClsidTable::Held(classId);
  ReportDicoLoad(event);
  return E_FAIL;
}

}  // namespace qorts
