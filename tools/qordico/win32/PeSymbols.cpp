// The names of a loaded Windows library, read from the export directory of its image in memory.
// A PE image keeps no names of the functions that it does not export.
#include <windows.h>

#include "LibrarySymbols.h"

namespace qordico {

bool PlatformSeesUnexportedFunctions() { return false; }

bool ReadLibrarySymbols(const std::string& fileName, std::vector<LibrarySymbol>& symbols, std::string& error) {
  // Only a module that is loaded already: no reference is taken, none is loaded.
  HMODULE module = GetModuleHandleA(fileName.c_str());
  if (module == nullptr) {
    error = fileName + " is not loaded";
    return false;
  }
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
    error = fileName + " has no image header";
    return false;
  }
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) {
    error = fileName + " has no PE header";
    return false;
  }
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress == 0 || entry.Size == 0) return true;  // it exports nothing
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    symbols.push_back({reinterpret_cast<const char*>(base + names[i]), true});
  }
  return true;
}

}  // namespace qordico
