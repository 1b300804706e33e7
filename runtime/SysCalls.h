// The seam between the library and the operating system's allocator, loader and directory
// listing. Tests replace an entry to make a call fail; the defaults are the platform's own calls.
#ifndef QORTS_RUNTIME_SYS_CALLS_H
#define QORTS_RUNTIME_SYS_CALLS_H

#include <cstddef>
#include <cstdio>

#include "runtime/InternalExport.h"

namespace qorts {

// Called once per directory entry with its name; returns false to stop the listing.
typedef bool (*DirectoryEntryCallback)(void* context, const char* name);

enum class FileType { kRegular, kDirectory, kOther };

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
  // Opening a dictionary file through one descriptor (POSIX; null on Windows, whose reader uses
  // fopen). openFile: open(O_RDONLY | O_NONBLOCK | O_CLOEXEC), so that a FIFO without a writer does
  // not wait; -1 with errno set. fileType: fstat; false with errno set. openStream: a read stream
  // in text mode that owns the descriptor, its reads blocking again; null with errno set, the
  // descriptor then still open. closeFile: close.
  int (*openFile)(const char* path);
  bool (*fileType)(int descriptor, FileType* type);
  FILE* (*openStream)(int descriptor);
  void (*closeFile)(int descriptor);
  // A test hook, null by default: called by a thread that found `mutex` held, right before it
  // sleeps until an unlock wakes it (a test holds a mutex until its waiters are asleep).
  void (*parking)(const void* mutex) = nullptr;
};

// The table in force. Tests change it only while no other thread calls into the library.
QORTS_INTERNAL SysCalls& Sys();
// The platform's own calls, for tests that restore or wrap them.
QORTS_INTERNAL const SysCalls& DefaultSysCalls();

// The loader's own text for the library open that has just failed on this thread (dlerror on
// POSIX, the system message of GetLastError on Windows), NUL-terminated into buffer[size] and cut
// to fit; empty when the loader gives none (as after a test's replacement of openLibrary).
QORTS_INTERNAL void LoaderErrorText(char* buffer, size_t size);

inline void* Allocate(size_t size) { return Sys().allocate(size); }
inline void Free(void* block) { Sys().release(block); }

}  // namespace qorts

#endif  // QORTS_RUNTIME_SYS_CALLS_H
