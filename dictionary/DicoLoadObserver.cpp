// The registered observer of the dictionary load, and the load's trace: a second consumer of
// the same steps.
#include "dictionary/DicoLoadObserver.h"

#include <atomic>

#include "runtime/Trace.h"

namespace qorts {
namespace {

// The release of the exchange pairs with the acquire load of each report, so that a report
// sees the observer fully built.
std::atomic<DicoLoadObserver*> gLoadObserver{nullptr};

void TraceLoadStep(const DicoLoadEvent& event) {
  switch (event.step) {
    case DicoLoadStep::kNoDirectoryList:
      TraceLine(kTraceLoad, "QorDictionaryPath is not defined: no dictionary is read");
      break;
    case DicoLoadStep::kLoadBegin: TraceLine(kTraceLoad, "dictionary path %s", event.directory); break;
    case DicoLoadStep::kFileSkipped:
      TraceLine(kTraceLoad, "file %s of directory %s skipped: a directory earlier in the path has one of that name",
                event.file, event.directory);
      break;
    case DicoLoadStep::kFileNotOpened: TraceLine(kTraceLoad, "file %s cannot be opened", event.file); break;
    case DicoLoadStep::kFileRead:
      if (event.line == 0) {
        TraceLine(kTraceLoad, "file %s read: %d lines", event.file, event.count);
      } else {
        TraceLine(kTraceLoad, "file %s: line %d refused; the rest of the file is not read", event.file, event.line);
      }
      break;
    case DicoLoadStep::kConflict:
      TraceLine(kTraceLoad, "file %s line %d disagrees with an earlier declaration, which stays", event.file,
                event.line);
      break;
    case DicoLoadStep::kGuidByte:
      if (event.reason == kGuidNoHyphen) {
        TraceLine(kTraceLoad, "file %s line %d: %s has '%c' at position %d where a '-' belongs", event.file,
                  event.line, event.text, event.text[event.position], event.position);
      } else {
        TraceLine(kTraceLoad, "file %s line %d: %s has '%c' at position %d, not a hexadecimal digit: it is read as 0",
                  event.file, event.line, event.text, event.text[event.position], event.position);
      }
      break;
    // The directory is traced where it is listed (ScanDirectory), the refused line with the file;
    // the other steps of a line are for observers.
    case DicoLoadStep::kDirectory:
    case DicoLoadStep::kLineRefused:
    case DicoLoadStep::kLoadEnd:
    case DicoLoadStep::kLine:
    case DicoLoadStep::kTokenDropped:
    case DicoLoadStep::kDeclared:
    case DicoLoadStep::kDeclarationIgnored:
    case DicoLoadStep::kNoIdentifier:
    case DicoLoadStep::kRestNotRead: break;
  }
}

}  // namespace

DicoLoadObserver* SetDicoLoadObserver(DicoLoadObserver* observer) {
  return gLoadObserver.exchange(observer, std::memory_order_acq_rel);
}

bool DicoLoadObserved() {
  return gLoadObserver.load(std::memory_order_acquire) != nullptr || Tracing(kTraceLoad);
}

void ReportGuidText(const char* path, int line, const char* text) {
  for (int i = 1; i < 37; ++i) {
    const char c = text[i];
    const bool hyphenPlace = i == 9 || i == 14 || i == 19 || i == 24;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (hyphenPlace ? c != '-' : !hex) {
      DicoLoadEvent event{DicoLoadStep::kGuidByte, nullptr, path, line, 0};
      event.text = text;
      event.position = i;
      event.reason = hyphenPlace ? kGuidNoHyphen : kGuidNotHex;
      ReportDicoLoad(event);
      return;
    }
  }
}

void ReportDicoLoad(const DicoLoadEvent& event) {
  DicoLoadObserver* observer = gLoadObserver.load(std::memory_order_acquire);
  const bool tracing = Tracing(kTraceLoad);
  if (observer == nullptr && !tracing) return;
  if (tracing) TraceLoadStep(event);
  if (observer != nullptr) observer->OnLoadStep(event);
}

}  // namespace qorts
