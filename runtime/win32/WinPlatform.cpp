// Windows file naming, file opening, environment lookups and the SYSENVLB library. Kept free of
// <windows.h>: the library's own GUID and HRESULT stand-ins are in scope here.
#include "runtime/Platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/SysCalls.h"
#include "runtime/win32/RegistryName.h"

namespace qorts {

bool LibraryFileName(const char* baseName, std::string& fileName) {
  // A drive letter or either separator would make the loader skip its search order.
  if (baseName == nullptr || baseName[0] == '\0' || std::strpbrk(baseName, "/\\:") != nullptr) return false;
  fileName = baseName;
  fileName += ".dll";
  return true;
}

FILE* OpenTextFile(const char* path) {
  // The C runtime's text mode turns every CR LF into LF.
  FILE* file = std::fopen(path, "r");
  // The C runtime refuses a directory with EACCES; say what it is, as on every other platform.
  struct stat info;
  if (file == nullptr && stat(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR) errno = EISDIR;
  return file;
}

const char* GetProcessEnvironmentValue(const char* name) { return std::getenv(name); }

typedef const char* (*QorGetEnvFunction)(const char* name);

const char* GetSysEnvValue(const char* name) {
  // Loaded on every call that needs it (the loader's reference count only grows) and never
  // unloaded, so the value stays readable until the caller has copied it.
  void* library = Sys().openLibrary("SYSENVLB.dll");
  if (library == nullptr) return nullptr;
  auto getEnv = reinterpret_cast<QorGetEnvFunction>(Sys().findSymbol(library, "QorGetEnv"));
  return getEnv == nullptr ? nullptr : getEnv(name);
}

bool RegistryInterfaceName(const GUID& interfaceId, char (&name)[kRegistryNameCapacity]) {
  // The platform's IID has the same 16-byte layout; pass the bytes across the header boundary.
  unsigned char bytes[kInterfaceIdSize];
  static_assert(sizeof(bytes) == sizeof(GUID), "a GUID is 16 bytes");
  static_assert(kRegistryNameCapacity == kRegistryNameSize, "one size of the name on both sides");
  std::memcpy(bytes, &interfaceId, sizeof(bytes));
  return RegistryInterfaceNameOfBytes(bytes, name);
}

bool TextModeKeepsCarriageReturn() { return false; }

}  // namespace qorts
