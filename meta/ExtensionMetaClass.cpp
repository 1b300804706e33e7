// The extension meta class: its kind and the list of the classes that it extends.
#include "meta/ExtensionMetaClass.h"

#include "meta/Meta.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "pools/StringPool.h"
#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"
#include "runtime/WaitWatch.h"

namespace {

// The list grows by a few slots at a time: an extension extends few classes.
constexpr int32_t kExtendedGrowth = 3;

}  // namespace

ExtensionMetaClass::ExtensionMetaClass(const GUID* classId, const char* name, QorSysTSMetaClass* base,
                                       QorSysTSTypeOfClass kind)
    : ImplementationMetaClass(classId, name, base),
      extendedClasses(nullptr),
      extendedCount(0),
      extendedCapacity(0),
      kind(kind),
      extendedMutex(0) {
  extensionView = this;
  if (qorts::WatchingWaitsIfRead()) qorts::NameLock(&extendedMutex, "the extended-class list of class", GetName());
}

ExtensionMetaClass::~ExtensionMetaClass() { qorts::Free(extendedClasses); }

QorSysTSTypeOfClass ExtensionMetaClass::GetKind() { return kind; }

void ExtensionMetaClass::AddExtendedClass(const char* className) {
  const char* pooled = qorts::StringPool::Intern(className);
  if (pooled == nullptr) return;
  qorts::MutexGuard guard(extendedMutex);
  for (int32_t i = 0; i < extendedCount; ++i) {
    if (extendedClasses[i] == pooled) return;
  }
  if (extendedCount >= extendedCapacity) {
    if (extendedCapacity > std::numeric_limits<int32_t>::max() - kExtendedGrowth) return;
    const int32_t capacity = extendedCapacity + kExtendedGrowth;
    void* block = qorts::Allocate(sizeof(const char*) * static_cast<size_t>(capacity));
    // Without the larger array the list stays exactly as it was; only this name is lost.
    if (block == nullptr) return;
    const char** grown = static_cast<const char**>(block);
    if (extendedCount > 0) std::memcpy(grown, extendedClasses, sizeof(const char*) * static_cast<size_t>(extendedCount));
    qorts::Free(extendedClasses);
    extendedClasses = grown;
    extendedCapacity = capacity;
  }
  extendedClasses[extendedCount++] = pooled;
}

bool ExtensionMetaClass::ContainsExtendedClass(const char* pooledName) {
  if (pooledName == nullptr) return false;
  qorts::MutexGuard guard(extendedMutex);
  for (int32_t i = 0; i < extendedCount; ++i) {
    if (extendedClasses[i] == pooledName) return true;
  }
  return false;
}

bool ExtensionMetaClass::ExtendsClass(const QorSysTSMetaClass* meta) {
  if (meta == nullptr) return false;
  // GetName is not const in the exported interface, though no meta class changes anything in it.
  return ContainsExtendedClass(const_cast<QorSysTSMetaClass*>(meta)->GetName());
}

int32_t ExtensionMetaClass::ExtendedCount() {
  qorts::MutexGuard guard(extendedMutex);
  return extendedCount;
}

int32_t ExtensionMetaClass::ExtendedCapacity() {
  qorts::MutexGuard guard(extendedMutex);
  return extendedCapacity;
}

const char* ExtensionMetaClass::ExtendedClass(int32_t index) {
  qorts::MutexGuard guard(extendedMutex);
  return index >= 0 && index < extendedCount ? extendedClasses[index] : nullptr;
}

QorSysTSTypeOfClass qorts::ExtensionKind(ExtensionMetaClass* extension) { return extension->GetKind(); }

const char* qorts::ExtendedClassAt(ExtensionMetaClass* extension, int32_t index) {
  return extension->ExtendedClass(index);
}
