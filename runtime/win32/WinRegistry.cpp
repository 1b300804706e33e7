// Naming an interface by the registry: the default value of HKEY_CLASSES_ROOT\Interface\{IID}.
#include "runtime/win32/RegistryName.h"
#include "runtime/win32/WinRegistry.h"

#include <objbase.h>

#include <cstring>

namespace qorts {
namespace {

constexpr int kTextSize = static_cast<int>(kRegistryNameSize);

// Whether a value read from the registry is a name: it must end within the buffer (a value may
// have been stored without its NUL) and hold at least one byte. A key without a default value
// reads as an empty string.
bool IsName(char* value, LONG size) {
  if (size <= 0 || size > kTextSize) return false;
  if (value[size - 1] != '\0') {
    if (size == kTextSize) return false;
    value[size] = '\0';
  }
  return value[0] != '\0';
}

}  // namespace

const RegistryCalls& DefaultRegistryCalls() {
  // The addresses of imported functions are known only once the loader has bound them, so this
  // table is built on first use rather than constant-initialised.
  static const RegistryCalls calls = {RegOpenKeyA, StringFromIID, WideCharToMultiByte, RegQueryValueA,
                                      CoTaskMemFree, RegCloseKey};
  return calls;
}

RegistryCalls& Registry() {
  static RegistryCalls table = DefaultRegistryCalls();
  return table;
}

bool RegistryInterfaceNameOfBytes(const unsigned char* interfaceId, char (&name)[kRegistryNameSize]) {
  const RegistryCalls& calls = Registry();
  IID iid;
  static_assert(sizeof(iid) == kInterfaceIdSize, "an IID is 16 bytes");
  std::memcpy(&iid, interfaceId, sizeof(iid));

  HKEY interfaces = nullptr;
  if (calls.openKey(HKEY_CLASSES_ROOT, "Interface", &interfaces) != ERROR_SUCCESS) return false;
  LPOLESTR wideText = nullptr;
  if (FAILED(calls.stringFromIid(iid, &wideText))) {
    calls.closeKey(interfaces);
    return false;
  }
  bool answer = false;
  char text[kTextSize];
  if (calls.wideCharToMultiByte(CP_ACP, 0, wideText, -1, text, kTextSize, nullptr, nullptr) != 0) {
    LONG size = kTextSize;
    answer = calls.queryValue(interfaces, text, name, &size) == ERROR_SUCCESS && IsName(name, size);
  }
  calls.coTaskMemFree(wideText);
  calls.closeKey(interfaces);
  return answer;
}

}  // namespace qorts
