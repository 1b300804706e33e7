// What the names of a library say about a symbol that it does not have.
#include "LibrarySymbols.h"

#include "QorSysTSDiagnostics.h"

namespace qordico {
namespace {

// A C++ name as the compilers mangle it: the Itanium ABI's "_Z...", or Microsoft's "?...".
bool IsMangled(const std::string& name) { return name.compare(0, 2, "_Z") == 0 || name.compare(0, 1, "?") == 0; }

}  // namespace

std::string NearestName(const std::string& name, const std::vector<std::string>& candidates) {
  std::vector<const char*> names;
  names.reserve(candidates.size());
  for (const std::string& candidate : candidates) names.push_back(candidate.c_str());
  const int nearest = QorSysTSDiagNearestName(name.c_str(), names.data(), static_cast<int>(names.size()));
  return nearest >= 0 ? candidates[static_cast<size_t>(nearest)] : std::string();
}

std::string NearMatch(const std::string& fileName, const std::string& symbol) {
  std::vector<LibrarySymbol> symbols;
  std::string error;
  if (!ReadLibrarySymbols(fileName, symbols, error)) return "Its names cannot be read: " + error + ".";
  for (const LibrarySymbol& s : symbols) {
    if (!s.exported && s.name == symbol) {
      return fileName + " defines " + symbol + " but does not export it: give it default visibility (export it).";
    }
  }
  for (const LibrarySymbol& s : symbols) {
    if (IsMangled(s.name) && s.name.find(symbol) != std::string::npos) {
      return fileName + (s.exported ? " exports " : " defines ") + symbol + " only as the C++ name " + s.name +
             ": declare it extern \"C\".";
    }
  }
  // The nearest exported name, if it is near: a typing slip, not another name.
  std::vector<std::string> exported;
  for (const LibrarySymbol& s : symbols) {
    if (s.exported) exported.push_back(s.name);
  }
  const std::string nearest = NearestName(symbol, exported);
  if (!nearest.empty()) return "Did you mean " + nearest + "? " + fileName + " exports that name.";
  if (!PlatformSeesUnexportedFunctions()) {
    return "No exported name of " + fileName + " comes near it (this platform cannot tell a function that is" +
           " defined but not exported).";
  }
  return std::string();
}

}  // namespace qordico
