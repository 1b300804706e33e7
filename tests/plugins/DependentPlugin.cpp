// A library linked against QorTestProvider: of the symbols that the provider exports it defines
// only the "Shared" ones itself, so every other lookup in it must come back empty.
#include "EntryObjects.h"
#include "NamedUnknown.h"
#include "tests/support/TestExport.h"

#define QORTEST_EXPORT extern "C" QORTS_TEST_EXPORT

extern "C" int QorTestProviderAnswer();

QORTEST_EXPORT QorSysTSBaseUnknown* fctQorSysTSCreateDepShared(void* arg) {
  return new EntryMadeObject(arg, "QorTestDependent");
}

QORTEST_EXPORT IUnknown* QorSysTSCreateIDepDepShared(QorSysTSBaseUnknown*, unsigned char) {
  static NamedUnknown object("QorTestDependent");
  return &object;
}

// What the provider answered: proof that the provider is loaded with this library.
QORTEST_EXPORT int QorTestDependentProviderAnswer() { return QorTestProviderAnswer(); }
