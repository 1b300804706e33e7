// The SYSENVLB library's QorGetEnv as the source of a value that the environment lacks.
#include <gtest/gtest.h>

#include <string>

#include "runtime/SysCalls.h"

namespace {

// Puts the folder of the test's SYSENVLB.dll on the loader's search path of this process only.
class SysEnv : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    const std::string searchPath = std::string(QORTS_SYSENV_DIR) + ";" + (path != nullptr ? path : "");
    setenv("PATH", searchPath.c_str(), 1);
  }
  void TearDown() override { qorts::Sys() = qorts::DefaultSysCalls(); }
};

TEST_F(SysEnv, GivesWhatQorGetEnvReturns) {
  // The test library answers QorDictionaryPath with the variable QorTestSysEnv_QorDictionaryPath.
  setenv("QorTestSysEnv_QorDictionaryPath", "C:\\one;D:\\two", 1);
  const char* value = qorts::Sys().sysEnvValue("QorDictionaryPath");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "C:\\one;D:\\two");
  EXPECT_EQ(qorts::Sys().environmentValue("QorDictionaryPath", false), nullptr) << "not from the environment";
  unsetenv("QorTestSysEnv_QorDictionaryPath");
  EXPECT_EQ(qorts::Sys().sysEnvValue("QorDictionaryPath"), nullptr) << "QorGetEnv returning null gives null";
}

void* NoSymbol(void*, const char*) { return nullptr; }

TEST_F(SysEnv, GivesNullWhenTheLibraryLacksQorGetEnv) {
  setenv("QorTestSysEnv_QorDictionaryPath", "C:\\one", 1);
  qorts::Sys().findSymbol = NoSymbol;
  EXPECT_EQ(qorts::Sys().sysEnvValue("QorDictionaryPath"), nullptr);
}

}  // namespace
