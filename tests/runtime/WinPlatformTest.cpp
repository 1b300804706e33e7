// The Windows platform layer: text mode, directory listing, SYSENVLB and the loader's search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/QorThrLibraryManager.h"
#include "runtime/SysCalls.h"
#include "support/DictionaryFiles.h"

namespace {

using qorts::QorThrLibraryManager;

// Reads the whole file through the platform table and returns the text as the runtime delivers it.
// A failed open gives a marker text, so it shows up in the caller's comparison. The loop ends
// alike on zero and on a negative result, so a read error looks like a shorter file.
std::string ReadLines(const std::string& path) {
  int64_t size = 0;
  const qorts::TextFile file = qorts::Sys().openTextFile(path.c_str(), &size);
  if (file == qorts::kNoTextFile) return "(not opened)";
  std::string lines;
  char buffer[7];  // the file in several reads
  for (intptr_t n; (n = qorts::Sys().readTextFile(file, buffer, sizeof buffer)) > 0;) {
    lines.append(buffer, static_cast<size_t>(n));
  }
  qorts::Sys().closeTextFile(file);
  return lines;
}

TEST(WinTextFile, TextModeDeliversCarriageReturnAndLineFeedAsOneLineFeed) {
  static_assert(!qorts::kTextFileKeepsCarriageReturn, "the C runtime's text mode reads CR LF as LF");
  // WriteFile opens the file in binary mode, so these bytes reach the disk unchanged; text mode
  // would turn each LF into CR LF and spoil the input. The content also covers an empty line and a
  // last line without an end.
  const std::string path = qorts_test::WriteFile(qorts_test::MakeTempDirectory(), "crlf.dicts",
                                                 "one two\r\nthree\r\n\r\nfour\rfive\r\nsix");
  // A carriage return that ends no line stays a byte of the line.
  EXPECT_EQ(ReadLines(path), "one two\nthree\n\nfour\rfive\nsix");
}

TEST(WinTextFile, ADirectoryIsRefusedAsADirectory) {
  const std::string dir = qorts_test::MakeTempDirectory();
  qorts_test::MakeSubdirectory(dir, "z.iidts");
  int64_t size = 0;
  // Cleared before each open so that the value checked afterwards must come from that call. The
  // two codes let a caller tell a directory with a dictionary file's name from a file that does
  // not exist.
  errno = 0;
  EXPECT_EQ(qorts::Sys().openTextFile((dir + "\\z.iidts").c_str(), &size), qorts::kNoTextFile);
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  EXPECT_EQ(qorts::Sys().openTextFile((dir + "\\missing.dicts").c_str(), &size), qorts::kNoTextFile);
  EXPECT_EQ(errno, ENOENT);
}

// Copies the name into the vector passed as context; returning true asks for the next entry.
bool Collect(void* context, const char* name) {
  static_cast<std::vector<std::string>*>(context)->push_back(name);
  return true;
}

// Stores the name before it stops, so a listing that honours the result leaves exactly one name.
bool StopAtOnce(void* context, const char* name) {
  static_cast<std::vector<std::string>*>(context)->push_back(name);
  return false;
}

TEST(WinListDirectory, ListsEveryEntryByNameAndFailsForAMissingDirectory) {
  const std::string dir = qorts_test::MakeTempDirectory();
  qorts_test::WriteFile(dir, "a.dicts", "");
  qorts_test::WriteFile(dir, "readme.txt", "");
  qorts_test::MakeSubdirectory(dir, "z.iidts");
  std::vector<std::string> names;
  ASSERT_TRUE(qorts::Sys().listDirectory(dir.c_str(), Collect, &names));
  // Sorted so that the test does not depend on the order in which entries are delivered. The
  // entries "." and ".." are delivered too, so a callback has to expect them.
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {".", "..", "a.dicts", "readme.txt", "z.iidts"};
  EXPECT_EQ(names, expected);

  names.clear();
  // Stopping early still counts as success; false is kept for a directory that cannot be listed,
  // as the missing one below shows, where the callback is not run at all.
  EXPECT_TRUE(qorts::Sys().listDirectory(dir.c_str(), StopAtOnce, &names));
  EXPECT_EQ(names.size(), 1u) << "the callback stops the listing";

  names.clear();
  EXPECT_FALSE(qorts::Sys().listDirectory((dir + "\\missing").c_str(), Collect, &names));
  EXPECT_TRUE(names.empty());
}

// Records the names that the loader is asked for.
std::vector<std::string> gOpened;
// Forwards to the default table, not to Sys(), whose openLibrary is this function during the test;
// calling that would recurse without end.
void* RecordingOpen(const char* fileName) {
  gOpened.push_back(fileName);
  return qorts::DefaultSysCalls().openLibrary(fileName);
}

TEST(WinSysEnv, GivesNullWhenNoSysEnvLibraryCanBeLoaded) {
  qorts::Sys().openLibrary = RecordingOpen;
  EXPECT_EQ(qorts::Sys().sysEnvValue("QorDictionaryPath"), nullptr);
  // Comparing the entire list also checks that the loader was asked just once, under this exact
  // name.
  EXPECT_EQ(gOpened, std::vector<std::string>{"SYSENVLB.dll"});
  qorts::Sys() = qorts::DefaultSysCalls();
}

// Must match the signature of the exported QorTestInitRuns, since the cast from a plain address is
// not checked by the compiler.
typedef int (*InitRunsFunction)();

// The manager is asked twice under the same base name, yet the library must report one
// initialisation. Adding the extension fails because the manager appends its own:
// "QorTestBesideExe.dll" would mean the file QorTestBesideExe.dll.dll.
TEST(WinLibraryLoading, FindsALibraryByBaseNameBesideTheExecutable) {
  // QorTestBesideExe.dll lies beside the test program and on no search path.
  void* library = QorThrLibraryManager::LoadLibraryW("QorTestBesideExe");
  ASSERT_NE(library, nullptr);
  auto initRuns = reinterpret_cast<InitRunsFunction>(
      QorThrLibraryManager::GetFunctionAddress("QorTestBesideExe", "QorTestInitRuns").address);
  ASSERT_NE(initRuns, nullptr);
  EXPECT_EQ(initRuns(), 1);
  // The extension belongs to the file name, not to the base name.
  EXPECT_EQ(QorThrLibraryManager::LoadLibraryW("QorTestBesideExe.dll"), nullptr);
}

}  // namespace
