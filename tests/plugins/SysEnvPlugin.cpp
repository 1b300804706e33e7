// A stand-in for the SYSENVLB library: QorGetEnv(name) gives the value of the environment variable
// QorTestSysEnv_<name>, so that a test decides what it answers. The C runtime keeps no empty
// variables: the value "(empty)" stands for the answer "".
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __declspec(dllexport) const char* QorGetEnv(const char* name) {
  char variable[256];
  if (std::snprintf(variable, sizeof(variable), "QorTestSysEnv_%s", name) >= static_cast<int>(sizeof(variable))) {
    return nullptr;
  }
  const char* value = std::getenv(variable);
  return value != nullptr && std::strcmp(value, "(empty)") == 0 ? "" : value;
}
