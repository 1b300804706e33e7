// The diagnostics interface seen from outside the library: the observed dictionary load and its
// counts, the views of the store and the tables, and the steps of an explained resolution.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QorSysTSObjectModeler.h"
#include "support/DictionaryFiles.h"

namespace {

using qorts_test::DictionaryFiles;
using qorts_test::GuidText;

// Yields "(null)" for a null path, so a callback can build its text from an event that carries no
// file. Otherwise it cuts after the last slash: "/tmp/x/A.dicts" gives "A.dicts". The cut keeps
// the expected texts free of the temporary directories, whose names differ from run to run.
std::string BaseName(const char* path) {
  if (path == nullptr) return "(null)";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// A load step as "step:file:line:count", the file by its base name.
void RecordLoadStep(const QorSysTSDiagLoadEvent* e, void* context) {
  // The context is the vector whose address the test hands to the load call; a pointer to anything
  // else there would make this cast undefined.
  auto& steps = *static_cast<std::vector<std::string>*>(context);
  if (e->step == QorSysTSDiagLoadBegin) return;  // names the whole, test-specific, list
  // A step without a file gets "-" in its place, as in "3:-:0:2", so that the text keeps its four
  // parts. What the count means depends on the step: files for a directory, tokens for a line,
  // lines for a file that was read.
  std::string text = std::to_string(e->step) + ":" + (e->file != nullptr ? BaseName(e->file) : "-") + ":" +
                     std::to_string(e->line) + ":" + std::to_string(e->count);
  steps.push_back(text);
}

// A load that finds no directory list returns -1 and is not remembered as done, so the next call
// tries again and returns 1. Once a load has succeeded, a further call returns 0.
TEST(DiagLoad, WithoutDirectoryListReportsItAndTriesAgainLater) {
  unsetenv("QorDictionaryPath");
  testing::internal::CaptureStderr();
  QorSysTSDiagLoadSummary summary;
  // A value other than zero, so that the check after the failed call proves that the summary is
  // cleared even then, and not merely left alone.
  summary.lines = 99;
  EXPECT_EQ(QorSysTSDiagLoadDictionaries(nullptr, nullptr, &summary), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in reading dictionaries : QorDictionaryPath is not defined.\n");
  EXPECT_EQ(summary.lines, 0);

  // The variable was unset above and no line here sets it again, yet the next load finds these
  // files: the helper has to name its directory in QorDictionaryPath.
  DictionaryFiles files;
  files.Write("DiagLater.dicts", {"# one entry", "DiagLaterClass IDiagLater QorDiagLater"});
  files.Write("DiagLater.iidts", {"{D1A90001-0000-0000-0000-000000000001} IDiagLater"});
  EXPECT_EQ(QorSysTSDiagLoadDictionaries(nullptr, nullptr, &summary), 1);
  EXPECT_EQ(summary.directories, 1);
  EXPECT_EQ(summary.filesRead, 2);
  // The comment line counts as a line but not as an entry: two lines of the .dicts file and one of
  // the .iidts file make 3, of which one declares a pair and one an interface.
  EXPECT_EQ(summary.lines, 3);
  EXPECT_EQ(summary.entries, 1);
  EXPECT_EQ(summary.interfaces, 1);
  EXPECT_EQ(summary.classes, 0);
  // Nothing is read a second time, and the summary describes this call alone: the entry counted
  // before is gone from it.
  EXPECT_EQ(QorSysTSDiagLoadDictionaries(nullptr, nullptr, &summary), 0);
  EXPECT_EQ(summary.entries, 0);
}

// Writes "class interface" and leaves the library out. Both names have to be non-null, since a
// std::string is built from the first and the second is appended to it.
void RecordEntry(const QorSysTSDiagEntry* e, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(std::string(e->className) + " " + e->interfaceName);
}
void RecordClass(const QorSysTSDiagClass* c, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(c->className);
}
void RecordInterface(const QorSysTSDiagInterface* i, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(i->interfaceName);
}

// Compares the three views with the vectors in which the lines were written, so a view that sorted
// its items or followed a hash table would fail here. The exact counts also need a store that no
// other load has filled.
TEST(DiagListings, FollowTheOrderOfDeclaration) {
  // Declared neither sorted nor in any order a hash would give; files read in name order.
  const std::vector<std::string> classes = {"Zeta", "Alpha", "Mu", "Beta", "Omega", "Kappa", "Eta", "Iota"};
  std::vector<std::string> dicts, clsidts, iidts, entries;
  for (size_t i = 0; i < classes.size(); ++i) {
    // Adding i to 1000 keeps the number at four digits, so the first group has its eight: Zeta
    // gets D1A91000 and Iota D1A91007. Distinct identifiers matter, because a repeated one would
    // be a conflict and would end the file.
    const std::string id = "{D1A9" + std::to_string(1000 + i) + "-0000-0000-0000-000000000001}";
    // Two pairs for each class, one with an interface of its own and one with an interface that
    // the classes share, make 16 entries for 8 classes. The interfaces named here are not the ones
    // that the .iidts lines declare ("IListedZeta" against "IZeta"); the entries are listed all
    // the same.
    dicts.push_back(classes[i] + " IListed" + classes[i] + " QorListed");
    dicts.push_back(classes[i] + " IListedCommon QorListed");
    entries.push_back(classes[i] + " IListed" + classes[i]);
    entries.push_back(classes[i] + " IListedCommon");
    clsidts.push_back(id + " " + classes[i]);
    iidts.push_back(id + " I" + classes[i]);
  }
  DictionaryFiles files;
  files.Write("Listed.dicts", dicts);
  files.Write("Listed.clsidts", clsidts);
  files.Write("Listed.iidts", iidts);
  // The observer, its context and the summary may all be null. The result 1 requires that no load
  // has succeeded before in this process, or that its result has been dropped, since a repeated
  // load returns 0.
  ASSERT_EQ(QorSysTSDiagLoadDictionaries(nullptr, nullptr, nullptr), 1);

  std::vector<std::string> listed;
  // The view returns the number of items that it passed to the callback, so the count and the
  // recorded names are checked against each other.
  EXPECT_EQ(QorSysTSDiagForEachEntry(&RecordEntry, &listed), static_cast<int>(entries.size()));
  EXPECT_EQ(listed, entries);
  listed.clear();
  EXPECT_EQ(QorSysTSDiagForEachClass(&RecordClass, &listed), static_cast<int>(classes.size()));
  EXPECT_EQ(listed, classes);
  listed.clear();
  EXPECT_EQ(QorSysTSDiagForEachInterface(&RecordInterface, &listed), static_cast<int>(classes.size()));
  // Built in the order of the classes, which is the order of the .iidts lines: "IZeta" first and
  // "IIota" last.
  std::vector<std::string> interfaces;
  for (const std::string& c : classes) interfaces.push_back("I" + c);
  EXPECT_EQ(listed, interfaces);
}

// Two directories: the second's file of a name already read is skipped; a refused line ends its
// file; a conflicting ".dicts" declaration does not.
TEST(DiagLoad, ReportsEachStepWithFileAndLine) {
  DictionaryFiles first;
  DictionaryFiles second;
  first.Write("A.dicts", {"DiagStepClass IDiagStep QorDiagOne", "DiagStepClass IDiagStep QorDiagTwo",
                          "DiagStepClass IDiagOther QorDiagOne"});
  // The second line's first token cannot be converted to an identifier, which ends the file: the
  // third line must appear neither in the steps nor in the count of lines.
  first.Write("B.clsidts", {"{D1A90002-0000-0000-0000-000000000002} DiagStepClass", "not-a-clsid DiagX", "never read"});
  second.Write("A.dicts", {"DiagSkipped IDiagStep QorDiagOne"});
  second.Write("C.iidts", {"{D1A90003-0000-0000-0000-000000000003} IDiagStep"});
  // The order of the two directories decides which A.dicts is read. Were they swapped, the pair of
  // DiagSkipped would be kept and the larger file skipped.
  const std::string path = first.Directory() + ";" + second.Directory();
  // Replaces whatever the variable held, and has to come after both helpers are made and before
  // the load reads it.
  setenv("QorDictionaryPath", path.c_str(), 1);

  std::vector<std::string> steps;
  QorSysTSDiagLoadSummary s;
  testing::internal::CaptureStderr();
  ASSERT_EQ(QorSysTSDiagLoadDictionaries(&RecordLoadStep, &steps, &s), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  // An observer does not silence the library: the conflict and the refused line still leave their
  // two messages on stderr, the second with the full path and the line number.
  EXPECT_EQ(err, "Problem allocating structure dico\nProblem converting CLSID in " + first.Directory() +
                     "/B.clsidts line 2\n");

  const std::vector<std::string> expected = {
      "3:-:0:2",           // the first directory: two files
      "10:A.dicts:1:3",    // a line and its three tokens
      "13:A.dicts:1:0",    // which declare a pair
      "10:A.dicts:2:3",
      "8:A.dicts:2:0",     // another library for a declared pair
      "10:A.dicts:3:3",
      "13:A.dicts:3:0",
      "6:A.dicts:0:3",     // read to its end
      "10:B.clsidts:1:2",
      "13:B.clsidts:1:0",
      "10:B.clsidts:2:2",
      "7:B.clsidts:2:0",   // refused
      "16:B.clsidts:2:0",  // and the rest not read
      "6:B.clsidts:2:2",   // stopped at line 2
      "3:-:0:2",           // the second directory
      "4:A.dicts:0:0",     // skipped
      "10:C.iidts:1:2",
      "13:C.iidts:1:0",
      "6:C.iidts:0:1",
      "15:A.dicts:3:0",    // the pair of line 3 names an interface without identifier
      "9:-:0:0",
  };
  // The vectors are compared whole, so a missing step, an additional one or a changed order fails.
  // The step for the missing identifier comes after the last file, because a later .iidts file
  // could still have supplied it.
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(s.directories, 2);
  EXPECT_EQ(s.filesRead, 3);
  EXPECT_EQ(s.filesSkipped, 1);
  EXPECT_EQ(s.filesNotOpened, 0);
  // Three lines of A.dicts, two of B.clsidts up to the refused one, and one of C.iidts make 6. The
  // unread third line of B.clsidts and the skipped A.dicts add nothing.
  EXPECT_EQ(s.lines, 6);
  // Of the three lines of A.dicts two declare a pair; the other is the one conflict counted below.
  EXPECT_EQ(s.entries, 2);
  EXPECT_EQ(s.classes, 1);
  EXPECT_EQ(s.interfaces, 1);
  EXPECT_EQ(s.refusedLines, 1);
  EXPECT_EQ(s.conflicts, 1);

  // The views show what the load kept: the first declarations.
  QorSysTSDiagEntry entry;
  ASSERT_EQ(QorSysTSDiagFindEntry("DiagStepClass", "IDiagStep", &entry), 1);
  EXPECT_STREQ(entry.libraryName, "QorDiagOne");
  EXPECT_EQ(QorSysTSDiagFindEntry("DiagSkipped", "IDiagStep", &entry), 0);
  // The structure still held the answer of the lookup before. A lookup that finds nothing clears
  // it, so a caller cannot take the old names for a new answer.
  EXPECT_EQ(entry.className, nullptr);
  int source = -1;
  GUID iid;
  ASSERT_EQ(QorSysTSDiagInterfaceId("IDiagStep", &iid, &source), 1);
  EXPECT_EQ(GuidText(iid), "{D1A90003-0000-0000-0000-000000000003}");
  EXPECT_EQ(source, QorSysTSDiagNameFromIidTable);
  EXPECT_EQ(QorSysTSDiagInterfaceId("IDiagNobody", &iid, &source), 0);
}

// A step of a line in full: "step file:line", then the fields that are set.
void RecordLineStep(const QorSysTSDiagLoadEvent* e, void* context) {
  // Leaves out the steps of directories and files except the skipped file, and the next line
  // leaves out the end. The comparison relies on the numeric order of the step constants: a new
  // step numbered below QorSysTSDiagLoadFileRead would be dropped here unnoticed.
  if (e->step <= QorSysTSDiagLoadFileRead && e->step != QorSysTSDiagLoadFileSkipped) return;
  if (e->step == QorSysTSDiagLoadEnd) return;
  std::string text = std::to_string(e->step) + " " + BaseName(e->file) + ":" + std::to_string(e->line);
  // Only at this step is the count taken as the number of tokens. At others it counts files or
  // lines, and using it as a bound for the tokens would read past them.
  if (e->step == QorSysTSDiagLoadLine) {
    for (int i = 0; i < e->count; ++i) text += std::string(" [") + e->tokens[i] + "]";
  }
  // A field that is null or zero is left out of the text, so the expected strings also check that
  // a step does not set more fields than it should.
  if (e->text != nullptr) text += std::string(" text=") + e->text;
  if (e->position != 0) text += " at=" + std::to_string(e->position);
  if (e->reason != 0) text += " why=" + std::to_string(e->reason);
  if (e->className != nullptr) text += std::string(" class=") + e->className;
  if (e->interfaceName != nullptr) text += std::string(" itf=") + e->interfaceName;
  if (e->earlierFile != nullptr) {
    // The earlier file by its directory's last letter and its name: the two directories differ.
    const std::string file = e->earlierFile;
    const std::string directory = file.substr(0, file.rfind('/'));
    text += " earlier=" + std::string(1, directory.back()) + "/" + BaseName(e->earlierFile) + ":" +
            std::to_string(e->earlierLine);
  }
  static_cast<std::vector<std::string>*>(context)->push_back(text);
}

// What a linter needs, as the reader and the handlers met it: the tokens as split (a carriage
// return inside a line is a byte of a token), the dropped tokens and the keyword pair that they
// were, the identifier bytes read otherwise than written, the declarations that stay against a
// conflict or an ignored library, and the pairs without identifier with their declaring line.
TEST(DiagLoad, ReportsTheLinesAndWhichDeclarationStays) {
  // Appending a digit to a fresh temporary name gives a directory whose last letter is known,
  // which RecordLineStep prints. The longer name does not exist yet, hence the mkdir calls before
  // the files are written.
  const std::string first = qorts_test::MakeTempDirectory() + "1";
  const std::string second = qorts_test::MakeTempDirectory() + "2";
  ASSERT_EQ(mkdir(first.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
  qorts_test::WriteFile(first, "A.clsidts",
                        "{D1A90010-0000-0000-0000-000000000010} LineClass\n"
                        "{D1A90010-0000-0000-0000-000000000010} LineClass QorLineLib\n"
                        "{D1A90010-0000-0000-0000-000000000010} OtherClass\n");
  qorts_test::WriteFile(first, "B.dicts",
                        "LineClass ILine QorLineLib ITFLEAF ILineLeaf EXTENDED_BY LineExt\n"
                        "LineClass ILine QorOther\n"
                        "LineClass ILine\rIRound QorLineLib\n"
                        "NoIdClass ILine QorLineLib\n");
  // The G stands at position 36, counted from 0 at the brace, and is read as 0, so the identifier
  // ends in "10". The line still declares ILine, and the second line then fails because ILine
  // already has an identifier.
  qorts_test::WriteFile(first, "C.iidts",
                        "{D1A90011-0000-0000-0000-00000000001G} ILine\n"
                        "{D1A90012-0000-0000-0000-000000000012} ILine\n");
  qorts_test::WriteFile(first, "D.iidts", "{D1A90011-0000-0000-0000-000000000010} IOther\n");
  // The x stands at position 24, where a hyphen belongs. The line is reported with another reason
  // than a wrong digit, and still declares its interface.
  qorts_test::WriteFile(first, "E.iidts", "{D1A90013-0000-0000-0000x000000000013} IHyphen\n");
  // A file of this name was read in the first directory, so this one is skipped whole and its
  // class shows up in no later step.
  qorts_test::WriteFile(second, "B.dicts", "Skipped ILine QorLineLib\n");
  setenv("QorDictionaryPath", (first + ";" + second).c_str(), 1);

  std::vector<std::string> steps;
  testing::internal::CaptureStderr();
  ASSERT_EQ(QorSysTSDiagLoadDictionaries(&RecordLineStep, &steps, nullptr), 1);
  // Ends the capture and drops the text; the messages themselves are compared in the test before.
  testing::internal::GetCapturedStderr();
  const std::vector<std::string> expected = {
      "10 A.clsidts:1 [{D1A90010-0000-0000-0000-000000000010}] [LineClass]",
      "13 A.clsidts:1 why=2 class=LineClass",
      "10 A.clsidts:2 [{D1A90010-0000-0000-0000-000000000010}] [LineClass] [QorLineLib]",
      "13 A.clsidts:2 text=QorLineLib why=2 class=LineClass",
      "14 A.clsidts:2 text=QorLineLib why=2 class=LineClass earlier=1/A.clsidts:1",
      "10 A.clsidts:3 [{D1A90010-0000-0000-0000-000000000010}] [OtherClass]",
      "8 A.clsidts:3 why=2 class=OtherClass earlier=1/A.clsidts:1",
      "7 A.clsidts:3",
      "16 A.clsidts:3",
      "10 B.dicts:1 [LineClass] [ILine] [QorLineLib] [ITFLEAF] [ILineLeaf]",
      "11 B.dicts:1 text=EXTENDED_BY at=6",
      "11 B.dicts:1 text=LineExt at=7",
      "14 B.dicts:1 text=EXTENDED_BY why=1",
      "13 B.dicts:1 text=QorLineLib why=1 class=LineClass itf=ILine",
      "10 B.dicts:2 [LineClass] [ILine] [QorOther]",
      "8 B.dicts:2 why=1 class=LineClass itf=ILine earlier=1/B.dicts:1",
      "10 B.dicts:3 [LineClass] [ILine\rIRound] [QorLineLib]",
      "13 B.dicts:3 text=QorLineLib why=1 class=LineClass itf=ILine\rIRound",
      "10 B.dicts:4 [NoIdClass] [ILine] [QorLineLib]",
      "13 B.dicts:4 text=QorLineLib why=1 class=NoIdClass itf=ILine",
      "10 C.iidts:1 [{D1A90011-0000-0000-0000-00000000001G}] [ILine]",
      "12 C.iidts:1 text={D1A90011-0000-0000-0000-00000000001G} at=36 why=1",
      "13 C.iidts:1 why=3 itf=ILine",
      "10 C.iidts:2 [{D1A90012-0000-0000-0000-000000000012}] [ILine]",
      "8 C.iidts:2 why=3 itf=ILine earlier=1/C.iidts:1",
      "7 C.iidts:2",
      "16 C.iidts:2",
      "10 D.iidts:1 [{D1A90011-0000-0000-0000-000000000010}] [IOther]",
      "8 D.iidts:1 why=3 itf=IOther earlier=1/C.iidts:1",
      "7 D.iidts:1",
      "16 D.iidts:1",
      "10 E.iidts:1 [{D1A90013-0000-0000-0000x000000000013}] [IHyphen]",
      "12 E.iidts:1 text={D1A90013-0000-0000-0000x000000000013} at=24 why=2",
      "13 E.iidts:1 why=3 itf=IHyphen",
      "4 B.dicts:0 why=1 earlier=1/B.dicts:0",
      "15 B.dicts:3 why=1 class=LineClass itf=ILine\rIRound",
      "15 B.dicts:4 why=2 class=NoIdClass itf=ILine",
  };
  EXPECT_EQ(steps, expected);
}

// A positive result is the length of the name that was written; for any other the buffer is not
// read, since it was never initialised. The returned string is a copy and outlives the buffer.
std::string LibraryFile(const char* baseName) {
  char buffer[256];
  return QorSysTSDiagLibraryFileName(baseName, buffer, sizeof buffer) > 0 ? buffer : "(none)";
}

// Passed as the context of one explained request. The test takes a new one for each request, so
// that the steps of two do not run together.
struct Resolution {
  std::vector<std::string> steps;
};

// A resolution step as "step:text:outcome:found", with the entry's library after a '@'.
void RecordResolutionStep(const QorSysTSDiagResolutionEvent* e, void* context) {
  std::string text = std::to_string(e->step) + ":" + (e->text != nullptr ? e->text : "-") + ":" +
                     std::to_string(e->outcome) + ":" + std::to_string(e->found);
  // The entry is read only when the event says that it has one. A null library name then gives
  // "@-", which differs from a step without any entry.
  if (e->hasEntry) text += std::string("@") + (e->entry.libraryName != nullptr ? e->entry.libraryName : "-");
  static_cast<Resolution*>(context)->steps.push_back(text);
}

// The first request walks through the whole search and finds nothing; that negative answer is
// kept, so the second request for the same pair ends at the cache.
TEST(DiagExplain, ReportsTheLibrarysStepsThenTheCachedAnswer) {
  DictionaryFiles files;
  files.Write("DiagWidget.dicts", {"DiagWidget IDiagGadget QorDiagNoSuchLibrary"});
  files.Write("DiagWidget.iidts", {"{D1A90004-0000-0000-0000-000000000004} IDiagGadget"});
  const GUID widgetId = {0xD1A90005, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};
  // The class must be registered before it can be explained: the request finds it by name, and an
  // unknown name is refused with -1. The meta object given as its parent is the one that step 11
  // names.
  QorSysTSMetaClass* widget =
      QorSysTSFindOrCreateMetaObject("DiagWidget", TypeImplementation, &widgetId, QorSysTSBaseUnknown::MetaObject(), nullptr);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(QorSysTSDiagFindMetaObject("DiagWidget"), widget);
  EXPECT_EQ(QorSysTSDiagMetaObjectKind(widget), TypeImplementation);
  GUID gadget;
  ASSERT_EQ(QorSysTSDiagInterfaceId("IDiagGadget", &gadget, nullptr), 1);

  Resolution first;
  EXPECT_EQ(QorSysTSDiagExplainResolution("DiagWidget", &gadget, &RecordResolutionStep, &first), 0);
  // A library that does not load does not end the search: the creator's symbol is still reported,
  // then the base class is asked, and only then comes the answer. The file name is composed by the
  // library itself, as it differs between platforms.
  const std::vector<std::string> expected = {
      "2:-:0:0",
      "3:-:0:0",
      "4:IDiagGadget:2:0",
      "5:IDiagGadget:0:0@QorDiagNoSuchLibrary",
      "8:" + LibraryFile("QorDiagNoSuchLibrary") + ":0:0",
      "9:QorSysTSCreateIDiagGadgetDiagWidget:0:0@QorDiagNoSuchLibrary",
      "10:-:0:0",
      "11:QorSysTSBaseUnknown:0:0",
      "12:-:1:0",
  };
  EXPECT_EQ(first.steps, expected);
  EXPECT_EQ(QorSysTSDiagLibraryLoaded("QorDiagNoSuchLibrary"), 0);

  Resolution again;
  EXPECT_EQ(QorSysTSDiagExplainResolution("DiagWidget", &gadget, &RecordResolutionStep, &again), 0);
  // A single step, the cache's, remains: neither the dictionaries nor the base class are asked
  // again.
  EXPECT_EQ(again.steps, std::vector<std::string>{"1:-:0:0"});
}

// Tells two refusals apart: -1 for a class that is unknown or null, and -2 for one that is
// registered with kind 0 and so cannot be resolved.
TEST(DiagExplain, RefusesClassesThatItCannotResolve) {
  const GUID someId = {0xD1A90006, 0, 0, {0, 0, 0, 0, 0, 0, 0, 6}};
  Resolution none;
  EXPECT_EQ(QorSysTSDiagExplainResolution("DiagNoSuchClass", &someId, &RecordResolutionStep, &none), -1);
  QorSysTSMetaClass* plain =
      QorSysTSFindOrCreateMetaObject("DiagPlain", static_cast<QorSysTSTypeOfClass>(0), &someId, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(QorSysTSDiagMetaObjectKind(plain), 0);
  EXPECT_EQ(QorSysTSDiagExplainResolution("DiagPlain", &someId, &RecordResolutionStep, &none), -2);
  EXPECT_EQ(QorSysTSDiagExplainResolution(nullptr, &someId, nullptr, nullptr), -1);
  // Both refused requests recorded into the same object, so an empty list shows that each was
  // turned away before its first step.
  EXPECT_TRUE(none.steps.empty());
  EXPECT_EQ(QorSysTSDiagMetaObjectKind(nullptr), -1);
}

TEST(DiagLibraries, NameFilesAsTheLoaderDoes) {
  // The size is what the function is told, not the size of the real buffer, which has 64 bytes; a
  // case with a larger size would permit a write past its end.
  struct Case {
    const char* baseName;
    int size;
    int result;
    const char* fileName;
  };
#if defined(_WIN32)
  const Case cases[] = {
      {"Foo", 64, 7, "Foo.dll"},  {"libFoo", 64, 10, "libFoo.dll"}, {"", 64, -1, nullptr},
      {"a/b", 64, -1, nullptr},   {"a\\b", 64, -1, nullptr},        {nullptr, 64, -1, nullptr},
      {"Foo", 7, -2, nullptr},    {"Foo", 8, 7, "Foo.dll"},
  };
#else
  // "Foo" becomes "lib" + "Foo" + ".so", 9 characters, and needs 10 bytes with the terminator:
  // size 10 succeeds and size 9 gives -2. A prefix that is already there is not doubled. An empty
  // name, a null one and one with a slash give -1.
  const Case cases[] = {
      {"Foo", 64, 9, "libFoo.so"},   {"libFoo", 64, 9, "libFoo.so"}, {"", 64, -1, nullptr},
      {"a/b", 64, -1, nullptr},      {nullptr, 64, -1, nullptr},     {"Foo", 9, -2, nullptr},
      {"Foo", 10, 9, "libFoo.so"},
  };
#endif
  for (const Case& c : cases) {
    char buffer[64] = "unchanged";
    EXPECT_EQ(QorSysTSDiagLibraryFileName(c.baseName, buffer, c.size), c.result) << (c.baseName ? c.baseName : "null");
    // For a refused name only the result is checked; what the buffer then holds is left open here.
    if (c.fileName != nullptr) {
      EXPECT_STREQ(buffer, c.fileName);
    }
  }
  EXPECT_EQ(QorSysTSDiagLoadLibrary("QorDiagNoSuchLibrary"), 0);
  EXPECT_EQ(QorSysTSDiagFindSymbol("QorDiagNoSuchLibrary", "anything"), 0);
  EXPECT_EQ(QorSysTSDiagLoadLibrary(nullptr), 0);
}

// The loader's words for a load that failed are kept for the thread that tried it, and only there.
TEST(DiagLibraries, KeepTheLoadersWordsOfEachThreadsLastFailedLoad) {
  // Needs a thread on which no load has failed yet. The test before this one makes such loads, so
  // the two cannot share a thread without this check failing.
  EXPECT_EQ(QorSysTSDiagLastLoadError(), nullptr);
  EXPECT_EQ(QorSysTSDiagLoadLibrary("QorDiagWordsMissing"), 0);
  const char* words = QorSysTSDiagLastLoadError();
  ASSERT_NE(words, nullptr);
#if defined(_WIN32)
  EXPECT_NE(std::strstr(words, "(error 126)"), nullptr) << words;
#else
  // The wording belongs to the system's loader and may vary, so only the file name is looked for
  // in it.
  EXPECT_NE(std::strstr(words, "libQorDiagWordsMissing.so"), nullptr) << words;
#endif
  // A text other than null at the start, so that null afterwards proves that the thread ran and
  // got that answer. The join ends the thread before the variable is read.
  const char* other = "unchanged";
  std::thread([&other] { other = QorSysTSDiagLastLoadError(); }).join();
  EXPECT_EQ(other, nullptr);
  // A library name that names no file does not reach the loader: the words stay.
  EXPECT_EQ(QorSysTSDiagLoadLibrary("a/b"), 0);
  EXPECT_STREQ(QorSysTSDiagLastLoadError(), words);
}

TEST(DiagSymbols, ComposeTheNamesThatTheLibraryLooksUp) {
  struct Case {
    int kind;
    const char* first;
    const char* second;
    int size;
    int result;
    const char* symbol;
  };
  // "QorSysTSCreate" has 14 characters and "IShape" and "Square" 6 each: 26, so 27 bytes are
  // enough and 26 are not. The creation symbol uses the first name only: 17 for
  // "fctQorSysTSCreate" and 8 for "Document" make 25. A kind of 3 is refused like a missing name.
  const Case cases[] = {
      {QorSysTSDiagCreatorSymbol, "IShape", "Square", 64, 26, "QorSysTSCreateIShapeSquare"},
      {QorSysTSDiagCreationSymbol, "Document", "ignored", 64, 25, "fctQorSysTSCreateDocument"},
      {QorSysTSDiagCreatorSymbol, "IShape", "Square", 27, 26, "QorSysTSCreateIShapeSquare"},
      {QorSysTSDiagCreatorSymbol, "IShape", "Square", 26, -2, nullptr},
      {QorSysTSDiagCreatorSymbol, "IShape", nullptr, 64, -1, nullptr},
      {QorSysTSDiagCreationSymbol, nullptr, nullptr, 64, -1, nullptr},
      {3, "IShape", "Square", 64, -1, nullptr},
  };
  for (const Case& c : cases) {
    char buffer[64] = "unchanged";
    EXPECT_EQ(QorSysTSDiagComposeSymbol(c.kind, c.first, c.second, buffer, c.size), c.result) << c.kind;
    // Stricter than the test of the file names: a call that fails must leave the buffer as it was,
    // even when it fails because the space is one byte short.
    EXPECT_STREQ(buffer, c.symbol != nullptr ? c.symbol : "unchanged");
  }
  QorSysTSDiagPairAnswer answer;
  EXPECT_EQ(QorSysTSDiagResolveByNames(nullptr, "IShape", &answer), -1);
  EXPECT_EQ(answer.symbolFound, -1);
}

// Whichever step ends the answer, it says whether the entry's library is loaded.
TEST(DiagPairs, TellWhetherTheLibraryIsLoadedWhereverTheAnswerEnds) {
  DictionaryFiles files;
  files.Write("DiagPairs.dicts", {"DiagPairsClass IDiagPairsLeaf QorTestCounter ITFLEAF IDiagPairsNoMeta",
                                  "DiagPairsClass IDiagPairsUnknown QorTestCounter",
                                  "DiagPairsClass IDiagPairsNoClass QorDiagPairsNoSuchLibrary"});
  files.Write("DiagPairs.iidts", {"{D1A90002-0000-0000-0000-000000000001} IDiagPairsLeaf",
                                  "{D1A90002-0000-0000-0000-000000000002} IDiagPairsNoClass"});
  // Loaded in advance, so that the answers below report a state that exists already, whatever step
  // each of them stops at. The test needs this library where the loader can find it.
  ASSERT_EQ(QorSysTSDiagLoadLibrary("QorTestCounter"), 1);
  struct Case {
    const char* interfaceName;
    int interfaceKnown;
    int leafOutcome;
    int libraryLoaded;
  };
  const Case cases[] = {
      {"IDiagPairsLeaf", 1, QorSysTSDiagLeafNoMetaObject, 1},  // ends at the leaf test
      {"IDiagPairsUnknown", 0, 0, 1},                          // ends before: no identifier
      {"IDiagPairsNoClass", 1, 0, 0},                          // a library that does not load
  };
  for (const Case& c : cases) {
    QorSysTSDiagPairAnswer answer;
    // The three cases return the same 0, so only the fields of the answer tell why: a leaf without
    // a meta object, an interface without identifier, or a library that does not load.
    EXPECT_EQ(QorSysTSDiagResolveByNames("DiagPairsClass", c.interfaceName, &answer), 0) << c.interfaceName;
    EXPECT_EQ(answer.interfaceKnown, c.interfaceKnown) << c.interfaceName;
    EXPECT_EQ(answer.leafOutcome, c.leafOutcome) << c.interfaceName;
    EXPECT_EQ(answer.libraryLoaded, c.libraryLoaded) << c.interfaceName;
  }
}

// Starts the numbers at -1, which no version part has, so a part that the call failed to write
// would show. The three pointers may be null when only the text is wanted.
TEST(DiagVersion, IsTheVersionOfTheHeaders) {
  int major = -1;
  int minor = -1;
  int patch = -1;
  EXPECT_STREQ(QorSysTSDiagLibraryVersion(&major, &minor, &patch), QORTS_VERSION_STRING);
  EXPECT_EQ(major, QORTS_VERSION_MAJOR);
  EXPECT_EQ(minor, QORTS_VERSION_MINOR);
  EXPECT_EQ(patch, QORTS_VERSION_PATCH);
  EXPECT_STREQ(QorSysTSDiagLibraryVersion(nullptr, nullptr, nullptr), QORTS_VERSION_STRING);
  // The library's version in the form that QORTS_VERSION_CHECK gives a host to compare.
  EXPECT_EQ(QORTS_VERSION_CHECK(major, minor, patch), QORTS_VERSION);
}

// Versions compare as their parts do, in the preprocessor too; each part up to 255.
#if QORTS_VERSION < QORTS_VERSION_CHECK(1, 0, 0) || QORTS_VERSION >= QORTS_VERSION_CHECK(QORTS_VERSION_MAJOR + 1, 0, 0)
#error "QORTS_VERSION is not the headers' version"
#endif
// The largest patch must not carry into the minor version. With a weight of 100 for each part,
// 1.1.255 would give 10355 and pass 1.2.0 with 10200.
static_assert(QORTS_VERSION_CHECK(1, 2, 0) > QORTS_VERSION_CHECK(1, 1, 255), "");
// The same limit one part higher: the largest minor and patch together stay below the next major
// version.
static_assert(QORTS_VERSION_CHECK(2, 0, 0) > QORTS_VERSION_CHECK(1, 255, 255), "");
static_assert(QORTS_VERSION_CHECK(1, 0, 1) > QORTS_VERSION_CHECK(1, 0, 0), "");

}  // namespace
