// The POSIX calls behind the seam: malloc, dlopen, dlsym and opendir.
#include "runtime/SysCalls.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>

namespace qorts {
namespace {

void* PosixAllocate(size_t size) { return std::malloc(size); }

void PosixRelease(void* block) { std::free(block); }

// RTLD_NOW: a library with an unresolved symbol fails here rather than at a later call.
// Libraries are never closed, so pointers into them stay valid for the life of the process.
void* PosixOpenLibrary(const char* fileName) { return dlopen(fileName, RTLD_NOW); }

void* PosixFindSymbol(void* library, const char* symbol) { return dlsym(library, symbol); }

bool PosixListDirectory(const char* directory, DirectoryEntryCallback onEntry, void* context) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) return false;
  // readdir on one stream from one thread is safe; every entry counts, "." and ".." included.
  while (struct dirent* entry = readdir(dir)) {  // NOLINT(concurrency-mt-unsafe): a stream of our own
    if (!onEntry(context, entry->d_name)) break;
  }
  closedir(dir);
  return true;
}

constexpr SysCalls kPosixSysCalls = {PosixAllocate, PosixRelease, PosixOpenLibrary, PosixFindSymbol,
                                     PosixListDirectory};

}  // namespace

SysCalls& Sys() {
  // Constant-initialised: usable from any library's static initialisation.
  static SysCalls table = kPosixSysCalls;
  return table;
}

const SysCalls& DefaultSysCalls() { return kPosixSysCalls; }

}  // namespace qorts
