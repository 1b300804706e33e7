// Library loading: a table of the handles opened so far, keyed by base name.
#include "runtime/QorThrLibraryManager.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"
#include "runtime/Trace.h"
#include "runtime/WaitWatch.h"

namespace qorts {
namespace {

// A library opened through LoadLibraryW: its base name (the table's copy) and the loader's handle.
struct LoadedLibrary {
  char* name;
  void* handle;
  uint64_t hash;
};

// Open addressing over a power-of-two number of slots, at most half of them used, grown by
// doubling; a few slots for the few libraries that most processes load. Made of the library's own
// small blocks rather than of standard containers, whose code and first bindings the first
// QueryInterface of a process would pay for one or two libraries.
class LibraryTable {
 public:
  void* Find(const char* name, uint64_t hash) QORTS_EXCLUDES(mutex_) {
    MutexGuard guard(mutex_);
    const LoadedLibrary* slot = SlotOf(name, hash);
    return slot != nullptr && slot->name != nullptr ? slot->handle : nullptr;
  }

  // The handle kept for `name`: `handle`, or the one that another thread kept first. False when
  // there is no memory to keep it.
  bool Keep(const char* name, uint64_t hash, void*& handle) QORTS_EXCLUDES(mutex_) {
    MutexGuard guard(mutex_);
    if (2 * (count_ + 1) > capacity_ && !Grow()) return false;
    LoadedLibrary* slot = SlotOf(name, hash);
    if (slot->name != nullptr) {
      handle = slot->handle;
      return true;
    }
    const size_t size = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(Allocate(size));
    if (copy == nullptr) return false;
    std::memcpy(copy, name, size);
    *slot = LoadedLibrary{copy, handle, hash};
    ++count_;
    return true;
  }

 private:
  static constexpr size_t kFirstCapacity = 8;

  // The slot that holds `name`, or the empty one where it would go; null only when there are no
  // slots yet.
  LoadedLibrary* SlotOf(const char* name, uint64_t hash) QORTS_REQUIRES(mutex_) {
    if (capacity_ == 0) return nullptr;
    for (size_t i = static_cast<size_t>(hash) & (capacity_ - 1);; i = (i + 1) & (capacity_ - 1)) {
      LoadedLibrary& slot = slots_[i];
      if (slot.name == nullptr || (slot.hash == hash && std::strcmp(slot.name, name) == 0)) return &slot;
    }
  }

  bool Grow() QORTS_REQUIRES(mutex_) {
    const size_t capacity = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
    auto* slots = static_cast<LoadedLibrary*>(Allocate(sizeof(LoadedLibrary) * capacity));
    if (slots == nullptr) return false;
    for (size_t i = 0; i < capacity; ++i) slots[i] = LoadedLibrary{nullptr, nullptr, 0};
    for (size_t i = 0; i < capacity_; ++i) {
      const LoadedLibrary& old = slots_[i];
      if (old.name == nullptr) continue;
      size_t j = static_cast<size_t>(old.hash) & (capacity - 1);
      while (slots[j].name != nullptr) j = (j + 1) & (capacity - 1);
      slots[j] = old;
    }
    Free(slots_);
    slots_ = slots;
    capacity_ = capacity;
    return true;
  }

 public:
  // Guards the slots; nothing else is locked, and no loader call runs, while it is held
  // (runtime/LockOrder.h, 5): only the allocator is called.
  QorSmartMutex mutex_{0};

 private:
  LoadedLibrary* slots_ QORTS_GUARDED_BY(mutex_) = nullptr;
  size_t capacity_ QORTS_GUARDED_BY(mutex_) = 0;
  size_t count_ QORTS_GUARDED_BY(mutex_) = 0;
};

// FNV-1a: library names are short and few.
uint64_t NameHash(const char* name) {
  uint64_t hash = 14695981039346656037u;
  for (const char* c = name; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211u;
  return hash;
}

LibraryTable& Libraries() {
  // Never destroyed: a client library's own teardown may still look a symbol up.
  alignas(LibraryTable) static unsigned char storage[sizeof(LibraryTable)];
  static LibraryTable* table = [] {
    auto* made = new (storage) LibraryTable;
    NameLock(&made->mutex_, "the library table", nullptr);
    return made;
  }();
  return *table;
}

// The loader's text of this thread's last failed load; a fixed buffer, so that keeping it can
// neither allocate nor fail. Empty until a load fails.
constexpr size_t kLoadErrorSize = 1024;
thread_local char tLoadError[kLoadErrorSize];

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

// The library of base name `name` and file name `fileName`, kept in the table once opened.
void* OpenLibrary(const char* name, const char* fileName) {
  LibraryTable& table = Libraries();
  const uint64_t hash = NameHash(name);
  if (void* handle = table.Find(name, hash)) return handle;
  // The platform loader holds its own lock while the library's initialisation runs, and that
  // initialisation calls back into this library; holding our mutex here as well could deadlock
  // against another thread's initialisation. The loader itself makes a second open of the same
  // file wait for the first and return the same handle, so initialisation runs once.
  void* handle;
  {
    const DoingScope doing(Doing::kLoadingLibrary, name);
    handle = Sys().openLibrary(fileName);
  }
  if (handle == nullptr) return LoadFailed(name, fileName);
  TraceLoaded(name, fileName);
  // Loaded but not recorded for want of memory: the library is there all the same, and the next
  // request opens it again, which gives this handle without running its initialisation again.
  table.Keep(name, hash, handle);
  return handle;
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

bool LibraryFileName(const char* baseName, std::string& fileName) {
  const size_t length = LibraryFileName(baseName, nullptr, 0);
  if (length == 0) return false;
  fileName.resize(length);
  LibraryFileName(baseName, &fileName[0], length + 1);
  return true;
}

void* QorThrLibraryManager::LoadLibraryW(const char* name) {
  // The file name in a buffer on the stack, or of its size when it is longer.
  char shortName[256];
  const size_t length = LibraryFileName(name, shortName, sizeof shortName);
  if (length == 0) return nullptr;
  char* fileName = shortName;
  if (length >= sizeof shortName) {
    fileName = static_cast<char*>(Allocate(length + 1));
    if (fileName == nullptr) return nullptr;
    LibraryFileName(name, fileName, length + 1);
  }
  void* handle = OpenLibrary(name, fileName);
  if (fileName != shortName) Free(fileName);
  return handle;
}

const char* QorThrLibraryManager::LastLoadError() { return tLoadError[0] != '\0' ? tLoadError : nullptr; }

bool QorThrLibraryManager::IsLoaded(const char* name) {
  return name != nullptr && Libraries().Find(name, NameHash(name)) != nullptr;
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
