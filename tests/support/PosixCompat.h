// The few POSIX calls that the test fixtures use (setenv, unsetenv, mkdtemp, a two-argument
// mkdir), for the Windows test build, which includes this file first in every test source.
#ifndef QORTS_TESTS_SUPPORT_POSIX_COMPAT_H
#define QORTS_TESTS_SUPPORT_POSIX_COMPAT_H

#if defined(_WIN32)

#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The C runtime keeps no empty variables: an empty value removes the variable, as unsetenv does.
inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

inline int mkdir(const char* path, int /*mode*/) { return _mkdir(path); }

// Replaces the trailing "XXXXXX" of `pattern` and makes that directory; null when none could be made.
inline char* mkdtemp(char* pattern) {
  const size_t n = std::strlen(pattern);
  if (n < 6 || std::strcmp(pattern + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const unsigned tag = (static_cast<unsigned>(_getpid()) * 7919u + counter++) % 0x1000000u;
    char suffix[7];
    std::snprintf(suffix, sizeof suffix, "%06x", tag);
    std::memcpy(pattern + n - 6, suffix, 6);
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

#endif  // _WIN32

#endif  // QORTS_TESTS_SUPPORT_POSIX_COMPAT_H
