// Loading plug-ins by base name: one load per library, initialisation run once, no deadlock with
// initialisations that call back into the manager.
#include "runtime/QorThrLibraryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/TestExport.h"
#include "support/TestSupport.h"

namespace {

using qorts::QorThrLibraryManager;

// Loads test plug-ins by base name and compares the handles, the addresses found in them and the
// number of times their initialisation ran, which each plug-in reports through an exported
// function of this type. Tests that watch or time the loader put their own openLibrary into the
// shared call table of qorts::Sys(), forward from there to the default call, and restore the table
// at the end. The last test uses two latches to force one exact meeting of an initialisation and a
// load.
typedef int (*InitRunsFunction)();

int InitRuns(const char* library) {
  auto f = reinterpret_cast<InitRunsFunction>(QorThrLibraryManager::GetFunctionAddress(library, "QorTestInitRuns").address);
  // A missing library or symbol gives -1, which cannot be mistaken for a count of runs.
  return f == nullptr ? -1 : f();
}

// Counts the loader calls that pass through the seam.
std::atomic<int> gOpenCalls{0};
void* CountingOpen(const char* fileName) {
  gOpenCalls.fetch_add(1);
  // Forwards through the default table, not Sys(), whose entry is this function while the test
  // runs and would call itself without end.
  return qorts::DefaultSysCalls().openLibrary(fileName);
}

TEST(LibraryFileName, FollowsTheBaseNameRules) {
  struct Case {
    const char* base;
    const char* file;  // null: no library
  };
#if defined(_WIN32)
  // No prefix is added here, and a dot in the base name is not taken for an extension: "Foo.1"
  // becomes "Foo.1.dll". Separators and a drive colon are refused.
  const Case cases[] = {
      {"Foo", "Foo.dll"}, {"libFoo", "libFoo.dll"}, {"Foo.1", "Foo.1.dll"}, {"", nullptr},
      {"a/b", nullptr},   {"a\\b", nullptr},        {"C:Foo", nullptr},     {nullptr, nullptr},
  };
#else
  // The prefix is added only when it is not there yet, and the comparison minds case: "libFoo"
  // stays "libFoo.so", while "Lib" becomes "libLib.so".
  const Case cases[] = {
      {"Foo", "libFoo.so"}, {"libFoo", "libFoo.so"}, {"lib", "lib.so"},      {"Lib", "libLib.so"},
      {"", nullptr},        {"a/b", nullptr},        {"/abs", nullptr},      {nullptr, nullptr},
  };
#endif
  for (const Case& c : cases) {
    std::string file;
    const bool ok = qorts::LibraryFileName(c.base, file);
    EXPECT_EQ(ok, c.file != nullptr) << (c.base ? c.base : "(null)");
    if (ok && c.file) {
      EXPECT_EQ(file, c.file);
    }
  }
}

TEST(QorThrLibraryManager, LoadsOnceAndRunsTheInitialisationOnce) {
  // Must be in place before the first load, or the single open expected below would go uncounted.
  qorts::Sys().openLibrary = CountingOpen;
  void* first = QorThrLibraryManager::LoadLibraryW("QorTestCounter");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(QorThrLibraryManager::LoadLibraryW("QorTestCounter"), first);
  EXPECT_EQ(InitRuns("QorTestCounter"), 1);
  EXPECT_EQ(InitRuns("QorTestCounter"), 1);
  EXPECT_EQ(gOpenCalls.load(), 1) << "a loaded library is not opened again";
#if !defined(_WIN32)
  // The lib prefix names the same file.
  EXPECT_EQ(QorThrLibraryManager::LoadLibraryW("libQorTestCounter"), first);
  EXPECT_EQ(InitRuns("libQorTestCounter"), 1);
#endif
  qorts::Sys() = qorts::DefaultSysCalls();
}

// Many libraries, each opened once under each of its base names, and found again after the
// table has grown; a base name too long for the manager's buffer on the stack opens the same way.
// The loader is a stand-in that gives each file name a handle of its own.
std::vector<std::string> gOpenedFiles;
void* FakeOpen(const char* fileName) {
  gOpenedFiles.emplace_back(fileName);
  return reinterpret_cast<void*>(gOpenedFiles.size());
}

TEST(QorThrLibraryManager, KeepsEveryLibraryOpenedUnderItsBaseName) {
  qorts::Sys().openLibrary = FakeOpen;
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("QorTestMany" + std::to_string(i));
  names.push_back(std::string(300, 'L'));
  std::vector<void*> handles;
  for (const std::string& name : names) {
    EXPECT_FALSE(QorThrLibraryManager::IsLoaded(name.c_str())) << name;
    handles.push_back(QorThrLibraryManager::LoadLibraryW(name.c_str()));
  }
  ASSERT_EQ(gOpenedFiles.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string file;
    ASSERT_TRUE(qorts::LibraryFileName(names[i].c_str(), file));
    EXPECT_EQ(gOpenedFiles[i], file);
    EXPECT_EQ(handles[i], reinterpret_cast<void*>(i + 1));
    EXPECT_TRUE(QorThrLibraryManager::IsLoaded(names[i].c_str())) << names[i];
    EXPECT_EQ(QorThrLibraryManager::LoadLibraryW(names[i].c_str()), handles[i]) << names[i];
  }
  EXPECT_EQ(gOpenedFiles.size(), names.size()) << "a library kept is not opened again";
  EXPECT_FALSE(QorThrLibraryManager::IsLoaded("QorTestMany100"));
  qorts::Sys() = qorts::DefaultSysCalls();
}

TEST(QorThrLibraryManager, FindsSymbolsAndGivesNullForWhatIsMissing) {
  qorts::QorThrLibraryHandler found = QorThrLibraryManager::GetFunctionAddress("QorTestCounter", "QorTestInitRuns");
  EXPECT_NE(found.address, nullptr);
  EXPECT_NE(found.library, nullptr);
  EXPECT_EQ(QorThrLibraryManager::GetFunctionAddress("QorTestCounter", "QorTestNoSuchSymbol").address, nullptr);
  EXPECT_EQ(QorThrLibraryManager::GetFunctionAddress("QorTestNoSuchLibrary", "QorTestInitRuns").address, nullptr);
  EXPECT_EQ(QorThrLibraryManager::LoadLibraryW("QorTestNoSuchLibrary"), nullptr);
  EXPECT_EQ(QorThrLibraryManager::LoadLibraryW(""), nullptr);
  EXPECT_EQ(QorThrLibraryManager::LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(QorThrLibraryManager::GetFunctionAddress(nullptr, "QorTestInitRuns").address, nullptr);
  EXPECT_EQ(QorThrLibraryManager::GetFunctionAddress("QorTestCounter", nullptr).address, nullptr);
  const std::string pathName = std::string(QORTS_PLUGIN_DIR) + "/QorTestCounter";
  EXPECT_EQ(QorThrLibraryManager::LoadLibraryW(pathName.c_str()), nullptr) << "a base name holds no path";
}

TEST(QorThrLibraryManager, ConcurrentFirstLoadsRunTheInitialisationOnce) {
  constexpr int kThreads = 16;
  std::vector<void*> handles(kThreads);
  // Each thread writes only its own slot of a vector that already has its full size, so the
  // handles need no lock.
  qorts_test::RunTogether(kThreads, [&](int i) { handles[i] = QorThrLibraryManager::LoadLibraryW("QorTestCounter"); });
  for (void* handle : handles) EXPECT_EQ(handle, handles[0]);
  // The loop above would also pass if every load had failed, with sixteen equal nulls.
  ASSERT_NE(handles[0], nullptr);
  EXPECT_EQ(InitRuns("QorTestCounter"), 1);
}

// A thread whose loader call is about to run while another thread's library initialisation calls
// back into the manager: holding the manager's mutex across the loader call would deadlock here
// (the test's timeout catches it).
qorts_test::Latch* gInsideInit = nullptr;
qorts_test::Latch* gOtherAtLoader = nullptr;

void* SignallingOpen(const char* fileName) {
  // Signals before the real loader call, so the waiting initialisation resumes while this thread
  // is at the loader. The name is searched, not compared, because it carries a platform prefix or
  // extension.
  if (std::strstr(fileName, "QorTestCounter") != nullptr && gOtherAtLoader != nullptr) gOtherAtLoader->CountDown();
  return qorts::DefaultSysCalls().openLibrary(fileName);
}

}  // namespace

extern "C" QORTS_TEST_EXPORT void QorTestReentrantHook() {
  // Does nothing unless the test has set the latches. The order of the next two steps matters:
  // counting down first releases the other thread, and only then can waiting for it end.
  if (gInsideInit == nullptr) return;
  gInsideInit->CountDown();
  gOtherAtLoader->Wait();
}

namespace {

TEST(QorThrLibraryManager, InitialisationMayCallBackWhileAnotherThreadLoads) {
  // The other thread's load must reach the loader, which it does only for a library not loaded yet.
  ASSERT_FALSE(QorThrLibraryManager::IsLoaded("QorTestCounter"));
  qorts_test::Latch otherRunning(1);
  qorts_test::Latch insideInit(1);
  qorts_test::Latch otherAtLoader(1);
  gInsideInit = &insideInit;
  gOtherAtLoader = &otherAtLoader;
  qorts::Sys().openLibrary = SignallingOpen;

  // The other thread runs its own code before the initialisation starts: on Windows a new thread
  // first takes the loader's lock (to tell the loaded libraries that it starts), so one that was
  // created but not yet running would wait for the initialisation that waits for it.
  std::thread other([&] {
    otherRunning.CountDown();
    insideInit.Wait();
    EXPECT_NE(QorThrLibraryManager::LoadLibraryW("QorTestCounter"), nullptr);
  });
  std::thread loader([&] {
    otherRunning.Wait();
    EXPECT_NE(QorThrLibraryManager::LoadLibraryW("QorTestReentrant"), nullptr);
  });
  loader.join();
  other.join();

  auto loadedFromInit = reinterpret_cast<void* (*)()>(
      QorThrLibraryManager::GetFunctionAddress("QorTestReentrant", "QorTestLoadedFromInit").address);
  ASSERT_NE(loadedFromInit, nullptr);
  EXPECT_EQ(loadedFromInit(), QorThrLibraryManager::LoadLibraryW("QorTestCounter"));
  EXPECT_EQ(InitRuns("QorTestCounter"), 1);
  qorts::Sys() = qorts::DefaultSysCalls();
}

}  // namespace
