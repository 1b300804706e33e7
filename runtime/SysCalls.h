// The seam between the library and the operating system's allocator, loader and directory
// listing. Tests replace an entry to make a call fail; the defaults are the platform's own calls.
#ifndef QORTS_RUNTIME_SYS_CALLS_H
#define QORTS_RUNTIME_SYS_CALLS_H

#include <cstddef>
#include <cstdint>

#include "runtime/InternalExport.h"

namespace qorts {

// Called once per directory entry with its name; returns false to stop the listing.
typedef bool (*DirectoryEntryCallback)(void* context, const char* name);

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
  // Copies the text of this thread's last loader failure (dlerror, or FormatMessage of the last
  // error) into `buffer`, cut to `size` bytes with its NUL; "" when the loader says nothing.
  void (*loaderError)(char* buffer, size_t size);
  // The value of the environment variable `name`, or null. `secure`: null as well in a process
  // that runs with raised privileges, where the platform can tell (secure_getenv).
  const char* (*environmentValue)(const char* name, bool secure);
  // A file opened for appending, created when missing; -1 when it cannot be opened.
  intptr_t (*openAppend)(const char* path);
  // The standard error stream, for writeAll.
  intptr_t (*standardError)();
  // Writes `size` bytes to a handle of openAppend or standardError in one call.
  void (*writeAll)(intptr_t handle, const char* data, size_t size);
  // The calling thread's identifier as the system shows it.
  unsigned long (*threadId)();
};

// The table in force. Tests change it only while no other thread calls into the library.
QORTS_INTERNAL SysCalls& Sys();
// The platform's own calls, for tests that restore or wrap them.
QORTS_INTERNAL const SysCalls& DefaultSysCalls();

inline void* Allocate(size_t size) { return Sys().allocate(size); }
inline void Free(void* block) { Sys().release(block); }

}  // namespace qorts

#endif  // QORTS_RUNTIME_SYS_CALLS_H
