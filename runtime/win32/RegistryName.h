// The registry lookup of an interface's name, declared without the platform's headers so that
// code which sees the library's own GUID can call it.
#ifndef QORTS_RUNTIME_WIN32_REGISTRY_NAME_H
#define QORTS_RUNTIME_WIN32_REGISTRY_NAME_H

#include <cstddef>

#include "runtime/InternalExport.h"

namespace qorts {

constexpr size_t kInterfaceIdSize = 16;

// The default value of HKEY_CLASSES_ROOT\Interface\{IID text} for the IID whose memory layout is
// `interfaceId`, as a pooled string; null when the key, its value or the memory is missing.
QORTS_INTERNAL const char* RegistryInterfaceNameOfBytes(const unsigned char* interfaceId);

}  // namespace qorts

#endif  // QORTS_RUNTIME_WIN32_REGISTRY_NAME_H
