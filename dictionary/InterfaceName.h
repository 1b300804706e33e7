// Naming an interface by its identifier, for the interface resolution.
#ifndef QORTS_DICTIONARY_INTERFACE_NAME_H
#define QORTS_DICTIONARY_INTERFACE_NAME_H

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

namespace qorts {

// Where an interface's name came from, in the order that FindInterfaceName asks.
enum InterfaceNameSource { kNameUnknown = 0, kNameFromMetaObject = 1, kNameFromIidTable = 2, kNameFromRegistry = 3 };

// The interface's name: the name of the meta object created with the IID as its class
// identifier, else the name the IID dictionaries give it, else the platform registry's name, or
// null; `source`, when given, says which (kNameUnknown for null). The one home of that order.
// Reads the dictionaries first when they have not been read; takes dicoMutex only for the
// meta-object lookup.
QORTS_INTERNAL const char* FindInterfaceName(const GUID& interfaceId, InterfaceNameSource* source = nullptr);

}  // namespace qorts

#endif  // QORTS_DICTIONARY_INTERFACE_NAME_H
