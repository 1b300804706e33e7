// The Windows defaults of the seam's registry entries (runtime/SysCalls.h): the registry and COM
// calls that name an interface, and the lookup built on them. Declared without <windows.h>.
#ifndef QORTS_RUNTIME_WIN32_WIN_REGISTRY_H
#define QORTS_RUNTIME_WIN32_WIN_REGISTRY_H

#include "runtime/SysCalls.h"

namespace qorts {

bool WinRegistryInterfaceName(const void* interfaceId, char (&name)[kRegistryNameSize]);
long WinRegistryOpenKey(void* root, const char* subKey, void** key);
long WinIidText(const void* interfaceId, wchar_t** text);
int WinWideToNarrow(unsigned codePage, unsigned long flags, const wchar_t* wide, int wideLength, char* narrow,
                    int narrowSize, const char* defaultChar, int* usedDefault);
long WinRegistryQueryValue(void* key, const char* subKey, char* value, long* size);
void WinFreeIidText(void* text);
long WinRegistryCloseKey(void* key);

}  // namespace qorts

#endif  // QORTS_RUNTIME_WIN32_WIN_REGISTRY_H
