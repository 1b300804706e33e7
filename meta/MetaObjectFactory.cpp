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

// Drawn from by GenerateClassId, with or without dicoMutex: the atomic orders the draws. It goes
// back by one only when the latest draw was given back unused (GiveBack).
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

// What a creation can do before it takes dicoMutex, so that the lock is held only for the lookup
// and the registration: the hash of the name key and, for a name that nothing has pooled yet, the
// pooled name, the meta object's memory and, when no identifier is given, the next generated
// identifier, interned. Such a class is new (every meta object's name is pooled), unless another
// thread is making it at this moment: the lookup under the lock decides, and the memory and the
// identifier are then given back. The index slots that the lock's probes will read are fetched
// meanwhile. Memory that cannot be had now is asked for again under the lock, where its failure
// means what it always did.
struct Prepared {
  uint32_t tag;
  void* block;           // MetaObjectSize(kind) bytes, or null
  bool drawn;            // an identifier was drawn for the class:
  const GUID* reserved;  // its interned GUID, or null when the pool had no memory for it
};

Prepared Prepare(const char* name, QorSysTSTypeOfClass kind, const GUID* clsid) {
  Prepared prepared{NameKeyTag(name, "MetaObject"), nullptr, false, nullptr};
  PrefetchByNames(prepared.tag);
  if (StringPool::Find(name) == nullptr && StringPool::Intern(name) != nullptr) {
    prepared.block = Allocate(MetaObjectSize(kind));
    if (clsid == nullptr) {
      prepared.drawn = true;
      prepared.reserved = GenerateClassId();
    }
    const GUID* id = clsid != nullptr ? clsid : prepared.reserved;
    if (id != nullptr) PrefetchByIds(id, &CLSID_QorSysTSMetaClass);
  }
  return prepared;
}

// A drawn identifier that no class took: the counter goes back when no other identifier was
// drawn since, so that a creation that lost its race leaves no gap in the numbering.
void GiveBack(const GUID* reserved) {
  if (reserved == nullptr) return;
  uint32_t drawn = reserved->Data1;
  gClassIdCounter.compare_exchange_strong(drawn, drawn - 1, std::memory_order_relaxed);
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
  const qorts::Prepared prepared = qorts::Prepare(name, kind, clsid);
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
    const GUID* id = clsid != nullptr ? clsid : prepared.drawn ? prepared.reserved : qorts::GenerateClassId();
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
    // Another thread made the class meanwhile.
    if (prepared.block != nullptr) qorts::Free(prepared.block);
    qorts::GiveBack(prepared.reserved);
  }
  if (extendedName != nullptr) qorts::AddExtendedName(meta, extendedName);
  return meta;
}
