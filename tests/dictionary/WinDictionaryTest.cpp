// The Windows-only sources of the dictionaries: QorDictionaryPath from the SYSENVLB library when
// the environment lacks it, dictionary files with CR LF line ends, and interface names that only
// the registry knows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/DictionaryFiles.h"
#include "QorSysTSPlatformTypes.h"
#include "dictionary/ClsidTable.h"
#include "dictionary/DicoStore.h"
#include "dictionary/DictionaryLoader.h"
#include "dictionary/IidTable.h"
#include "dictionary/Dictionary.h"
#include "pools/StringPool.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"
#include "support/WinRegistryKeys.h"

namespace {

using qorts::FindByNames;
using qorts_test::CapturedStderr;
using qorts_test::MakeTempDirectory;
using qorts_test::WriteFile;

constexpr char kUndefined[] = "Error in reading dictionaries : QorDictionaryPath is not defined.\n";

// What the test's SYSENVLB.dll answers for QorDictionaryPath (it reads this variable).
constexpr char kSysEnvAnswer[] = "QorTestSysEnv_QorDictionaryPath";

// Puts the folder of the test's SYSENVLB.dll first on this process's DLL search path.
void FindSysEnvLibrary() {
  const char* path = std::getenv("PATH");
  const std::string searchPath = std::string(QORTS_SYSENV_DIR) + ";" + (path != nullptr ? path : "");
  setenv("PATH", searchPath.c_str(), 1);
}

// Counts the loads of SYSENVLB.dll, and those made while this thread held dicoMutex.
int gSysEnvLoads = 0;
int gSysEnvLoadsUnderDicoMutex = 0;
void* WatchingOpen(const char* fileName) {
  if (std::strcmp(fileName, "SYSENVLB.dll") == 0) {
    ++gSysEnvLoads;
    if (qorts::HeldByCurrentThread(qorts::DicoMutex())) ++gSysEnvLoadsUnderDicoMutex;
  }
  return qorts::DefaultSysCalls().openLibrary(fileName);
}

TEST(WinDictionaryPath, SysEnvGivesThePathThatTheEnvironmentLacks) {
  const std::string dir = MakeTempDirectory();
  // CR LF line ends: no token keeps the carriage return.
  WriteFile(dir, "a.dicts", "SysEnvClass ISysEnv libSysEnvLib ITFLEAF ISysEnvLeaf\r\n# note\r\n\r\n");
  WriteFile(dir, "a.iidts", "{7E57D1C0-0000-4000-8000-0000000000A1} ISysEnvByTable\r\n");
  unsetenv("QorDictionaryPath");
  setenv(kSysEnvAnswer, dir.c_str(), 1);
  FindSysEnvLibrary();
  qorts::Sys().openLibrary = WatchingOpen;

  const std::string out = CapturedStderr([] { EXPECT_NE(FindByNames("SysEnvClass", "ISysEnv", 1), nullptr); });
  qorts::Sys() = qorts::DefaultSysCalls();
  EXPECT_EQ(out, "");
  EXPECT_TRUE(qorts::DictionariesLoaded());
  EXPECT_EQ(gSysEnvLoads, 1);
  EXPECT_EQ(gSysEnvLoadsUnderDicoMutex, 0) << "the path is found before dicoMutex is taken";
  const qorts::DicoEntry* entry = FindByNames("SysEnvClass", "ISysEnv", 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->LibraryName(), "SysEnvLib");
  EXPECT_STREQ(entry->LeafInterface(), "ISysEnvLeaf");
  const GUID iid = {0x7E57D1C0, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};
  EXPECT_STREQ(qorts::IidTable::FindName(iid), "ISysEnvByTable");
}

TEST(WinDictionaryPath, TheEnvironmentComesBeforeSysEnv) {
  const std::string first = MakeTempDirectory();
  const std::string second = MakeTempDirectory();
  WriteFile(first, "a.dicts", "FromEnvironment I libE\n");
  WriteFile(second, "a.dicts", "FromSysEnv I libS\n");
  setenv("QorDictionaryPath", first.c_str(), 1);
  setenv(kSysEnvAnswer, second.c_str(), 1);
  FindSysEnvLibrary();
  qorts::Sys().openLibrary = WatchingOpen;
  EXPECT_EQ(CapturedStderr([] { qorts::LoadDictionaries(); }), "");
  qorts::Sys() = qorts::DefaultSysCalls();
  EXPECT_EQ(gSysEnvLoads, 0);
  EXPECT_NE(FindByNames("FromEnvironment", "I", 0), nullptr);
  EXPECT_EQ(FindByNames("FromSysEnv", "I", 0), nullptr);
}

TEST(WinDictionaryPath, NeitherSourceIsReportedOnEveryRequestUntilSysEnvAnswers) {
  const std::string dir = MakeTempDirectory();
  WriteFile(dir, "a.dicts", "LateSysEnv I libLate\n");
  unsetenv("QorDictionaryPath");
  unsetenv(kSysEnvAnswer);
  qorts::Sys().openLibrary = WatchingOpen;
  // No SYSENVLB.dll on the search path, then one whose QorGetEnv returns null.
  EXPECT_EQ(CapturedStderr([] { EXPECT_EQ(FindByNames("LateSysEnv", "I", 1), nullptr); }), kUndefined);
  FindSysEnvLibrary();
  EXPECT_EQ(CapturedStderr([] { EXPECT_EQ(qorts::ClsidTable::Find(GUID{}), nullptr); }), kUndefined);
  EXPECT_FALSE(qorts::DictionariesLoaded());
  EXPECT_EQ(gSysEnvLoads, 2) << "each request looks again";

  setenv(kSysEnvAnswer, dir.c_str(), 1);
  EXPECT_EQ(CapturedStderr([] { EXPECT_NE(FindByNames("LateSysEnv", "I", 1), nullptr); }), "");
  qorts::Sys() = qorts::DefaultSysCalls();
  EXPECT_EQ(gSysEnvLoadsUnderDicoMutex, 0);
}

TEST(WinDictionaryPath, AnEmptyPathFromSysEnvReadsNothingAndCountsAsLoaded) {
  // The C runtime keeps no empty variables, so only SYSENVLB can give an empty path: the test
  // library answers "" for the value "(empty)".
  unsetenv("QorDictionaryPath");
  setenv(kSysEnvAnswer, "(empty)", 1);
  FindSysEnvLibrary();
  EXPECT_EQ(CapturedStderr([] { qorts::LoadDictionaries(); }), "");
  EXPECT_TRUE(qorts::DictionariesLoaded());
}

TEST(WinInterfaceName, TheRegistryNamesWhatNeitherTheMetaObjectsNorTheTablesKnow) {
  setenv("QorDictionaryPath", ";", 1);
  const GUID onlyInRegistry = {0x7E57D1C0, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xB1}};
  const GUID unknown = {0x7E57D1C0, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xB2}};
  ASSERT_TRUE(qorts_test::WriteInterfaceName("{7E57D1C0-0000-4000-8000-0000000000B1}", "IQorTestOnlyInRegistry"));

  const std::string out = CapturedStderr([&] {
    const char* name = qorts::FindInterfaceName(onlyInRegistry);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "IQorTestOnlyInRegistry");
    EXPECT_EQ(name, qorts::StringPool::Intern("IQorTestOnlyInRegistry")) << "a pooled string";
    EXPECT_EQ(qorts::FindInterfaceName(unknown), nullptr);
    EXPECT_STREQ(qorts::FindInterfaceName(IID_IUnknown), "IUnknown") << "the platform registers IUnknown";
    // The answer lives in the pool, not in a buffer of the call.
    EXPECT_EQ(qorts::FindInterfaceName(onlyInRegistry), name);
    EXPECT_STREQ(name, "IQorTestOnlyInRegistry");
  });
  EXPECT_EQ(out, "");
}

}  // namespace
