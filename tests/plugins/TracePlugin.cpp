// The creators of the trace tests' mistakes: a misspelt one, one without C linkage, one that is
// not exported, and an extension whose meta object lists another class; and creation functions
// registered while it loads, for a name whose line names this library and one whose line does not.
#include "NamedUnknown.h"
#include "QorSysTSCreation.h"
#include "QorSysTSMetaClass.h"

#if defined(_WIN32)
#define QORTS_TEST_HIDDEN
#else
#define QORTS_TEST_HIDDEN __attribute__((visibility("hidden")))
#endif

namespace {

struct MakeMetaObjects {
  MakeMetaObjects() { QorSysTSFindOrCreateMetaObject("TrCircleExt", TypeCachedExtension, nullptr, nullptr, "TrOther"); }
} gMakeMetaObjects;

QorSysTSBaseUnknown* CreateNothing(void*) { return nullptr; }
const QorSysTSFillDictionary gHome("TrHome", "CreateInterface", QorSysTSAsInterfaceCreator(&CreateNothing));
const QorSysTSFillDictionary gElsewhere("TrElsewhere", "CreateInterface", QorSysTSAsInterfaceCreator(&CreateNothing));

}  // namespace

// The dictionary says ITrMisspelt.
QORTS_TEST_CREATOR(ITrMispeltTrCircle)

// Not extern "C": exported under its mangled name.
QORTS_TEST_EXPORT IUnknown* QorSysTSCreateITrMangledTrCircle(QorSysTSBaseUnknown*, unsigned char) {
  static NamedUnknown object("ITrMangledTrCircle");
  return &object;
}

// Not exported.
extern "C" QORTS_TEST_HIDDEN IUnknown* QorSysTSCreateITrHiddenTrCircle(QorSysTSBaseUnknown*, unsigned char) {
  static NamedUnknown object("ITrHiddenTrCircle");
  return &object;
}

// What the extension would give if it listed TrCircle.
QORTS_TEST_CREATOR(ITrStorableTrCircleExt)
