// The entry store's own: the set-up of its tables and the mark of a finished load.
// What the folders above use of it is in dictionary/Dictionary.h.
#ifndef QORTS_DICTIONARY_DICO_STORE_H
#define QORTS_DICTIONARY_DICO_STORE_H

#include "QorSysTSPlatformTypes.h"
#include "dictionary/Dictionary.h"
#include "runtime/InternalExport.h"

namespace qorts {

QORTS_INTERNAL void InitTables();
QORTS_INTERNAL bool TablesInitialised();
QORTS_INTERNAL void SetDictionariesLoaded();

}  // namespace qorts

#endif  // QORTS_DICTIONARY_DICO_STORE_H
