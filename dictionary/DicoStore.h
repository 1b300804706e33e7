// The entry store's own: the mark of a finished load and the loader's hint.
// What the folders above use of it is in dictionary/Dictionary.h.
#ifndef QORTS_DICTIONARY_DICO_STORE_H
#define QORTS_DICTIONARY_DICO_STORE_H

#include "QorSysTSPlatformTypes.h"
#include "dictionary/Dictionary.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

QORTS_INTERNAL void SetDictionariesLoaded();

// A hint from the loader, which holds dicoMutex: the names of a line that it will add soon. The
// name index's slot for them is fetched into the cache while the lines before are added, so that
// at a million entries the add does not wait for memory.
QORTS_INTERNAL void PrefetchByNamesLocked(const char* className, const char* interfaceName) QORTS_REQUIRES(DicoMutex());

}  // namespace qorts

#endif  // QORTS_DICTIONARY_DICO_STORE_H
