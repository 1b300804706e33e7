// Naming an interface: its meta object first, then the IID dictionaries, then the platform's
// registry.
#include "dictionary/Dictionary.h"

#include "QorSysTSMetaClass.h"
#include "dictionary/DicoStore.h"
#include "dictionary/IidTable.h"
#include "pools/StringPool.h"
#include "runtime/SysCalls.h"

namespace qorts {

namespace {

const char* Answer(const char* name, InterfaceNameSource from, InterfaceNameSource* source) {
  if (source != nullptr) *source = name != nullptr ? from : kNameUnknown;
  return name;
}

}  // namespace

const char* FindInterfaceName(const GUID& interfaceId, InterfaceNameSource* source) {
  // Loading first also makes the IID table complete before it is read below.
  if (DicoEntry* entry = FindByIds(&interfaceId, &CLSID_QorSysTSMetaClass, 1)) {
    if (auto* meta = static_cast<QorSysTSMetaClass*>(entry->Function())) {
      if (const char* name = meta->GetName()) return Answer(name, kNameFromMetaObject, source);
    }
  }
  if (const char* name = IidTable::FindName(interfaceId)) return Answer(name, kNameFromIidTable, source);
  // Runs without any lock of the library: the registry may call out of the process's code.
  char registryName[kRegistryNameSize];
  const char* name =
      Sys().registryInterfaceName(&interfaceId, registryName) ? StringPool::Intern(registryName) : nullptr;
  return Answer(name, kNameFromRegistry, source);
}

const char* TracedInterface(const GUID& interfaceId, const char* known, char (&text)[kTraceNamedIdSize]) {
  // The table is read without a lock, also while another thread loads: it holds only whole records.
  return TraceNamedId(interfaceId, known != nullptr ? known : IidTable::FindName(interfaceId), text);
}

}  // namespace qorts
