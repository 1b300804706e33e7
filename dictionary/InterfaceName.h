// Naming an interface by its identifier, for the interface resolution.
#ifndef QORTS_DICTIONARY_INTERFACE_NAME_H
#define QORTS_DICTIONARY_INTERFACE_NAME_H

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

namespace qorts {

// The interface's name: the name of the meta object created with the IID as its class
// identifier, else the name the IID dictionaries give it, else the platform registry's name, or
// null. Reads the dictionaries first when they have not been read; takes dicoMutex only for the
// meta-object lookup.
QORTS_INTERNAL const char* FindInterfaceName(const GUID& interfaceId);

}  // namespace qorts

#endif  // QORTS_DICTIONARY_INTERFACE_NAME_H
