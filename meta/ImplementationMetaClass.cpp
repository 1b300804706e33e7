// The implementation meta class: its interface cache, read without a lock and added to under
// cacheMutex.
#include "meta/ImplementationMetaClass.h"

#include <cstdint>

#include "meta/InterfaceCacheEntry.h"
#include "runtime/QorMutex.h"

namespace qorts {

IUnknown* NoInterfaceCreator(QorSysTSBaseUnknown*, unsigned char) { return nullptr; }

std::atomic<const void*> gImplementationClassWord{nullptr};

}  // namespace qorts

ImplementationMetaClass::ImplementationMetaClass(const GUID* classId, const char* name, QorSysTSMetaClass* base)
    : BasicMetaClass(classId, name, base) {
  implementationView = this;
  // While this constructor runs the object is an ImplementationMetaClass, also when it is
  // becoming an ExtensionMetaClass.
  qorts::gImplementationClassWord.store(qorts::FirstWord(this), std::memory_order_relaxed);
}

ImplementationMetaClass::~ImplementationMetaClass() = default;

void ImplementationMetaClass::AddCachedCreator(const GUID& iid, InterfaceCreator creator) { CacheCreator(iid, creator); }

bool ImplementationMetaClass::CacheCreator(const GUID& iid, InterfaceCreator creator) {
  qorts::MutexGuard guard(cacheMutex);
  // Two threads that missed together both resolve and both add: keep the first answer, so that
  // the cache holds one entry per identifier and an answer once cached stays final.
  if (cache.Find(iid) != nullptr) return true;
  // A full cache answers correctly all the same: the answer is returned, only not kept.
  return cache.Add(iid, creator);
}

uint16_t ImplementationMetaClass::CacheCount() {
  qorts::MutexGuard guard(cacheMutex);
  return static_cast<uint16_t>(cache.Count());
}

uint16_t ImplementationMetaClass::CacheCapacity() {
  qorts::MutexGuard guard(cacheMutex);
  return static_cast<uint16_t>(cache.Capacity());
}
