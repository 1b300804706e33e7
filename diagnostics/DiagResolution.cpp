// QorSysTSDiagExplainResolution: the library's own interface resolution, run with an observer
// that passes this thread's steps on in plain form.
#include <atomic>
#include <cstring>
#include <thread>

#include "QorSysTSDiagnostics.h"
#include "diagnostics/DiagEntries.h"
#include "dictionary/DicoStore.h"
#include "meta/ImplementationMetaClass.h"
#include "meta/ResolutionObserver.h"

namespace qorts {
namespace {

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

class ForwardingObserver final : public ResolutionObserver {
 public:
  ForwardingObserver(QorSysTSDiagResolutionCallback callback, void* context)
      : callback_(callback), context_(context), thread_(std::this_thread::get_id()) {}

  void OnStep(const ResolutionEvent& event) override {
    if (callback_ == nullptr || std::this_thread::get_id() != thread_) return;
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
    callback_(&out, context_);
  }

 private:
  QorSysTSDiagResolutionCallback callback_;
  void* context_;
  std::thread::id thread_;
};

}  // namespace
}  // namespace qorts

int QorSysTSDiagExplainResolution(const char* className, const GUID* iid, QorSysTSDiagResolutionCallback callback,
                                  void* context) {
  if (className == nullptr || iid == nullptr) return -1;
  QorSysTSMetaClass* meta = qorts::FindMetaObject(className);
  if (meta == nullptr) return -1;
  BasicMetaClass* basic = meta->AsBasicMetaClass();
  if (basic == nullptr || dynamic_cast<ImplementationMetaClass*>(basic) == nullptr) return -2;
  bool idle = false;
  if (!qorts::gExplainBusy.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return -3;
  qorts::ForwardingObserver observer(callback, context);
  qorts::ResolutionObserver* previous = qorts::SetResolutionObserver(&observer);
  // The same call that QueryInterface makes, with no lock of an object held.
  const InterfaceCreator creator = basic->GetInterfaceCreator(*iid);
  qorts::SetResolutionObserver(previous);
  qorts::gExplainBusy.store(false, std::memory_order_release);
  return creator != nullptr ? 1 : 0;
}
