// The registry and COM calls that name an interface, behind a table that tests replace to make
// a step fail. Includes <windows.h>: never include it beside the library's public headers.
#ifndef QORTS_RUNTIME_WIN32_WIN_REGISTRY_H
#define QORTS_RUNTIME_WIN32_WIN_REGISTRY_H

#include <windows.h>

#include "runtime/InternalExport.h"

namespace qorts {

struct RegistryCalls {
  LONG(WINAPI* openKey)(HKEY root, LPCSTR subKey, PHKEY key);                             // RegOpenKeyA
  HRESULT(WINAPI* stringFromIid)(REFIID interfaceId, LPOLESTR* text);                     // StringFromIID
  int(WINAPI* wideCharToMultiByte)(UINT codePage, DWORD flags, LPCWCH wide, int wideLength, LPSTR narrow,
                                   int narrowSize, LPCCH defaultChar, LPBOOL usedDefault);  // WideCharToMultiByte
  LONG(WINAPI* queryValue)(HKEY key, LPCSTR subKey, LPSTR value, PLONG size);             // RegQueryValueA
  void(WINAPI* coTaskMemFree)(LPVOID block);                                               // CoTaskMemFree
  LONG(WINAPI* closeKey)(HKEY key);                                                        // RegCloseKey
};

// The table in force. Tests change it only while no other thread calls into the library.
QORTS_INTERNAL RegistryCalls& Registry();
// The platform's own calls.
QORTS_INTERNAL const RegistryCalls& DefaultRegistryCalls();

}  // namespace qorts

#endif  // QORTS_RUNTIME_WIN32_WIN_REGISTRY_H
