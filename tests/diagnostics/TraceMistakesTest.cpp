// With QorSysTSTrace=all, each mistake that a new user makes with dictionaries and plug-ins is
// named by the host's own trace in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "QorSysTSCreation.h"
#include "QorSysTSDiagnostics.h"
#include "QorSysTSMetaClass.h"
#include "dictionary/Dictionary.h"
#include "meta/BasicMetaClass.h"
#include "tests/support/DictionaryFiles.h"

namespace {

using qorts_test::GuidText;

// Written out, the identifier is {7A0C0001-0001-0001-0102-030405060708}, which takes the place of
// "IID" in the table. The other identifiers in the rows must differ from it, or they would
// conflict with the line that declares the asked interface.
const GUID kAskedIid = {0x7A0C0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
// Ends in 1, while the rows that declare class identifiers use the same first group with the
// endings 2 and 3, so TrCircle does not collide with them.
const GUID kCircleClsid = {0x7A0C0000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// The extension in the name decides how the lines are read. The content may hold several lines;
// the test adds the last line break. Because each "IID" in it is replaced, no class or interface
// name in a row may contain these letters.
struct DictionaryFile {
  const char* name;
  const char* content;  // "IID" stands for the asked identifier's text
};

// What QorDictionaryPath is set to: the directory itself, nothing, the directory twice with a
// colon between, or a subdirectory that was never created.
enum class Path { kDirectory, kUnset, kColonSeparated, kMistyped };

// One row is one test. The label becomes part of the test's name, so it has to be unique and made
// of letters, digits and underscores; one label is also compared by its text at the end of the
// test.
struct Mistake {
  const char* label;
  std::vector<DictionaryFile> files;
  Path path;
  const char* createByName;  // null: ask TrCircle for kAskedIid
  // The line that names the cause: "DIR" stands for the directory, "[T]" for the thread, "IID"
  // for the asked identifier, "FILE:Name" for a library's file name and "LOADER" for the loader's
  // own text.
  const char* expected;
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the namespace
// of Mistake. Without it a failing row would be printed as the raw bytes of the structure.
void PrintTo(const Mistake& mistake, std::ostream* out) { *out << mistake.label; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // cannot loop: "a" replaced by "aa" in "aba" gives "aabaa". An empty search text matches
  // everywhere and is therefore turned away.
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Gives an empty text when no file name can be composed, which would make the expected line differ
// visibly from the trace.
std::string FileName(const char* baseName) {
  char buffer[256];
  return QorSysTSDiagLibraryFileName(baseName, buffer, sizeof buffer) > 0 ? buffer : "";
}

std::vector<Mistake> Mistakes() {
  std::vector<Mistake> table = {
      {"M1_MisspeltInterface", {{"a.iidts", "IID ITrShape"}, {"a.dicts", "TrCircle ITrShpae QorTestTrace"}},
       Path::kDirectory, nullptr,
       "QorSysTS: [T] resolve: TrCircle ITrShape IID: entry (TrCircle, ITrShape): no .dicts line declares the pair; "
       "the class's entry (TrCircle, ITrShpae) names an interface that has no identifier"},
      {"M2_LibraryNotOnPath", {{"a.iidts", "IID ITrFar"}, {"a.dicts", "TrCircle ITrFar TrNowhere"}}, Path::kDirectory,
       nullptr, "QorSysTS: [T] load: library TrNowhere (FILE:TrNowhere) not loaded: LOADER"},
      {"M3a_MisspeltCreator", {{"a.iidts", "IID ITrMisspelt"}, {"a.dicts", "TrCircle ITrMisspelt QorTestTrace"}},
       Path::kDirectory, nullptr,
       "QorSysTS: [T] resolve: TrCircle ITrMisspelt IID: symbol QorSysTSCreateITrMisspeltTrCircle: the creator's "
       "symbol is not found (misspelt, not extern \"C\", or not exported?)"},
      {"M3b_CreatorWithoutCLinkage", {{"a.iidts", "IID ITrMangled"}, {"a.dicts", "TrCircle ITrMangled QorTestTrace"}},
       Path::kDirectory, nullptr,
       "QorSysTS: [T] load: symbol QorSysTSCreateITrMangledTrCircle in library QorTestTrace: not found"},
      {"M3c_HiddenCreator", {{"a.iidts", "IID ITrHidden"}, {"a.dicts", "TrCircle ITrHidden QorTestTrace"}},
       Path::kDirectory, nullptr,
       "QorSysTS: [T] load: symbol QorSysTSCreateITrHiddenTrCircle in library QorTestTrace: not found"},
      {"M4_NoDictionaryPath", {}, Path::kUnset, nullptr,
       "QorSysTS: [T] load: QorDictionaryPath is not defined: no dictionary is read"},
      {"M4c_MistypedDirectory", {{"a.iidts", "IID ITrShape"}}, Path::kMistyped, nullptr,
       "QorSysTS: [T] load: directory DIR/typo cannot be listed"},
      {"M5_ClassIdentifierTwice",
       {{"a.clsidts", "{7A0C0000-0000-0000-0000-000000000002} TrFirst"},
        {"b.clsidts", "{7A0C0000-0000-0000-0000-000000000002} TrSecond"}},
       Path::kDirectory, nullptr,
       "QorSysTS: [T] load: file DIR/b.clsidts line 1 disagrees with an earlier declaration, which stays"},
      {"M5b_RestOfFileLost",
       {{"a.clsidts", "{7A0C0000-0000-0000-0000-000000000002} TrFirst"},
        {"b.clsidts",
         "{7A0C0000-0000-0000-0000-000000000002} TrSecond\n{7A0C0000-0000-0000-0000-000000000003} TrLost"}},
       Path::kDirectory, nullptr,
       "QorSysTS: [T] load: file DIR/b.clsidts: line 1 refused; the rest of the file is not read"},
      {"M6_GuidOf37Characters",
       {{"a.iidts", "# identifiers\n{7A0C0002-0000-0000-0000-00000000001} ITrShort\nIID ITrShape"}}, Path::kDirectory,
       nullptr, "QorSysTS: [T] load: file DIR/a.iidts: line 2 refused; the rest of the file is not read"},
      {"M6x_GuidWithNonHexDigit", {{"a.iidts", "{7A0C0003-0000-0000-0000-0000000g0001} ITrOdd"}}, Path::kDirectory,
       nullptr,
       "QorSysTS: [T] load: file DIR/a.iidts line 1: {7A0C0003-0000-0000-0000-0000000g0001} has 'g' at position 32, "
       "not a hexadecimal digit: it is read as 0"},
      {"M7_ExtensionDoesNotListClass",
       {{"a.iidts", "IID ITrStorable"}, {"a.dicts", "TrCircle ITrStorable QorTestTrace EXTENDED_BY TrCircleExt"}},
       Path::kDirectory, nullptr,
       "QorSysTS: [T] resolve: TrCircle ITrStorable IID: extending class TrCircleExt: the extending class's meta "
       "object does not list the class among the classes it extends: the entry is not used"},
      {"E1_CreateByNameBeforeItsLibrary", {{"a.iidts", "IID ITrShape"}}, Path::kDirectory, "TrLater",
       "QorSysTS: [T] create: no registration and no library for TrLater (a registration exists only once its "
       "library is loaded)"},
  };
#if !defined(_WIN32)
  // These rows hold only where a plug-in with an undefined symbol can be linked and then fails at
  // its load. On Windows the linker rejects such a library, and a colon there belongs to the
  // drive's name.
  table.push_back({"M2b_UndefinedSymbolInPlugin",
                   {{"a.iidts", "IID ITrBroken"}, {"a.dicts", "TrCircle ITrBroken QorTestUndefinedSymbol"}},
                   Path::kDirectory, nullptr,
                   "QorSysTS: [T] load: library QorTestUndefinedSymbol (FILE:QorTestUndefinedSymbol) not loaded: "
                   "LOADER"});
  table.push_back({"M4b_ColonAsSeparator", {{"a.iidts", "IID ITrShape"}}, Path::kColonSeparated, nullptr,
                   "QorSysTS: [T] load: directory DIR:DIR cannot be listed (the directories of QorDictionaryPath are "
                   "separated by ';')"});
#endif
  return table;
}

class TraceMistake : public ::testing::TestWithParam<Mistake> {};

// Sets up one mistake, makes the request that fails by it, and looks for the expected line among
// those captured. Placeholders are filled on the expected side; what varies from run to run is
// replaced on the side of the output.
TEST_P(TraceMistake, IsNamedInOneLine) {
  const Mistake& mistake = GetParam();
  // Comes before the first call into the library, so that the trace is on when the dictionaries
  // are read.
  setenv("QorSysTSTrace", "all", 1);
  const std::string directory = qorts_test::MakeTempDirectory();
  const std::string iid = GuidText(kAskedIid);
  for (const DictionaryFile& file : mistake.files) {
    // The line break ends the last line of the content, which the rows leave open.
    qorts_test::WriteFile(directory, file.name, Replace(file.content, "IID", iid) + "\n");
  }
  switch (mistake.path) {
    case Path::kDirectory: setenv("QorDictionaryPath", directory.c_str(), 1); break;
    case Path::kUnset: unsetenv("QorDictionaryPath"); break;
    case Path::kColonSeparated: setenv("QorDictionaryPath", (directory + ":" + directory).c_str(), 1); break;
    case Path::kMistyped: setenv("QorDictionaryPath", (directory + "/typo").c_str(), 1); break;
  }
  // Made outside the capture, so that the output begins with the request itself. With a null
  // parent there is no base class that could supply the interface.
  QorSysTSMetaClass* circle =
      QorSysTSFindOrCreateMetaObject("TrCircle", TypeImplementation, &kCircleClsid, nullptr, nullptr);
  ASSERT_NE(circle, nullptr);

  // The dictionaries are read by the first request that needs them, not before, so the lines about
  // loading fall into this capture as well. The null results are expected in each row; the trace
  // is what tells the rows apart.
  const std::string output = qorts_test::CapturedStderr([&] {
    if (mistake.createByName != nullptr) {
      EXPECT_EQ(QorSysTSCreateExternalObject(mistake.createByName, nullptr, nullptr), nullptr);
    } else {
      EXPECT_EQ(circle->AsBasicMetaClass()->GetInterfaceCreator(kAskedIid), nullptr);
    }
  });

  std::string expected = Replace(mistake.expected, "IID", iid);
  const std::regex library("FILE:([A-Za-z]+)");
  std::smatch match;
  if (std::regex_search(expected, match, library)) {
    // For "FILE:TrNowhere" the whole match is replaced by the file name composed for "TrNowhere";
    // the pattern takes letters only and so stops at the bracket. The match points into the
    // expected text, which this assignment changes, so it must not be used afterwards.
    expected = Replace(expected, match[0], FileName(match[1].str().c_str()));
  }
  // Has to be asked on the thread that made the request, since the text is kept for each thread.
  // It stays null in rows where no load failed, hence the check before it is used.
  const char* loaderText = QorSysTSDiagLastLoadError();
  if (expected.find("LOADER") != std::string::npos) {
    ASSERT_NE(loaderText, nullptr);
    expected = Replace(expected, "LOADER", loaderText);
  }
  // Turns "QorSysTS: [4711]" into "QorSysTS: [T]" at the start of each line, then the directory
  // into "DIR". Without the multiline flag only the first line would lose its number.
  const std::string normalised =
      Replace(std::regex_replace(output, std::regex("^QorSysTS: \\[[0-9]+\\]", std::regex::multiline), "QorSysTS: [T]"),
              directory, "DIR");
  std::vector<std::string> lines;
  std::istringstream stream(normalised);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  // A whole line has to be equal, so a cause that is followed by further words does not pass.
  // Other lines may stand around it, because with "all" a request also traces the steps that went
  // well.
  EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << "expected:\n" << expected << "\nin:\n"
                                                                           << normalised;
  if (std::string(mistake.label) == "M2b_UndefinedSymbolInPlugin") {
    // The row's expected line contains "LOADER", so the check above has already ended the test if
    // this pointer was null.
    EXPECT_NE(std::string(loaderText).find("undefined symbol: QorTestNeverDefined"), std::string::npos) << loaderText;
  }
}

// The label names the test, as in Trace/TraceMistake.IsNamedInOneLine/M1_MisspeltInterface, so one
// mistake can be run by its name.
INSTANTIATE_TEST_SUITE_P(Trace, TraceMistake, ::testing::ValuesIn(Mistakes()),
                         [](const ::testing::TestParamInfo<Mistake>& info) { return std::string(info.param.label); });

// The create trace names the library of the function that it calls, and a registration made by
// another library than the one that the name's CreateInterface line gives. TrHome's line names its
// registering library, which the first creation loads (no line says that the creation function's
// symbol is missing: the registration answers); TrElsewhere's names a library that is not the
// registering one; TrNowhere has neither.
TEST(TraceCreate, NamesTheFunctionsLibraryAndARegistrationFromAnother) {
  // Only the creation lines are asked for, which is what allows the whole output to be compared
  // below.
  setenv("QorSysTSTrace", "create", 1);
  qorts_test::DictionaryFiles files;
  files.Write("a.dicts", {"TrHome CreateInterface QorTestTrace", "TrElsewhere CreateInterface TrPlugin",
                          "TrNowhere CreateInterface QorTestTrace"});
  const std::string output = qorts_test::CapturedStderr([&] {
    // The order of the requests counts: this one loads QorTestTrace and with it the registrations.
    // If TrElsewhere came first, its registration would not exist yet and its line would name only
    // TrPlugin.
    EXPECT_EQ(QorSysTSCreateExternalObject("TrHome", nullptr, nullptr), nullptr);
    EXPECT_EQ(QorSysTSCreateExternalObject("TrElsewhere", nullptr, nullptr), nullptr);
    EXPECT_EQ(QorSysTSCreateExternalObject("TrNowhere", nullptr, nullptr), nullptr);
  });
  const std::string library = FileName("QorTestTrace");
  // The comparison is exact, so it also proves what is not traced: TrHome leaves a single line,
  // without a word about a missing symbol, while TrElsewhere leaves two.
  EXPECT_EQ(std::regex_replace(output, std::regex("^QorSysTS: \\[[0-9]+\\]", std::regex::multiline), "QorSysTS: [T]"),
            "QorSysTS: [T] create: TrHome: its registered creation function, in " + library + ", made nothing\n"
            "QorSysTS: [T] create: TrElsewhere: the registered creation function lies in " + library +
                ", not in library TrPlugin that its CreateInterface line names\n"
            "QorSysTS: [T] create: TrElsewhere: its registered creation function, in " + library + ", made nothing\n"
            "QorSysTS: [T] create: TrNowhere: no registration, and no fctQorSysTSCreateTrNowhere in library "
            "QorTestTrace\n");
}

// The number in brackets differs between runs and would spoil an exact comparison. Only a prefix
// at the start of a line is changed; the same digits inside a message stay.
std::string WithThreadAsT(const std::string& output) {
  return std::regex_replace(output, std::regex("^QorSysTS: \\[[0-9]+\\]", std::regex::multiline), "QorSysTS: [T]");
}

// The create trace names a class by its identifier, after the name that its .clsidts line gives.
TEST(TraceCreate, NamesAClassByItsClsidtsLineAndItsIdentifier) {
  setenv("QorSysTSTrace", "create", 1);
  const GUID declared = {0x7A0C0020, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  // Differs from the declared identifier in the last byte alone, and no line of the file mentions
  // it.
  const GUID undeclared = {0x7A0C0020, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
  qorts_test::DictionaryFiles files;
  files.Write("a.clsidts", {GuidText(declared) + " TrDeclared QorTestTrace"});
  void* out = nullptr;
  const std::string output = qorts_test::CapturedStderr([&] {
    // Both calls fail with the same code, although one lacks the library's entry point and the
    // other the declaration. Only the trace tells these causes apart.
    EXPECT_EQ(QorSysTSCreateInstance(declared, IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(QorSysTSCreateInstance(undeclared, IID_IUnknown, &out), E_FAIL);
  });
  EXPECT_EQ(WithThreadAsT(output),
            "QorSysTS: [T] create: class TrDeclared " + GuidText(declared) +
                ": no QorSysTSDllGetClassObject in library QorTestTrace\n"
                "QorSysTS: [T] create: class " + GuidText(undeclared) + ": no .clsidts line declares the identifier\n");
}

// A resolution's lines name the interface where what is already loaded knows it, its identifier
// after the name: the IID dictionaries once read (the first request's cache miss comes before
// they are, so it gives the identifier alone), or the meta object that the resolution named it
// by, from that step to the request's end. A trace line reads no dictionary itself.
TEST(TraceResolve, NamesTheInterfaceOnceWhatIsLoadedKnowsIt) {
  // Three requests with 8, 6 and 1 lines: an interface from the .iidts file, one known only by its
  // meta object, and the latter again. Each line is compared with its prefix, so the moment at
  // which the name appears is part of the test.
  setenv("QorSysTSTrace", "resolve", 1);
  const GUID classId = {0x7A0C0030, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  const GUID declared = {0x7A0C0031, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  const GUID metaOnly = {0x7A0C0032, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  qorts_test::DictionaryFiles files;
  files.Write("a.iidts", {GuidText(declared) + " ITrDeclared"});
  files.Write("a.dicts", {"TrNaming ITrDeclared QorTestTrace"});
  QorSysTSMetaClass* naming =
      QorSysTSFindOrCreateMetaObject("TrNaming", TypeImplementation, &classId, nullptr, nullptr);
  ASSERT_NE(naming, nullptr);
  // Carries the identifier that the second request asks for, while the .iidts file leaves it out.
  // The meta object is thus the only source from which the name can come.
  ASSERT_NE(QorSysTSFindOrCreateMetaObject("ITrMetaOnly", static_cast<QorSysTSTypeOfClass>(0), &metaOnly, nullptr,
                                           nullptr),
            nullptr);
  // Creating the meta objects must not have read the dictionaries. Were they loaded already, the
  // first line would carry the interface's name and the comparison would fail.
  ASSERT_FALSE(qorts::DictionariesLoaded());
  const std::string output = qorts_test::CapturedStderr([&] {
    EXPECT_EQ(naming->AsBasicMetaClass()->GetInterfaceCreator(declared), nullptr);
    EXPECT_EQ(naming->AsBasicMetaClass()->GetInterfaceCreator(metaOnly), nullptr);
    // Repeats the request before it, whose negative answer is now in the cache, so a single line
    // follows.
    EXPECT_EQ(naming->AsBasicMetaClass()->GetInterfaceCreator(metaOnly), nullptr);
  });
  // What each request's lines begin with: before the interface is named, and after.
  const std::string first = "QorSysTS: [T] resolve: TrNaming " + GuidText(declared) + ": ";
  const std::string named = "QorSysTS: [T] resolve: TrNaming ITrDeclared " + GuidText(declared) + ": ";
  const std::string second = "QorSysTS: [T] resolve: TrNaming " + GuidText(metaOnly) + ": ";
  const std::string byMeta = "QorSysTS: [T] resolve: TrNaming ITrMetaOnly " + GuidText(metaOnly) + ": ";
  // The second request has no line for a library or a symbol, since without a declared pair there
  // is no library to look in. Both negative answers are put into the cache before the request
  // ends.
  EXPECT_EQ(WithThreadAsT(output),
            first + "the meta object's cache holds no answer yet: the dictionaries are asked\n" +
            named + "no creator is linked under the identifiers yet\n" +
            named + "interface name ITrDeclared, the name that the .iidts files give it\n" +
            named + "entry (TrNaming, ITrDeclared): the dictionaries declare the pair, library QorTestTrace\n" +
            named + "library file " + FileName("QorTestTrace") + ": the creator is looked up in this library\n" +
            named + "symbol QorSysTSCreateITrDeclaredTrNaming: the creator's symbol is not found (misspelt, not "
                    "extern \"C\", or not exported?)\n" +
            named + "the dictionaries give the class no creator\n" +
            named + "answer no interface: kept in the meta object's cache\n" +
            second + "the meta object's cache holds no answer yet: the dictionaries are asked\n" +
            second + "no creator is linked under the identifiers yet\n" +
            byMeta + "interface name ITrMetaOnly, the name of the meta object whose class identifier it is\n" +
            byMeta + "entry (TrNaming, ITrMetaOnly): no .dicts line declares the pair\n" +
            byMeta + "the dictionaries give the class no creator\n" +
            byMeta + "answer no interface: kept in the meta object's cache\n" +
            // A later request does not ask the meta object (that would take the dictionary's lock).
            second + "the meta object's cache holds an earlier answer: no interface\n");
}

// The explanation's observer and the trace are two consumers of the same steps.
TEST(TraceWithDiagnostics, ExplanationAndTraceBothSeeEveryStep) {
  // The steps are counted by the observer and the trace lines by their text, and the two numbers
  // have to agree.
  setenv("QorSysTSTrace", "resolve", 1);
  qorts_test::DictionaryFiles files;
  files.Write("a.iidts", {GuidText(kAskedIid) + " ITrMisspelt"});
  files.Write("a.dicts", {"TrCircle ITrMisspelt QorTestTrace"});
  // The explanation looks the class up by its name, so the class must be registered first.
  ASSERT_NE(QorSysTSFindOrCreateMetaObject("TrCircle", TypeImplementation, &kCircleClsid, nullptr, nullptr), nullptr);
  int steps = 0;
  const std::string output = qorts_test::CapturedStderr([&] {
    EXPECT_EQ(QorSysTSDiagExplainResolution(
                  "TrCircle", &kAskedIid,
                  [](const QorSysTSDiagResolutionEvent*, void* context) { ++*static_cast<int*>(context); }, &steps),
              0);
  });
  int lines = 0;
  // The space after the class name keeps a longer name that begins with TrCircle from being
  // counted.
  for (size_t at = output.find(" resolve: TrCircle "); at != std::string::npos;
       at = output.find(" resolve: TrCircle ", at + 1)) {
    ++lines;
  }
  // Equality alone would also hold for 0 and 0, or for the one step of a cached answer. More than
  // five steps show that a full search was compared.
  EXPECT_GT(steps, 5);
  EXPECT_EQ(lines, steps) << output;
}

}  // namespace
