// POSIX file naming, file opening and environment lookup.
#include "runtime/Platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/SysCalls.h"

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

// Everything but a regular file is refused before its first read, through the descriptor that
// was opened without waiting: a FIFO would block the open until a writer comes, a device such as
// /dev/zero never ends. A directory gives EISDIR, any other file that is not regular ENXIO, the
// error that open itself gives for a socket. Nothing is opened twice by path.
FILE* OpenTextFile(const char* path) {
  const int descriptor = Sys().openFile(path);
  if (descriptor < 0) return nullptr;
  FileType type = FileType::kOther;
  const bool typed = Sys().fileType(descriptor, &type);
  FILE* file = typed && type == FileType::kRegular ? Sys().openStream(descriptor) : nullptr;
  if (file == nullptr) {
    // The failed call's own errno, or what the file is.
    const int error = !typed || type == FileType::kRegular ? errno : type == FileType::kDirectory ? EISDIR : ENXIO;
    Sys().closeFile(descriptor);
    errno = error;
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
bool RegistryInterfaceName(const GUID&, char (&)[kRegistryNameCapacity]) { return false; }

bool TextModeKeepsCarriageReturn() { return true; }

}  // namespace qorts
