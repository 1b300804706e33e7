// Asking a library that the process may have loaded, without loading it.
#ifndef QORTS_TESTS_SUPPORT_LOADED_LIBRARY_H
#define QORTS_TESTS_SUPPORT_LOADED_LIBRARY_H

namespace qorts_test {

// The address of `symbol` in the library file `fileName` when the process has loaded that file;
// null when it has not (the library is never loaded here) or the symbol is missing.
void* SymbolOfLoadedLibrary(const char* fileName, const char* symbol);

// The file name of the test plug-in with base name `baseName` on this platform.
#if defined(_WIN32)
#define QORTS_TEST_PLUGIN_FILE(baseName) baseName ".dll"
#else
#define QORTS_TEST_PLUGIN_FILE(baseName) "lib" baseName ".so"
#endif

}  // namespace qorts_test

#endif  // QORTS_TESTS_SUPPORT_LOADED_LIBRARY_H
