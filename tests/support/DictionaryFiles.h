// Dictionary fixtures shared by the tests: temporary directories, files written into them, stderr
// captured around a call, and the braced text form of a GUID.
#ifndef QORTS_TESTS_SUPPORT_DICTIONARY_FILES_H
#define QORTS_TESTS_SUPPORT_DICTIONARY_FILES_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "QorSysTSGuid.h"

namespace qorts_test {

// The two lines that the loader writes for a dictionary file that it cannot open, for the
// reason that perror gives (the text of the error number).
inline std::string FopenMessage(const std::string& path, const std::string& reason) {
  return "Error : fopen on " + path + "\n--> fopen(): " + reason + "\n";
}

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


// The braced text form of a GUID.
inline std::string GuidText(const GUID& id) {
  char text[39];
  return QorSysTSGuidToText(id, text);
}

// A temporary directory named by QorDictionaryPath, holding the ".dicts" and ".iidts" files a
// resolution test writes; removed with the files when the test ends.
class DictionaryFiles {
 public:
  DictionaryFiles() : directory_(MakeTempDirectory()) { setenv("QorDictionaryPath", directory_.c_str(), 1); }
  ~DictionaryFiles() {
    for (const std::string& path : files_) std::remove(path.c_str());
    std::remove(directory_.c_str());
  }
  DictionaryFiles(const DictionaryFiles&) = delete;
  DictionaryFiles& operator=(const DictionaryFiles&) = delete;

  // Writes `lines` into the file `name` of the directory.
  void Write(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = directory_ + "/" + name;
    std::ofstream out(path);
    for (const std::string& line : lines) out << line << '\n';
    files_.push_back(path);
  }
  const std::string& Directory() const { return directory_; }

 private:
  std::string directory_;
  std::vector<std::string> files_;
};

}  // namespace qorts_test

#endif  // QORTS_TESTS_SUPPORT_DICTIONARY_FILES_H
