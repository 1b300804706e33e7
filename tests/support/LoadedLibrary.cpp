// Finding a symbol of a library only when the process has already loaded it.
#include "support/LoadedLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qorts_test {

void* SymbolOfLoadedLibrary(const char* fileName, const char* symbol) {
#if defined(_WIN32)
  // No reference is taken: the module stays loaded as long as the library manager keeps it.
  HMODULE module = GetModuleHandleA(fileName);
  return module == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(module, symbol));
#else
  void* library = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  void* address = dlsym(library, symbol);
  // Drops only the reference that RTLD_NOLOAD took; the library manager's own keeps it loaded.
  dlclose(library);
  return address;
#endif
}

}  // namespace qorts_test
