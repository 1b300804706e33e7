// Meta-object creation: one meta object per class name, registered in the dictionary under the
// class name and under the class identifier.
#include "meta/MetaObjectFactory.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "dictionary/Dictionary.h"
#include "meta/BasicMetaClass.h"
#include "meta/ExtensionMetaClass.h"
#include "meta/ImplementationMetaClass.h"
#include "pools/GuidPool.h"
#include "pools/StringPool.h"
#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

// Only grows. Every caller holds dicoMutex, which orders the increments; the atomic only keeps
// a stray caller from racing.
std::atomic<uint32_t> gClassIdCounter{0};

// Builds the meta object of the kind in memory from the allocator seam, so that running out of
// memory is a null result rather than an exception.
template <typename Meta, typename... Args>
BasicMetaClass* Make(Args... args) {
  void* block = Allocate(sizeof(Meta));
  if (block == nullptr) return nullptr;
  return new (block) Meta(args...);
}

BasicMetaClass* MakeMetaObject(const GUID* id, const char* name, QorSysTSTypeOfClass kind, QorSysTSMetaClass* base) {
  switch (kind) {
    case TypeImplementation:
      return Make<ImplementationMetaClass>(id, name, base);
    case TypeCachedExtension:
    case TypeTransientExtension:
      return Make<ExtensionMetaClass>(id, name, base, kind);
    default:
      return Make<BasicMetaClass>(id, name, base);
  }
}

}  // namespace

const GUID* GenerateClassId() {
  const uint32_t next = gClassIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  // The identifier after this one is the next to be interned: its slot is fetched meanwhile.
  const GUID after = {next + 1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  GuidPool::Prefetch(after);
  const GUID id = {next, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  return GuidPool::Intern(&id);
}

void AddExtendedName(QorSysTSMetaClass* meta, const char* className) {
  if (meta == nullptr || className == nullptr) return;
  BasicMetaClass* basic = meta->AsBasicMetaClass();
  if (basic == nullptr) return;
  ExtensionMetaClass* extension = basic->AsExtensionMetaClass();
  if (extension == nullptr) return;
  extension->AddExtendedClass(className);
}

}  // namespace qorts

QorSysTSMetaClass* QorSysTSFindOrCreateMetaObject(const char* name, QorSysTSTypeOfClass kind, const GUID* clsid,
                                                  QorSysTSMetaClass* base, const char* extendedName) {
  if (name == nullptr || std::strcmp(name, "QorNull") == 0) return nullptr;
  // Held from the lookup to the registration, so that two threads creating one class get one
  // meta object. Taken again inside by the store's own operations (recursive).
  // The pool's slot of the name is fetched while the lock is taken (the pool's tables outlive
  // their replacement, so a reader without the lock may look at one).
  qorts::StringPool::Prefetch(name);
  qorts::MutexGuard guard(qorts::DicoMutex());
  // One probe of the name index finds the meta object or the place where its entry goes; the
  // registration below links it there, and probes the identifier index once.
  qorts::NameProbe probe;
  qorts::DicoEntry* entry = qorts::ProbeByNamesLocked(name, "MetaObject", probe);
  QorSysTSMetaClass* meta =
      entry == nullptr ? nullptr : static_cast<QorSysTSMetaClass*>(entry->Function());
  if (meta == nullptr) {
    const GUID* id = clsid != nullptr ? clsid : qorts::GenerateClassId();
    // A meta object without its pooled name or interned identifier could be neither found again
    // nor asked for its identifier: without the memory for them there is no meta object. Pooled
    // here first, the constructor's own Intern only finds them.
    if (id == nullptr || qorts::GuidPool::Intern(id) == nullptr || qorts::StringPool::Intern(name) == nullptr) {
      return nullptr;
    }
    BasicMetaClass* made = qorts::MakeMetaObject(id, name, kind, base);
    if (made == nullptr) return nullptr;
    meta = made;
    // Refused when the identifier already belongs to another class: the store says so, and the
    // name is registered with this meta object all the same.
    qorts::AddBothLocked(probe, id, &CLSID_QorSysTSMetaClass, name, "MetaObject", nullptr, static_cast<void*>(meta));
  }
  if (extendedName != nullptr) qorts::AddExtendedName(meta, extendedName);
  return meta;
}
