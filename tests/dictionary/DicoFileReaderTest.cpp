// Reading one dictionary file: tokens, comments and blanks, long lines and long comments, line
// ends, refused lines, files that cannot be opened and (POSIX) files that are not regular files;
// and listing a directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "support/DictionaryFiles.h"
#include "dictionary/DicoLineHandler.h"
#include "dictionary/DicoLoadObserver.h"
#include "dictionary/DicoStore.h"
#include "dictionary/DictionaryLoader.h"
#include "dictionary/IidTable.h"
#include "dictionary/SeenFileSet.h"
#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"
#include "support/TestSupport.h"

namespace {

using qorts_test::CapturedStderr;
using qorts_test::FopenMessage;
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
    order.push_back("handle " + std::to_string(line));
    // The tokens told ahead are the very ones handed over now, unchanged.
    if (!aheadTokens.empty()) {
      EXPECT_EQ(aheadTokens.front(), std::vector<const char*>(tokens, tokens + count));
      EXPECT_EQ(aheadTexts.front(), call.tokens);
      aheadTokens.erase(aheadTokens.begin());
      aheadTexts.erase(aheadTexts.begin());
    }
    return line == refuse_ ? E_FAIL : S_OK;
  }
  void LineAhead(char** tokens, int count) override {
    order.push_back(std::string("ahead ") + tokens[0]);
    aheadTokens.emplace_back(tokens, tokens + count);
    aheadTexts.emplace_back(tokens, tokens + count);
  }
  std::vector<Call> calls;
  std::vector<std::string> paths;
  std::vector<std::string> order;  // "ahead <first token>" and "handle <line>", as called
  std::vector<std::vector<const char*>> aheadTokens;
  std::vector<std::vector<std::string>> aheadTexts;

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
      {"\xe9t\xe9 \xa0" "caf\xe9\xff\n", V{"\xe9t\xe9", "\xa0" "caf\xe9\xff"}},  // bytes above 127 are a token's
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

// The reading of a file as the load observer sees it.
class FileReadRecorder : public qorts::DicoLoadObserver {
 public:
  void OnLoadStep(const qorts::DicoLoadEvent& event) override {
    if (event.step == qorts::DicoLoadStep::kFileRead) reads.push_back({event.line, event.count});
    if (event.step == qorts::DicoLoadStep::kLineRefused) refused.push_back(event.line);
  }
  std::vector<std::pair<int, int>> reads;  // refused line, lines counted
  std::vector<int> refused;
};

// The reader reads kDicoLinesAhead lines ahead of the handler; what a refusal reports and what the
// handler is given are as if it did not.
TEST(DicoFileReader, ARefusedLineEndsTheFile) {
  const std::string dir = MakeTempDirectory();
  std::string content;
  for (int i = 1; i <= 10; ++i) content += "line" + std::to_string(i) + (i == 3 ? "\n# comment\n\n" : "\n");
  const std::string path = WriteFile(dir, "r.dicts", content);
  FileReadRecorder recorder;
  qorts::SetDicoLoadObserver(&recorder);
  for (int refuse : {3, 12}) {  // line 3, and the last line, which has no line after it
    recorder.reads.clear();
    recorder.refused.clear();
    RecordingHandler handler(refuse);
    {
      qorts::MutexGuard guard(qorts::DicoMutex());
      EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &handler), E_FAIL);
    }
    std::vector<Call> expected;
    for (int i = 1, line = 1; line <= refuse; ++i, line += (i == 4 ? 3 : 1)) {
      expected.push_back({line, {"line" + std::to_string(i)}});
    }
    EXPECT_EQ(handler.calls, expected) << refuse;
    EXPECT_EQ(recorder.reads, (std::vector<std::pair<int, int>>{{refuse, refuse}})) << "counted up to the refusal";
    EXPECT_EQ(recorder.refused, std::vector<int>{refuse});
    if (refuse == 3) {
      // Each line is told as it is read, kDicoLinesAhead lines before it is handled; the comment
      // and the blank line never.
      std::vector<std::string> order;
      for (int i = 1; i <= qorts::kDicoLinesAhead; ++i) order.push_back("ahead line" + std::to_string(i));
      for (int i = 1; i <= 3; ++i) {
        order.push_back("ahead line" + std::to_string(i + qorts::kDicoLinesAhead));
        order.push_back("handle " + std::to_string(i));
      }
      EXPECT_EQ(handler.order, order);
    }
  }
  qorts::SetDicoLoadObserver(nullptr);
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
                                     + std::string("nul\0", 4) + fill.substr(4) + " y\r\n" +  // 7: as 5, but a NUL ends
                                     "after\r\n"     // its text: the pair was not in it, and its LF is line 8
                                     "end\r");        // 10: no line feed, the CR stays
  RecordingHandler handler;
  EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &handler), S_OK);
  // Where the text mode itself turns CR LF into a line feed, line 7 fits the buffer with it.
  const int after = qorts::kTextFileKeepsCarriageReturn ? 9 : 8;
  const std::vector<Call> expected = {{1, {"a", "b"}}, {3, {"in\rside", "x\r"}}, {5, {fill, "y"}}, {6, {"next"}},
                                      {7, {"nul"}},    {after, {"after"}},        {after + 1, {"end\r"}}};
  EXPECT_EQ(handler.calls, expected);
}

// However the file's reads fall (at most 1, 3, 7 or 2048 bytes each, through the seam, or 256
// without memory for the reader's buffers), the pieces, their line numbers and the line ends are
// those of a file read at once: a long line's cut, a CR LF whose CR fills a piece, a NUL among a
// line's bytes, a last line without a line feed.
size_t gMostPerRead = 0;
intptr_t ReadAtMost(qorts::TextFile file, char* buffer, size_t size) {
  return qorts::DefaultSysCalls().readTextFile(file, buffer, std::min(size, gMostPerRead));
}

TEST(DicoFileReader, PiecesAndLineEndsDoNotDependOnHowTheFileIsRead) {
  const std::string fill(2044, 'f');
  const std::string text = "a b\r\n" + std::string(3000, 'x') + "\n" + fill + " y\r\n" + "next\r\n" +
                           std::string("nul\0byte z\n", 11) + "end\r";
  const std::string path = WriteFile(MakeTempDirectory(), "reads.dicts", text);
  const std::vector<Call> expected = {{1, {"a", "b"}},   {2, {std::string(2047, 'x')}}, {3, {std::string(953, 'x')}},
                                      {4, {fill, "y"}},  {5, {"next"}},                 {6, {"nul"}},
                                      {7, {"end\r"}}};
  RecordingHandler whole;
  EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &whole), S_OK);
  EXPECT_EQ(whole.calls, expected);
  for (size_t most : {1, 3, 7, 2048}) {
    gMostPerRead = most;
    qorts::Sys().readTextFile = &ReadAtMost;
    RecordingHandler handler;
    EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &handler), S_OK) << most;
    qorts::Sys().readTextFile = qorts::DefaultSysCalls().readTextFile;
    EXPECT_EQ(handler.calls, expected) << most;
  }
  RecordingHandler withoutMemory;
  {
    qorts_test::FailingAllocations failing(1);  // the reader's one allocation
    EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &withoutMemory), S_OK);
  }
  EXPECT_EQ(withoutMemory.calls, expected) << "without memory for the reader's buffers";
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
    EXPECT_EQ(out, FopenMessage(c.path, c.error));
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

  // Allocations: the first array (room for 32 names), then one copy per name; the 33rd name
  // needs an array of 1024 names, the 1025th one of 2048, the 2049th one of 3072.
  for (int nth : {1, 2, 34, 1027, 2052}) {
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
  // The pool refuses a name of 5000 bytes, as it refuses one that it has no memory for.
  const std::string unpooled(5000, 'n');
  EXPECT_FALSE(seen.AlreadySeen(unpooled.c_str(), remembered));
  EXPECT_FALSE(remembered);
  EXPECT_FALSE(seen.AlreadySeen(unpooled.c_str(), remembered)) << "a name not remembered is not in the set";
}

#define GUID_1 "{7E57FA17-0000-4000-8000-000000000001}"
const GUID kGuid1 = {0x7E57FA17, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

// Loads with stderr captured and returns what the load wrote.
std::string Load() {
  return CapturedStderr([] { qorts::LoadDictionaries(); });
}

const char* Library(const char* className, const char* interfaceName) {
  const qorts::DicoEntry* entry = qorts::FindByNames(className, interfaceName, 0);
  return entry == nullptr ? "(no entry)" : entry->LibraryName();
}

// A 3000-byte line: `head`, filler up to the end of the first 2047-byte read, then `tail`
// padded with blanks.
std::string LongComment(const std::string& head, const std::string& tail) {
  std::string line = head + std::string(2047 - head.size(), '-') + tail;
  line.resize(3000, ' ');
  return line + "\n";
}

// The rest of a comment line is the comment's, whatever it looks like; the reads it took are
// still counted, so the lines behind it keep their numbers.
TEST(DicoFileReader, ACommentLongerThanTheBufferIsSkippedWhole) {
  const std::string dir = MakeTempDirectory();
  const std::string dicts = WriteFile(dir, "a.dicts",
                                      LongComment("#", " Ghost I libGhost") +  // lines 1 and 2
                                          "Real I libReal\n"                   // 3
                                          "Broken I\n");                       // 4
  const std::string iidts = WriteFile(dir, "b.iidts",
                                      LongComment("//", " x y z") +  // lines 1 and 2
                                          GUID_1 " IAfterComment\n"  // 3
                                          "refused\n");              // 4
  setenv("QorDictionaryPath", dir.c_str(), 1);
  EXPECT_EQ(Load(), "Problem reading dico : " + dicts + " line 4\n" +  //
                        "Error in IId dictionary " + iidts + " line 4\n");
  EXPECT_STREQ(Library("Ghost", "I"), "(no entry)");
  EXPECT_STREQ(Library("Real", "I"), "Real");
  EXPECT_STREQ(qorts::IidTable::FindName(kGuid1), "IAfterComment");
}

// A declaration of three reads whose second read begins like a comment: that read alone is
// skipped, and the third is read as the line of its own that it is.
TEST(DicoFileReader, ALaterPieceOfADeclarationThatBeginsLikeACommentIsSkippedAlone) {
  const std::string dir = MakeTempDirectory();
  for (const auto& [file, comment] : {std::pair<std::string, std::string>{"a.dicts", "#"}, {"b.dicts", "//"}}) {
    std::string declaration = "Pieces I libPieces";
    declaration.resize(2047, ' ');                                       // line 1
    declaration += comment + " Ghost I libGhost";
    declaration.resize(2 * 2047, ' ');                                   // line 2
    WriteFile(dir, file, declaration + "Broken I\n" + "Unread I libUnread\n");  // lines 3 and 4
  }
  setenv("QorDictionaryPath", dir.c_str(), 1);
  EXPECT_EQ(Load(), "Problem reading dico : " + dir + "/a.dicts line 3\n" +  //
                        "Problem reading dico : " + dir + "/b.dicts line 3\n");
  EXPECT_STREQ(Library("Pieces", "I"), "Pieces");
  EXPECT_STREQ(Library("Ghost", "I"), "(no entry)");
  EXPECT_STREQ(Library("Unread", "I"), "(no entry)");
}

#if !defined(_WIN32)

// A FIFO without a writer, a link to a device that never ends and a socket: each refused at once
// with the fopen message, and the next file read.
TEST(DicoFileReader, FilesThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  const std::string dir = MakeTempDirectory();
  const std::string fifo = dir + "/a.dicts";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir + "/b.dicts";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  std::string expected = FopenMessage(fifo, std::strerror(ENXIO)) + FopenMessage(zero, std::strerror(ENXIO));
  const std::string socketPath = dir + "/c.dicts";
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  if (socketPath.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      expected += FopenMessage(socketPath, std::strerror(ENXIO));
    }
  }
  WriteFile(dir, "d.dicts", "After I libAfter\n");
  setenv("QorDictionaryPath", dir.c_str(), 1);
  EXPECT_EQ(Load(), expected);
  EXPECT_STREQ(Library("After", "I"), "After");
  close(server);
}

// The open and the type test, each failing through the seam: the fopen message with that call's
// error, no line read, and no descriptor left open. A read that fails ends the file as its end
// does: no message, and the descriptor closed.
int gOpened = -1;
int gClosed = -1;
int OpenFails(const char*) {
  errno = EMFILE;
  return -1;
}
int OpenRecorded(const char* path) { return gOpened = qorts::DefaultSysCalls().openFile(path); }
bool TypeFails(int, qorts::FileType*, int64_t*) {
  errno = EIO;
  return false;
}
intptr_t ReadFails(qorts::TextFile, char*, size_t) {
  errno = EIO;
  return -1;
}
void CloseRecorded(int descriptor) {
  gClosed = descriptor;
  qorts::DefaultSysCalls().closeFile(descriptor);
}

TEST(DicoFileReader, AFailedOpenOrTypeTestIsReportedAFailedReadEndsTheFileAndEachClosesIt) {
  const std::string path = WriteFile(MakeTempDirectory(), "f.dicts", "A I libA\n");
  struct Case {
    int (*openFile)(const char*);
    bool (*fileType)(int, qorts::FileType*, int64_t*);
    intptr_t (*readTextFile)(qorts::TextFile, char*, size_t);
    int error;  // 0: the read fails
  };
  const qorts::SysCalls& real = qorts::DefaultSysCalls();
  const Case cases[] = {
      {&OpenFails, real.fileType, real.readTextFile, EMFILE},
      {&OpenRecorded, &TypeFails, real.readTextFile, EIO},
      {&OpenRecorded, real.fileType, &ReadFails, 0},
  };
  for (const Case& c : cases) {
    gOpened = gClosed = -1;
    qorts::Sys().openFile = c.openFile;
    qorts::Sys().fileType = c.fileType;
    qorts::Sys().readTextFile = c.readTextFile;
    qorts::Sys().closeFile = &CloseRecorded;
    RecordingHandler handler;
    HRESULT result = S_OK;
    const std::string out = CapturedStderr([&] { result = qorts::ReadDicoFile(path.c_str(), &handler); });
    qorts::Sys() = real;
    EXPECT_EQ(result, c.error != 0 ? E_FAIL : S_OK) << c.error;
    EXPECT_EQ(out, c.error != 0 ? FopenMessage(path, std::strerror(c.error)) : "");
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(gClosed, gOpened) << "the descriptor opened is the one closed";
  }
  RecordingHandler handler;
  EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &handler), S_OK);
  EXPECT_EQ(handler.calls.size(), 1u);
}

#endif  // !_WIN32

}  // namespace
