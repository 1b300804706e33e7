// The out-of-memory sweep: a first dictionary load, a meta-object creation, a first QueryInterface
// and both creation entry points, run in a fresh process for every k, first with only the k-th
// allocation failing, then with every allocation from the k-th on failing. The allocations are
// those of the library's allocator seam and every C++ allocation of the process (operator new is
// replaced below), counted only while the operations run. Each process checks that nothing threw,
// that every message is one the library specifies and stands for a failure that it observed, that
// no dictionary file is read twice or dropped without a message, and that whatever was reported
// added is found.
//
// POSIX only: a DLL does not use the operator new of the executable that loads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QorSysTSObjectModeler.h"
#include "dictionary/ClsidTable.h"
#include "dictionary/DicoLoadObserver.h"
#include "dictionary/DicoStore.h"
#include "dictionary/DictionaryLoader.h"
#include "dictionary/IidTable.h"
#include "runtime/SysCalls.h"
#include "support/DictionaryFiles.h"

// ---- The allocation counter ----------------------------------------------------------------
// The process that runs the operations has one thread; the counter needs no synchronisation.
namespace {

// Set right before the first operation and cleared right after the last, so that the test's own
// allocations, such as the SweepObject made earlier or the checks made later, do not shift the
// numbering of k.
bool gArmed = false;       // counting while the operations run
long gCount = 0;           // allocations counted so far
// Compared with gCount after it has been raised, so the first allocation is number 1 and 0 is free
// to mean a run without failure.
long gFailAt = 0;          // the allocation that fails, 0 for none
bool gPersistent = false;  // every allocation after it fails too

// Both routes to memory, the operators new below and the library's allocator seam, ask here, so
// they share one numbering. With gFailAt at 3 the calls answer false, false, true, and then false
// again, or true from there on when gPersistent is set.
bool FailThisAllocation() {
  if (!gArmed) return false;
  ++gCount;
  return gFailAt != 0 && (gCount == gFailAt || (gPersistent && gCount > gFailAt));
}

// Null is the one sign of failure here, whether injected or real; the throwing operators turn it
// into bad_alloc and the nothrow ones pass it on.
void* AllocateOrNull(std::size_t size) {
  if (FailThisAllocation()) return nullptr;
  // malloc may answer a request for zero bytes with null, which the operators would take for a
  // failure. Asking for one byte keeps a new of size zero a success.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAlignedOrNull(std::size_t size, std::align_val_t align) {
  if (FailThisAllocation()) return nullptr;
  void* block = nullptr;
  // posix_memalign accepts a power of two that is also a multiple of sizeof(void*). A smaller
  // alignment is raised to that size: on a 64-bit system 4 becomes 8.
  const auto alignment = std::max(static_cast<std::size_t>(align), sizeof(void*));
  // posix_memalign returns its error code instead of setting errno, so block is used only when the
  // answer is 0.
  return posix_memalign(&block, alignment, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

// Out of line, so that the compiler does not take the free in a replaced operator delete for a
// mismatch with the operator new that it cannot see allocates with malloc.
__attribute__((noinline)) void ReleaseBlock(void* block) noexcept { std::free(block); }

// Takes the place of Sys().allocate in the child process. A request that may succeed goes to the
// default table's allocator rather than to AllocateOrNull, so the block is of the kind that the
// library gets without the test.
void* SeamAllocate(size_t size) {
  if (FailThisAllocation()) return nullptr;
  return qorts::DefaultSysCalls().allocate(size);
}

}  // namespace

// No new-handler is consulted: an injected failure becomes one bad_alloc at once, and no retry
// takes a further number from the count.
void* operator new(std::size_t size) {
  if (void* block = AllocateOrNull(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = AllocateOrNull(size)) return block;
  throw std::bad_alloc();
}
// The failure reaches the caller as a null result, without an exception, so code that uses new
// with std::nothrow is swept by the same numbers as the throwing forms.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
// Types aligned more strictly than the default of operator new are allocated through these forms;
// without them such allocations would escape the counter.
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* block = AllocateAlignedOrNull(size, align)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* block = AllocateAlignedOrNull(size, align)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAlignedOrNull(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAlignedOrNull(size, align);
}
// The blocks come from malloc or posix_memalign, and free releases both, so the size and alignment
// arguments can be ignored. Keep this set in step with the operators new above: a form left to the
// standard library could release a block with an allocator that did not make it.
void operator delete(void* block) noexcept { ReleaseBlock(block); }
void operator delete[](void* block) noexcept { ReleaseBlock(block); }
void operator delete(void* block, std::size_t) noexcept { ReleaseBlock(block); }
void operator delete[](void* block, std::size_t) noexcept { ReleaseBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { ReleaseBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { ReleaseBlock(block); }
void operator delete(void* block, std::align_val_t) noexcept { ReleaseBlock(block); }
void operator delete[](void* block, std::align_val_t) noexcept { ReleaseBlock(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { ReleaseBlock(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { ReleaseBlock(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseBlock(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseBlock(block); }

namespace {

using qorts::DicoLoadStep;
using qorts_test::FopenMessage;
using qorts_test::GuidText;

// ---- The fixture ---------------------------------------------------------------------------
const GUID kSweepClassId = {0x5EE9C1A5, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
// b.iidts gives this identifier the name ISweep, the name that a.dicts lists beside SweepClass.
// The QueryInterface of the sweep asks for it.
const GUID kISweep = {0x5EE9C1A5, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
// c.clsidts ties this identifier to the class SweepMade, and QorSysTSCreateInstance is called with
// it.
const GUID kSweepMadeClassId = {0x5EE9C1A5, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

// A dictionary file as the test writes it and, at the same time, the expectation that the reported
// events are checked against: line n of an event is lines[n - 1] here.
struct FixtureFile {
  int directory;  // 0 the first directory of the path, 1 the second
  const char* name;
  std::vector<std::string> lines;
};

// shared.dicts is in both directories: only the first one's may ever be read.
std::vector<FixtureFile> FixtureFiles() {
  // Keep the order when adding files, since CheckLoad takes the first match for a name as the copy
  // that must be read. The checks also index the tokens of a line directly: a .dicts line needs
  // three, an .iidts or .clsidts line at least two.
  return {
      {0, "a.dicts", {"SweepClass ISweep QorTestSweep", "SweepNamed CreateInterface QorTestSweep", "SweepOther IOther libOther"}},
      {0, "b.iidts", {GuidText(kISweep) + " ISweep"}},
      {0, "c.clsidts", {GuidText(kSweepMadeClassId) + " SweepMade QorTestSweep"}},
      {0, "shared.dicts", {"Shared I libFirst"}},
      {1, "shared.dicts", {"Shared I libSecond", "OnlyInSecond I libSecond"}},
      {1, "d.dicts", {"FromSecond I libD2"}},
  };
}

// Filled by the test before the first fork, so the child processes inherit them. Joined by a
// semicolon, in this order, they form QorDictionaryPath.
std::string gDirectories[2];

// Compares the whole path, directory included, which tells the two shared.dicts apart. Callers
// pass the file field of an event as it stands, so a match needs the full path there; null means
// that the path is none of the fixture's.
const FixtureFile* FindFixtureFile(const std::string& path) {
  // Built on the first call and kept for the rest of the process, so the pointers returned stay
  // valid.
  static const std::vector<FixtureFile> files = FixtureFiles();
  for (const FixtureFile& file : files) {
    if (path == gDirectories[file.directory] + "/" + file.name) return &file;
  }
  return nullptr;
}

std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> tokens;
  for (std::string token; in >> token;) tokens.push_back(token);
  return tokens;
}

// ---- What the load reports, kept without allocating ------------------------------------------
struct RecordedEvent {
  DicoLoadStep step;
  // Fixed arrays instead of pointers or strings: recording needs no heap memory, and the text does
  // not depend on how long the event's own pointers stay valid.
  char directory[512];
  char file[1024];
  int line;
  int count;
  off_t stderrEnd;  // how much had been written to stderr when the step was reported
};

// A load with more steps sets gEventsOverflowed, which CheckLoad turns into a failure, so a record
// cut short does not pass for a full one. Raise the limit if a larger fixture reaches it.
constexpr int kMaxEvents = 256;
RecordedEvent gEvents[kMaxEvents];
int gEventCount = 0;
bool gEventsOverflowed = false;

// Null becomes the empty string, which PathOf reads as "no directory". The size must be at least 1
// because the terminator needs a place: with 512 at most 511 characters are kept and a longer text
// is cut.
void CopyBounded(char* to, size_t size, const char* from) {
  if (from == nullptr) {
    to[0] = '\0';
    return;
  }
  const size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// Called from inside the library while allocations are counted and may fail. It therefore writes
// to static storage alone; an allocation made here would take a number of its own and could
// swallow the failure meant for the library.
class Recorder final : public qorts::DicoLoadObserver {
 public:
  void OnLoadStep(const qorts::DicoLoadEvent& event) override QORTS_REQUIRES(qorts::DicoMutex()) {
    if (gEventCount == kMaxEvents) {
      gEventsOverflowed = true;
      return;
    }
    RecordedEvent& out = gEvents[gEventCount++];
    out.step = event.step;
    CopyBounded(out.directory, sizeof out.directory, event.directory);
    CopyBounded(out.file, sizeof out.file, event.file);
    out.line = event.line;
    out.count = event.count;
    // Descriptor 2 is a file that the child has just truncated, so its offset equals the number of
    // bytes written so far. ExpectWrittenBefore uses it to find the message that belongs to this
    // step.
    out.stderrEnd = lseek(STDERR_FILENO, 0, SEEK_CUR);
  }
};

// ---- The object whose interface is asked for ---------------------------------------------------
QorSysTSMetaClass* gSweepMeta = nullptr;

// Reads gSweepMeta at the time of the call, so the object can be made before counting starts and
// takes on its class once the operation has created it. If that creation failed, GetMetaObject
// answers null and QueryInterface is exercised on such an object.
class SweepObject final : public QorSysTSBaseUnknown {
 public:
  SweepObject() : QorSysTSBaseUnknown(1) {}
  QorSysTSMetaClass* GetMetaObject() const override { return gSweepMeta; }

 private:
  // Private, so that a delete from outside does not compile; the object ends through Release.
  ~SweepObject() override = default;
};

// ---- The checks, run in the process of one k once the operations are over -----------------------
class Checks {
 public:
  // accounted_ holds one flag per byte of the text. It is sized from stderr_, not from the
  // parameter, which has been moved from by then; stderr_ must therefore stay declared before it.
  explicit Checks(std::string stderrText) : stderr_(std::move(stderrText)), accounted_(stderr_.size(), false) {}

  // Findings are collected and the checks go on, so one process can report several. Its exit
  // status depends on whether there are any.
  void Fail(const std::string& what) { failures_.push_back(what); }
  const std::vector<std::string>& Failures() const { return failures_; }

  // The message `text` must be what was written just before `end`.
  void ExpectWrittenBefore(off_t end, const std::string& text, const std::string& why) {
    // With an end of 120 and a text of 34 bytes, the bytes 86 to 119 are compared. The range tests
    // stand first because the offset may be -1 from a failed lseek, and the subtraction would wrap
    // around for a text longer than what was written.
    const auto stop = static_cast<size_t>(end);
    if (end < 0 || stop > stderr_.size() || stop < text.size() || stderr_.compare(stop - text.size(), text.size(), text) != 0) {
      Fail("missing message for " + why + ": \"" + text + "\"");
      return;
    }
    // ExpectOnlyStoreMessagesBesides skips the bytes marked here, so it has to run after the
    // checks that mark them.
    for (size_t i = stop - text.size(); i < stop; ++i) accounted_[i] = true;
  }

  // Everything on stderr that no observed failure accounts for must be the entry store's message
  // of a refused add.
  void ExpectOnlyStoreMessagesBesides() {
    static const std::string kStore = "Problem allocating structure dico\n";
    size_t i = 0;
    while (i < stderr_.size()) {
      if (accounted_[i]) {
        ++i;
        continue;
      }
      // A store message is passed over as a whole and needs no event: an add refused outside the
      // load, such as the registration of a meta object, has no load step to account for it.
      if (stderr_.compare(i, kStore.size(), kStore) == 0) {
        i += kStore.size();
        continue;
      }
      // The unexplained text is reported up to its line end and the scan goes on with the next
      // line. Without a newline, npos serves as the length, so the rest of the text becomes one
      // finding.
      const size_t end = stderr_.find('\n', i);
      Fail("unexpected message: \"" + stderr_.substr(i, end == std::string::npos ? end : end - i + 1) + "\"");
      i = end == std::string::npos ? stderr_.size() : end + 1;
    }
  }

  // The two offsets are taken around one operation, and the search covers what was written between
  // them. An offset of -1 on either side or an empty stretch counts as no message.
  bool StoreMessageBetween(off_t begin, off_t end) const {
    if (begin < 0 || end <= begin) return false;
    return stderr_.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin))
               .find("Problem allocating structure dico\n") != std::string::npos;
  }
  const std::string& Text() const { return stderr_; }

 private:
  std::string stderr_;
  std::vector<bool> accounted_;
  std::vector<std::string> failures_;
};

// Handles both shapes of event: with a directory the two parts are joined, without one the file
// field stands for the path by itself.
std::string PathOf(const RecordedEvent& event) {
  return event.directory[0] != '\0' ? std::string(event.directory) + "/" + event.file : std::string(event.file);
}

// Every message of the load stands for a step that it reported; every name is read once at most,
// from the first listed directory holding it, or reported.
void CheckLoad(Checks& checks) {
  if (gEventsOverflowed) checks.Fail("more load steps than recorded");
  bool began = false;
  bool listed[2] = {false, false};
  std::vector<std::string> read;
  std::vector<std::string> notOpened;
  for (int i = 0; i < gEventCount; ++i) {
    const RecordedEvent& e = gEvents[i];
    const std::string path = PathOf(e);
    switch (e.step) {
      case DicoLoadStep::kLoadBegin: began = true; break;
      case DicoLoadStep::kDirectory:
        for (int d = 0; d < 2; ++d) {
          // A directory counts as listed if its step came with a count above 0. For one that was
          // not listed, the checks by name below expect no files.
          if (gDirectories[d] == e.directory && e.count > 0) listed[d] = true;
        }
        break;
      case DicoLoadStep::kFileRead: read.push_back(path); break;
      case DicoLoadStep::kFileNotOpened:
        notOpened.push_back(path);
        // The files exist, so the reason given in the message has to be lack of memory.
        checks.ExpectWrittenBefore(e.stderrEnd, FopenMessage(path, std::strerror(ENOMEM)), "unopened " + path);
        break;
      case DicoLoadStep::kConflict: {
        // The line is checked against 1 to lines.size() before it is used as an index; an event
        // about an unknown file or line becomes a finding.
        const FixtureFile* file = FindFixtureFile(e.file);
        if (file == nullptr || e.line < 1 || e.line > static_cast<int>(file->lines.size())) {
          checks.Fail("conflict reported for " + path);
          break;
        }
        const std::vector<std::string> t = Tokens(file->lines[static_cast<size_t>(e.line - 1)]);
        const std::string at = path + " line " + std::to_string(e.line);
        // Among the files that may be read, the fixture declares nothing twice, so a conflict is
        // taken as an add refused for lack of memory. A .dicts line then shows the store's
        // message, a .clsidts line one that names the place and the class, and for another kind of
        // file the conflict is itself a finding.
        if (qorts::ClassifyDicoFile(e.file) == qorts::kDictsFile) {
          checks.ExpectWrittenBefore(e.stderrEnd, "Problem allocating structure dico\n", at);
        } else if (qorts::ClassifyDicoFile(e.file) == qorts::kClsidtsFile) {
          const std::string library = t.size() > 2 ? t[2] : "(null)";
          // The message names the class before its identifier, the reverse of the columns in the
          // file: t[1] is SweepMade and t[0] the identifier.
          checks.ExpectWrittenBefore(e.stderrEnd,
                                     "Error in dictionary " + at + "\nCan not add class '" + t[1] + " " + t[0] + " " + library + "'\n", at);
        } else {
          checks.Fail("conflict reported for " + at);
        }
        break;
      }
      case DicoLoadStep::kLineRefused: {
        // A refused .iidts line that no conflict explains ran out of memory.
        const bool explained = i > 0 && gEvents[i - 1].step == DicoLoadStep::kConflict;
        // A refusal directly after a conflict belongs to it, and its message was checked there.
        // One that stands alone is accepted for .iidts files, with their own message, and is a
        // finding otherwise.
        const FixtureFile* file = FindFixtureFile(e.file);
        if (!explained && file != nullptr && qorts::ClassifyDicoFile(e.file) == qorts::kIidtsFile) {
          const std::vector<std::string> t = Tokens(file->lines[static_cast<size_t>(e.line - 1)]);
          const std::string at = path + " line " + std::to_string(e.line);
          checks.ExpectWrittenBefore(e.stderrEnd, "Error in dictionary " + at + "\nCan not add interface '" + t[0] + " " + t[1] + "'\n", at);
        } else if (!explained) {
          checks.Fail("line refused: " + path + " line " + std::to_string(e.line));
        }
        break;
      }
      default: break;
    }
  }
  // A load that failed before its first step may not have touched a file. Nothing was listed
  // either, so the checks by name have no ground and are left out.
  if (!began) {
    if (!read.empty() || !notOpened.empty()) checks.Fail("files read without a load");
    return;
  }
  // One event is expected per name, a read or a report that the file was not opened, and it must
  // concern the first listed copy. With both directories listed, shared.dicts has two holders and
  // the one in the first directory counts; had the first not been listed, the second's copy would
  // be the one expected.
  for (const char* name : {"a.dicts", "b.iidts", "c.clsidts", "shared.dicts", "d.dicts"}) {
    std::vector<std::string> holders;
    for (const FixtureFile& file : FixtureFiles()) {
      if (file.name == std::string(name) && listed[file.directory]) holders.push_back(gDirectories[file.directory] + "/" + name);
    }
    // The fixture lists the first directory's files first.
    const std::string slashName = std::string("/") + name;
    // Compares the end of the path with the slash included, so a file called xa.dicts would not
    // count as a.dicts. The size test comes first to keep the subtraction from wrapping around.
    auto isName = [&](const std::string& p) {
      return p.size() > slashName.size() && p.compare(p.size() - slashName.size(), slashName.size(), slashName) == 0;
    };
    const auto reads = std::count_if(read.begin(), read.end(), isName);
    const auto reported = std::count_if(notOpened.begin(), notOpened.end(), isName);
    if (holders.empty()) {
      if (reads + reported != 0) checks.Fail(std::string(name) + " read or reported from no listed directory");
      continue;
    }
    const std::string& first = holders.front();
    const bool readFirst = std::find(read.begin(), read.end(), first) != read.end();
    const bool reportedFirst = std::find(notOpened.begin(), notOpened.end(), first) != notOpened.end();
    // The sum rules out both a second read and a file dropped in silence; the second condition
    // rules out a single event about the wrong copy.
    if (reads + reported != 1 || !(readFirst || reportedFirst)) {
      checks.Fail(std::string(name) + ": read " + std::to_string(reads) + " times, reported " + std::to_string(reported) +
                  " times; the first directory's is " + first);
    }
  }
}

// Carries the identifier into the ForEach callback and the match out of it through the void
// pointer, as the lambda captures nothing. found stays null when no record matches.
struct ClsidSearch {
  const GUID* classId;
  const qorts::ClsidRecord* found;
};

// What each read file declared before a refused line, and was not reported refused, is found.
void CheckDeclarationsFound(Checks& checks) {
  for (int i = 0; i < gEventCount; ++i) {
    const RecordedEvent& e = gEvents[i];
    if (e.step != DicoLoadStep::kFileRead) continue;
    const FixtureFile* file = FindFixtureFile(e.file);
    if (file == nullptr) {
      checks.Fail(std::string("read a file of no fixture: ") + e.file);
      continue;
    }
    for (int line = 1; line <= static_cast<int>(file->lines.size()); ++line) {
      if (e.line != 0 && line >= e.line) break;
      bool conflict = false;
      for (int j = 0; j < gEventCount; ++j) {
        // A conflict on the same line of the same file means that the declaration was reported as
        // refused, so it need not be found.
        conflict = conflict || (gEvents[j].step == DicoLoadStep::kConflict && gEvents[j].line == line &&
                                std::strcmp(gEvents[j].file, e.file) == 0);
      }
      if (conflict) continue;
      const std::vector<std::string> t = Tokens(file->lines[static_cast<size_t>(line - 1)]);
      const std::string at = std::string(e.file) + " line " + std::to_string(line);
      switch (qorts::ClassifyDicoFile(e.file)) {
        case qorts::kDictsFile: {
          const qorts::DicoEntry* entry = qorts::FindByNames(t[0].c_str(), t[1].c_str(), 0);
          // The entry holds the library without its "lib" prefix: libOther in the file is compared
          // as Other, while QorTestSweep has no prefix and is compared whole.
          const std::string library = t[2].compare(0, 3, "lib") == 0 ? t[2].substr(3) : t[2];
          const char* held = entry != nullptr ? entry->LibraryName() : nullptr;
          if (held == nullptr || library != held) checks.Fail("declared but not found: " + at);
          break;
        }
        case qorts::kIidtsFile: {
          // b.iidts has a single line, so the identifier looked up can be fixed. A further line
          // would need its own identifier here, and the same holds for c.clsidts and
          // kSweepMadeClassId below.
          const char* name = qorts::IidTable::FindName(kISweep);
          if (name == nullptr || t[1] != name) checks.Fail("declared but not found: " + at);
          break;
        }
        case qorts::kClsidtsFile: {
          ClsidSearch search = {&kSweepMadeClassId, nullptr};
          qorts::ClsidTable::ForEach(
              [](const qorts::ClsidRecord& record, void* context) {
                auto* s = static_cast<ClsidSearch*>(context);
                if (std::memcmp(record.classId, s->classId, sizeof(GUID)) == 0) s->found = &record;
              },
              &search);
          if (search.found == nullptr || t[1] != search.found->className) checks.Fail("declared but not found: " + at);
          break;
        }
        default: break;
      }
    }
  }
}

// The process of one k: runs the operations, checks, and writes its findings to `reportPath`:
// "allocations N" first, then one line per failure. Never returns.
[[noreturn]] void RunOperationsAndExit(long failAt, bool persistent, const std::string& stderrPath,
                                       const std::string& reportPath) {
  // This process's stderr goes to a file of its own, whose offset and content the checks use. Exit
  // status 3 marks a failed setup, as opposed to 1 for findings.
  const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(3);
  close(err);
  // The observer, the seam and the object are set up before counting starts; an allocation made
  // for them later would be numbered among those of the operations.
  Recorder recorder;
  qorts::SetDicoLoadObserver(&recorder);
  qorts::Sys().allocate = &SeamAllocate;
  SweepObject* object = new SweepObject;

  // Results kept in plain variables: the operations are all that allocates while armed.
  QorSysTSMetaClass* meta = nullptr;
  // Neither check below accepts 1, so an operation that threw before it assigned a result is not
  // mistaken for one that answered.
  HRESULT queried = 1;
  void* queriedOut = nullptr;
  HRESULT created = 1;
  // The address of a local variable cannot be that of a created object, so the check can tell an
  // output left alone from one set to null and from one set to an object.
  void* createdOut = &created;  // left as it was on E_FAIL
  QorSysTSBaseUnknown* external = nullptr;
  off_t metaBegin = 0;
  off_t metaEnd = 0;

  gFailAt = failAt;
  gPersistent = persistent;
  gArmed = true;
  bool thrown[5] = {false, false, false, false, false};
  // Each operation has its own try, so an exception is charged to the operation that let it escape
  // and the later ones still run. The order matters: gSweepMeta must be set before QueryInterface
  // asks the object for its meta object.
  try { qorts::LoadDictionaries(); } catch (...) { thrown[0] = true; }
  // This offset and the one taken after the creation enclose what the creation wrote, for
  // StoreMessageBetween.
  metaBegin = lseek(STDERR_FILENO, 0, SEEK_CUR);
  try {
    meta = QorSysTSFindOrCreateMetaObject("SweepClass", TypeImplementation, &kSweepClassId,
                                          QorSysTSBaseUnknown::MetaObject(), nullptr);
  } catch (...) { thrown[1] = true; }
  metaEnd = lseek(STDERR_FILENO, 0, SEEK_CUR);
  gSweepMeta = meta;
  try { queried = object->QueryInterface(kISweep, &queriedOut); } catch (...) { thrown[2] = true; }
  try { created = QorSysTSCreateInstance(kSweepMadeClassId, IID_IUnknown, &createdOut); } catch (...) { thrown[3] = true; }
  try { external = QorSysTSCreateExternalObject("SweepNamed", nullptr, nullptr); } catch (...) { thrown[4] = true; }
  // The streams, strings and lookups below allocate, so counting must end before them; otherwise
  // the injected failure would strike the checks.
  gArmed = false;
  const long allocations = gCount;
  // With no observer set, the lookups made by the checks add no events to the record under
  // examination.
  qorts::SetDicoLoadObserver(nullptr);

  std::ifstream in(stderrPath);
  std::stringstream text;
  text << in.rdbuf();
  Checks checks(text.str());
  const char* names[5] = {"the dictionary load", "QorSysTSFindOrCreateMetaObject", "QueryInterface",
                          "QorSysTSCreateInstance", "QorSysTSCreateExternalObject"};
  for (int i = 0; i < 5; ++i) {
    if (thrown[i]) checks.Fail(std::string("exception escaped from ") + names[i]);
  }
  CheckLoad(checks);
  CheckDeclarationsFound(checks);
  if (meta != nullptr) {
    // A meta object may be returned although its registration was refused, provided that the store
    // said so during the creation. Registered means that both lookups lead to it: by name, and by
    // its class identifier paired with CLSID_QorSysTSMetaClass.
    const qorts::DicoEntry* byId = qorts::FindByIds(&kSweepClassId, &CLSID_QorSysTSMetaClass, 0);
    const bool registered = qorts::FindMetaObject("SweepClass") == meta && byId != nullptr && byId->Function() == meta;
    if (!registered && !checks.StoreMessageBetween(metaBegin, metaEnd)) checks.Fail("meta object made but not registered, without a message");
    if (std::strcmp(meta->GetName(), "SweepClass") != 0) checks.Fail("meta object of another name");
  }
  // Two answers are accepted: S_OK with a pointer, or E_NOINTERFACE with a null output. A mixture
  // of the two is a finding.
  if (!(queried == S_OK && queriedOut != nullptr) && !(queried == E_NOINTERFACE && queriedOut == nullptr)) {
    checks.Fail("QueryInterface answered " + std::to_string(queried));
  }
  // Here a failure must leave the output as it was, so it still has to point at created, whereas
  // QueryInterface sets it to null.
  if (!(created == S_OK && createdOut != &created && createdOut != nullptr) && !(created == E_FAIL && createdOut == &created)) {
    checks.Fail("QorSysTSCreateInstance answered " + std::to_string(created));
  }
  checks.ExpectOnlyStoreMessagesBesides();
  // The run with k = 0 is the reference. Its allocation count becomes the range of k for the whole
  // sweep, so it must have gone through the complete, successful course of the operations.
  if (failAt == 0) {
    // Without a failure everything succeeds, silently.
    if (meta == nullptr || queried != S_OK || created != S_OK || external == nullptr) checks.Fail("an operation failed without a failure");
    if (!checks.Text().empty()) checks.Fail("messages without a failure: " + checks.Text());
  }
  if (created == S_OK) static_cast<QorSysTSBaseUnknown*>(createdOut)->Release();
  // In a run with a failure, a null external object is an accepted answer and no finding.
  if (external != nullptr) external->Release();
  object->Release();

  std::ofstream report(reportPath);
  report << "allocations " << allocations << "\n";
  for (const std::string& failure : checks.Failures()) report << failure << "\n";
  // _exit neither runs destructors nor flushes streams, so the report has to be closed by hand to
  // reach the parent in full.
  report.close();
  // The child is a fork of the test program: exit would run the handlers and flush the buffers
  // that it inherited from the parent.
  _exit(checks.Failures().empty() ? 0 : 1);
}

struct Outcome {
  long failAt;
  bool persistent;
  int status;  // of waitpid, or -1 when the process had to be killed
  std::string report;
};

// A file that cannot be opened yields an empty string, as for a process that died before it wrote
// a report.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs one process per (k, mode), a few at a time, each given 20 seconds.
std::vector<Outcome> RunAll(const std::vector<std::pair<long, bool>>& runs, const std::string& workDirectory) {
  // hardware_concurrency may answer 0 when the number is unknown; that becomes 1, and 16 becomes
  // 4.
  const int parallel = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
  struct Running {
    pid_t pid;
    size_t index;
    std::chrono::steady_clock::time_point started;
  };
  // Sized in advance and filled by index, so the outcomes stand in the order of runs, whichever
  // process ends first.
  std::vector<Outcome> outcomes(runs.size());
  std::vector<Running> running;
  size_t next = 0;
  auto paths = [&](size_t index) {
    const std::string stem = workDirectory + "/run-" + std::to_string(index);
    return std::make_pair(stem + ".stderr", stem + ".report");
  };
  while (next < runs.size() || !running.empty()) {
    while (next < runs.size() && static_cast<int>(running.size()) < parallel) {
      const auto [stderrPath, reportPath] = paths(next);
      // Output still buffered in the parent would be copied by the fork and could appear twice.
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) RunOperationsAndExit(runs[next].first, runs[next].second, stderrPath, reportPath);
      running.push_back({pid, next, std::chrono::steady_clock::now()});
      ++next;
    }
    bool reaped = false;
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      const pid_t done = waitpid(it->pid, &status, WNOHANG);
      const bool late = std::chrono::steady_clock::now() - it->started > std::chrono::seconds(20);
      // The process is killed and then waited for, so that it does not remain as a zombie. The
      // status is overwritten with -1 afterwards, which keeps a hang apart from a death by signal.
      if (done == 0 && late) {
        kill(it->pid, SIGKILL);
        waitpid(it->pid, &status, 0);
        status = -1;
      } else if (done == 0) {
        ++it;
        continue;
      }
      Outcome& outcome = outcomes[it->index];
      outcome = {runs[it->index].first, runs[it->index].second, status, ReadFile(paths(it->index).second)};
      if (status != -1 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        const std::string err = ReadFile(paths(it->index).first);
        // For a process that crashed or had findings, the last 600 bytes of its stderr are added:
        // of 1000 bytes, those from offset 400 on.
        outcome.report += "stderr: " + err.substr(err.size() > 600 ? err.size() - 600 : 0);
      }
      // erase returns the element after the removed one, so the iterator is not advanced here.
      it = running.erase(it);
      reaped = true;
    }
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return outcomes;
}

// Answers -1 when the report does not begin with the count, which the test's check for a positive
// total refuses.
long AllocationsOf(const Outcome& outcome) {
  long n = -1;
  std::sscanf(outcome.report.c_str(), "allocations %ld", &n);
  return n;
}

// A first process without a failure measures K, the number of allocations; the sweep then takes 2K
// more. With K = 100, k runs from 1 to 100 with one failure each and again with the failure
// lasting. The parent runs none of the operations itself, so a fork starts from a library that
// they have not touched.
TEST(OutOfMemorySweep, EveryAllocationFailingOnceOrForGoodLeavesTheLibrarySound) {
  const std::string base = qorts_test::MakeTempDirectory();
  gDirectories[0] = qorts_test::MakeSubdirectory(base, "d1");
  gDirectories[1] = qorts_test::MakeSubdirectory(base, "d2");
  for (const FixtureFile& file : FixtureFiles()) {
    std::string content;
    for (const std::string& line : file.lines) content += line + "\n";
    qorts_test::WriteFile(gDirectories[file.directory], file.name, content);
  }
  setenv("QorDictionaryPath", (gDirectories[0] + ";" + gDirectories[1]).c_str(), 1);
  const std::string work = qorts_test::MakeSubdirectory(base, "runs");

  const auto started = std::chrono::steady_clock::now();
  const Outcome clean = RunAll({{0, false}}, work).front();
  // Stops the test here, because a total taken from a failed reference run would not give a usable
  // range for k.
  ASSERT_TRUE(clean.status != -1 && WIFEXITED(clean.status) && WEXITSTATUS(clean.status) == 0) << clean.report;
  const long total = AllocationsOf(clean);
  ASSERT_GT(total, 0);

  std::vector<std::pair<long, bool>> runs;
  for (const bool persistent : {false, true}) {
    // Up to its k-th allocation a run is taken to repeat the reference run, so 1 to total reaches
    // the allocations counted there.
    for (long k = 1; k <= total; ++k) runs.emplace_back(k, persistent);
  }
  const std::vector<Outcome> outcomes = RunAll(runs, work);
  int aborted = 0;
  int hung = 0;
  int unsound = 0;
  std::string firstFindings;
  int shown = 0;
  for (const Outcome& outcome : outcomes) {
    const bool exited = outcome.status != -1 && WIFEXITED(outcome.status);
    if (outcome.status == -1) {
      ++hung;
    } else if (!exited) {
      ++aborted;
    } else if (WEXITSTATUS(outcome.status) != 0) {
      ++unsound;
    } else {
      continue;
    }
    // Eight failing runs at most are described, while the counters above cover the rest as well.
    if (shown++ < 8) {
      firstFindings += "k=" + std::to_string(outcome.failAt) + (outcome.persistent ? " and after" : " once") + ": " +
                       (outcome.status == -1 ? std::string("hung") : exited ? std::string() : "signal " + std::to_string(WTERMSIG(outcome.status))) +
                       "\n" + outcome.report + "\n";
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The 1 added to the number of outcomes is the reference process, which ran on its own before
  // the sweep.
  std::printf("[ sweep    ] K = %ld allocations; %zu processes (each k once, then each k and after) in %.1f s: "
              "%d aborted, %d hung, %d unsound\n",
              total, outcomes.size() + 1, seconds, aborted, hung, unsound);
  EXPECT_EQ(aborted + hung + unsound, 0) << firstFindings;
}

}  // namespace
