// Finding and reading the dictionary files of the directories that QorDictionaryPath lists.
#ifndef QORTS_DICTIONARY_DICTIONARY_LOADER_H
#define QORTS_DICTIONARY_DICTIONARY_LOADER_H

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

namespace qorts {

class DicoLineHandler;

// Reads every dictionary file once per process, under dicoMutex; does nothing once they are read.
// A load that finds no directory list writes its message and leaves the files unread, so the next
// request tries again.
QORTS_INTERNAL void LoadDictionaries();

// 1 ".dicts", 2 ".iidts", 3 ".clsidts", 0 any other name or path.
QORTS_INTERNAL int ClassifyDicoFile(const char* name);

// Reads a file line by line, handing the tokens of each line to `handler`.
QORTS_INTERNAL HRESULT ReadDicoFile(const char* path, DicoLineHandler* handler);

}  // namespace qorts

#endif  // QORTS_DICTIONARY_DICTIONARY_LOADER_H
