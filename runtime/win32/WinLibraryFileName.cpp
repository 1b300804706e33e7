// The Windows file name of a library: Foo.dll, found by the loader's standard search order.
#include "runtime/QorThrLibraryManager.h"

#include <cstring>

namespace qorts {

size_t LibraryFileName(const char* baseName, char* buffer, size_t size) {
  // A drive letter or either separator would make the loader skip its search order.
  if (baseName == nullptr || baseName[0] == '\0' || std::strpbrk(baseName, "/\\:") != nullptr) return 0;
  const size_t base = std::strlen(baseName);
  const size_t length = base + 4;
  if (length < size) {
    // The NUL comes with the ending below.
    std::memcpy(buffer, baseName, base);  // NOLINT(bugprone-not-null-terminated-result)
    std::memcpy(buffer + base, ".dll", 5);
  }
  return length;
}

bool IsLibraryFile(const char* fileName, const char* baseName) {
  if (fileName == nullptr || baseName == nullptr) return false;
  // Foo.dll, compared as Windows compares file names: without regard to case.
  const size_t base = std::strlen(baseName);
  return std::strlen(fileName) == base + 4 && _strnicmp(fileName, baseName, base) == 0 &&
         _stricmp(fileName + base, ".dll") == 0;
}

}  // namespace qorts
