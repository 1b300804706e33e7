// ".dicts" lines: "ClassName InterfaceName Library [ITFLEAF Leaf | EXTENDED_BY Class]".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dictionary/DicoLineHandler.h"
#include "dictionary/DicoLoadObserver.h"
#include "dictionary/DicoStore.h"

namespace qorts {

HRESULT DictsLineHandler::HandleLine(char** tokens, int count, const char* path, int line) {
  if (count < 3) {
    std::fprintf(stderr, "Problem reading dico : %s line %d\n", path, line);
    return E_FAIL;
  }
  const char* leafInterface = nullptr;
  const char* extendedBy = nullptr;
  for (int i = 3; i < count; i += 2) {
    const char* keyword = tokens[i];
    if (i + 1 >= count) {
      std::fprintf(stderr, "Problem reading dico : %s line %d\n", path, line);
      return E_FAIL;
    }
    if (leafInterface == nullptr && std::strcmp(keyword, "ITFLEAF") == 0) {
      leafInterface = tokens[i + 1];
    } else if (extendedBy == nullptr && std::strcmp(keyword, "EXTENDED_BY") == 0) {
      extendedBy = tokens[i + 1];
    } else {
      std::fprintf(stderr, "Problem reading dico : %s line %d\n", path, line);
      return E_FAIL;
    }
  }
  // A declaration that disagrees with the store is reported by the store itself and does not
  // stop the file.
  // The key hashed for the hint ahead of this line, when it was told (the tokens are the same
  // ones: the reader tells every line that it hands over), else hashed now. The reader holds
  // dicoMutex for the whole file, so the add does not take it again.
  NameKey fresh;
  const NameKey* key = KeyOf(tokens);
  if (key == nullptr) {
    MakeNameKey(tokens[0], tokens[1], fresh);
    key = &fresh;
  }
  const DicoEntry* entry = AddDeclaredLocked(*key, tokens[2], leafInterface, extendedBy, lastEntry_);
  lastEntry_ = entry;
  if (entry == nullptr) {
    DicoLoadEvent conflict{DicoLoadStep::kConflict, nullptr, path, line, 0};
    conflict.reason = kDeclaredPair;
    conflict.className = tokens[0];
    conflict.interfaceName = tokens[1];
    // The entry that stays, if any (none when memory ran out); looked up only to be reported.
    NameProbe probe;
    if (observed_) conflict.record = ProbeByNamesLocked(tokens[0], tokens[1], probe);
    ReportDicoLoad(conflict);
  } else if (observed_) {
    DicoLoadEvent declared{DicoLoadStep::kDeclared, nullptr, path, line, 0};
    declared.reason = kDeclaredPair;
    declared.record = entry;
    declared.className = tokens[0];
    declared.interfaceName = tokens[1];
    declared.text = tokens[2];
    ReportDicoLoad(declared);
  }
  return S_OK;
}

void DictsLineHandler::TokensDropped(char** tokens, int count, const char* path, int line) {
  // The reader hands five tokens over, so a line takes one keyword pair: a second is dropped.
  if (count == 0 || (std::strcmp(tokens[0], "ITFLEAF") != 0 && std::strcmp(tokens[0], "EXTENDED_BY") != 0)) return;
  DicoLoadEvent ignored{DicoLoadStep::kDeclarationIgnored, nullptr, path, line, 0};
  ignored.reason = kIgnoredKeywordPair;
  ignored.text = tokens[0];
  ReportDicoLoad(ignored);
}

// A declaration of three names takes some 40 bytes: the name index is made ready for as many,
// which a file of longer lines leaves to grow once more at its end and one of shorter lines lets
// double no more than once.
constexpr int64_t kBytesPerDeclaration = 48;

void DictsLineHandler::FileAhead(int64_t bytes) {
  // The keys of the file before point into the reader's buffers, which this file's lines fill.
  for (NameKey& key : keys_) key = NameKey{};
  if (bytes >= kBytesPerDeclaration) {
    ReserveDeclaredLocked(static_cast<uint32_t>(std::min<int64_t>(bytes / kBytesPerDeclaration, UINT32_MAX)));
  }
}

void DictsLineHandler::LineAhead(char** tokens, int count) {
  // The key told before this one, the line that the file holds before it.
  const NameKey& previous = keys_[told_];
  told_ = (told_ + 1) % (kDicoLinesAhead + 1);
  NameKey& key = keys_[told_];
  key = NameKey{};
  if (count < 3) return;
  MakeNameKey(tokens[0], tokens[1], key, previous.className != nullptr ? &previous : nullptr);
  PrefetchByNamesLocked(key);
}

const NameKey* DictsLineHandler::KeyOf(char** tokens) const {
  // The line handled is the oldest one told: the first key after the last told.
  for (int k = 1; k <= kDicoLinesAhead + 1; ++k) {
    const NameKey& key = keys_[(told_ + k) % (kDicoLinesAhead + 1)];
    if (key.className == tokens[0] && key.interfaceName == tokens[1]) return &key;
  }
  return nullptr;
}

}  // namespace qorts
