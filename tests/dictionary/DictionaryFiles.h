// Dictionary fixtures: a temporary directory per test, files written into it, and stderr
// captured around a call.
#ifndef QORTS_TESTS_DICTIONARY_DICTIONARY_FILES_H
#define QORTS_TESTS_DICTIONARY_DICTIONARY_FILES_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qorts_test {

// A fresh directory under the test temporary directory; left behind for inspection.
inline std::string MakeTempDirectory() {
  std::string pattern = ::testing::TempDir() + "qorts-dico-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

inline std::string MakeSubdirectory(const std::string& parent, const std::string& name) {
  const std::string path = parent + "/" + name;
  if (mkdir(path.c_str(), 0700) != 0) ADD_FAILURE() << "mkdir " << path;
  return path;
}

inline std::string WriteFile(const std::string& directory, const std::string& name, const std::string& content) {
  const std::string path = directory + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot write " << path;
    return path;
  }
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
  return path;
}

// What `call` writes to stderr.
template <typename Call>
std::string CapturedStderr(Call call) {
  ::testing::internal::CaptureStderr();
  call();
  return ::testing::internal::GetCapturedStderr();
}

}  // namespace qorts_test

#endif  // QORTS_TESTS_DICTIONARY_DICTIONARY_FILES_H
