// QorSysTSDiagExplainResolution: the library's own interface resolution, run with an observer
// that passes this thread's steps on in plain form.
#include <atomic>
#include <cstring>

#include "QorSysTSDiagnostics.h"
#include "diagnostics/DiagEntries.h"
#include "dictionary/Dictionary.h"
#include "meta/Meta.h"
#include "runtime/NearestName.h"

namespace qorts {
namespace {

// The outcomes that the resolution reports are the public values, passed on as they are.
static_assert(int{QorSysTSDiagLeafPassed} == int{kLeafPassed} && int{QorSysTSDiagLeafNoMetaObject} == int{kLeafNoMetaObject} &&
                  int{QorSysTSDiagLeafNotAKind} == int{kLeafNotAKind},
              "one set of leaf outcomes");
static_assert(int{QorSysTSDiagExtensionPassed} == int{kExtensionPassed} &&
                  int{QorSysTSDiagExtensionPassedAfterLoad} == int{kExtensionPassedAfterLoad} &&
                  int{QorSysTSDiagExtensionLoadFailed} == int{kExtensionLoadFailed} &&
                  int{QorSysTSDiagExtensionStillMissing} == int{kExtensionStillMissing} &&
                  int{QorSysTSDiagExtensionNotAnExtension} == int{kExtensionNotAnExtension} &&
                  int{QorSysTSDiagExtensionNotListed} == int{kExtensionNotListed},
              "one set of extension outcomes");

// One explanation at a time: the observer slot is process-wide.
std::atomic<bool> gExplainBusy{false};

int Translate(ResolutionStep step) {
  switch (step) {
    case ResolutionStep::kCacheHit: return QorSysTSDiagCacheHit;
    case ResolutionStep::kCacheMiss: return QorSysTSDiagCacheMiss;
    case ResolutionStep::kEntryById: return QorSysTSDiagEntryById;
    case ResolutionStep::kInterfaceName: return QorSysTSDiagInterfaceNamed;
    case ResolutionStep::kEntryByName: return QorSysTSDiagEntryByName;
    case ResolutionStep::kLeafTest: return QorSysTSDiagLeafTest;
    case ResolutionStep::kExtensionTest: return QorSysTSDiagExtensionTest;
    case ResolutionStep::kLibrary: return QorSysTSDiagLibrary;
    case ResolutionStep::kSymbol: return QorSysTSDiagSymbol;
    case ResolutionStep::kResult: return QorSysTSDiagResult;
    case ResolutionStep::kAskBase: return QorSysTSDiagAskBase;
    case ResolutionStep::kCached: return QorSysTSDiagCached;
  }
  return 0;
}

// The callback of the explanation that runs on this thread; null on every other thread.
thread_local QorSysTSDiagResolutionCallback tCallback = nullptr;
thread_local void* tContext = nullptr;

// Passes on the steps of the thread that explains and ignores every other thread's. It holds no
// state of its own, so that one object, never destroyed, serves every explanation: a resolution
// on another thread reads the registered observer once when it starts and goes on reporting to
// it after the explanation has unregistered it and returned.
class ForwardingObserver final : public ResolutionObserver {
 public:
  void OnStep(const ResolutionEvent& event) override {
    const QorSysTSDiagResolutionCallback callback = tCallback;
    if (callback == nullptr) return;
    QorSysTSDiagResolutionEvent out;
    std::memset(&out, 0, sizeof out);
    out.step = Translate(event.step);
    out.className = event.meta != nullptr ? event.meta->GetName() : nullptr;
    out.iid = event.iid;
    out.text = event.text;
    out.outcome = event.outcome;
    switch (event.step) {
      case ResolutionStep::kSymbol: out.found = event.address != nullptr ? 1 : 0; break;
      case ResolutionStep::kCacheHit:
      case ResolutionStep::kResult:
      case ResolutionStep::kCached: out.found = event.creator != nullptr ? 1 : 0; break;
      case ResolutionStep::kAskBase: out.text = event.base != nullptr ? event.base->GetName() : nullptr; break;
      default: break;
    }
    if (event.entry != nullptr) {
      out.hasEntry = 1;
      CopyDiagEntry(*event.entry, out.entry);
    }
    callback(&out, tContext);
  }
};

// Built on first use and never destroyed (it has nothing to destroy).
ForwardingObserver& Forwarder() {
  static ForwardingObserver forwarder;
  return forwarder;
}

}  // namespace
}  // namespace qorts

const char* QorSysTSDiagOutcomeText(int step, int outcome) {
  for (int internal = 0; internal <= static_cast<int>(qorts::ResolutionStep::kCached); ++internal) {
    const auto candidate = static_cast<qorts::ResolutionStep>(internal);
    if (qorts::Translate(candidate) == step) return qorts::ResolutionOutcomeText(candidate, outcome);
  }
  return nullptr;
}

int QorSysTSDiagNearestName(const char* name, const char* const* candidates, int count) {
  return qorts::NearestName(name, candidates, count);
}

int QorSysTSDiagExplainResolution(const char* className, const GUID* iid, QorSysTSDiagResolutionCallback callback,
                                  void* context) {
  if (className == nullptr || iid == nullptr) return -1;
  QorSysTSMetaClass* meta = qorts::FindMetaObject(className);
  if (meta == nullptr) return -1;
  BasicMetaClass* basic = meta->AsBasicMetaClass();
  if (basic == nullptr || basic->ImplementationView() == nullptr) return -2;
  bool idle = false;
  if (!qorts::gExplainBusy.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return -3;
  qorts::tCallback = callback;
  qorts::tContext = context;
  qorts::ResolutionObserver* previous = qorts::SetResolutionObserver(&qorts::Forwarder());
  // The same call that QueryInterface makes, with no lock of an object held.
  const InterfaceCreator creator = basic->GetInterfaceCreator(*iid);
  qorts::SetResolutionObserver(previous);
  qorts::tCallback = nullptr;
  qorts::tContext = nullptr;
  qorts::gExplainBusy.store(false, std::memory_order_release);
  return creator != nullptr ? 1 : 0;
}
