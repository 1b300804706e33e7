// A diagnostics hook on the dictionary load: the loader, the file reader and the line handlers
// report what they read to one process-wide observer, when one is registered.
#ifndef QORTS_DICTIONARY_DICO_LOAD_OBSERVER_H
#define QORTS_DICTIONARY_DICO_LOAD_OBSERVER_H

#include "dictionary/Dictionary.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

enum class DicoLoadStep {
  // The load found no directory list; its message is written and nothing is read.
  kNoDirectoryList,
  // The load starts reading; `directory` is the whole directory list.
  kLoadBegin,
  // A directory of the list (`directory`) was listed; `count` is ScanDirectory's result: the
  // number of dictionary files, 0 when there are none or it cannot be listed, -1 out of memory.
  kDirectory,
  // `file` (a bare name) of `directory` is not read: a directory earlier in the list has it.
  kFileSkipped,
  // The file at path `file` cannot be opened; the fopen message is written. With `directory`
  // set, `file` is a name of that directory whose file was not opened for want of memory (to
  // remember the name as seen or to compose the path).
  kFileNotOpened,
  // The file at path `file` was read: `count` lines (comments and blank lines included);
  // `line` is the line that its handler refused, which ended the reading, or 0.
  kFileRead,
  // The handler refused line `line` of `file` and wrote its messages.
  kLineRefused,
  // Line `line` of `file` declared something that disagrees with what the entry store or an
  // identifier table holds; the earlier declaration stays.
  kConflict,
  // The load ends; every file is read.
  kLoadEnd,
  // The steps below are reported only to an observed load (an observer or the load trace): the
  // reader and the handlers test that once per file.
  // Line `line` of `file`, handed to its handler with `count` tokens.
  kLine,
  // `text`, token number `position` (6 or more) of the line, dropped by the reader.
  kTokenDropped,
  // The identifier `text` holds byte `position` otherwise than written (`reason`).
  kGuidByte,
  // The line declared (or added to) `record`, of kind `reason`; `text` the library token.
  kDeclared,
  // The line's `text` declares nothing (`reason`); `record` is what stays.
  kDeclarationIgnored,
  // The entry `record` of (`className`, `interfaceName`) has no interface (or class) identifier.
  kNoIdentifier,
  // The rest of `file`, after its refused line `line`, is not read.
  kRestNotRead,
};

// The values of `reason`, which the diagnostics interface hands out as they are.
enum DicoLoadReason {
  kSkippedEarlierDirectory = 1,
  kSkippedNameLost = 2,
  kGuidNotHex = 1,
  kGuidNoHyphen = 2,
  kDeclaredPair = 1,
  kDeclaredClass = 2,
  kDeclaredInterface = 3,
  kIgnoredKeywordPair = 1,
  kIgnoredLibrary = 2,
  kNoInterfaceId = 1,
  kNoClassId = 2,
};

struct DicoLoadEvent {
  DicoLoadStep step;
  const char* directory;  // kLoadBegin, kDirectory, kFileSkipped, and kFileNotOpened for want of memory
  const char* file;       // a name (kFileSkipped) or a path; valid only during the call
  int line;
  int count;
  char* const* tokens = nullptr;  // kLine
  const char* text = nullptr;
  int position = 0;
  int reason = 0;
  // The declaration's record (a DicoEntry, a ClsidRecord, or an .iidts record's pooled name): the
  // one declared (kDeclared), the one that stays (kConflict, kDeclarationIgnored; null when
  // unknown), or the entry without identifier (kNoIdentifier). The diagnostics tell by it which
  // line declared what stays.
  const void* record = nullptr;
  const char* className = nullptr;
  const char* interfaceName = nullptr;
};

// Receives the steps on the loading thread, with dicoMutex held: it may read the entry store
// and the tables (the mutex is recursive) but must not load libraries or create meta objects.
class QORTS_INTERNAL DicoLoadObserver {
 public:
  virtual void OnLoadStep(const DicoLoadEvent& event) QORTS_REQUIRES(DicoMutex()) = 0;

 protected:
  ~DicoLoadObserver() = default;
};

// Registers `observer` for the loads of the process (null: none, the default) and returns the
// one it replaces. The caller keeps the observer alive while it is registered.
QORTS_INTERNAL DicoLoadObserver* SetDicoLoadObserver(DicoLoadObserver* observer);

// Reports one step to the registered observer and to the load trace; one acquire load and one
// relaxed load when there is neither.
QORTS_INTERNAL void ReportDicoLoad(const DicoLoadEvent& event) QORTS_REQUIRES(DicoMutex());
inline void ReportDicoLoad(DicoLoadStep step, const char* directory, const char* file, int line, int count)
    QORTS_REQUIRES(DicoMutex()) {
  ReportDicoLoad(DicoLoadEvent{step, directory, file, line, count});
}

// Whether a load reports its per-line steps: an observer is registered or the load trace is on.
// The reader asks once per file.
QORTS_INTERNAL bool DicoLoadObserved();

// Reports the first byte of an identifier's text (which has passed the reader's test: 38 bytes
// between braces) that the reader takes otherwise than written: a byte that is no hexadecimal
// digit (read as 0), or a hyphen's place that holds something else. For observed loads only.
QORTS_INTERNAL void ReportGuidText(const char* path, int line, const char* text) QORTS_REQUIRES(DicoMutex());

}  // namespace qorts

#endif  // QORTS_DICTIONARY_DICO_LOAD_OBSERVER_H
