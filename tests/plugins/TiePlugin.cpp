// A plug-in whose interface creator hands out a tie: an interface object that holds the
// implementation found by Tie_Construct and counts its references through Tie_AddRef and
// Tie_Release. It counts its own initialisations, and the locks of the library that the loading
// thread held while they ran, which a test reads back.
#include <atomic>
#include <new>

#include "QorSysTSObjectModeler.h"
#include "TieCount.h"
#include "dictionary/DicoStore.h"
#include "meta/BasicMetaClass.h"
#include "runtime/QorSmartMutex.h"
#include "tests/support/TestExport.h"

namespace {

std::atomic<int> gInitialisations{0};
std::atomic<int> gLocksHeld{0};

struct Initialise {
  Initialise() {
    gInitialisations.fetch_add(1);
    // Loaded by a resolution for TieClass: neither the dictionary's lock nor the class's cache
    // lock may be held by the loading thread.
    if (qorts::HeldByCurrentThread(qorts::DicoMutex())) gLocksHeld.fetch_add(1);
    QorSysTSMetaClass* meta = qorts::FindMetaObject("TieClass");
    if (meta != nullptr && meta->AsBasicMetaClass()->CacheMutexHeldByCurrentThread()) gLocksHeld.fetch_add(1);
  }
} gInitialise;

// The tie of the public headers, counting through the tie operations.
struct Tie final : QorSysTSTie<ITieCount> {
  using QorSysTSTie::QorSysTSTie;
  int Answer() override { return 42; }
};

}  // namespace

extern "C" QORTS_TEST_EXPORT int QorTestTieInitialisations() { return gInitialisations.load(); }
extern "C" QORTS_TEST_EXPORT int QorTestTieLocksHeld() { return gLocksHeld.load(); }

// ITieCount of the class TieClass.
QORTS_INTERFACE_CREATOR(ITieCount, TieClass) {
  QorSysTSBaseUnknown* held = nullptr;
  if (QorSysTSTIEInternal::Tie_Construct(object, object->GetMetaObject(), nullptr, held) != S_OK) return nullptr;
  return static_cast<ITieCount*>(new (std::nothrow) Tie(held));
}
