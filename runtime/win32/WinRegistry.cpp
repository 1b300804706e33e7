// Naming an interface by the registry: the default value of HKEY_CLASSES_ROOT\Interface\{IID},
// each registry and COM call through the seam, so that a test can make any of them fail.
#include "runtime/win32/WinRegistry.h"

#include <windows.h>

#include <objbase.h>

#include <cstring>

namespace qorts {
namespace {

constexpr int kTextSize = static_cast<int>(kRegistryNameSize);

// The seam spells the platform's types without its headers; they must be the same.
static_assert(sizeof(long) == sizeof(LONG) && sizeof(long) == sizeof(HRESULT), "LONG and HRESULT are longs");
static_assert(sizeof(wchar_t) == sizeof(OLECHAR), "an OLE string is a wide string");
static_assert(sizeof(IID) == 16, "an IID is 16 bytes");

// Whether a value read from the registry is a name: it must end within the buffer (a value may
// have been stored without its NUL) and hold at least one byte. A key without a default value
// reads as an empty string.
bool IsName(char* value, long size) {
  if (size <= 0 || size > kTextSize) return false;
  if (value[size - 1] != '\0') {
    if (size == kTextSize) return false;
    value[size] = '\0';
  }
  return value[0] != '\0';
}

}  // namespace

long WinRegistryOpenKey(void* root, const char* subKey, void** key) {
  HKEY opened = nullptr;
  const LONG result = RegOpenKeyA(static_cast<HKEY>(root), subKey, &opened);
  *key = opened;
  return result;
}

long WinIidText(const void* interfaceId, wchar_t** text) {
  IID iid;
  std::memcpy(&iid, interfaceId, sizeof(iid));
  LPOLESTR made = nullptr;
  const HRESULT result = StringFromIID(iid, &made);
  *text = made;
  return result;
}

int WinWideToNarrow(unsigned codePage, unsigned long flags, const wchar_t* wide, int wideLength, char* narrow,
                    int narrowSize, const char* defaultChar, int* usedDefault) {
  return WideCharToMultiByte(codePage, flags, wide, wideLength, narrow, narrowSize, defaultChar, usedDefault);
}

long WinRegistryQueryValue(void* key, const char* subKey, char* value, long* size) {
  return RegQueryValueA(static_cast<HKEY>(key), subKey, value, size);
}

void WinFreeIidText(void* text) { CoTaskMemFree(text); }

long WinRegistryCloseKey(void* key) { return RegCloseKey(static_cast<HKEY>(key)); }

bool WinRegistryInterfaceName(const void* interfaceId, char (&name)[kRegistryNameSize]) {
  const SysCalls& calls = Sys();
  void* interfaces = nullptr;
  if (calls.registryOpenKey(HKEY_CLASSES_ROOT, "Interface", &interfaces) != ERROR_SUCCESS) return false;
  wchar_t* wideText = nullptr;
  if (FAILED(calls.iidText(interfaceId, &wideText))) {
    calls.registryCloseKey(interfaces);
    return false;
  }
  bool answer = false;
  char text[kTextSize];
  if (calls.wideToNarrow(CP_ACP, 0, wideText, -1, text, kTextSize, nullptr, nullptr) != 0) {
    long size = kTextSize;
    answer = calls.registryQueryValue(interfaces, text, name, &size) == ERROR_SUCCESS && IsName(name, size);
  }
  calls.freeIidText(wideText);
  calls.registryCloseKey(interfaces);
  return answer;
}

}  // namespace qorts
