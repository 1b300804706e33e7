// Portable helpers for tests that write files and change the environment: a fresh directory of
// the test's own, files with exact bytes, and setting or removing environment variables.
#ifndef QORTS_TESTS_SUPPORT_TEST_ENVIRONMENT_H
#define QORTS_TESTS_SUPPORT_TEST_ENVIRONMENT_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <direct.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace qorts_test {

// The separator that the platform's paths use between a directory and a name.
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// A new, empty directory for one test process; empty when none could be made. It is left behind
// for inspection.
inline std::string MakeTempDirectory() {
#if defined(_WIN32)
  const char* base = std::getenv("TEMP");
  if (base == nullptr) base = std::getenv("TMP");
  if (base == nullptr) base = ".";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = std::string(base) + "\\qorts-" + std::to_string(_getpid()) + "-" + std::to_string(attempt);
    if (_mkdir(path.c_str()) == 0) return path;
    if (errno != EEXIST) break;
  }
  return std::string();
#else
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base != nullptr ? base : "/tmp") + "/qorts-XXXXXX";
  return mkdtemp(&path[0]) != nullptr ? path : std::string();
#endif
}

inline bool MakeDirectory(const std::string& path) {
#if defined(_WIN32)
  return _mkdir(path.c_str()) == 0;
#else
  return mkdir(path.c_str(), 0755) == 0;
#endif
}

// Writes `bytes` to the file exactly (binary mode: no line ends are translated).
inline bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

inline void SetEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#if defined(_WIN32)
  // An empty value removes the variable.
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace qorts_test

#endif  // QORTS_TESTS_SUPPORT_TEST_ENVIRONMENT_H
