// The dictionary load: the directory list, which files are read and in which order, what a
// refused line stops, the undefined path, and many threads asking at once.
#include "dictionary/DictionaryLoader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/DictionaryFiles.h"
#include "QorSysTSMetaClass.h"
#include "dictionary/ClsidTable.h"
#include "dictionary/DicoStore.h"
#include "dictionary/IidTable.h"
#include "dictionary/Dictionary.h"
#include "pools/StringPool.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"
#include "support/TestSupport.h"

namespace {

using qorts::FindByNames;
using qorts_test::CapturedStderr;
using qorts_test::FopenMessage;
using qorts_test::MakeSubdirectory;
using qorts_test::MakeTempDirectory;
using qorts_test::WriteFile;

// One request on an undefined path writes exactly this line, so tests can count requests by
// repeating it.
constexpr char kUndefined[] = "Error in reading dictionaries : QorDictionaryPath is not defined.\n";

// Macros rather than constants, so that the compiler joins them with the string literals next to
// them in the file contents and messages. kGuid1 to kGuid3 are the same values in binary form.
#define GUID_1 "{7E57D1C0-0000-4000-8000-000000000001}"
#define GUID_2 "{7E57D1C0-0000-4000-8000-000000000002}"
#define GUID_3 "{7E57D1C0-0000-4000-8000-000000000003}"
const GUID kGuid1 = {0x7E57D1C0, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
const GUID kGuid2 = {0x7E57D1C0, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
const GUID kGuid3 = {0x7E57D1C0, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};

// Replaces an earlier value. The variable belongs to the whole process and is read when a load
// starts, so it has to be set before the load.
void SetPath(const std::string& path) { setenv("QorDictionaryPath", path.c_str(), 1); }

// Loads with stderr captured and returns what the load wrote.
std::string Load() {
  return CapturedStderr([] { qorts::LoadDictionaries(); });
}

// Looks up with loadFirst 0, so asking cannot itself start a load. The text for a missing entry
// keeps it apart from an entry whose library is null, and makes a failed comparison readable.
const char* Library(const char* className, const char* interfaceName) {
  const qorts::DicoEntry* entry = FindByNames(className, interfaceName, 0);
  return entry == nullptr ? "(no entry)" : entry->LibraryName();
}

// File names are claimed by the first directory that has them. A later file of the same name is
// skipped whole, even if the first one cannot be opened or the later one has other lines.
TEST(DictionaryLoader, TheFirstDirectoryHoldingANameIsTheOneRead) {
  const std::string base = MakeTempDirectory();
  const std::string d1 = MakeSubdirectory(base, "d1");
  const std::string d2 = MakeSubdirectory(base, "d2");
  WriteFile(d1, "a.dicts", "Shared I libFirst\n");
  WriteFile(d2, "a.dicts", "Shared I libSecond\nOnlyInD2 I libX\n");
  WriteFile(d2, "b.dicts", "FromB I libB\n");
  MakeSubdirectory(d1, "c.dicts");  // cannot be opened, and hides d2's c.dicts
  WriteFile(d2, "c.dicts", "FromC I libC\n");
  SetPath(d1 + ";" + d2);

  // The only message is about the c.dicts of d1. The readable file of that name in d2 does not
  // stand in for it.
  EXPECT_EQ(Load(), FopenMessage(d1 + "/c.dicts", "Is a directory"));
  // A file that could not be opened does not keep the load from counting as done.
  EXPECT_TRUE(qorts::DictionariesLoaded());
  EXPECT_STREQ(Library("Shared", "I"), "First");
  EXPECT_STREQ(Library("FromB", "I"), "B");
  // This line exists only in the second a.dicts, so its absence shows that the file was skipped,
  // not read and merged.
  EXPECT_STREQ(Library("OnlyInD2", "I"), "(no entry)");
  EXPECT_STREQ(Library("FromC", "I"), "(no entry)");
  EXPECT_EQ(Load(), "") << "a second load does nothing";
}

TEST(DictionaryLoader, EachFileIsReadOnceWhateverThePathRepeats) {
  const std::string dir = MakeTempDirectory();
  WriteFile(dir, "a.dicts", "Once I libOnce\n");
  MakeSubdirectory(dir, "z.dicts");  // each opening attempt writes its message
  // Names the directory twice, with empty items between and a directory that does not exist at the
  // end. The single message expected below shows that z.dicts was tried once and that the other
  // items are passed over silently.
  SetPath(";;" + dir + ";;" + dir + ";" + dir + "/nowhere;");
  EXPECT_EQ(Load(), FopenMessage(dir + "/z.dicts", "Is a directory"));
  EXPECT_STREQ(Library("Once", "I"), "Once");
}

// Files read one after the other put their lines at the same places of the reader's buffers:
// each line is added under its own names, whatever an earlier file's line held there.
TEST(DictionaryLoader, LinesAtTheSamePlacesOfSuccessiveFilesAreAddedUnderTheirOwnNames) {
  // The first lines of these files have the same layout, with the class at offset 0, the interface
  // at 6 and the library at 9. A name remembered by its place in the buffer would give a later
  // file the names of an earlier one.
  const std::string dir = MakeTempDirectory();
  WriteFile(dir, "a.dicts", "SameA IA libA\n");
  WriteFile(dir, "b.dicts", "SameB IB libB\n");
  // More lines than the reader reads ahead, a comment and a blank line among them.
  WriteFile(dir, "c.dicts", "SameC IC libC\nSameD ID libD\n# SameX IX libX\nSameF IF libF\n\nSameG IG libG\n"
                            "SameG IH libH\nSameG II libI\nSameJ IJ libJ\n");
  WriteFile(dir, "d.dicts", "SameE IE libE\n");
  SetPath(dir);
  EXPECT_EQ(Load(), "");
  EXPECT_STREQ(Library("SameA", "IA"), "A");
  EXPECT_STREQ(Library("SameB", "IB"), "B");
  EXPECT_STREQ(Library("SameC", "IC"), "C");
  EXPECT_STREQ(Library("SameD", "ID"), "D");
  EXPECT_STREQ(Library("SameE", "IE"), "E");
  EXPECT_STREQ(Library("SameF", "IF"), "F");
  // The same class appears with three interfaces, so these lookups show that consecutive lines
  // sharing a class name keep their own interface and library.
  EXPECT_STREQ(Library("SameG", "IG"), "G");
  EXPECT_STREQ(Library("SameG", "IH"), "H");
  EXPECT_STREQ(Library("SameG", "II"), "I");
  EXPECT_STREQ(Library("SameJ", "IJ"), "J");
  // The commented line has the form of a valid entry, so it would be found if the marker were
  // ignored.
  EXPECT_STREQ(Library("SameX", "IX"), "(no entry)");
}

TEST(DictionaryLoader, OnlyDictionaryFilesAreReadInTheByteOrderOfTheirNames) {
  const std::string dir = MakeTempDirectory();
  // Every file refuses its first line, so the messages show what was read and in which order.
  WriteFile(dir, "b.dicts", "x\n");
  WriteFile(dir, "a.dicts", "x\n");
  WriteFile(dir, "a.clsidts", "x\n");
  WriteFile(dir, "B.iidts", "x\n");
  // None of these may be read: the suffix must match in case, stand at the end of the name and
  // have something before it.
  for (const char* name : {"x.DICTS", "x.dicts.bak", "readme.txt", ".dicts", ".clsidts", "y.Clsidts"}) {
    WriteFile(dir, name, "x\n");
  }
  SetPath(dir);
  // Byte order puts the capital B, 0x42, before the small a, 0x61. Then "a.clsidts" comes before
  // "a.dicts", because c is less than d. The kind of a file plays no part in the order.
  EXPECT_EQ(Load(), "Error in IId dictionary " + dir + "/B.iidts line 1\n" +
                        "Problem reading dico name " + dir + "/a.clsidts line 1\n" +
                        "Problem reading dico : " + dir + "/a.dicts line 1\n" +
                        "Problem reading dico : " + dir + "/b.dicts line 1\n");
}

// A refused line ends the reading of its file, while the files after it and the next directory are
// still read. A conflict in the entry store is milder: it is reported and the same file goes on.
TEST(DictionaryLoader, ARefusedLineStopsOnlyItsOwnFile) {
  const std::string base = MakeTempDirectory();
  const std::string d1 = MakeSubdirectory(base, "d1");
  const std::string d2 = MakeSubdirectory(base, "d2");
  WriteFile(d1, "a.clsidts",
            "# classes\n"
            "\n" GUID_1 " ClassOne libOne\n" GUID_1 " ClassOther\n" GUID_2 " NeverRead\n");
  // The same identifier with the same name twice is a repeat and not a conflict, so this file adds
  // nothing to the expected messages.
  WriteFile(d1, "b.iidts", GUID_3 " IThree\n" GUID_3 " IThree\n");
  WriteFile(d1, "c.dicts",
            "Kept I libK\n"
            "Kept I libOther\n"  // disagrees with the store: reported, and the file goes on
            "AfterConflict I libA\n"
            "Broken I\n"
            "NeverRead I libN\n");
  // GUID_1 is already taken by ClassOne from d1, so the first line is refused and ClassTwo is not
  // reached. This shows that the tables are shared between directories.
  WriteFile(d2, "d.clsidts", GUID_1 " SameIdOtherClass libD\n" GUID_2 " ClassTwo\n");
  WriteFile(d2, "e.dicts", "FromD2 I libE ITFLEAF ILeaf\n");
  SetPath(d1 + ";" + d2);

  EXPECT_EQ(Load(), "Error in dictionary " + d1 + "/a.clsidts line 4\n" +
                        "Can not add class 'ClassOther " GUID_1 " (null)'\n" +
                        "Problem allocating structure dico\n" +
                        "Problem reading dico : " + d1 + "/c.dicts line 4\n" +
                        "Error in dictionary " + d2 + "/d.clsidts line 1\n" +
                        "Can not add class 'SameIdOtherClass " GUID_1 " libD'\n");
  const qorts::ClsidRecord* one = qorts::ClsidTable::Find(kGuid1);
  ASSERT_NE(one, nullptr);
  EXPECT_STREQ(one->className, "ClassOne");
  // The class table keeps the library name as written, with its prefix, whereas the entry store
  // below returns "K" for "libK".
  EXPECT_STREQ(one->libraryName, "libOne");
  EXPECT_EQ(qorts::ClsidTable::Find(kGuid2), nullptr) << "d.clsidts stopped at its first line";
  EXPECT_STREQ(qorts::IidTable::FindName(kGuid3), "IThree");
  EXPECT_STREQ(Library("Kept", "I"), "K");
  EXPECT_STREQ(Library("AfterConflict", "I"), "A");
  EXPECT_STREQ(Library("NeverRead", "I"), "(no entry)");
  const qorts::DicoEntry* leaf = FindByNames("FromD2", "I", 0);
  ASSERT_NE(leaf, nullptr);
  // The keyword ITFLEAF in the line fills the leaf interface of the entry with the word after it.
  EXPECT_STREQ(leaf->LeafInterface(), "ILeaf");
}

TEST(DictionaryLoader, EveryRefusedLineIsReportedWithThePathAndTheLineNumberRead) {
  // One file per message; the files are read in the byte order of their names, each stops at
  // its refused line, and comment, blank and long lines before it count in its line number.
  struct Case {
    const char* name;
    std::string content;
    std::string messages;  // "@" stands for the file's path
  };
  const Case cases[] = {
      {"a1.clsidts", "# classes\n\n" GUID_1 " ClassOne libOne\n" GUID_1 "\nNeverRead\n",
       "Problem reading dico name @ line 4\n"},
      {"a2.clsidts", "\t\n7E57D1C0-0000-4000-8000-000000000002 NoBraces\n",
       "Problem converting CLSID in @ line 2\n"},
      {"a3.clsidts", "// same class, another library\n" GUID_1 " ClassOne libOne\n" GUID_1 " ClassOne libOther\n",
       "Error in dictionary @ line 3\nCan not add class 'ClassOne " GUID_1 " libOther'\n"},
      {"b1.iidts", "   \n" GUID_2 " ITwo extra\n", "Error in IId dictionary @ line 2\n"},
      {"b2.iidts", "{not-an-iid} ITwo\n", "Error in dictionary @ line 1\nInvalid iid :{not-an-iid}\n\n"},
      {"b3.iidts", GUID_2 " ITwo\n" GUID_2 " ITwo\n" GUID_2 " IOther\n",
       "Error in dictionary @ line 3\nCan not add interface '" GUID_2 " IOther'\n"
       "The iid is already defined with interface name 'ITwo'\nCheck dictionaries.\n\n"},
      {"b4.iidts", "\n" GUID_3 " ITwo\n",
       "Error in dictionary @ line 2\nCan not add interface '" GUID_3 " ITwo'\n"
       "The interface name is already defined with another iid\n"},
      {"c1.dicts", "#" + std::string(3000, 'c') + "\nStray I libS\nBroken I\n",
       "Problem reading dico : @ line 4\n"},  // the long comment is skipped whole, but counts two reads
      {"c2.dicts", "Held I libFirst\nHeld I libSecond\nAfter I libA ITFLEAF\n",
       "Problem allocating structure dico\nProblem reading dico : @ line 3\n"},
  };
  const std::string dir = MakeTempDirectory();
  std::string expected;
  for (const Case& c : cases) {
    const std::string path = WriteFile(dir, c.name, c.content);
    // Puts the path of this file in place of each @, because the temporary directory is known only
    // at run time.
    for (char ch : c.messages) {
      if (ch == '@') {
        expected += path;
      } else {
        expected += ch;
      }
    }
  }
  SetPath(dir);
  // Compares the whole output at once, so a missing, extra or misplaced message fails as well as a
  // wrong one.
  EXPECT_EQ(Load(), expected);
  // ClassOne was accepted from a1 and repeated in a3. The line naming libOther was refused and
  // must not have replaced the first library.
  EXPECT_STREQ(qorts::ClsidTable::Find(kGuid1)->libraryName, "libOne");
  EXPECT_STREQ(qorts::IidTable::FindName(kGuid2), "ITwo");
  EXPECT_EQ(qorts::IidTable::FindName(kGuid3), nullptr);
  EXPECT_STREQ(Library("Held", "I"), "First");
  EXPECT_STREQ(Library("Stray", "I"), "S");
  // The keyword at the end of that line has no value after it, so the line is refused before an
  // entry is made.
  EXPECT_STREQ(Library("After", "I"), "(no entry)");
}

// A request that finds the path undefined reports it and leaves the load still to be done. A later
// request can then succeed in the same process.
TEST(DictionaryLoader, AnUndefinedPathIsReportedPerRequestUntilItIsDefined) {
  const std::string dir = MakeTempDirectory();
  WriteFile(dir, "a.dicts", "Late I libLate\n");
  WriteFile(dir, "a.clsidts", GUID_1 " LateClass\n");
  unsetenv("QorDictionaryPath");

  const std::string out = CapturedStderr([] {
    EXPECT_EQ(FindByNames("Late", "I", 1), nullptr);
    EXPECT_EQ(qorts::FindByIds(&kGuid1, &kGuid2, 1), nullptr);
    // This lookup takes no loadFirst argument and asks for a load by itself, so it writes the
    // third message.
    EXPECT_EQ(qorts::ClsidTable::Find(kGuid1), nullptr);
    EXPECT_EQ(FindByNames("Late", "I", 0), nullptr) << "loadFirst 0 never loads";
    EXPECT_EQ(FindByNames("Late", "I", 2), nullptr) << "only 1 loads";
  });
  // Three messages for five lookups: the two with loadFirst 1 and the one in the class table. The
  // lookups with 0 and 2 write nothing.
  EXPECT_EQ(out, std::string(kUndefined) + kUndefined + kUndefined);
  EXPECT_FALSE(qorts::DictionariesLoaded());

  SetPath(dir);
  const std::string later = CapturedStderr([] {
    EXPECT_EQ(FindByNames("Late", "I", 0), nullptr) << "loadFirst 0 never loads";
    EXPECT_NE(FindByNames("Late", "I", 1), nullptr);
  });
  EXPECT_EQ(later, "");
  EXPECT_TRUE(qorts::DictionariesLoaded());
  // The load started by a lookup of names has filled the class table too, since one load reads
  // every kind of dictionary file.
  ASSERT_NE(qorts::ClsidTable::Find(kGuid1), nullptr);
  EXPECT_STREQ(qorts::ClsidTable::Find(kGuid1)->className, "LateClass");
}

// The sources of the directory list, as the seam gives them: what they were asked, and whether
// dicoMutex was held then.
std::string gAsked;
// Holds the text whose pointer SysEnvPath returns, so it must stay unchanged while the load uses
// it.
std::string gSysEnvPath;
const char* NoEnvironmentValue(const char* name, bool secure) {
  // The trace switch is read through the same entry, once; it stays off.
  if (std::string(name).rfind("QorSysTSTrace", 0) == 0) return nullptr;
  // Notes the name and whether the secure form was asked for. Returning null then says that the
  // variable is not defined, which sends the loader on to its second source.
  gAsked += std::string("environment ") + name + (secure ? " secure" : "") + "; ";
  return nullptr;
}
const char* SysEnvPath(const char* name) {
  // Adds " locked" if the calling thread holds the mutex. The expected text does not contain the
  // word, so asking under the lock fails the test.
  gAsked += std::string("SYSENVLB ") + name + (qorts::HeldByCurrentThread(qorts::DicoMutex()) ? " locked" : "") + "; ";
  return gSysEnvPath.c_str();
}

TEST(DictionaryLoader, TheDirectoryListComesFromTheEnvironmentElseFromSysEnvBeforeTheLock) {
  gSysEnvPath = MakeTempDirectory();
  WriteFile(gSysEnvPath, "a.dicts", "BySysEnv I libBySysEnv\n");
  qorts::Sys().environmentValue = NoEnvironmentValue;
  qorts::Sys().sysEnvValue = SysEnvPath;
  EXPECT_EQ(Load(), "");
  // Puts the real calls back right after the load, before anything else uses them. The recorded
  // text is compared afterwards.
  qorts::Sys() = qorts::DefaultSysCalls();
  // Requires both the order of the two sources and that each was asked once, without the secure
  // form and without the lock.
  EXPECT_EQ(gAsked, "environment QorDictionaryPath; SYSENVLB QorDictionaryPath; ");
  EXPECT_TRUE(qorts::DictionariesLoaded());
  EXPECT_STREQ(Library("BySysEnv", "I"), "BySysEnv");
}

// A variable that is defined but empty differs from an undefined one: nothing is written and the
// load counts as done.
TEST(DictionaryLoader, AnEmptyPathReadsNothingAndCountsAsLoaded) {
#if defined(_WIN32)
  GTEST_SKIP() << "the C runtime keeps no empty variables; WinDictionaryTest has SYSENVLB give the empty path";
#endif
  SetPath("");
  EXPECT_EQ(Load(), "");
  EXPECT_TRUE(qorts::DictionariesLoaded());
}

// A path whose directories give no dictionary file at all is said once, naming the value; a path
// that gives a file, even one that cannot be opened, says nothing new.
std::string NoFileMessage(const std::string& path) {
  return "Error in reading dictionaries : QorDictionaryPath=" + path +
         " gives no dictionary file (a ~ in it is not expanded; the directories are separated by ';').\n";
}

// The members are plain function pointers, so the lambdas in the table cannot capture anything and
// get the directory as an argument. `path` may also create files, so it has to run before the
// load.
struct PathCase {
  const char* name;
  std::string (*path)(const std::string& dir);  // dir: an empty temporary directory
  std::string (*expected)(const std::string& path, const std::string& dir);
};

// With a colon between them the two directories form one name that does not exist, since only a
// semicolon separates. The last case names no directory at all and therefore gets no message.
const PathCase kPathCases[] = {
    {"UnexpandedTilde", [](const std::string&) { return std::string("~/qorts-no-such-dicts"); },
     [](const std::string& path, const std::string&) { return NoFileMessage(path); }},
    {"ColonSeparated", [](const std::string& dir) { return dir + "/a:" + dir + "/b"; },
     [](const std::string& path, const std::string&) { return NoFileMessage(path); }},
    {"DirectoriesWithoutDictionaryFiles",
     [](const std::string& dir) {
       // Both files hold a valid line, but their names do not qualify, so the directory still
       // counts as giving no dictionary file.
       WriteFile(dir, "readme.txt", "Kept I libKept\n");
       WriteFile(dir, "a.dicts.bak", "Kept I libKept\n");
       return dir + ";" + MakeSubdirectory(dir, "empty") + ";";
     },
     [](const std::string& path, const std::string&) { return NoFileMessage(path); }},
    {"OneFileAfterADirectoryThatCannotBeListed",
     [](const std::string& dir) {
       WriteFile(dir, "a.dicts", "Kept I libKept\n");
       // The directory that does not exist comes first. One file found later in the list is enough
       // to keep the message away.
       return dir + "/nowhere;" + dir;
     },
     [](const std::string&, const std::string&) { return std::string(); }},
    {"OnlyAFileThatCannotBeOpened",
     [](const std::string& dir) {
       // A directory with the name of a dictionary file counts as a file that was found, so the
       // failure to open it is the one message.
       MakeSubdirectory(dir, "a.dicts");
       return dir;
     },
     [](const std::string&, const std::string& dir) { return FopenMessage(dir + "/a.dicts", "Is a directory"); }},
    {"NoDirectoryNamed", [](const std::string&) { return std::string(";;"); },
     [](const std::string&, const std::string&) { return std::string(); }},
};

// GoogleTest finds this through the namespace of PathCase and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const PathCase& pathCase, std::ostream* out) { *out << pathCase.name; }

class PathWithoutFiles : public testing::TestWithParam<PathCase> {};

TEST_P(PathWithoutFiles, IsSaidOnceInOneLine) {
  const std::string dir = MakeTempDirectory();
  const std::string path = GetParam().path(dir);
  SetPath(path);
  EXPECT_EQ(Load(), GetParam().expected(path, dir));
  // In every one of these cases the load counts as done, which is why the second load below writes
  // nothing.
  EXPECT_TRUE(qorts::DictionariesLoaded());
  EXPECT_EQ(Load(), "") << "the load is done";
}

// The names in the table become part of the test names, so they must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, PathWithoutFiles, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST(DictionaryLoader, AFailedCopyOfThePathLeavesTheLoadToTheNextRequest) {
  const std::string dir = MakeTempDirectory();
  WriteFile(dir, "a.dicts", "Retried I libR\n");
  SetPath(dir);
  {
    // While this object lives, the path cannot be copied. The load then ends without a message and
    // is not marked as done, unlike a path that gives no files.
    qorts_test::FailingAllocations failing;
    EXPECT_EQ(Load(), "");
  }
  EXPECT_FALSE(qorts::DictionariesLoaded());
  EXPECT_EQ(Load(), "");
  EXPECT_STREQ(Library("Retried", "I"), "R");
}

// Once one directory is listed, fails one allocation of the seam: the first one of `size` bytes,
// or the first one whatever its size when `size` is 0.
struct FailAfterListing {
  // The calls replaced below are plain function pointers and carry no state of their own, so the
  // settings live in function-local statics that both replacements can reach.
  static std::string& Directory() {
    static std::string directory;
    return directory;
  }
  static size_t& Size() {
    static size_t size = 0;
    return size;
  }
  static bool& Armed() {
    static bool armed = false;
    return armed;
  }
  static bool List(const char* directory, qorts::DirectoryEntryCallback onEntry, void* context) {
    // Lists first and arms afterwards, so allocations made during the listing itself do not use up
    // the failure. Listing another directory does not arm it again.
    const bool listed = qorts::DefaultSysCalls().listDirectory(directory, onEntry, context);
    if (Directory() == directory) Armed() = true;
    return listed;
  }
  static void* Allocate(size_t size) {
    if (Armed() && (Size() == 0 || Size() == size)) {
      // Disarms before failing, so exactly one allocation is refused and the rest of the load runs
      // normally.
      Armed() = false;
      return nullptr;
    }
    return qorts::DefaultSysCalls().allocate(size);
  }
};

// d1 and d2 both hold `name`, pooled beforehand, so that the first allocation after d1 is listed
// is the seen-name set's; failPath picks the allocation of the path instead.
std::string LoadFailingAfterFirstListing(const std::string& name, bool failPath, std::string& d1) {
  const std::string base = MakeTempDirectory();
  d1 = MakeSubdirectory(base, "d1");
  const std::string d2 = MakeSubdirectory(base, "d2");
  WriteFile(d1, name, "FromD1 I libD1\n");
  WriteFile(d2, name, "FromD2 I libD2\n");
  // Exists in d2 alone and shows that the load goes on after the failure.
  WriteFile(d2, "z.dicts", "Later I libLater\n");
  SetPath(d1 + ";" + d2);
  EXPECT_NE(qorts::StringPool::Intern(name.c_str()), nullptr);
  FailAfterListing::Directory() = d1;
  // The path takes the directory, a slash, the name and a closing zero, which explains the two
  // added ones. Zero stands for the first allocation, whatever its size.
  FailAfterListing::Size() = failPath ? d1.size() + 1 + name.size() + 1 : 0;
  qorts::Sys().listDirectory = &FailAfterListing::List;
  qorts::Sys().allocate = &FailAfterListing::Allocate;
  std::string written = Load();
  EXPECT_FALSE(FailAfterListing::Armed()) << "the allocation to fail was made";
  // Restores the real calls before the callers look anything up, so their lookups do not go
  // through the replacements.
  qorts::Sys() = qorts::DefaultSysCalls();
  return written;
}

// The file is given up with an out-of-memory message that names it in d1. The file of the same
// name in d2 must not be taken instead, although memory is available again by then.
TEST(DictionaryLoader, ANameThatCannotBeRememberedIsReportedAndNoLaterDirectoryReadsIt) {
  std::string d1;
  const std::string written = LoadFailingAfterFirstListing("unremembered.dicts", false, d1);
  EXPECT_EQ(written, FopenMessage(d1 + "/unremembered.dicts", std::strerror(ENOMEM)));
  EXPECT_STREQ(Library("FromD1", "I"), "(no entry)");
  EXPECT_STREQ(Library("FromD2", "I"), "(no entry)") << "the first directory holding the name wins";
  EXPECT_STREQ(Library("Later", "I"), "Later");
}

// Fails one step later than the test before: the name has been remembered, but its path cannot be
// built. The outcome must be the same.
TEST(DictionaryLoader, APathThatCannotBeComposedIsReportedAndNoLaterDirectoryReadsIt) {
  std::string d1;
  const std::string written = LoadFailingAfterFirstListing("uncomposed.dicts", true, d1);
  EXPECT_EQ(written, FopenMessage(d1 + "/uncomposed.dicts", std::strerror(ENOMEM)));
  EXPECT_STREQ(Library("FromD1", "I"), "(no entry)");
  EXPECT_STREQ(Library("FromD2", "I"), "(no entry)");
  EXPECT_STREQ(Library("Later", "I"), "Later");
}

// Every kind of request that can need the dictionaries runs at the same moment. One thread does
// the load, and the others must wait for its end rather than read half of it or load again.
TEST(DictionaryLoader, ManyThreadsAskingAtOnceShareOneLoad) {
  const std::string dir = MakeTempDirectory();
  std::string dicts;
  for (int i = 0; i < 200; ++i) dicts += "Racer" + std::to_string(i) + " IRace libRace\n";
  WriteFile(dir, "a.dicts", dicts);
  WriteFile(dir, "b.clsidts", GUID_1 " RaceClass libRaceClass\n");
  WriteFile(dir, "c.iidts", GUID_2 " IRaceName\n");
  MakeSubdirectory(dir, "z.dicts");  // its message shows how often the files were read
  SetPath(dir);

  // 25 threads over five kinds of request give five threads for each kind.
  constexpr int kThreads = 25;
  // Each thread writes its own element, and the array is read after the threads have run, so it
  // needs no lock.
  QorSysTSMetaClass* made[kThreads] = {};
  const std::string out = CapturedStderr([&] {
    qorts_test::RunTogether(kThreads, [&](int i) {
      switch (i % 5) {
        case 0:
          EXPECT_NE(FindByNames("Racer199", "IRace", 1), nullptr);
          break;
        case 1: {
          const qorts::ClsidRecord* record = qorts::ClsidTable::Find(kGuid1);
          ASSERT_NE(record, nullptr);
          EXPECT_STREQ(record->libraryName, "libRaceClass");
          break;
        }
        case 2:
          EXPECT_STREQ(qorts::FindInterfaceName(kGuid2), "IRaceName");
          break;
        case 3:
          // The load adds nothing under this pair of identifiers, so null is the right answer even
          // after waiting for it.
          EXPECT_EQ(qorts::FindByIds(&kGuid1, &kGuid3, 1), nullptr);
          break;
        default:
          // Meta-object creation waits for a load under way and never starts one.
          made[i] = QorSysTSFindOrCreateMetaObject("LoadRaceMeta", TypeImplementation, &kGuid3, nullptr, nullptr);
          break;
      }
      // Whoever returns sees everything that the one load added.
      for (int k = 0; k < 200; k += 37) {
        const std::string name = "Racer" + std::to_string(k);
        const qorts::DicoEntry* entry = FindByNames(name.c_str(), "IRace", 1);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_STREQ(entry->LibraryName(), "Race");
      }
      EXPECT_STREQ(qorts::IidTable::FindName(kGuid2), "IRaceName");
    });
  });
  // A single message means that z.dicts was tried once, and so that one load served all the
  // threads.
  EXPECT_EQ(out, FopenMessage(dir + "/z.dicts", "Is a directory"));
  ASSERT_NE(made[4], nullptr);
  // The threads 4, 9, 14, 19 and 24 asked for the same meta-object and must all have been given
  // the one that the first of them made.
  for (int i = 4; i < kThreads; i += 5) EXPECT_EQ(made[i], made[4]) << i;
  EXPECT_EQ(qorts::FindMetaObject("LoadRaceMeta"), made[4]);
}

}  // namespace
