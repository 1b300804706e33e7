// POSIX file naming, file opening and environment lookup.
#include "runtime/Platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qorts {

bool LibraryFileName(const char* baseName, std::string& fileName) {
  if (baseName == nullptr || baseName[0] == '\0' || std::strchr(baseName, '/') != nullptr) return false;
  // Foo and libFoo both name libFoo.so, found by the dynamic loader's own search.
  fileName.clear();
  if (std::strncmp(baseName, "lib", 3) != 0) fileName = "lib";
  fileName += baseName;
  fileName += ".so";
  return true;
}

FILE* OpenTextFile(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return nullptr;
  // fopen opens a directory without complaint and only the first read fails; refuse it now so
  // that the caller reports it like any file that cannot be opened.
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

// The library never changes the environment; a client that does so while other threads read it
// is on its own, as with any getenv.
const char* GetProcessEnvironmentValue(const char* name) {
  return std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
}

// There is no SYSENVLB on POSIX.
const char* GetSysEnvValue(const char*) { return nullptr; }

// There is no interface registry on POSIX.
const char* RegistryInterfaceName(const GUID&) { return nullptr; }

bool TextModeKeepsCarriageReturn() { return true; }

}  // namespace qorts
