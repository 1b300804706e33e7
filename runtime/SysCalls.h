// The seam between the library and the operating system: every call that the library makes to
// it (allocator, loader, directory listing, files, environment, interface registry) goes through
// this one table. Tests replace an entry to make a call fail; the defaults are the platform's own
// calls, or, for an entry that stands for several steps, the platform's steps through this table.
#ifndef QORTS_RUNTIME_SYS_CALLS_H
#define QORTS_RUNTIME_SYS_CALLS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/InternalExport.h"

namespace qorts {

// Called once per directory entry with its name; returns false to stop the listing.
typedef bool (*DirectoryEntryCallback)(void* context, const char* name);

enum class FileType { kRegular, kDirectory, kOther };

// A dictionary file opened by openTextFile: its descriptor on POSIX, its FILE* (text mode) on
// Windows; kNoTextFile when it could not be opened.
typedef intptr_t TextFile;
constexpr TextFile kNoTextFile = -1;

// The size of the buffer for a name from the interface registry, its NUL included.
constexpr size_t kRegistryNameSize = 1024;

// Whether a carriage return before the line feed reaches the reader of openTextFile's stream
// (Windows' text mode turns every CR LF into LF).
#if defined(_WIN32)
constexpr bool kTextFileKeepsCarriageReturn = false;
#else
constexpr bool kTextFileKeepsCarriageReturn = true;
#endif

struct SysCalls {
  void* (*allocate)(size_t size);  // malloc
  void (*release)(void* block);    // free
  // Opens a library by file name and runs its initialisation; null on failure.
  void* (*openLibrary)(const char* fileName);
  // The address of `symbol` that the opened library itself defines, or null: a symbol of a
  // library that it depends on is not its own.
  void* (*findSymbol)(void* library, const char* symbol);
  // Calls `onEntry` for every entry of `directory`, "." and ".." included; false when the
  // directory cannot be listed.
  bool (*listDirectory)(const char* directory, DirectoryEntryCallback onEntry, void* context);
  // The name under which a loaded library exports the function at `address`, or null; the name
  // lives as long as the library.
  const char* (*functionName)(const void* address);
  // The path (or file name) of the loaded library or program that holds `address`,
  // NUL-terminated into buffer[size] and cut to fit; false when the loader cannot tell.
  bool (*moduleFile)(const void* address, char* buffer, size_t size);
  // The steps of openTextFile on POSIX, through one descriptor (null on Windows). openFile:
  // open(O_RDONLY | O_NONBLOCK | O_CLOEXEC), so that a FIFO without a writer does not wait; -1
  // with errno set. fileType: fstat, with the file's size in bytes; false with errno set.
  // closeFile: close. A regular file is read through the descriptor as it was opened (O_NONBLOCK
  // left set: such a file reads the same).
  int (*openFile)(const char* path);
  bool (*fileType)(int descriptor, FileType* type, int64_t* size);
  void (*closeFile)(int descriptor);
  // A test hook, null by default: called by a thread that found `mutex` held, right before it
  // sleeps until an unlock wakes it (a test holds a mutex until its waiters are asleep).
  void (*parking)(const void* mutex) = nullptr;
  // The loader's own text for the openLibrary that has just failed on this thread (dlerror on
  // POSIX, the system message of GetLastError on Windows), NUL-terminated into buffer[size] and
  // cut to fit; empty when the loader gives none (as after a test's replacement of openLibrary).
  void (*loaderError)(char* buffer, size_t size);
  // The value of the environment variable `name`, or null. `secure`: null as well in a process
  // that runs with raised privileges, where the platform can tell (secure_getenv).
  const char* (*environmentValue)(const char* name, bool secure);
  // The value that the platform's SYSENVLB library gives for `name`, or null where there is none:
  // on Windows, QorGetEnv of SYSENVLB.dll through openLibrary and findSymbol; null on POSIX.
  const char* (*sysEnvValue)(const char* name);
  // Opens a dictionary file for reading in text mode. kNoTextFile with errno set on failure; a
  // directory is refused with EISDIR, and where files may be FIFOs, sockets or devices (POSIX), any
  // other file that is not a regular file with ENXIO, without waiting and before any read. POSIX:
  // through openFile, fileType and closeFile, the descriptor itself; Windows: fopen. `size`: the
  // file's size in bytes where the opening learnt it (POSIX), else -1.
  TextFile (*openTextFile)(const char* path, int64_t* size);
  // Up to `size` bytes of the file's text into `buffer`: how many, 0 at its end, -1 (errno set)
  // when the read fails. POSIX: read; Windows: fread, which turns every CR LF into LF.
  intptr_t (*readTextFile)(TextFile file, char* buffer, size_t size);
  // Closes a file of openTextFile. POSIX: closeFile; Windows: fclose.
  void (*closeTextFile)(TextFile file);
  // The name that the platform's interface registry gives the interface whose 16 bytes (a GUID as
  // laid out in memory) are at `interfaceId`, NUL-terminated into `name`; false where there is no
  // registry (POSIX) or it does not know the interface. Windows: the default value of
  // HKEY_CLASSES_ROOT\Interface\{IID text}, through the registry steps below.
  bool (*registryInterfaceName)(const void* interfaceId, char (&name)[kRegistryNameSize]);
  // The registry steps (Windows; null on POSIX), the platform's calls in its own types spelt
  // without its headers: a key is an HKEY, `long` its LONG and HRESULT, the text its OLE string.
  long (*registryOpenKey)(void* root, const char* subKey, void** key);       // RegOpenKeyA
  long (*iidText)(const void* interfaceId, wchar_t** text);                  // StringFromIID
  int (*wideToNarrow)(unsigned codePage, unsigned long flags, const wchar_t* wide, int wideLength, char* narrow,
                      int narrowSize, const char* defaultChar, int* usedDefault);  // WideCharToMultiByte
  long (*registryQueryValue)(void* key, const char* subKey, char* value, long* size);  // RegQueryValueA
  void (*freeIidText)(void* text);                                           // CoTaskMemFree
  long (*registryCloseKey)(void* key);                                       // RegCloseKey
  // A file opened for appending, created when missing; -1 when it cannot be opened.
  intptr_t (*openAppend)(const char* path);
  // The standard error stream, for writeAll.
  intptr_t (*standardError)();
  // Writes `size` bytes to a handle of openAppend or standardError in one call.
  void (*writeAll)(intptr_t handle, const char* data, size_t size);
  // The calling thread's identifier as the system shows it.
  unsigned long (*threadId)();
  // Makes writeBacktrace ready: its first call may load a library and allocate (glibc's loads
  // libgcc). Called once, when the guard is switched on.
  void (*prepareBacktrace)();
  // Writes the calling thread's stack, one frame a line, to a handle of openAppend or
  // standardError, allocating nothing.
  void (*writeBacktrace)(intptr_t handle);
  // Where `address` lies: kPlaceStack in the calling thread's stack, kPlaceStatic in the image of
  // a loaded module, whose file name goes to `module` (valid while the module is loaded), or
  // kPlaceElsewhere.
  int (*placeOf)(const void* address, const char** module);
};

enum : int { kPlaceElsewhere = 0, kPlaceStack = 1, kPlaceStatic = 2 };

// The table in force. Tests change it only while no other thread calls into the library.
QORTS_INTERNAL SysCalls& Sys();
// The platform's own calls, for tests that restore or wrap them.
QORTS_INTERNAL const SysCalls& DefaultSysCalls();

inline void* Allocate(size_t size) { return Sys().allocate(size); }
inline void Free(void* block) { Sys().release(block); }

// A large page of the processors the library is built for (x86-64, AArch64 with 4 KiB pages).
constexpr size_t kLargePage = size_t{2} << 20;

// A block for the large tables and arrays of the indexes. From kLargePage bytes on, except on
// Windows (whose large pages need a privilege), the block starts on a large-page boundary, so
// that a system that backs memory with large pages by its own setting can back all of it: a
// walk of a table of millions of slots then misses the TLB far less often. The library does not
// ask for them (madvise): that made a million-line load a fifth faster when the system had such
// pages at hand, but twice as slow in a process started on a virtual machine whose host takes
// back the memory that the guest frees, where each large page waits for the host at its first
// touch (docs/DESIGN.md). Obtained from `allocate` like any other block, one large page more
// than asked for and a word (address space only: what is never touched costs no memory), the
// block's own address kept in the word before the start; below that size a plain block. Free
// it with FreeLarge and the same size.
#if defined(_WIN32)
constexpr size_t kLargeBlockExtra = 0;
inline bool IsLargeBlock(size_t) { return false; }
#else
constexpr size_t kLargeBlockExtra = kLargePage + sizeof(void*);
inline bool IsLargeBlock(size_t size) { return size >= kLargePage && size <= SIZE_MAX - kLargeBlockExtra; }
#endif
inline void* AllocateLarge(size_t size) {
  if (!IsLargeBlock(size)) return Allocate(size);
  void* block = Allocate(size + kLargeBlockExtra);
  if (block == nullptr) return nullptr;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + kLargePage - 1) & ~(kLargePage - 1);
  auto* large = reinterpret_cast<void**>(start);  // NOLINT(performance-no-int-to-ptr): inside the block
  large[-1] = block;
  return large;
}
inline void FreeLarge(void* block, size_t size) {
  if (block != nullptr && IsLargeBlock(size)) block = static_cast<void**>(block)[-1];
  Free(block);
}

}  // namespace qorts

#endif  // QORTS_RUNTIME_SYS_CALLS_H
