// The diagnostics interface seen from outside the library: the observed dictionary load and its
// counts, the views of the store and the tables, and the steps of an explained resolution.
#include <gtest/gtest.h>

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

// Dictionary files sit in a directory whose path the expectations can't spell out, so steps are
// compared by the part after the last '/'. A path without a slash comes back whole, and null
// becomes "(null)", because building a std::string from a null pointer is undefined.
std::string BaseName(const char* path) {
  if (path == nullptr) return "(null)";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// A load step as "step:file:line:count", the file by its base name.
void RecordLoadStep(const QorSysTSDiagLoadEvent* e, void* context) {
  auto& steps = *static_cast<std::vector<std::string>*>(context);
  if (e->step == QorSysTSDiagLoadBegin) return;  // names the whole, test-specific, list
  // A conflict on the second line of A.dicts becomes "8:A.dicts:2:0". Steps without a file show
  // "-", so the directory step and the closing step read "3:-:0:2" and "9:-:0:0".
  std::string text = std::to_string(e->step) + ":" + (e->file != nullptr ? BaseName(e->file) : "-") + ":" +
                     std::to_string(e->line) + ":" + std::to_string(e->count);
  steps.push_back(text);
}

// The three loads must run in this order: -1 while the variable is unset, 1 for the load that does
// the work, 0 once the dictionaries are in. The first result depends on no load having succeeded
// before the test starts.
TEST(DiagLoad, WithoutDirectoryListReportsItAndTriesAgainLater) {
  unsetenv("QorDictionaryPath");
  testing::internal::CaptureStderr();
  QorSysTSDiagLoadSummary summary;
  // A value that no load here produces: finding 0 afterwards proves that the failed call cleared
  // the summary and did not leave it untouched.
  summary.lines = 99;
  EXPECT_EQ(QorSysTSDiagLoadDictionaries(nullptr, nullptr, &summary), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in reading dictionaries : QorDictionaryPath is not defined.\n");
  EXPECT_EQ(summary.lines, 0);

  // Nothing else in this test defines the directory list again, so the load below succeeds through
  // this object; it must stay alive until the last load has run.
  DictionaryFiles files;
  files.Write("DiagLater.dicts", {"# one entry", "DiagLaterClass IDiagLater QorDiagLater"});
  files.Write("DiagLater.iidts", {"{D1A90001-0000-0000-0000-000000000001} IDiagLater"});
  EXPECT_EQ(QorSysTSDiagLoadDictionaries(nullptr, nullptr, &summary), 1);
  EXPECT_EQ(summary.directories, 1);
  EXPECT_EQ(summary.filesRead, 2);
  // Comment lines count as lines but not as entries: two lines in the .dicts file and one in the
  // .iidts file make 3, with a single entry among them.
  EXPECT_EQ(summary.lines, 3);
  EXPECT_EQ(summary.entries, 1);
  EXPECT_EQ(summary.interfaces, 1);
  // This count comes from .clsidts declarations. DiagLaterClass appears only in a .dicts file, so
  // it adds nothing here.
  EXPECT_EQ(summary.classes, 0);
  // Once a load has succeeded, a further call does no work: it returns 0 and reports zero counts,
  // not those of the earlier load.
  EXPECT_EQ(QorSysTSDiagLoadDictionaries(nullptr, nullptr, &summary), 0);
  EXPECT_EQ(summary.entries, 0);
}

// The listing callbacks copy the names into strings of their own, so the comparisons after the
// listing don't depend on how long the event's pointers stay valid.
void RecordEntry(const QorSysTSDiagEntry* e, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(std::string(e->className) + " " + e->interfaceName);
}
void RecordClass(const QorSysTSDiagClass* c, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(c->className);
}
void RecordInterface(const QorSysTSDiagInterface* i, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(i->interfaceName);
}

TEST(DiagListings, FollowTheOrderOfDeclaration) {
  // Declared neither sorted nor in any order a hash would give; files read in name order.
  const std::vector<std::string> classes = {"Zeta", "Alpha", "Mu", "Beta", "Omega", "Kappa", "Eta", "Iota"};
  std::vector<std::string> dicts, clsidts, iidts, entries;
  for (size_t i = 0; i < classes.size(); ++i) {
    // The index keeps the first group at eight hex digits, D1A91000 to D1A91007 for the eight
    // classes. With ten thousand classes or more the group would grow to nine digits and no longer
    // be a well-formed identifier.
    const std::string id = "{D1A9" + std::to_string(1000 + i) + "-0000-0000-0000-000000000001}";
    dicts.push_back(classes[i] + " IListed" + classes[i] + " QorListed");
    // All eight classes share this interface, so a listing grouped by interface would differ from
    // the expected one, which alternates own and common interface class by class: 16 entries in
    // all.
    dicts.push_back(classes[i] + " IListedCommon QorListed");
    entries.push_back(classes[i] + " IListed" + classes[i]);
    entries.push_back(classes[i] + " IListedCommon");
    clsidts.push_back(id + " " + classes[i]);
    // These names, such as IZeta, differ from the IListedZeta of the entries. The interface
    // listing must therefore give exactly these eight, which shows that it follows the .iidts
    // table and not the names used in .dicts lines.
    iidts.push_back(id + " I" + classes[i]);
  }
  DictionaryFiles files;
  files.Write("Listed.dicts", dicts);
  files.Write("Listed.clsidts", clsidts);
  files.Write("Listed.iidts", iidts);
  ASSERT_EQ(QorSysTSDiagLoadDictionaries(nullptr, nullptr, nullptr), 1);

  std::vector<std::string> listed;
  // The return value is the number of items passed to the callback, checked apart from their
  // order.
  EXPECT_EQ(QorSysTSDiagForEachEntry(&RecordEntry, &listed), static_cast<int>(entries.size()));
  EXPECT_EQ(listed, entries);
  listed.clear();
  EXPECT_EQ(QorSysTSDiagForEachClass(&RecordClass, &listed), static_cast<int>(classes.size()));
  EXPECT_EQ(listed, classes);
  listed.clear();
  EXPECT_EQ(QorSysTSDiagForEachInterface(&RecordInterface, &listed), static_cast<int>(classes.size()));
  std::vector<std::string> interfaces;
  for (const std::string& c : classes) interfaces.push_back("I" + c);
  EXPECT_EQ(listed, interfaces);
}

// Two directories: the second's file of a name already read is skipped; a refused line ends its
// file; a conflicting ".dicts" declaration does not.
TEST(DiagLoad, ReportsEachStepWithFileAndLine) {
  DictionaryFiles first;
  DictionaryFiles second;
  // The second line repeats the pair of the first with another library. The first declaration
  // wins, and the third line is still taken, which leaves two entries from three lines.
  first.Write("A.dicts", {"DiagStepClass IDiagStep QorDiagOne", "DiagStepClass IDiagStep QorDiagTwo",
                          "DiagStepClass IDiagOther QorDiagOne"});
  first.Write("B.clsidts", {"{D1A90002-0000-0000-0000-000000000002} DiagStepClass", "not-a-clsid DiagX", "never read"});
  second.Write("A.dicts", {"DiagSkipped IDiagStep QorDiagOne"});
  second.Write("C.iidts", {"{D1A90003-0000-0000-0000-000000000003} IDiagStep"});
  // The order in this list decides which A.dicts is read and which is skipped, so swapping the
  // directories would change nearly every expectation below.
  const std::string path = first.Directory() + ";" + second.Directory();
  setenv("QorDictionaryPath", path.c_str(), 1);

  std::vector<std::string> steps;
  QorSysTSDiagLoadSummary s;
  testing::internal::CaptureStderr();
  // A refused line and a conflict are reported but don't fail the load as a whole, so the result
  // is still 1.
  ASSERT_EQ(QorSysTSDiagLoadDictionaries(&RecordLoadStep, &steps, &s), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  // The printed text for the conflict names neither file nor line; only the event "8:A.dicts:2:0"
  // tells where it happened.
  EXPECT_EQ(err, "Problem allocating structure dico\nProblem converting CLSID in " + first.Directory() +
                     "/B.clsidts line 2\n");

  // The last number depends on the step: files found for a directory (3), lines read for a
  // finished file (6). For step 6 the line is 0 when the file was read to its end, and otherwise
  // the line that stopped it.
  const std::vector<std::string> expected = {
      "3:-:0:2",         // the first directory: two files
      "8:A.dicts:2:0",   // another library for a declared pair
      "6:A.dicts:0:3",   // read to its end
      "7:B.clsidts:2:0", // refused
      "6:B.clsidts:2:2", // stopped at line 2
      "3:-:0:2",         // the second directory
      "4:A.dicts:0:0",   // skipped
      "6:C.iidts:0:1",
      "9:-:0:0",
  };
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(s.directories, 2);
  EXPECT_EQ(s.filesRead, 3);
  EXPECT_EQ(s.filesSkipped, 1);
  EXPECT_EQ(s.filesNotOpened, 0);
  // Three lines of A.dicts, two of B.clsidts including the refused one, and one of C.iidts. The
  // line after the refusal and the skipped file don't count.
  EXPECT_EQ(s.lines, 6);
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
  // The struct still held the entry found just before, so null here shows that a failed lookup
  // clears it.
  EXPECT_EQ(entry.className, nullptr);
  int source = -1;
  GUID iid;
  ASSERT_EQ(QorSysTSDiagInterfaceId("IDiagStep", &iid, &source), 1);
  EXPECT_EQ(GuidText(iid), "{D1A90003-0000-0000-0000-000000000003}");
  EXPECT_EQ(source, QorSysTSDiagNameFromIidTable);
  EXPECT_EQ(QorSysTSDiagInterfaceId("IDiagNobody", &iid, &source), 0);
}

// Lets the expected steps hold on every platform by asking the library for the name:
// libQorDiagNoSuchLibrary.so on Linux, QorDiagNoSuchLibrary.dll on Windows. The naming rule itself
// is checked with literal names in NameFilesAsTheLoaderDoes.
std::string LibraryFile(const char* baseName) {
  char buffer[256];
  return QorSysTSDiagLibraryFileName(baseName, buffer, sizeof buffer) > 0 ? buffer : "(none)";
}

struct Resolution {
  std::vector<std::string> steps;
};

// A resolution step as "step:text:outcome:found", with the entry's library after a '@'.
void RecordResolutionStep(const QorSysTSDiagResolutionEvent* e, void* context) {
  std::string text = std::to_string(e->step) + ":" + (e->text != nullptr ? e->text : "-") + ":" +
                     std::to_string(e->outcome) + ":" + std::to_string(e->found);
  // The entry's fields are read only when hasEntry says that the step carries one.
  if (e->hasEntry) text += std::string("@") + (e->entry.libraryName != nullptr ? e->entry.libraryName : "-");
  static_cast<Resolution*>(context)->steps.push_back(text);
}

// The first explanation must be the first request for this class and interface. An earlier one
// would have left a cached answer, and the long list of steps would shrink to the single step 1.
TEST(DiagExplain, ReportsTheLibrarysStepsThenTheCachedAnswer) {
  DictionaryFiles files;
  files.Write("DiagWidget.dicts", {"DiagWidget IDiagGadget QorDiagNoSuchLibrary"});
  files.Write("DiagWidget.iidts", {"{D1A90004-0000-0000-0000-000000000004} IDiagGadget"});
  const GUID widgetId = {0xD1A90005, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};
  // The base class passed here is what step 11 names in the expected list. The class needs a meta
  // object before it can be explained; a mere .dicts entry is not shown to be enough.
  QorSysTSMetaClass* widget =
      QorSysTSFindOrCreateMetaObject("DiagWidget", TypeImplementation, &widgetId, QorSysTSBaseUnknown::MetaObject(), nullptr);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(QorSysTSDiagFindMetaObject("DiagWidget"), widget);
  EXPECT_EQ(QorSysTSDiagMetaObjectKind(widget), TypeImplementation);
  GUID gadget;
  ASSERT_EQ(QorSysTSDiagInterfaceId("IDiagGadget", &gadget, nullptr), 1);

  Resolution first;
  EXPECT_EQ(QorSysTSDiagExplainResolution("DiagWidget", &gadget, &RecordResolutionStep, &first), 0);
  // Each string reads step, text, outcome, found. The library declared in the dictionary appears
  // with steps 5 and 9, and step 9 looks for "QorSysTSCreate" followed by the interface and the
  // class name. As the library can't be loaded, the search goes on to the base class and ends
  // without a creator.
  const std::vector<std::string> expected = {
      "2:-:0:0",
      "3:-:0:0",
      "4:IDiagGadget:2:0",
      "5:-:0:0@QorDiagNoSuchLibrary",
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
  // A failed search is remembered too: the second explanation stops at the cached answer and tries
  // neither library nor base class again.
  EXPECT_EQ(again.steps, std::vector<std::string>{"1:-:0:0"});
}

// Two refusals are told apart: -1 when there is no such class or no name, -2 when the class exists
// but its kind, here 0, can't be resolved.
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
  // The refusals come before the first step, so the callback was not called for any of them.
  EXPECT_TRUE(none.steps.empty());
  EXPECT_EQ(QorSysTSDiagMetaObjectKind(nullptr), -1);
}

// The result is the length without the terminating null, -1 for a name that can't be a library's
// base name, and -2 for a buffer that is too small.
TEST(DiagLibraries, NameFilesAsTheLoaderDoes) {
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
  // "libFoo.so" has 9 characters and needs 10 bytes with its null, so size 9 gives -2 and size 10
  // just fits. A name that already starts with "lib" doesn't get the prefix twice.
  const Case cases[] = {
      {"Foo", 64, 9, "libFoo.so"},   {"libFoo", 64, 9, "libFoo.so"}, {"", 64, -1, nullptr},
      {"a/b", 64, -1, nullptr},      {nullptr, 64, -1, nullptr},     {"Foo", 9, -2, nullptr},
      {"Foo", 10, 9, "libFoo.so"},
  };
#endif
  for (const Case& c : cases) {
    char buffer[64] = "unchanged";
    EXPECT_EQ(QorSysTSDiagLibraryFileName(c.baseName, buffer, c.size), c.result) << (c.baseName ? c.baseName : "null");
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
  // Holds only if no load has failed on this thread before. Tests of one process share a thread,
  // and the test above makes loads fail, so this one needs a process where such tests have not run
  // first.
  EXPECT_EQ(QorSysTSDiagLastLoadError(), nullptr);
  EXPECT_EQ(QorSysTSDiagLoadLibrary("QorDiagWordsMissing"), 0);
  const char* words = QorSysTSDiagLastLoadError();
  ASSERT_NE(words, nullptr);
#if defined(_WIN32)
  // 126 is the Windows error code for a module that was not found.
  EXPECT_NE(std::strstr(words, "(error 126)"), nullptr) << words;
#else
  EXPECT_NE(std::strstr(words, "libQorDiagWordsMissing.so"), nullptr) << words;
#endif
  // Starts as a non-null text so that null afterwards proves the other thread ran and got no
  // words. The join comes before the read, which keeps the access to the variable ordered.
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
  // "QorSysTSCreate" has 14 characters, and IShape and Square add 6 each, giving 26; 27 bytes are
  // then enough and 26 are not. A creation symbol uses only the first name, so its second may be
  // anything, while a creator symbol is refused without one. Kind 3 is refused although both names
  // are valid.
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
    // Refused calls must leave the buffer as it was, whether the cause is a missing name, an
    // unknown kind or too little room.
    EXPECT_STREQ(buffer, c.symbol != nullptr ? c.symbol : "unchanged");
  }
  QorSysTSDiagPairAnswer answer;
  EXPECT_EQ(QorSysTSDiagResolveByNames(nullptr, "IShape", &answer), -1);
  // The struct was not initialized, so -1 shows that even a refused call fills it in.
  EXPECT_EQ(answer.symbolFound, -1);
}

// Whichever step ends the answer, it says whether the entry's library is loaded.
TEST(DiagPairs, TellWhetherTheLibraryIsLoadedWhereverTheAnswerEnds) {
  DictionaryFiles files;
  // The ITFLEAF entry names a leaf for which this test creates no meta object, which ends that
  // answer at the leaf test. IDiagPairsUnknown is left out of the .iidts file on purpose, so it
  // has no identifier.
  files.Write("DiagPairs.dicts", {"DiagPairsClass IDiagPairsLeaf QorTestCounter ITFLEAF IDiagPairsNoMeta",
                                  "DiagPairsClass IDiagPairsUnknown QorTestCounter",
                                  "DiagPairsClass IDiagPairsNoClass QorDiagPairsNoSuchLibrary"});
  files.Write("DiagPairs.iidts", {"{D1A90002-0000-0000-0000-000000000001} IDiagPairsLeaf",
                                  "{D1A90002-0000-0000-0000-000000000002} IDiagPairsNoClass"});
  // Loaded up front, because the first two answers end before they would load it themselves;
  // libraryLoaded can be 1 for them only if the state is looked up separately.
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
    EXPECT_EQ(QorSysTSDiagResolveByNames("DiagPairsClass", c.interfaceName, &answer), 0) << c.interfaceName;
    EXPECT_EQ(answer.interfaceKnown, c.interfaceKnown) << c.interfaceName;
    EXPECT_EQ(answer.leafOutcome, c.leafOutcome) << c.interfaceName;
    EXPECT_EQ(answer.libraryLoaded, c.libraryLoaded) << c.interfaceName;
  }
}

// Compares the built library with the macros compiled into this test, so a library and headers of
// different versions make it fail. The numbers start at -1 to show that they are written, and null
// is accepted for numbers the caller doesn't want.
TEST(DiagVersion, IsTheVersionOfTheHeaders) {
  int major = -1;
  int minor = -1;
  int patch = -1;
  EXPECT_STREQ(QorSysTSDiagLibraryVersion(&major, &minor, &patch), QORTS_VERSION_STRING);
  EXPECT_EQ(major, QORTS_VERSION_MAJOR);
  EXPECT_EQ(minor, QORTS_VERSION_MINOR);
  EXPECT_EQ(patch, QORTS_VERSION_PATCH);
  EXPECT_STREQ(QorSysTSDiagLibraryVersion(nullptr, nullptr, nullptr), QORTS_VERSION_STRING);
}

}  // namespace
