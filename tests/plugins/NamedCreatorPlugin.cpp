// A library that exports creation functions by name, "fctQorSysTSCreate" + class name, one per
// class that the tests create. Built under several names; each copy's objects name the copy.
#include "EntryObjects.h"
#include "tests/support/TestExport.h"

#define QORTEST_CREATOR(name)                                                                   \
  extern "C" QORTS_TEST_EXPORT QorSysTSBaseUnknown* fctQorSysTSCreate##name( \
      void* arg) {                                                                              \
    return new EntryMadeObject(arg, QORTEST_MAKER);                                             \
  }

QORTEST_CREATOR(EntryByLibrary)
QORTEST_CREATOR(EntryByDicts)
QORTEST_CREATOR(EntryCallerLibraryWins)
QORTEST_CREATOR(EntryLookedUpEachTime)
QORTEST_CREATOR(EntryThreadsByDicts)
