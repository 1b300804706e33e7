// A plug-in whose static initialisation creates the meta objects of extension classes, as a
// client library does: the resolution loads it to make an extending class that is missing. It
// records whether the loading thread held a lock of the library that it should not have held.
#include <atomic>

#include "NamedUnknown.h"
#include "QorSysTSMetaClass.h"
#include "dictionary/DicoStore.h"
#include "meta/BasicMetaClass.h"
#include "runtime/QorSmartMutex.h"
#include "tests/support/TestExport.h"

namespace {

std::atomic<int> gInitRuns{0};
std::atomic<int> gLocksHeld{0};

// The classes that ask for an extension of this library, by test.
const char* const kRequesters[] = {"ExtFoo", "ExtImpl", "ExtOther", "ExtMissing", "Both", "RaceFoo", "ObsBoth"};

struct MakeMetaObjects {
  MakeMetaObjects() {
    ++gInitRuns;
    if (qorts::HeldByCurrentThread(qorts::DicoMutex())) ++gLocksHeld;
    for (const char* requester : kRequesters) {
      QorSysTSMetaClass* meta = qorts::FindMetaObject(requester);
      if (meta != nullptr && meta->AsBasicMetaClass()->CacheMutexHeldByCurrentThread()) ++gLocksHeld;
    }
    QorSysTSFindOrCreateMetaObject("ExtFooExt", TypeCachedExtension, nullptr, nullptr, "ExtFoo");
    QorSysTSFindOrCreateMetaObject("ExtImplExt", TypeImplementation, nullptr, nullptr, nullptr);
    QorSysTSFindOrCreateMetaObject("ExtOtherExt", TypeTransientExtension, nullptr, nullptr, "ExtSomeoneElse");
    QorSysTSFindOrCreateMetaObject("BothExt", TypeCachedExtension, nullptr, nullptr, "Both");
    QorSysTSFindOrCreateMetaObject("RaceFooExt", TypeTransientExtension, nullptr, nullptr, "RaceFoo");
    QorSysTSFindOrCreateMetaObject("ObsBothExt", TypeCachedExtension, nullptr, nullptr, "ObsBoth");
  }
} gMakeMetaObjects;

}  // namespace

extern "C" QORTS_TEST_EXPORT int QorTestExtensionInitRuns() { return gInitRuns.load(); }
extern "C" QORTS_TEST_EXPORT int QorTestExtensionLocksHeld() { return gLocksHeld.load(); }

QORTS_TEST_CREATOR(IBarExtFooExt)
QORTS_TEST_CREATOR(IBarLeafBothExt)
QORTS_TEST_CREATOR(IBarRaceFooExt)
QORTS_TEST_CREATOR(IBarLeafObsBothExt)
// What the refused extensions would give.
QORTS_TEST_CREATOR(IBarExtImplExt)
QORTS_TEST_CREATOR(IBarExtImpl)
QORTS_TEST_CREATOR(IBarExtOtherExt)
QORTS_TEST_CREATOR(IBarExtOther)
QORTS_TEST_CREATOR(IBarExtMissing)
