// The Windows file name of a library: Foo.dll, found by the loader's standard search order.
#include "runtime/QorThrLibraryManager.h"

#include <cstring>

namespace qorts {

bool LibraryFileName(const char* baseName, std::string& fileName) {
  // A drive letter or either separator would make the loader skip its search order.
  if (baseName == nullptr || baseName[0] == '\0' || std::strpbrk(baseName, "/\\:") != nullptr) return false;
  fileName = baseName;
  fileName += ".dll";
  return true;
}

bool IsLibraryFile(const char* fileName, const char* baseName) {
  if (fileName == nullptr || baseName == nullptr) return false;
  // Foo.dll, compared as Windows compares file names: without regard to case.
  const size_t base = std::strlen(baseName);
  return std::strlen(fileName) == base + 4 && _strnicmp(fileName, baseName, base) == 0 &&
         _stricmp(fileName + base, ".dll") == 0;
}

}  // namespace qorts
