// The POSIX file name of a library: libFoo.so, found by the dynamic loader's own search.
#include "runtime/QorThrLibraryManager.h"

#include <cstring>

namespace qorts {

bool LibraryFileName(const char* baseName, std::string& fileName) {
  if (baseName == nullptr || baseName[0] == '\0' || std::strchr(baseName, '/') != nullptr) return false;
  // Foo and libFoo both name libFoo.so.
  fileName.clear();
  if (std::strncmp(baseName, "lib", 3) != 0) fileName = "lib";
  fileName += baseName;
  fileName += ".so";
  return true;
}

bool IsLibraryFile(const char* fileName, const char* baseName) {
  if (fileName == nullptr || baseName == nullptr) return false;
  // libFoo.so, compared by bytes; a base name that already begins with "lib" keeps it.
  const size_t prefix = std::strncmp(baseName, "lib", 3) == 0 ? 0 : 3;
  const size_t base = std::strlen(baseName);
  return std::strlen(fileName) == prefix + base + 3 && std::strncmp(fileName, "lib", prefix) == 0 &&
         std::strncmp(fileName + prefix, baseName, base) == 0 && std::strcmp(fileName + prefix + base, ".so") == 0;
}

}  // namespace qorts
