// Dictionary fixtures for resolution tests: a temporary directory per test that holds the
// ".dicts" and ".iidts" files the test writes, named by QorDictionaryPath.
#ifndef QORTS_TESTS_META_DICTIONARY_FILES_H
#define QORTS_TESTS_META_DICTIONARY_FILES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "QorSysTSPlatformTypes.h"

namespace qorts_test {

// The braced text form of a GUID.
inline std::string GuidText(const GUID& id) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2, id.Data3,
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

class DictionaryFiles {
 public:
  DictionaryFiles() {
    std::string pattern = testing::TempDir() + "qorts_dico_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) directory_ = buffer.data();
    setenv("QorDictionaryPath", directory_.c_str(), 1);
  }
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

#endif  // QORTS_TESTS_META_DICTIONARY_FILES_H
