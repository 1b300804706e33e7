// A library that another test plug-in links against: it exports a class factory, a creation
// function by name and interface creators, each naming this library in what it makes, so that a
// test sees when a lookup in the dependent library reached this one instead.
#include "EntryObjects.h"
#include "NamedUnknown.h"
#include "tests/support/TestExport.h"

#define QORTEST_EXPORT extern "C" QORTS_TEST_EXPORT

QORTEST_EXPORT HRESULT QorSysTSDllGetClassObject(const GUID&, const GUID&, void** out) {
  *out = static_cast<QorSysTSBaseUnknown*>(new EntryMadeObject(out, "QorTestProvider"));
  return S_OK;
}

QORTEST_EXPORT QorSysTSBaseUnknown* fctQorSysTSCreateDepNamed(void* arg) {
  return new EntryMadeObject(arg, "QorTestProvider");
}

QORTEST_EXPORT QorSysTSBaseUnknown* fctQorSysTSCreateDepShared(void* arg) {
  return new EntryMadeObject(arg, "QorTestProvider");
}

QORTEST_EXPORT IUnknown* QorSysTSCreateIDepDepClass(QorSysTSBaseUnknown*, unsigned char) {
  static NamedUnknown object("QorTestProvider");
  return &object;
}

QORTEST_EXPORT IUnknown* QorSysTSCreateIDepDepShared(QorSysTSBaseUnknown*, unsigned char) {
  static NamedUnknown object("QorTestProvider");
  return &object;
}

// Called by the dependent library, which thus needs this one at load time.
QORTEST_EXPORT int QorTestProviderAnswer() { return 42; }
