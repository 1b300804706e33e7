// The entry store's own: the mark of a finished load and the loader's hint.
// What the folders above use of it is in dictionary/Dictionary.h.
#ifndef QORTS_DICTIONARY_DICO_STORE_H
#define QORTS_DICTIONARY_DICO_STORE_H

#include <cstddef>
#include <cstdint>

#include "QorSysTSPlatformTypes.h"
#include "dictionary/Dictionary.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

QORTS_INTERNAL void SetDictionariesLoaded();

// The name key of a declared line, hashed once: the hint ahead of the line and its add use the
// same hashes, and the string pool is given the names' own (StringPool::HashOf).
struct NameKey {
  const char* className = nullptr;
  const char* interfaceName = nullptr;
  size_t classLength = 0;
  size_t interfaceLength = 0;
  uint64_t classHash = 0;
  uint64_t interfaceHash = 0;
  uint32_t tag = 0;  // in the name index
  bool sameClass = false;  // the class name is the one of the key it was made after (`previous`)
};
// The key of the two names; a class name equal to the one of `previous` (the line before, its
// tokens still there) takes that key's hash instead of hashing it again.
QORTS_INTERNAL void MakeNameKey(const char* className, const char* interfaceName, NameKey& key,
                                const NameKey* previous = nullptr);

// A hint from the loader, which holds dicoMutex: the names of a line that it will add soon. The
// name index's slot for them, and the pool's slots of the two names, are fetched into the cache
// while the lines before are added, so that at a million entries the add does not wait for memory.
QORTS_INTERNAL void PrefetchByNamesLocked(const NameKey& key) QORTS_REQUIRES(DicoMutex());

// A hint from the loader before it reads a ".dicts" file: about `lines` declarations follow, so
// that the name index is made large enough for them at once instead of doubling as they come.
QORTS_INTERNAL void ReserveDeclaredLocked(uint32_t lines) QORTS_REQUIRES(DicoMutex());

// AddByNames of a declared line (no function, no existing entry) by the loader, which holds
// dicoMutex already: the key hashed beforehand, the lock not taken again. `previous` is the entry
// of the line before, whose key `key` was made after, or null: a class or library name that the
// line shares with it is taken from it, pooled already, without asking the pool. Writes the add's
// message when it refuses.
QORTS_INTERNAL DicoEntry* AddDeclaredLocked(const NameKey& key, const char* libraryName, const char* leafInterface,
                                            const char* extendedBy, const DicoEntry* previous)
    QORTS_REQUIRES(DicoMutex());

}  // namespace qorts

#endif  // QORTS_DICTIONARY_DICO_STORE_H
