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

}  // namespace qorts
