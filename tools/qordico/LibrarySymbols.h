// The names that a loaded client library defines, read from the library itself, and what they
// say about a symbol that the library was asked for and does not have.
#ifndef QORDICO_LIBRARY_SYMBOLS_H
#define QORDICO_LIBRARY_SYMBOLS_H

#include <string>
#include <vector>

namespace qordico {

struct LibrarySymbol {
  std::string name;
  bool exported;  // false: defined in the library but not exported (where the platform tells)
};

// The names that the loaded library of file name `fileName` defines: its exported names and,
// where the platform can tell, the functions that it defines without exporting them. False, with
// `error`, when the library is not loaded or cannot be read. Implemented once per platform.
bool ReadLibrarySymbols(const std::string& fileName, std::vector<LibrarySymbol>& symbols, std::string& error);

// Whether the platform can tell a function that a library defines but does not export.
bool PlatformSeesUnexportedFunctions();

// One line naming why `symbol` is not found in the loaded library `fileName`: a C++ name that
// holds it (declare it extern "C"), the same name defined but not exported, or an exported name
// within a small edit distance; or an empty string when nothing comes near it.
std::string NearMatch(const std::string& fileName, const std::string& symbol);

// The candidate nearest to `name` within a small edit distance (a typing slip), or empty.
std::string NearestName(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace qordico

#endif  // QORDICO_LIBRARY_SYMBOLS_H
