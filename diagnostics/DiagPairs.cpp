// The diagnostics answers by names: the composed symbols, a pair resolved up to its symbol
// lookup, the loader's last error and the library's version.
#include <cstring>
#include <new>
#include <string>

#include "QorSysTSDiagnostics.h"
#include "QorSysTSVersion.h"
#include "diagnostics/DiagEntries.h"
#include "dictionary/Dictionary.h"
#include "meta/Meta.h"
#include "runtime/QorThrLibraryManager.h"
#include "runtime/SymbolName.h"
#include "runtime/SysCalls.h"

namespace {

// The symbol of the calling thread's last answer by names.
thread_local std::string tAnswerSymbol;

// Looks `symbol` up in `libraryName`, which loads it; fills the answer's symbol fields.
int LookUp(const char* libraryName, char* symbol, QorSysTSDiagPairAnswer& out) {
  if (symbol == nullptr) return -1;
  try {
    tAnswerSymbol = symbol;
  } catch (const std::bad_alloc&) {
    qorts::Free(symbol);
    return -1;
  }
  void* address = qorts::FindClientFunction(libraryName, symbol);
  qorts::Free(symbol);
  out.symbol = tAnswerSymbol.c_str();
  out.symbolFound = address != nullptr ? 1 : 0;
  return out.symbolFound;
}

}  // namespace

int QorSysTSDiagComposeSymbol(int kind, const char* first, const char* second, char* buffer, int size) {
  if (kind != QorSysTSDiagCreatorSymbol && kind != QorSysTSDiagCreationSymbol) return -1;
  if (first == nullptr || (kind == QorSysTSDiagCreatorSymbol && second == nullptr)) return -1;
  char* symbol = qorts::ComposeSymbol(
      kind == QorSysTSDiagCreatorSymbol ? qorts::SymbolKind::kInterfaceCreator : qorts::SymbolKind::kCreationFunction,
      first, second);
  if (symbol == nullptr) return -2;
  const size_t length = std::strlen(symbol);
  int result = -2;
  if (buffer != nullptr && size > 0 && length < static_cast<size_t>(size)) {
    std::memcpy(buffer, symbol, length + 1);
    result = static_cast<int>(length);
  }
  qorts::Free(symbol);
  return result;
}

namespace {

// QorSysTSDiagResolveByNames but for the answer's libraryLoaded, which its caller fills in.
int ResolveByNames(const char* className, const char* interfaceName, QorSysTSDiagPairAnswer& answer) {
  if (!qorts::DictionariesLoaded()) qorts::LoadDictionaries();
  const qorts::DicoEntry* entry = qorts::FindByNames(className, interfaceName, 1);
  if (entry != nullptr) {
    answer.hasEntry = 1;
    qorts::CopyDiagEntry(*entry, answer.entry);
  }
  const char* libraryName = answer.entry.libraryName;

  // Creation by name: a registration, else the creation function of the entry's library.
  if (std::strcmp(interfaceName, "CreateInterface") == 0) {
    answer.interfaceKnown = 1;
    answer.registered = answer.entry.hasFunction;
    if (answer.registered) return 1;
    if (libraryName == nullptr) return 0;
    if (LookUp(libraryName, qorts::ComposeSymbol(qorts::SymbolKind::kCreationFunction, className, nullptr), answer)) {
      return 1;
    }
    // As the creation does: the lookup may have loaded a library that registers the name.
    entry = qorts::FindByNames(className, interfaceName, 0);
    if (entry == nullptr || entry->Function() == nullptr) return 0;
    qorts::CopyDiagEntry(*entry, answer.entry);
    answer.registered = 1;
    return 1;
  }

  GUID iidValue;
  const GUID* iid = QorSysTSDiagInterfaceId(interfaceName, &iidValue, nullptr) == 1 ? &iidValue : nullptr;
  answer.interfaceKnown = iid != nullptr ? 1 : 0;
  if (entry == nullptr || iid == nullptr) return 0;

  // The resolution's own choice of names; the entry's class name is pooled, as a meta object's
  // name is.
  const qorts::CreatorNames names =
      qorts::ChooseCreatorNames(answer.entry.leafInterface, answer.entry.extendedBy, libraryName, interfaceName, *iid,
                                answer.entry.className, nullptr);
  answer.leafOutcome = names.leafOutcome;
  answer.extensionOutcome = names.extensionOutcome;
  if (!names.chosen || libraryName == nullptr) return 0;
  return LookUp(libraryName, qorts::ComposeSymbol(qorts::SymbolKind::kInterfaceCreator, names.interfacePart,
                                                  names.classPart),
                answer);
}

}  // namespace

int QorSysTSDiagResolveByNames(const char* className, const char* interfaceName, QorSysTSDiagPairAnswer* out) {
  QorSysTSDiagPairAnswer ignored = {};
  QorSysTSDiagPairAnswer& answer = out != nullptr ? *out : ignored;
  std::memset(&answer, 0, sizeof answer);
  answer.symbolFound = -1;
  if (className == nullptr || interfaceName == nullptr) return -1;
  const int result = ResolveByNames(className, interfaceName, answer);
  // Whichever step ended the answer, the library may have been loaded before or by it.
  const char* libraryName = answer.entry.libraryName;
  answer.libraryLoaded = libraryName != nullptr && qorts::QorThrLibraryManager::IsLoaded(libraryName) ? 1 : 0;
  return result;
}

const char* QorSysTSDiagLastLoadError(void) { return qorts::QorThrLibraryManager::LastLoadError(); }

const char* QorSysTSDiagLibraryVersion(int* major, int* minor, int* patch) {
  if (major != nullptr) *major = QORTS_VERSION_MAJOR;
  if (minor != nullptr) *minor = QORTS_VERSION_MINOR;
  if (patch != nullptr) *patch = QORTS_VERSION_PATCH;
  return QORTS_VERSION_STRING;
}
