// QorSysTSDiagLoadDictionaries: the library's own load, run with an observer that counts its
// steps, remembers which line declared what, and passes the steps on.
#include <atomic>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>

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
    case DicoLoadStep::kLine: return QorSysTSDiagLoadLine;
    case DicoLoadStep::kTokenDropped: return QorSysTSDiagLoadTokenDropped;
    case DicoLoadStep::kGuidByte: return QorSysTSDiagLoadGuidByte;
    case DicoLoadStep::kDeclared: return QorSysTSDiagLoadDeclared;
    case DicoLoadStep::kDeclarationIgnored: return QorSysTSDiagLoadDeclarationIgnored;
    case DicoLoadStep::kNoIdentifier: return QorSysTSDiagLoadNoIdentifier;
    case DicoLoadStep::kRestNotRead: return QorSysTSDiagLoadRestNotRead;
  }
  return 0;
}

// The reasons are the public values, passed on as they are.
static_assert(int{QorSysTSDiagSkippedEarlierDirectory} == int{kSkippedEarlierDirectory} &&
                  int{QorSysTSDiagSkippedNameLost} == int{kSkippedNameLost} &&
                  int{QorSysTSDiagGuidNotHex} == int{kGuidNotHex} && int{QorSysTSDiagGuidNoHyphen} == int{kGuidNoHyphen} &&
                  int{QorSysTSDiagDeclaredPair} == int{kDeclaredPair} &&
                  int{QorSysTSDiagDeclaredClass} == int{kDeclaredClass} &&
                  int{QorSysTSDiagDeclaredInterface} == int{kDeclaredInterface} &&
                  int{QorSysTSDiagIgnoredKeywordPair} == int{kIgnoredKeywordPair} &&
                  int{QorSysTSDiagIgnoredLibrary} == int{kIgnoredLibrary} &&
                  int{QorSysTSDiagNoInterfaceId} == int{kNoInterfaceId} && int{QorSysTSDiagNoClassId} == int{kNoClassId},
              "one set of load reasons");

// Where the declarations and files of this load were read: the first line that declared each
// record, and the first file of each name. Without memory for them, the places stay unknown.
class Places {
 public:
  struct Place {
    const std::string* file = nullptr;
    int line = 0;
  };

  void Declared(const void* record, const char* file, int line) {
    if (record == nullptr || file == nullptr) return;
    try {
      if (records_.count(record) != 0) return;
      records_.emplace(record, Place{&Path(file), line});
      asked_ = nullptr;
      askedPlace_ = Place{};
    } catch (const std::bad_alloc&) {
    }
  }
  Place Of(const void* record) {
    // The steps of one record mostly come one after the other (a pair that lacks both of its
    // identifiers): the place found last is kept.
    if (record != asked_) {
      const auto found = records_.find(record);
      asked_ = record;
      askedPlace_ = found != records_.end() ? found->second : Place{};
    }
    return askedPlace_;
  }

  // A file opened (or not) under its name, the text behind the path's last '/'.
  void FileMet(const char* path) {
    if (path == nullptr) return;
    try {
      byName_.emplace(Name(path), &Path(path));
    } catch (const std::bad_alloc&) {
    }
  }
  const std::string* FileNamed(const char* name) const {
    if (name == nullptr) return nullptr;
    try {
      const auto found = byName_.find(name);
      return found != byName_.end() ? found->second : nullptr;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

 private:
  static std::string Name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
  }
  // The path kept for the load's life: the last one met, most often.
  const std::string& Path(const char* path) {
    if (paths_.empty() || paths_.back() != path) paths_.emplace_back(path);
    return paths_.back();
  }

  std::deque<std::string> paths_;  // only grows at its end, which moves no element
  std::unordered_map<const void*, Place> records_;
  const void* asked_ = nullptr;  // the record that Of was asked for last, and its place
  Place askedPlace_;
  std::unordered_map<std::string, const std::string*> byName_;
};

class CountingLoadObserver final : public DicoLoadObserver {
 public:
  CountingLoadObserver(QorSysTSDiagLoadCallback callback, void* context)
      : callback_(callback), context_(context), thread_(std::this_thread::get_id()) {}

  void OnLoadStep(const DicoLoadEvent& event) override QORTS_REQUIRES(DicoMutex()) {
    // Another thread's load (one that was already running) is not this call's.
    if (std::this_thread::get_id() != thread_) return;
    Count(event);
    Remember(event);
    if (callback_ == nullptr) return;
    QorSysTSDiagLoadEvent out;
    std::memset(&out, 0, sizeof out);
    out.step = Translate(event.step);
    out.directory = event.directory;
    out.file = event.file;
    out.line = event.line;
    out.count = event.count;
    out.tokens = event.tokens;
    out.text = event.text;
    out.position = event.position;
    out.reason = event.reason;
    out.className = event.className;
    out.interfaceName = event.interfaceName;
    Places::Place earlier;
    switch (event.step) {
      case DicoLoadStep::kConflict:
      case DicoLoadStep::kDeclarationIgnored: earlier = places_.Of(event.record); break;
      case DicoLoadStep::kFileSkipped: earlier.file = places_.FileNamed(event.file); break;
      case DicoLoadStep::kNoIdentifier: {
        const Places::Place declared = places_.Of(event.record);
        out.file = declared.file != nullptr ? declared.file->c_str() : nullptr;
        out.line = declared.line;
        break;
      }
      default: break;
    }
    out.earlierFile = earlier.file != nullptr ? earlier.file->c_str() : nullptr;
    out.earlierLine = earlier.line;
    callback_(&out, context_);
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
      default: break;
    }
  }

  void Remember(const DicoLoadEvent& event) {
    switch (event.step) {
      case DicoLoadStep::kDeclared: places_.Declared(event.record, event.file, event.line); break;
      case DicoLoadStep::kFileRead: places_.FileMet(event.file); break;
      case DicoLoadStep::kFileNotOpened:
        if (event.directory == nullptr) places_.FileMet(event.file);
        break;
      default: break;
    }
  }

  QorSysTSDiagLoadCallback callback_;
  void* context_;
  std::thread::id thread_;
  int entriesBefore_ = 0;
  int classesBefore_ = 0;
  int interfacesBefore_ = 0;
  Places places_;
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
