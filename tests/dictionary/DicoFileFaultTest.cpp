// Dictionary files that would hang or mislead the load: comment lines longer than the line
// buffer, and (POSIX) FIFOs, devices and sockets named like dictionaries, and failing opens.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "dictionary/DicoLineHandler.h"
#include "dictionary/DicoStore.h"
#include "dictionary/DictionaryLoader.h"
#include "dictionary/IidTable.h"
#include "runtime/SysCalls.h"
#include "support/DictionaryFiles.h"

namespace {

using qorts_test::CapturedStderr;
using qorts_test::MakeTempDirectory;
using qorts_test::WriteFile;

#define GUID_1 "{7E57FA17-0000-4000-8000-000000000001}"
const GUID kGuid1 = {0x7E57FA17, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

std::string Load() {
  return CapturedStderr([] { qorts::LoadDictionaries(); });
}

const char* Library(const char* className, const char* interfaceName) {
  const qorts::DicoEntry* entry = qorts::FindByNames(className, interfaceName, 0);
  return entry == nullptr ? "(no entry)" : entry->libraryName.load();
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
TEST(DicoFileFault, ACommentLongerThanTheBufferIsSkippedWhole) {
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

#if !defined(_WIN32)

std::string FopenMessage(const std::string& path, int error) {
  return "Error : fopen on " + path + "\n--> fopen(): " + std::strerror(error) + "\n";
}

// A FIFO without a writer, a link to a device that never ends and a socket: each refused at once
// with the fopen message, and the next file read.
TEST(DicoFileFault, FilesThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  const std::string dir = MakeTempDirectory();
  const std::string fifo = dir + "/a.dicts";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir + "/b.dicts";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  std::string expected = FopenMessage(fifo, ENXIO) + FopenMessage(zero, ENXIO);
  const std::string socketPath = dir + "/c.dicts";
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  if (socketPath.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    if (bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      expected += FopenMessage(socketPath, ENXIO);
    }
  }
  WriteFile(dir, "d.dicts", "After I libAfter\n");
  setenv("QorDictionaryPath", dir.c_str(), 1);
  EXPECT_EQ(Load(), expected);
  EXPECT_STREQ(Library("After", "I"), "After");
  close(server);
}

// The open, the type test and the stream, each failing through the seam: the fopen message with
// that call's error, no line read, and no descriptor left open.
int gOpened = -1;
int gClosed = -1;
int OpenFails(const char*) {
  errno = EMFILE;
  return -1;
}
int OpenRecorded(const char* path) { return gOpened = qorts::DefaultSysCalls().openFile(path); }
bool TypeFails(int, qorts::FileType*) {
  errno = EIO;
  return false;
}
FILE* StreamFails(int) {
  errno = ENOMEM;
  return nullptr;
}
void CloseRecorded(int descriptor) {
  gClosed = descriptor;
  qorts::DefaultSysCalls().closeFile(descriptor);
}

class CountingHandler : public qorts::DicoLineHandler {
 public:
  HRESULT HandleLine(char**, int, const char*, int) override {
    ++lines;
    return S_OK;
  }
  int lines = 0;
};

TEST(DicoFileFault, AFailedOpenTypeTestOrStreamIsReportedAndClosesTheFile) {
  const std::string path = WriteFile(MakeTempDirectory(), "f.dicts", "A I libA\n");
  struct Case {
    int (*openFile)(const char*);
    bool (*fileType)(int, qorts::FileType*);
    FILE* (*openStream)(int);
    int error;
  };
  const qorts::SysCalls& real = qorts::DefaultSysCalls();
  const Case cases[] = {
      {&OpenFails, real.fileType, real.openStream, EMFILE},
      {&OpenRecorded, &TypeFails, real.openStream, EIO},
      {&OpenRecorded, real.fileType, &StreamFails, ENOMEM},
  };
  for (const Case& c : cases) {
    gOpened = gClosed = -1;
    qorts::Sys().openFile = c.openFile;
    qorts::Sys().fileType = c.fileType;
    qorts::Sys().openStream = c.openStream;
    qorts::Sys().closeFile = &CloseRecorded;
    CountingHandler handler;
    HRESULT result = S_OK;
    const std::string out = CapturedStderr([&] { result = qorts::ReadDicoFile(path.c_str(), &handler); });
    qorts::Sys() = real;
    EXPECT_EQ(result, E_FAIL) << c.error;
    EXPECT_EQ(out, FopenMessage(path, c.error));
    EXPECT_EQ(handler.lines, 0);
    EXPECT_EQ(gClosed, gOpened) << "the descriptor opened is the one closed";
  }
  CountingHandler handler;
  EXPECT_EQ(qorts::ReadDicoFile(path.c_str(), &handler), S_OK);
  EXPECT_EQ(handler.lines, 1);
}

#endif  // !_WIN32

}  // namespace
