// Operating-system services behind the seam, implemented once per platform (runtime/posix/).
#ifndef QORTS_RUNTIME_PLATFORM_H
#define QORTS_RUNTIME_PLATFORM_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

namespace qorts {

// The file name of the library with base name `baseName`; false when the base name names no
// library (empty, or holding a path separator).
QORTS_INTERNAL bool LibraryFileName(const char* baseName, std::string& fileName);

// Opens a dictionary file for reading in text mode. Returns null with errno set on failure; a
// directory is refused with EISDIR, and where files may be FIFOs, sockets or devices (POSIX),
// any other file that is not a regular file with ENXIO, without waiting and before any read.
QORTS_INTERNAL FILE* OpenTextFile(const char* path);

// The value of an environment variable of the process, or null.
QORTS_INTERNAL const char* GetProcessEnvironmentValue(const char* name);

// The value that the platform's SYSENVLB library gives for `name`, or null where there is none.
QORTS_INTERNAL const char* GetSysEnvValue(const char* name);

// The name that the platform's interface registry gives the interface `interfaceId`, written
// NUL-terminated into `name`; false where there is no registry or it does not know the interface.
constexpr size_t kRegistryNameCapacity = 1024;
QORTS_INTERNAL bool RegistryInterfaceName(const GUID& interfaceId, char (&name)[kRegistryNameCapacity]);

// Whether a carriage return before the line feed reaches the reader (text mode keeps it).
QORTS_INTERNAL bool TextModeKeepsCarriageReturn();

}  // namespace qorts

#endif  // QORTS_RUNTIME_PLATFORM_H
