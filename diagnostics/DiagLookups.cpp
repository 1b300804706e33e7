// The diagnostics lookups of names, identifiers, meta objects and libraries, each one the
// library's own lookup.
#include <cstring>
#include <new>
#include <string>

#include "QorSysTSDiagnostics.h"
#include "dictionary/Dictionary.h"
#include "meta/Meta.h"
#include "runtime/QorThrLibraryManager.h"

// The diagnostics' sources of a name are the dictionary's own values.
static_assert(int{QorSysTSDiagNameUnknown} == int{qorts::kNameUnknown} &&
                  int{QorSysTSDiagNameFromMetaObject} == int{qorts::kNameFromMetaObject} &&
                  int{QorSysTSDiagNameFromIidTable} == int{qorts::kNameFromIidTable} &&
                  int{QorSysTSDiagNameFromRegistry} == int{qorts::kNameFromRegistry},
              "one set of name sources");

const char* QorSysTSDiagInterfaceName(const GUID* iid, int* source) {
  // Set before the null check, so the caller reads a defined source even when no identifier was
  // given.
  if (source != nullptr) *source = QorSysTSDiagNameUnknown;
  if (iid == nullptr) return nullptr;
  qorts::InterfaceNameSource from = qorts::kNameUnknown;
  const char* name = qorts::FindInterfaceName(*iid, &from);
  if (source != nullptr) *source = static_cast<int>(from);
  return name;
}

// Resolves a name to its identifier, asking the meta objects first and the interface table second,
// so a meta object wins when both know the name. Returns 1 when found; on 0, `out` is left
// untouched and the source reads unknown.
int QorSysTSDiagInterfaceId(const char* interfaceName, GUID* out, int* source) {
  if (source != nullptr) *source = QorSysTSDiagNameUnknown;
  if (interfaceName == nullptr) return 0;
  if (!qorts::DictionariesLoaded()) qorts::LoadDictionaries();
  const GUID* iid = nullptr;
  int from = QorSysTSDiagNameUnknown;
  if (QorSysTSMetaClass* meta = qorts::FindMetaObject(interfaceName)) {
    iid = &meta->GetClassId();
    from = QorSysTSDiagNameFromMetaObject;
  } else if ((iid = qorts::FindInterfaceIdByName(interfaceName)) != nullptr) {
    from = QorSysTSDiagNameFromIidTable;
  }
  if (iid == nullptr) return 0;
  // Copied by value, so the caller holds no pointer into a meta object or the table.
  if (out != nullptr) *out = *iid;
  if (source != nullptr) *source = static_cast<int>(from);
  return 1;
}

QorSysTSMetaClass* QorSysTSDiagFindMetaObject(const char* className) { return qorts::FindMetaObject(className); }

int QorSysTSDiagMetaObjectKind(QorSysTSMetaClass* meta) {
  BasicMetaClass* basic = meta != nullptr ? meta->AsBasicMetaClass() : nullptr;
  if (basic == nullptr) return -1;
  if (ExtensionMetaClass* extension = basic->AsExtensionMetaClass()) return qorts::ExtensionKind(extension);
  return basic->ImplementationView() != nullptr ? TypeImplementation : 0;
}

int QorSysTSDiagExtendsClass(QorSysTSMetaClass* extension, const char* className) {
  BasicMetaClass* basic = extension != nullptr ? extension->AsBasicMetaClass() : nullptr;
  ExtensionMetaClass* ext = basic != nullptr ? basic->AsExtensionMetaClass() : nullptr;
  if (ext == nullptr || className == nullptr) return 0;
  // Compared by bytes, so that asking interns nothing.
  for (int32_t i = 0;; ++i) {
    const char* listed = qorts::ExtendedClassAt(ext, i);
    if (listed == nullptr) return 0;
    if (std::strcmp(listed, className) == 0) return 1;
  }
}

// Returns the length without the terminator, -1 when no file name can be formed, or -2 when the
// buffer does not fit it or memory runs out.
int QorSysTSDiagLibraryFileName(const char* baseName, char* buffer, int size) {
  try {
    std::string fileName;
    if (baseName == nullptr || !qorts::LibraryFileName(baseName, fileName)) return -1;
    // The terminator needs a byte too: a 10-character name is refused at size 10 and fits at size
    // 11. Testing for size <= 0 first keeps a negative size from turning into a huge unsigned one.
    if (buffer == nullptr || size <= 0 || fileName.size() >= static_cast<size_t>(size)) return -2;
    std::memcpy(buffer, fileName.c_str(), fileName.size() + 1);
    return static_cast<int>(fileName.size());
  } catch (const std::bad_alloc&) {
    return -2;
  }
}

int QorSysTSDiagRegistrationLibrary(const char* className, char* buffer, int size) {
  if (className == nullptr) return 0;
  const qorts::DicoEntry* entry = qorts::FindByNames(className, "CreateInterface", 0);
  const void* function = entry != nullptr ? entry->Function() : nullptr;
  char holder[qorts::kModuleNameSize];
  if (function == nullptr || !qorts::ModuleFileNameOf(function, holder)) return 0;
  const size_t length = std::strlen(holder);
  if (buffer == nullptr || size <= 0 || length >= static_cast<size_t>(size)) return -2;
  std::memcpy(buffer, holder, length + 1);
  return qorts::FunctionOutsideLibrary(function, entry->LibraryName(), holder) ? 2 : 1;
}

int QorSysTSDiagLibraryLoaded(const char* baseName) { return qorts::QorThrLibraryManager::IsLoaded(baseName) ? 1 : 0; }

int QorSysTSDiagLoadLibrary(const char* baseName) {
  if (baseName == nullptr) return 0;
  return qorts::LoadClientLibrary(baseName) != nullptr ? 1 : 0;
}

// Reports only whether an address was found and drops the address itself. A 0 does not tell a null
// argument from a failed lookup.
int QorSysTSDiagFindSymbol(const char* baseName, const char* symbol) {
  if (baseName == nullptr || symbol == nullptr) return 0;
  return qorts::FindClientFunction(baseName, symbol) != nullptr ? 1 : 0;
}

