// What the names of a library say about a symbol that it does not have.
#include "LibrarySymbols.h"

#include <algorithm>

namespace qordico {
namespace {

// The Levenshtein distance, or more than `limit` once it is certain to exceed it.
size_t EditDistance(const std::string& a, const std::string& b, size_t limit) {
  const size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (gap > limit) return limit + 1;
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      best = std::min(best, row[j]);
    }
    if (best > limit) return limit + 1;
  }
  return row[b.size()];
}

// A C++ name as the compilers mangle it: the Itanium ABI's "_Z...", or Microsoft's "?...".
bool IsMangled(const std::string& name) { return name.compare(0, 2, "_Z") == 0 || name.compare(0, 1, "?") == 0; }

size_t Limit(const std::string& name) { return std::max<size_t>(2, name.size() / 10); }

}  // namespace

std::string NearestName(const std::string& name, const std::vector<std::string>& candidates) {
  const size_t limit = Limit(name);
  const std::string* nearest = nullptr;
  size_t nearestDistance = limit + 1;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(candidate, name, limit);
    if (distance < nearestDistance && candidate != name) {
      nearest = &candidate;
      nearestDistance = distance;
    }
  }
  return nearest != nullptr ? *nearest : std::string();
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
