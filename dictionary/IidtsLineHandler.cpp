// ".iidts" lines: "{IID} InterfaceName".
#include <cstdio>
#include <cstring>

#include "dictionary/DicoLineHandler.h"
#include "dictionary/DicoLoadObserver.h"
#include "dictionary/IidTable.h"
#include "pools/GuidPool.h"
#include "pools/GuidText.h"

namespace qorts {

// Turns one split line into a record of the IID table and, when the table refuses the pair, asks
// it again by each key to tell why. Repeating a pair already held succeeds, since Add returns 1
// for it. A failure ends the reading of the file, but records added by earlier lines stay.
HRESULT IidtsLineHandler::HandleLine(char** tokens, int count, const char* path, int line) {
  if (count != 2) {
    std::fprintf(stderr, "Error in IId dictionary %s line %d\n", path, line);
    return E_FAIL;
  }
  GUID interfaceId;
  if (!ParseGuidText(tokens[0], interfaceId)) {
    std::fprintf(stderr, "Error in dictionary %s line %d\n", path, line);
    std::fprintf(stderr, "Invalid iid :%s\n\n", tokens[0]);
    return E_FAIL;
  }
  if (observed_) ReportGuidText(path, line, tokens[0]);
  const char* name = tokens[1];
  // Starts as a conflict, which both refusals below send whether or not `observed_` is set; only
  // success changes the step.
  DicoLoadEvent event{DicoLoadStep::kConflict, nullptr, path, line, 0};
  event.reason = kDeclaredInterface;
  event.interfaceName = name;
  if (IidTable::Add(interfaceId, name) == 1) {
    if (observed_) {
      // An .iidts declaration is known by its pooled name.
      event.step = DicoLoadStep::kDeclared;
      // Gives the table's pooled pointer, whereas `name` still points into the split line.
      event.record = IidTable::FindName(interfaceId);
      ReportDicoLoad(event);
    }
    return S_OK;
  }
  std::fprintf(stderr, "Error in dictionary %s line %d\n", path, line);
  std::fprintf(stderr, "Can not add interface '%s %s'\n", tokens[0], name);
  // Say which declaration stands in the way; a refusal for lack of memory has nothing to add.
  const char* heldName = IidTable::FindName(interfaceId);
  // With "{A} Foo" held, "{A} Bar" stops here, even if Bar is also held with another IID.
  if (heldName != nullptr && std::strcmp(heldName, name) != 0) {
    std::fprintf(stderr, "The iid is already defined with interface name '%s'\n", heldName);
    std::fprintf(stderr, "Check dictionaries.\n\n");
    event.record = heldName;
    ReportDicoLoad(event);
    return E_FAIL;
  }
  const GUID* heldIid = IidTable::FindIid(name);
  // With "{A} Foo" held, "{B} Foo" gets here: {B} has no name, but Foo gives {A}.
  if (heldIid != nullptr && !GuidEquals(*heldIid, interfaceId)) {
    std::fprintf(stderr, "The interface name is already defined with another iid\n");
    event.record = IidTable::FindName(*heldIid);
    ReportDicoLoad(event);
  }
  return E_FAIL;
}

}  // namespace qorts
