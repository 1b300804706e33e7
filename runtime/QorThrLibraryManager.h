// Loading libraries by base name and finding their symbols.
#ifndef QORTS_RUNTIME_QOR_THR_LIBRARY_MANAGER_H
#define QORTS_RUNTIME_QOR_THR_LIBRARY_MANAGER_H

#include <cstddef>
#include <string>

#include "runtime/InternalExport.h"

namespace qorts {

// The file name of the library with base name `baseName` into buffer[size], NUL-terminated, when
// it fits (its length is less than `size`); its length whether it fits or not, or 0 when the base
// name names no library (empty, or holding a path separator). One rule per platform
// (runtime/posix/, runtime/win32/).
QORTS_INTERNAL size_t LibraryFileName(const char* baseName, char* buffer, size_t size);
// The same into a string; false when the base name names no library. Throws std::bad_alloc.
QORTS_INTERNAL bool LibraryFileName(const char* baseName, std::string& fileName);

// Whether `fileName`, a file name without its directory, is the file of the library with base name
// `baseName` (as the platform compares file names). One rule per platform, beside LibraryFileName.
QORTS_INTERNAL bool IsLibraryFile(const char* fileName, const char* baseName);

// The size of a module's file name as ModuleFileNameOf gives it, its NUL included.
constexpr size_t kModuleNameSize = 260;

// The file name, without its directory, of the loaded library or program that holds the code at
// `address`, into `name`; false (and `name` empty) when the loader cannot tell. Allocates nothing.
QORTS_INTERNAL bool ModuleFileNameOf(const void* address, char (&name)[kModuleNameSize]);

// Whether the function at `address` lies outside the library of base name `baseName`, with the
// file name of the library or program that holds it in `holder` (empty when the loader cannot
// tell, and then the answer is false): a registration made by another library than the one that
// the dictionaries name.
QORTS_INTERNAL bool FunctionOutsideLibrary(const void* address, const char* baseName,
                                           char (&holder)[kModuleNameSize]);

// The result of a symbol lookup: the symbol's address (null when the library or the symbol is
// missing), then the library's handle, which callers do not need.
struct QorThrLibraryHandler {
  void* address;
  void* library;
};

class QORTS_INTERNAL QorThrLibraryManager {
 public:
  // Loads the library of base name `name` (Foo or libFoo: see LibraryFileName) once per process
  // and keeps it loaded. On return its static initialisation has run. Null when it cannot be
  // loaded. No lock of the library is held while the loader runs, so the library's initialisation
  // may call back into this library from any thread; nor may the caller hold one that such an
  // initialisation takes (the folders above load through the dictionary's LoadClientLibrary,
  // which says so to clang's analysis).
  static void* LoadLibraryW(const char* name);
  // The loader's text for the last load of this thread that failed in the loader, or null when
  // none has; valid on this thread until its next failed load.
  static const char* LastLoadError();
  // Whether the library of base name `name` was loaded through LoadLibraryW; never loads it.
  static bool IsLoaded(const char* name);
  // Looks `symbol` up in the library of base name `library`, loading it when needed.
  static QorThrLibraryHandler GetFunctionAddress(const char* library, const char* symbol);
};

}  // namespace qorts

#endif  // QORTS_RUNTIME_QOR_THR_LIBRARY_MANAGER_H
