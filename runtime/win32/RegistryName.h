// The registry lookup of an interface's name, declared without the platform's headers so that
// code which sees the library's own GUID can call it.
#ifndef QORTS_RUNTIME_WIN32_REGISTRY_NAME_H
#define QORTS_RUNTIME_WIN32_REGISTRY_NAME_H

#include <cstddef>

#include "runtime/InternalExport.h"

namespace qorts {

constexpr size_t kInterfaceIdSize = 16;
constexpr size_t kRegistryNameSize = 1024;

// The default value of HKEY_CLASSES_ROOT\Interface\{IID text} for the IID whose memory layout is
// `interfaceId`, written NUL-terminated into `name`; false when the key, its value or the memory
// is missing.
QORTS_INTERNAL bool RegistryInterfaceNameOfBytes(const unsigned char* interfaceId, char (&name)[kRegistryNameSize]);

}  // namespace qorts

#endif  // QORTS_RUNTIME_WIN32_REGISTRY_NAME_H
