// QorSysTSDiagLoadDictionaries: the library's own load, run with an observer that counts its
// steps and passes them on.
#include <atomic>
#include <cstring>
#include <thread>

#include "QorSysTSDiagnostics.h"
#include "diagnostics/DiagEntries.h"
#include "dictionary/DicoLoadObserver.h"
#include "dictionary/Dictionary.h"
#include "runtime/QorMutex.h"

namespace qorts {
namespace {

// One diagnostics load at a time: the observer slot is process-wide.
std::atomic<bool> gLoadBusy{false};

int Translate(DicoLoadStep step) {
  switch (step) {
    case DicoLoadStep::kNoDirectoryList: return QorSysTSDiagLoadNoDirectoryList;
    case DicoLoadStep::kLoadBegin: return QorSysTSDiagLoadBegin;
    case DicoLoadStep::kDirectory: return QorSysTSDiagLoadDirectory;
    case DicoLoadStep::kFileSkipped: return QorSysTSDiagLoadFileSkipped;
    case DicoLoadStep::kFileNotOpened: return QorSysTSDiagLoadFileNotOpened;
    case DicoLoadStep::kFileRead: return QorSysTSDiagLoadFileRead;
    case DicoLoadStep::kLineRefused: return QorSysTSDiagLoadLineRefused;
    case DicoLoadStep::kConflict: return QorSysTSDiagLoadConflict;
    case DicoLoadStep::kLoadEnd: return QorSysTSDiagLoadEnd;
  }
  return 0;
}

class CountingLoadObserver final : public DicoLoadObserver {
 public:
  CountingLoadObserver(QorSysTSDiagLoadCallback callback, void* context)
      : callback_(callback), context_(context), thread_(std::this_thread::get_id()) {}

  void OnLoadStep(const DicoLoadEvent& event) override QORTS_REQUIRES(DicoMutex()) {
    // Another thread's load (one that was already running) is not this call's.
    if (std::this_thread::get_id() != thread_) return;
    Count(event);
    if (callback_ != nullptr) {
      const QorSysTSDiagLoadEvent out = {Translate(event.step), event.directory, event.file, event.line, event.count};
      callback_(&out, context_);
    }
  }

  QorSysTSDiagLoadSummary summary = {};
  bool began = false;
  bool ended = false;
  bool noDirectoryList = false;

 private:
  // Runs with dicoMutex held by this thread: the store and the tables hold still.
  void Count(const DicoLoadEvent& event) QORTS_REQUIRES(DicoMutex()) {
    switch (event.step) {
      case DicoLoadStep::kNoDirectoryList: noDirectoryList = true; break;
      case DicoLoadStep::kLoadBegin:
        began = true;
        entriesBefore_ = CountEntriesLocked();
        classesBefore_ = QorSysTSDiagForEachClass(nullptr, nullptr);
        interfacesBefore_ = QorSysTSDiagForEachInterface(nullptr, nullptr);
        break;
      case DicoLoadStep::kDirectory: ++summary.directories; break;
      case DicoLoadStep::kFileSkipped: ++summary.filesSkipped; break;
      case DicoLoadStep::kFileNotOpened: ++summary.filesNotOpened; break;
      case DicoLoadStep::kFileRead:
        ++summary.filesRead;
        summary.lines += event.count;
        break;
      case DicoLoadStep::kLineRefused: ++summary.refusedLines; break;
      case DicoLoadStep::kConflict: ++summary.conflicts; break;
      case DicoLoadStep::kLoadEnd:
        ended = true;
        summary.entries = CountEntriesLocked() - entriesBefore_;
        summary.classes = QorSysTSDiagForEachClass(nullptr, nullptr) - classesBefore_;
        summary.interfaces = QorSysTSDiagForEachInterface(nullptr, nullptr) - interfacesBefore_;
        break;
    }
  }

  QorSysTSDiagLoadCallback callback_;
  void* context_;
  std::thread::id thread_;
  int entriesBefore_ = 0;
  int classesBefore_ = 0;
  int interfacesBefore_ = 0;
};

}  // namespace
}  // namespace qorts

int QorSysTSDiagLoadDictionaries(QorSysTSDiagLoadCallback callback, void* context, QorSysTSDiagLoadSummary* summary) {
  if (summary != nullptr) std::memset(summary, 0, sizeof *summary);
  if (qorts::DictionariesLoaded()) return 0;
  bool idle = false;
  if (!qorts::gLoadBusy.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return -2;
  qorts::CountingLoadObserver observer(callback, context);
  qorts::DicoLoadObserver* previous = qorts::SetDicoLoadObserver(&observer);
  qorts::LoadDictionaries();
  {
    // Every report is made with dicoMutex held, and each one reads the registered observer
    // afresh. Once this thread holds the mutex no other thread is inside a report, and the next
    // report reads the observer put back here: none reaches this call's observer after it.
    qorts::MutexGuard guard(qorts::DicoMutex());
    qorts::SetDicoLoadObserver(previous);
  }
  qorts::gLoadBusy.store(false, std::memory_order_release);
  if (observer.noDirectoryList) return -1;
  if (!observer.ended) return 0;
  if (summary != nullptr) *summary = observer.summary;
  return 1;
}
