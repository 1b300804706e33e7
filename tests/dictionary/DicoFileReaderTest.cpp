// Reading one dictionary file: tokens, comments and blanks, long lines, line ends, refused lines
// and files that cannot be opened; and listing a directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/DictionaryFiles.h"
#include "dictionary/DicoLineHandler.h"
#include "dictionary/DictionaryLoader.h"
#include "dictionary/SeenFileSet.h"
#include "support/TestSupport.h"

namespace {

using qorts_test::CapturedStderr;
using qorts_test::MakeTempDirectory;
using qorts_test::WriteFile;

struct Call {
  int line;
  std::vector<std::string> tokens;
  bool operator==(const Call& other) const { return line == other.line && tokens == other.tokens; }
};

std::ostream& operator<<(std::ostream& os, const Call& call) {
  os << call.line << ":";
  for (const std::string& t : call.tokens) os << " [" << t << "]";
  return os;
}

// Records every call and refuses the line `refuse`.
class RecordingHandler : public qorts::DicoLineHandler {
 public:
  explicit RecordingHandler(int refuse = 0) : refuse_(refuse) {}
  HRESULT HandleLine(char** tokens, int count, const char* path, int line) override {
    paths.emplace_back(path);
    Call call{line, {}};
    for (int i = 0; i < count; ++i) call.tokens.emplace_back(tokens[i]);
    for (int i = count; i < qorts::kDicoMaxTokens; ++i) EXPECT_EQ(tokens[i], nullptr) << "unused slots stay null";
    calls.push_back(call);
    return line == refuse_ ? E_FAIL : S_OK;
  }
  std::vector<Call> calls;
  std::vector<std::string> paths;

 private:
  int refuse_;
};

std::vector<std::string> Split(const std::string& text) {
  std::string line = text;
  char* tokens[qorts::kDicoMaxTokens] = {};
  const int count = qorts::SplitDicoLine(&line[0], tokens);
  return std::vector<std::string>(tokens, tokens + count);
}

TEST(DicoFileReader, ClassifiesByExactEnding) {
  struct Case {
    const char* name;
    int kind;
  };
  const Case cases[] = {
      {"x.dicts", 1},     {"x.iidts", 2},       {"y.clsidts", 3},     {"/a/b.c/x.dicts", 1}, {"a.b.iidts", 2},
      {".dicts", 0},      {".iidts", 0},        {".clsidts", 0},      {"x.clsidts", 3},      {"x.DICTS", 0},
      {"x.dicts.bak", 0}, {"readme.txt", 0},    {"dicts", 0},         {"", 0},               {"xdicts", 0},
      {"a.clsidts ", 0},  {"z.Iidts", 0},       {"a..dicts", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(qorts::ClassifyDicoFile(c.name), c.kind) << "'" << c.name << "'";
}

TEST(DicoFileReader, SplitsOnSpacesTabsAndLineFeedsOnly) {
  using V = std::vector<std::string>;
  struct Case {
    const char* line;
    V tokens;
  };
  const Case cases[] = {
      {"a b c d e f g\n", V{"a", "b", "c", "d", "e"}},
      {"one\ttwo  three\n", V{"one", "two", "three"}},
      {" #x y", V{"#x", "y"}},
      {"/a b", V{"/a", "b"}},
      {"   \t\n", V{}},
      {"\n", V{}},
      {"", V{}},
      {"a\rb\vc\fd e\r", V{"a\rb\vc\fd", "e\r"}},
      {"\t\tlead  trail\t\n", V{"lead", "trail"}},
      {"1 2 3 4 5", V{"1", "2", "3", "4", "5"}},
      {"1 2 3 4 5 ", V{"1", "2", "3", "4", "5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.tokens) << "'" << c.line << "'";
}

TEST(DicoFileReader, SkipsCommentsAndBlanksButCountsThem) {
  const std::string dir = MakeTempDirectory();
  const std::string path = WriteFile(dir, "c.dicts",
                                     "# comment\n"
                                     "// comment\n"
                                     "   \n"
                                     "\t\n"
                                     "\n"
                                     " # not a comment\n"
                                     "/single slash\n"
                                     "a b c d e f g\n"
                                     "one\ttwo  three\n"
                                     "last line without feed");
  RecordingHandler handler;
  EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &handler), S_OK);
  const std::vector<Call> expected = {
      {6, {"#", "not", "a", "comment"}},
      {7, {"/single", "slash"}},
      {8, {"a", "b", "c", "d", "e"}},
      {9, {"one", "two", "three"}},
      {10, {"last", "line", "without", "feed"}},
  };
  EXPECT_EQ(handler.calls, expected);
  for (const std::string& p : handler.paths) EXPECT_EQ(p, path);
}

TEST(DicoFileReader, ARefusedLineEndsTheFile) {
  const std::string dir = MakeTempDirectory();
  std::string content;
  for (int i = 1; i <= 10; ++i) content += "line" + std::to_string(i) + "\n";
  const std::string path = WriteFile(dir, "r.dicts", content);
  RecordingHandler handler(3);
  EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &handler), E_FAIL);
  const std::vector<Call> expected = {{1, {"line1"}}, {2, {"line2"}}, {3, {"line3"}}};
  EXPECT_EQ(handler.calls, expected);
  EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), nullptr), E_FAIL);
}

TEST(DicoFileReader, LongLinesArriveInPiecesOnConsecutiveLineNumbers) {
  const std::string dir = MakeTempDirectory();
  const std::string longToken(3000, 'x');
  const std::string path = WriteFile(dir, "l.dicts", "first\n" + longToken + "\nafter\n");
  RecordingHandler handler;
  EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &handler), S_OK);
  const std::vector<Call> expected = {
      {1, {"first"}}, {2, {std::string(2047, 'x')}}, {3, {std::string(953, 'x')}}, {4, {"after"}}};
  EXPECT_EQ(handler.calls, expected);
}

TEST(DicoFileReader, DropsOnlyTheCarriageReturnOfALineEnd) {
  const std::string dir = MakeTempDirectory();
  const std::string fill(2044, 'f');
  const std::string path = WriteFile(dir, "crlf.dicts",
                                     "a b\r\n"                  // 1
                                     "\r\n"                     // 2: blank once the CR is gone
                                     "in\rside x\r\r\n"         // 3: only the last CR goes
                                     "#comment\r\n"             // 4
                                     + fill + " y\r\n" +        // 5: fills the buffer up to the CR
                                     "next\r\n"                 // 6: the LF was taken with line 5
                                     "end\r");                  // 7: no line feed, the CR stays
  RecordingHandler handler;
  EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &handler), S_OK);
  const std::vector<Call> expected = {
      {1, {"a", "b"}}, {3, {"in\rside", "x\r"}}, {5, {fill, "y"}}, {6, {"next"}}, {7, {"end\r"}}};
  EXPECT_EQ(handler.calls, expected);
}

TEST(DicoFileReader, AFileThatCannotBeOpenedIsReported) {
  const std::string dir = MakeTempDirectory();
  qorts_test::MakeSubdirectory(dir, "z.iidts");
  struct Case {
    std::string path;
    std::string error;  // a copy: strerror may give the same buffer on every call
  };
  const Case cases[] = {
      {dir + "/missing.dicts", std::strerror(ENOENT)},
      {dir + "/z.iidts", std::strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    RecordingHandler handler;
    HRESULT result = S_OK;
    const std::string out = CapturedStderr([&] { result = qorts::ReadDicoFile(c.path.c_str(), &handler); });
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(out, "Error : fopen on " + c.path + "\n--> fopen(): " + c.error + "\n");
    EXPECT_TRUE(handler.calls.empty());
  }
}

bool AcceptDicoFiles(const char* name) { return qorts::ClassifyDicoFile(name) != 0; }
int ByteOrder(const char* a, const char* b) { return std::strcmp(a, b); }

std::vector<std::string> Scan(const std::string& dir, int& count) {
  char** names = reinterpret_cast<char**>(1);
  count = qorts::ScanDirectory(dir.c_str(), &AcceptDicoFiles, &ByteOrder, &names);
  std::vector<std::string> result;
  if (count <= 0) {
    EXPECT_EQ(names, nullptr);
    return result;
  }
  result.assign(names, names + count);
  qorts::FreeDirectoryListing(names, count);
  return result;
}

TEST(DicoFileReader, ScanDirectoryFiltersAndSortsByBytes) {
  const std::string dir = MakeTempDirectory();
  std::vector<const char*> files = {"b.dicts", "a.dicts", "a.clsidts", "B.iidts", "x.DICTS", "x.dicts.bak",
                                    "readme.txt", ".dicts", "\xE9.dicts"};
  std::vector<std::string> expected = {"B.iidts", "a.clsidts", "a.dicts", "b.dicts", "z.iidts", "\xE9.dicts"};
#if !defined(_WIN32)
  // Where file names keep their case, A.dicts is a file of its own and comes first.
  files.push_back("A.dicts");
  expected.insert(expected.begin(), "A.dicts");
#endif
  for (const char* name : files) WriteFile(dir, name, "");
  qorts_test::MakeSubdirectory(dir, "z.iidts");
  int count = 0;
  EXPECT_EQ(Scan(dir, count), expected);
  EXPECT_EQ(count, static_cast<int>(expected.size()));

  EXPECT_TRUE(Scan(dir + "/nowhere", count).empty());
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(Scan(qorts_test::MakeSubdirectory(dir, "empty"), count).empty());
  EXPECT_EQ(count, 0);
  // Without memory, a directory that cannot be listed, or that holds no dictionary file, still
  // gives 0: the listing's array is made for its first name.
  const std::string plain = qorts_test::MakeSubdirectory(dir, "plain");
  WriteFile(plain, "readme.txt", "");
  for (const std::string& d : {dir + "/nowhere", plain}) {
    {
      qorts_test::FailingAllocations failing;
      EXPECT_TRUE(Scan(d, count).empty()) << d;
    }
    EXPECT_EQ(count, 0) << d;
  }
}

// A listing of a directory that does not exist on disk: `gEntries` names.
int gEntries = 0;
bool ListManyNames(const char*, qorts::DirectoryEntryCallback onEntry, void* context) {
  for (int i = gEntries - 1; i >= 0; --i) {
    char name[32];
    std::snprintf(name, sizeof name, "n%05d.dicts", i);
    if (!onEntry(context, name)) break;
    if (!onEntry(context, "skipped.txt")) break;
  }
  return true;
}

TEST(DicoFileReader, ScanDirectoryGrowsByStepsAndGivesUpWhenMemoryRunsOut) {
  auto saved = qorts::Sys().listDirectory;
  qorts::Sys().listDirectory = &ListManyNames;
  gEntries = 2500;
  int count = 0;
  const std::vector<std::string> names = Scan("many", count);
  EXPECT_EQ(count, 2500);
  ASSERT_EQ(names.size(), 2500u);
  for (int i = 0; i < 2500; ++i) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "n%05d.dicts", i);
    EXPECT_EQ(names[i], expected);
  }

  // Allocations: the first array, then one copy per name; the 1025th name needs a larger array.
  for (int nth : {1, 2, 1026, 2 + 2048}) {
    qorts_test::FailingAllocations failing(nth);
    EXPECT_TRUE(Scan("many", count).empty()) << nth;
    EXPECT_EQ(count, -1) << nth;
  }
  qorts::Sys().listDirectory = saved;
}

TEST(DicoFileReader, SeenFileSetComparesNamesExactly) {
  qorts::SeenFileSet seen;
  bool remembered = false;
  EXPECT_FALSE(seen.AlreadySeen("a.dicts", remembered));
  EXPECT_TRUE(remembered);
  EXPECT_TRUE(seen.AlreadySeen("a.dicts", remembered));
  std::string copy = "a.dicts";
  EXPECT_TRUE(seen.AlreadySeen(copy.c_str(), remembered));
  EXPECT_FALSE(seen.AlreadySeen("A.dicts", remembered));
  EXPECT_FALSE(seen.AlreadySeen("a.dicts ", remembered));
  EXPECT_TRUE(seen.AlreadySeen("A.dicts", remembered));
  qorts::SeenFileSet other;
  EXPECT_FALSE(other.AlreadySeen("a.dicts", remembered)) << "each load has a set of its own";
  {
    qorts_test::FailingAllocations failing;
    EXPECT_FALSE(seen.AlreadySeen("b.dicts", remembered));
    EXPECT_FALSE(remembered) << "no memory to pool the name";
  }
  EXPECT_FALSE(seen.AlreadySeen("b.dicts", remembered)) << "a name not remembered is not in the set";
  EXPECT_TRUE(remembered);
}

}  // namespace
