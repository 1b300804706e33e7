// The POSIX file name of a library: libFoo.so, found by the dynamic loader's own search.
#include "runtime/QorThrLibraryManager.h"

#include <cstring>

namespace qorts {

size_t LibraryFileName(const char* baseName, char* buffer, size_t size) {
  if (baseName == nullptr || baseName[0] == '\0' || std::strchr(baseName, '/') != nullptr) return 0;
  // Foo and libFoo both name libFoo.so.
  const size_t prefix = baseName[0] == 'l' && baseName[1] == 'i' && baseName[2] == 'b' ? 0 : 3;
  const size_t base = std::strlen(baseName);
  const size_t length = prefix + base + 3;
  if (length < size) {
    // The NUL comes with the ending below.
    std::memcpy(buffer, "lib", prefix);            // NOLINT(bugprone-not-null-terminated-result)
    std::memcpy(buffer + prefix, baseName, base);  // NOLINT(bugprone-not-null-terminated-result)
    std::memcpy(buffer + prefix + base, ".so", 4);
  }
  return length;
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
