// The report of a client function that threw: the one format of that line.
#include "runtime/ClientCall.h"

#include <cstdio>

#include "runtime/SysCalls.h"

namespace qorts {
namespace {

// The words before a function's name: named by its symbol, or by its subject.
struct RoleWords {
  const char* bySymbol;
  const char* bySubject;
};

RoleWords WordsOf(ClientRole role) {
  switch (role) {
    case ClientRole::kInterfaceCreator:
      return {"the interface creator", "an interface creator of the class"};
    case ClientRole::kExtensionCreator:
      return {"the extension creator", "the extension creator of"};
    case ClientRole::kCreationFunction:
      return {"the creation function", "the creation function for"};
    case ClientRole::kClassFactory:
      break;
  }
  return {"the class factory", "the class factory of"};
}

}  // namespace

void ReportClientThrow(const ClientFunction& function, const char* what) {
  const RoleWords words = WordsOf(function.role);
  const char* symbol = function.symbol;
  if (symbol == nullptr && function.address != nullptr) symbol = Sys().functionName(function.address);
  const char* name = symbol != nullptr ? symbol : function.subject;
  if (name == nullptr) name = "(unnamed)";
  if (what == nullptr) what = "unknown exception";
  // One line whatever the text holds: it ends at its first line break.
  const int whatLength = static_cast<int>(std::strcspn(what, "\r\n"));
  const char* in = function.library != nullptr ? " in " : "";
  const char* library = function.library != nullptr ? function.library : "";
  std::fprintf(stderr, "QorSysTSObjectModeler: %s %s%s%s threw: %.*s\n",
               symbol != nullptr ? words.bySymbol : words.bySubject, name, in, library, whatLength, what);
}

}  // namespace qorts
