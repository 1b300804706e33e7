// Registry keys written by tests, in the test run's own prefix.
#include "support/WinRegistryKeys.h"

#include <windows.h>

#include <cstring>

namespace qorts_test {

bool WriteInterfaceName(const char* keyName, const char* value) {
  HKEY interfaces;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, "Interface", &interfaces) != ERROR_SUCCESS) return false;
  const LONG result =
      RegSetValueA(interfaces, keyName, REG_SZ, value, static_cast<DWORD>(std::strlen(value)));
  RegCloseKey(interfaces);
  return result == ERROR_SUCCESS;
}

}  // namespace qorts_test
