// The POSIX calls behind the seam: malloc, dlopen, dlsym, getdents64 (or opendir),
// dl_iterate_phdr, open, fstat, read, dlerror and getenv, and the few that the trace writes with.
// There is no SYSENVLB and no interface registry on POSIX.
#include "runtime/SysCalls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "runtime/posix/LoadedObject.h"

namespace qorts {
namespace {

void* PosixAllocate(size_t size) { return std::malloc(size); }

void PosixRelease(void* block) { std::free(block); }

// RTLD_NOW: a library with an unresolved symbol fails here rather than at a later call.
// Libraries are never closed, so pointers into them stay valid for the life of the process.
void* PosixOpenLibrary(const char* fileName) { return dlopen(fileName, RTLD_NOW); }

// dlsym searches the libraries that `library` depends on as well: an address counts only when
// it lies in the library itself, so that a library lacking a symbol gives null, never the symbol
// of a library it links to.
void* PosixFindSymbol(void* library, const char* symbol) {
  void* address = dlsym(library, symbol);
  if (address == nullptr) return nullptr;
  struct link_map* own = nullptr;
#if defined(__GLIBC__)
  // glibc's handle is the library's link map itself, the one that dlinfo's RTLD_DI_LINKMAP gives
  // back; asked of dlinfo, the first lookup of a process paid some 3 us more to be told it (the
  // call's code paged in, its error frame set up). The dependent-library tests hold this.
  own = static_cast<struct link_map*>(library);
#else
  if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
#endif
  Dl_info info;
  struct link_map* definer = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&definer), RTLD_DL_LINKMAP) == 0) return nullptr;
  return definer == own ? address : nullptr;
}

#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 30)
// The entries read straight into a buffer on the stack: a directory stream would allocate a
// buffer of 32 KiB and ask the directory its block size first, costs that the first request of a
// process pays for a directory of a few names. A failed read ends the listing, as it ends readdir.
bool PosixListDirectory(const char* directory, DirectoryEntryCallback onEntry, void* context) {
  // As opendir opens it: a FIFO of that name cannot make the open wait.
  const int descriptor = open(directory, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  alignas(struct dirent64) char buffer[4096];
  bool more = true;
  while (more) {
    const ssize_t length = getdents64(descriptor, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; more && at < length;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      more = onEntry(context, entry->d_name);
    }
  }
  close(descriptor);
  return true;
}
#else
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
#endif

// Only an exported symbol at exactly the address names the function. Not by dladdr, which waits
// for the loader's lock: the wait watchdog names a holder's function while another thread may be
// inside a library's initialiser (runtime/posix/LoadedObject.h).
const char* PosixFunctionName(const void* address) {
  const char* symbol = nullptr;
  return FindLoadedObject(address, nullptr, &symbol) ? symbol : nullptr;
}

bool PosixModuleFile(const void* address, char* buffer, size_t size) {
  const char* file = nullptr;
  if (buffer == nullptr || size == 0 || !FindLoadedObject(address, &file, nullptr) || file == nullptr) return false;
  std::snprintf(buffer, size, "%s", file);
  return buffer[0] != '\0';
}

int PosixOpenFile(const char* path) { return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

bool PosixFileType(int descriptor, FileType* type, int64_t* size) {
  struct stat info;
  if (fstat(descriptor, &info) != 0) return false;
  *size = static_cast<int64_t>(info.st_size);
  *type = S_ISREG(info.st_mode) ? FileType::kRegular : S_ISDIR(info.st_mode) ? FileType::kDirectory : FileType::kOther;
  return true;
}

void PosixCloseFile(int descriptor) { close(descriptor); }

// glibc keeps the text per thread until it is asked for; asking clears it.
void PosixLoaderError(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  const char* text = dlerror();  // NOLINT(concurrency-mt-unsafe): per thread in glibc
  std::snprintf(buffer, size, "%s", text != nullptr ? text : "");
}

// The library never changes the environment; a client that does so while other threads read it
// is on its own, as with any getenv.
const char* PosixEnvironmentValue(const char* name, bool secure) {
#if defined(__GLIBC__)
  if (secure) return secure_getenv(name);
#endif
  static_cast<void>(secure);
  return std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
}

const char* PosixSysEnvValue(const char*) { return nullptr; }

// Everything but a regular file is refused before its first read, through the descriptor that
// was opened without waiting: a FIFO would block the open until a writer comes, a device such as
// /dev/zero never ends. A directory gives EISDIR, any other file that is not regular ENXIO, the
// error that open itself gives for a socket. Nothing is opened twice by path. The reader reads the
// descriptor itself: a regular file reads the same with O_NONBLOCK set (no read of one waits),
// and the lines' text needs no stream of the C library (POSIX text mode is its bytes).
TextFile PosixOpenTextFile(const char* path, int64_t* size) {
  *size = -1;
  const int descriptor = Sys().openFile(path);
  if (descriptor < 0) return kNoTextFile;
  FileType type = FileType::kOther;
  const bool typed = Sys().fileType(descriptor, &type, size);
  if (typed && type == FileType::kRegular) return descriptor;
  // The failed call's own errno, or what the file is.
  const int error = !typed ? errno : type == FileType::kDirectory ? EISDIR : ENXIO;
  Sys().closeFile(descriptor);
  errno = error;
  return kNoTextFile;
}

intptr_t PosixReadTextFile(TextFile file, char* buffer, size_t size) {
  ssize_t length;
  do {
    length = read(static_cast<int>(file), buffer, size);
  } while (length < 0 && errno == EINTR);
  return length;
}

void PosixCloseTextFile(TextFile file) { Sys().closeFile(static_cast<int>(file)); }

bool PosixRegistryInterfaceName(const void*, char (&)[kRegistryNameSize]) { return false; }

intptr_t PosixOpenAppend(const char* path) {
  int fd;
  do {
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  } while (fd < 0 && errno == EINTR);
  return fd;
}

intptr_t PosixStandardError() { return STDERR_FILENO; }

void PosixWriteAll(intptr_t handle, const char* data, size_t size) {
  // One write, so that lines of threads writing at once do not interleave; an interrupted one
  // is tried again, a short one is left as it is.
  while (write(static_cast<int>(handle), data, size) < 0 && errno == EINTR) {
  }
}

unsigned long PosixThreadId() {
#if defined(SYS_gettid)
  return static_cast<unsigned long>(syscall(SYS_gettid));  // NOLINT(cppcoreguidelines-pro-type-vararg)
#else
  return static_cast<unsigned long>(getpid());
#endif
}

void PosixPrepareBacktrace() {
  void* frame[1];
  static_cast<void>(backtrace(frame, 1));
}

void PosixWriteBacktrace(intptr_t handle) {
  void* frames[64];
  const int count = backtrace(frames, 64);
  // Writes each frame's line as it goes, without allocating.
  backtrace_symbols_fd(frames, count, static_cast<int>(handle));
}

// The calling thread's stack, asked once per thread: pthread_getattr_np reads the process's
// mappings for the main thread.
struct StackRange {
  uintptr_t low = 0;
  uintptr_t high = 0;
  bool known = false;
};
thread_local StackRange tStack;

int PosixPlaceOf(const void* address, const char** module) {
  if (!tStack.known) {
    tStack.known = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      void* low = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        tStack.low = reinterpret_cast<uintptr_t>(low);
        tStack.high = tStack.low + size;
      }
      pthread_attr_destroy(&attributes);
    }
  }
  const auto at = reinterpret_cast<uintptr_t>(address);
  if (at >= tStack.low && at < tStack.high) return kPlaceStack;
  // Any address in a loaded object's segments, its static data included.
  const char* file = nullptr;
  if (FindLoadedObject(address, &file, nullptr) && file != nullptr) {
    *module = file;
    return kPlaceStatic;
  }
  return kPlaceElsewhere;
}

constexpr SysCalls kPosixSysCalls = {PosixAllocate,
                                     PosixRelease,
                                     PosixOpenLibrary,
                                     PosixFindSymbol,
                                     PosixListDirectory,
                                     PosixFunctionName,
                                     PosixModuleFile,
                                     PosixOpenFile,
                                     PosixFileType,
                                     PosixCloseFile,
                                     nullptr,  // parking
                                     PosixLoaderError,
                                     PosixEnvironmentValue,
                                     PosixSysEnvValue,
                                     PosixOpenTextFile,
                                     PosixReadTextFile,
                                     PosixCloseTextFile,
                                     PosixRegistryInterfaceName,
                                     nullptr,  // the registry steps
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     PosixOpenAppend,
                                     PosixStandardError,
                                     PosixWriteAll,
                                     PosixThreadId,
                                     PosixPrepareBacktrace,
                                     PosixWriteBacktrace,
                                     PosixPlaceOf};

}  // namespace

SysCalls& Sys() {
  // Constant-initialised: usable from any library's static initialisation.
  static SysCalls table = kPosixSysCalls;
  return table;
}

const SysCalls& DefaultSysCalls() { return kPosixSysCalls; }

}  // namespace qorts
