// The root meta class: kind-of questions along the chain of `baseMeta` fields.
#include "meta/BasicMetaClass.h"

#include <cstring>

#include "pools/GuidPool.h"
#include "pools/StringPool.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/WaitWatch.h"

BasicMetaClass::BasicMetaClass(const GUID* classId, const char* name, QorSysTSMetaClass* base)
    : cacheMutex(0),
      classId(qorts::GuidPool::Intern(classId)),
      name(qorts::StringPool::Intern(name)),
      // A client's own meta class has no view of ours and so ends the chain here.
      baseMeta(base != nullptr ? base->AsBasicMetaClass() : nullptr) {
  // Meta objects are never destroyed, so the name outlives every wait for the lock.
  if (qorts::WatchingWaitsIfRead()) qorts::NameLock(&cacheMutex, "the interface cache of class", this->name);
}

BasicMetaClass::~BasicMetaClass() = default;

const char* BasicMetaClass::GetName() { return name; }

int BasicMetaClass::IsAKindOfId(const GUID& id) {
  for (const BasicMetaClass* cur = this; cur != nullptr; cur = cur->baseMeta) {
    if (qorts::GuidEquals(*cur->classId, id)) return 1;
  }
  return 0;
}

int BasicMetaClass::IsAKindOfName(const char* name) {
  if (name == nullptr) return 0;
  for (const BasicMetaClass* cur = this; cur != nullptr; cur = cur->baseMeta) {
    if (cur->name != nullptr && std::strcmp(cur->name, name) == 0) return 1;
  }
  return 0;
}

const GUID& BasicMetaClass::GetClassId() { return *classId; }

QorSysTSMetaClass* BasicMetaClass::GetBaseMetaObject() { return baseMeta; }

InterfaceCreator BasicMetaClass::GetInterfaceCreator(const GUID&) { return nullptr; }

bool BasicMetaClass::CacheMutexHeldByCurrentThread() const { return qorts::HeldByCurrentThread(cacheMutex); }
