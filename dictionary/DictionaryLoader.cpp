// Finding and reading the dictionary files. For now the load only finds the directory list; the
// reading of the files follows.
#include "dictionary/DictionaryLoader.h"

#include <cstdio>

#include "dictionary/DicoStore.h"
#include "runtime/Platform.h"
#include "runtime/QorMutex.h"

namespace qorts {

void LoadDictionaries() {
  if (DictionariesLoaded()) return;
  const char* value = GetProcessEnvironmentValue("QorDictionaryPath");
  if (value == nullptr) value = GetSysEnvValue("QorDictionaryPath");
  MutexGuard guard(DicoMutex());
  if (DictionariesLoaded()) return;
  if (!TablesInitialised()) InitTables();
  if (value == nullptr) {
    std::fprintf(stderr, "Error in reading dictionaries : QorDictionaryPath is not defined.\n");
    return;
  }
  SetDictionariesLoaded();
}

}  // namespace qorts
