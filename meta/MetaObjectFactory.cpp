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

// The bytes of a meta object of the kind.
size_t MetaObjectSize(QorSysTSTypeOfClass kind) {
  switch (kind) {
    case TypeImplementation:
      return sizeof(ImplementationMetaClass);
    case TypeCachedExtension:
    case TypeTransientExtension:
      return sizeof(ExtensionMetaClass);
    default:
      return sizeof(BasicMetaClass);
  }
}

// Builds the meta object of the kind in `block`, of MetaObjectSize(kind) bytes.
BasicMetaClass* BuildMetaObject(void* block, const GUID* id, const char* name, QorSysTSTypeOfClass kind,
                                QorSysTSMetaClass* base) {
  switch (kind) {
    case TypeImplementation:
      return new (block) ImplementationMetaClass(id, name, base);
    case TypeCachedExtension:
    case TypeTransientExtension:
      return new (block) ExtensionMetaClass(id, name, base, kind);
    default:
      return new (block) BasicMetaClass(id, name, base);
  }
}

// What a creation can do before it takes dicoMutex, so that the lock is held only for the lookup,
// the identifier and the registration: the hash of the name key, and, for a name that nothing has
// pooled yet, the pooled name and the meta object's memory. Such a class is new (every meta
// object's name is pooled), unless another thread is making it at this moment; the lookup under
// the lock decides, and the memory is then given back. Memory that cannot be had now is asked
// for again under the lock, where its failure means what it always did.
struct Prepared {
  uint32_t tag;
  void* block;  // MetaObjectSize(kind) bytes, or null
};

Prepared Prepare(const char* name, QorSysTSTypeOfClass kind) {
  Prepared prepared{NameKeyTag(name, "MetaObject"), nullptr};
  if (StringPool::Find(name) == nullptr && StringPool::Intern(name) != nullptr) {
    prepared.block = Allocate(MetaObjectSize(kind));
  }
  return prepared;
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
  const qorts::Prepared prepared = qorts::Prepare(name, kind);
  // Held from the lookup to the registration, so that two threads creating one class get one
  // meta object. Taken again inside by the store's own operations (recursive).
  qorts::MutexGuard guard(qorts::DicoMutex());
  // One probe of the name index finds the meta object or the place where its entry goes; the
  // registration below links it there, and probes the identifier index once.
  qorts::NameProbe probe;
  qorts::DicoEntry* entry = qorts::ProbeByNamesLocked(name, "MetaObject", prepared.tag, probe);
  QorSysTSMetaClass* meta =
      entry == nullptr ? nullptr : static_cast<QorSysTSMetaClass*>(entry->Function());
  if (meta == nullptr) {
    const GUID* id = clsid != nullptr ? clsid : qorts::GenerateClassId();
    // A meta object without its pooled name or interned identifier could be neither found again
    // nor asked for its identifier: without the memory for them there is no meta object. Pooled
    // here first, the constructor's own Intern only finds them.
    void* block = prepared.block;
    if (id == nullptr || qorts::GuidPool::Intern(id) == nullptr || qorts::StringPool::Intern(name) == nullptr) {
      if (block != nullptr) qorts::Free(block);
      return nullptr;
    }
    if (block == nullptr) block = qorts::Allocate(qorts::MetaObjectSize(kind));
    if (block == nullptr) return nullptr;
    meta = qorts::BuildMetaObject(block, id, name, kind, base);
    // Refused when the identifier already belongs to another class: the store says so, and the
    // name is registered with this meta object all the same.
    qorts::AddBothLocked(probe, id, &CLSID_QorSysTSMetaClass, name, "MetaObject", nullptr, static_cast<void*>(meta));
  } else {
    if (prepared.block != nullptr) qorts::Free(prepared.block);  // another thread made the class meanwhile
  }
  if (extendedName != nullptr) qorts::AddExtendedName(meta, extendedName);
  return meta;
}
