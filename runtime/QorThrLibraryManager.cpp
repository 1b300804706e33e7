// Library loading: a table of the handles opened so far, keyed by base name.
#include "runtime/QorThrLibraryManager.h"

#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>

#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"
#include "runtime/Trace.h"
#include "runtime/WaitWatch.h"

namespace qorts {
namespace {

struct LibraryTable {
  // Guards `handles`; nothing else is locked, and no loader call runs, while it is held
  // (runtime/LockOrder.h, 5).
  QorSmartMutex mutex{0};
  std::unordered_map<std::string, void*> handles QORTS_GUARDED_BY(mutex);
};

LibraryTable* NewLibraryTable() {
  auto* table = new LibraryTable;
  NameLock(&table->mutex, "the library table", nullptr);
  return table;
}

LibraryTable& Libraries() {
  // Never destroyed: a client library's own teardown may still look a symbol up.
  static LibraryTable* table = NewLibraryTable();
  return *table;
}

// The loader's text of this thread's last failed load; a fixed buffer, so that keeping it can
// neither allocate nor fail. Empty until a load fails.
constexpr size_t kLoadErrorSize = 1024;
thread_local char tLoadError[kLoadErrorSize];

void* FindLoaded(LibraryTable& table, const std::string& name) {
  MutexGuard guard(table.mutex);
  auto found = table.handles.find(name);
  return found == table.handles.end() ? nullptr : found->second;
}

// Keeps the loader's text of a failed load for QorSysTSDiagLastLoadError, and traces it.
void* LoadFailed(const char* name, const char* fileName) {
  Sys().loaderError(tLoadError, kLoadErrorSize);
  if (tLoadError[0] == '\0') std::snprintf(tLoadError, kLoadErrorSize, "%s: the loader gave no reason", fileName);
  if (Tracing(kTraceLoad)) TraceLine(kTraceLoad, "library %s (%s) not loaded: %s", name, fileName, tLoadError);
  return nullptr;
}

void TraceLoaded(const char* name, const char* fileName) {
  if (Tracing(kTraceLoad)) TraceLine(kTraceLoad, "library %s (%s) loaded", name, fileName);
}

void TraceSymbol(const char* library, const char* symbol, const void* address) {
  if (Tracing(kTraceLoad)) {
    TraceLine(kTraceLoad, "symbol %s in library %s: %s", symbol, library, address != nullptr ? "found" : "not found");
  }
}

}  // namespace

bool ModuleFileNameOf(const void* address, char (&name)[kModuleNameSize]) {
  char path[kModuleNameSize];
  name[0] = '\0';
  if (address == nullptr || !Sys().moduleFile(address, path, sizeof path)) return false;
  // Either separator: a Windows path may hold both.
  const char* file = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') file = c + 1;
  }
  std::snprintf(name, sizeof name, "%s", file);
  return name[0] != '\0';
}

bool FunctionOutsideLibrary(const void* address, const char* baseName, char (&holder)[kModuleNameSize]) {
  return ModuleFileNameOf(address, holder) && baseName != nullptr && !IsLibraryFile(holder, baseName);
}

void* QorThrLibraryManager::LoadLibraryW(const char* name) {
  std::string fileName;
  std::string key;
  LibraryTable* table;
  try {
    if (!LibraryFileName(name, fileName)) return nullptr;
    key = name;
    table = &Libraries();
    if (void* handle = FindLoaded(*table, key)) return handle;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The platform loader holds its own lock while the library's initialisation runs, and that
  // initialisation calls back into this library; holding our mutex here as well could deadlock
  // against another thread's initialisation. The loader itself makes a second open of the same
  // file wait for the first and return the same handle, so initialisation runs once.
  void* handle;
  {
    const DoingScope doing(Doing::kLoadingLibrary, name);
    handle = Sys().openLibrary(fileName.c_str());
  }
  if (handle == nullptr) return LoadFailed(name, fileName.c_str());
  TraceLoaded(name, fileName.c_str());
  try {
    MutexGuard guard(table->mutex);
    return table->handles.emplace(key, handle).first->second;
  } catch (const std::bad_alloc&) {
    // Loaded but not recorded: the library is there all the same, and the next request opens it
    // again, which gives this handle without running its initialisation again.
    return handle;
  }
}

const char* QorThrLibraryManager::LastLoadError() { return tLoadError[0] != '\0' ? tLoadError : nullptr; }

bool QorThrLibraryManager::IsLoaded(const char* name) {
  if (name == nullptr) return false;
  try {
    return FindLoaded(Libraries(), std::string(name)) != nullptr;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

QorThrLibraryHandler QorThrLibraryManager::GetFunctionAddress(const char* library, const char* symbol) {
  QorThrLibraryHandler result = {nullptr, nullptr};
  if (symbol == nullptr) return result;
  result.library = LoadLibraryW(library);
  if (result.library != nullptr) {
    result.address = Sys().findSymbol(result.library, symbol);
    TraceSymbol(library, symbol, result.address);
  }
  return result;
}

}  // namespace qorts
