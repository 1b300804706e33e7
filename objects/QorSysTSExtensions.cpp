// Finding and creating the extension object behind an interface, and counting tie references.
#include "QorSysTSExtensions.h"

#include "meta/Meta.h"
#include "objects/BaseUnknownAccess.h"
#include "objects/ExtensionNode.h"
#include "objects/ObjectGuard.h"
#include "runtime/ClientCall.h"
#include "runtime/ThreadAnnotations.h"
#include "runtime/Trace.h"
#include "runtime/WaitWatch.h"

namespace {

using qorts::BaseUnknownAccess;
using qorts::ExtensionNode;
using qorts::ObjectLock;

// A new extension of the class `meta` made by `creator`; null when the creator throws, which is
// reported under the extension class's name.
QorSysTSBaseUnknown* CallCreator(ExtensionCreator creator, const QorSysTSMetaClass* meta) {
  const qorts::DoingScope doing(qorts::Doing::kInExtensionCreator,
                                qorts::WatchingWaits() ? const_cast<QorSysTSMetaClass*>(meta)->GetName() : nullptr);
  return qorts::CallClient<QorSysTSBaseUnknown*>(nullptr, creator, [&] {
    // The meta classes' operations are not const; asking them changes nothing.
    const char* name = const_cast<QorSysTSMetaClass*>(meta)->GetName();
    return qorts::ClientFunctionAt(qorts::ClientRole::kExtensionCreator, creator, name);
  });
}

// The listed extension of `meta`, or a new one made by `creator` and appended at the end of the
// list. The caller holds a fully thread-safe implementation's lock.
QorSysTSBaseUnknown* FindOrAddCachedLocked(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta,
                                           ExtensionCreator creator)
    QORTS_REQUIRES(BaseUnknownAccess::Mutex(implementation)) {
  ExtensionNode* last = nullptr;
  for (ExtensionNode* node = BaseUnknownAccess::ListHead(implementation); node != nullptr; node = node->GetNext()) {
    last = node;
    QorSysTSBaseUnknown* extension = nullptr;
    if (node->GetExtension(extension) == S_OK && extension != nullptr && extension->GetMetaObject() == meta) {
      return extension;
    }
  }
  // A listed extension is found without a creator; only a missing one needs it.
  if (creator == nullptr) return nullptr;
  QorSysTSBaseUnknown* extension = CallCreator(creator, meta);
  if (extension == nullptr) return nullptr;
  ExtensionNode* node = new (std::nothrow) ExtensionNode(extension);
  const bool joined = node != nullptr && (last == nullptr || last->SetNext(node) == S_OK);
  if (!joined) {
    // Nothing half-listed: an extension that cannot be listed would never be destroyed.
    delete node;
    BaseUnknownAccess::Destroy(extension);
    return nullptr;
  }
  if (last == nullptr) BaseUnknownAccess::SetListHead(implementation, node);
  BaseUnknownAccess::Link(extension, implementation);
  return extension;
}

QorSysTSBaseUnknown* LookUpExtension(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta,
                                     ExtensionCreator creator) {
  if (implementation == nullptr || meta == nullptr) return nullptr;
  // The meta classes' operations are not const; asking them changes nothing.
  BasicMetaClass* basic = const_cast<QorSysTSMetaClass*>(meta)->AsBasicMetaClass();
  ExtensionMetaClass* extensionMeta = basic != nullptr ? basic->AsExtensionMetaClass() : nullptr;
  if (extensionMeta == nullptr) {
    // No extension class: the implementation itself answers when it is of that class.
    QorSysTSMetaClass* own = implementation->GetMetaObject();
    return own != nullptr && (own == meta || own->IsAKindOf(meta)) ? implementation : nullptr;
  }
  // A transient extension is made on every lookup; a cached one only when it is not listed yet.
  const QorSysTSTypeOfClass kind = qorts::ExtensionKind(extensionMeta);
  if (creator == nullptr && kind != TypeCachedExtension) return nullptr;
  // An extension object's link names its implementation, not a list: it has no extensions.
  if (BaseUnknownAccess::Classify(implementation).extension != nullptr) return nullptr;

  // The walk, the creator call, the append and the setting of `link` form one step under a fully
  // thread-safe implementation's lock, so that concurrent lookups make one cached extension. The
  // creator runs under it; the implementation's lock comes before any lock the creator takes.
  ObjectLock lock(implementation);
  switch (kind) {
    case TypeCachedExtension:
      return FindOrAddCachedLocked(implementation, meta, creator);
    case TypeTransientExtension: {
      QorSysTSBaseUnknown* extension = CallCreator(creator, meta);
      if (extension != nullptr) BaseUnknownAccess::Link(extension, implementation);
      return extension;
    }
    default:
      return nullptr;
  }
}

// The kind of an extension object (0 for an implementation object).
QorSysTSTypeOfClass KindOf(const QorSysTSBaseUnknown* object) {
  const qorts::ObjectView view = BaseUnknownAccess::Classify(object);
  return view.extension != nullptr ? qorts::ExtensionKind(view.extension) : static_cast<QorSysTSTypeOfClass>(0);
}

// While the guard is on, a call on an ended object is refused before its lock is taken (which
// would wait on freed memory for ever).
bool Refused(const QorSysTSBaseUnknown* object, const char* call) {
  return object != nullptr && qorts::Watched() && qorts::GuardRefusesEnded(object, call);
}

}  // namespace

IUnknown* QorSysTSBOAInternal::CreateBOA(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta,
                                         ExtensionCreator creator) {
  if (Refused(implementation, "CreateBOA")) return nullptr;
  return LookUpExtension(implementation, meta, creator);
}

QorSysTSBOAInternal& QorSysTSBOAInternal::operator=(const QorSysTSBOAInternal&) { return *this; }

HRESULT QorSysTSTIEInternal::Tie_Construct(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta,
                                           ExtensionCreator creator, QorSysTSBaseUnknown*& result) {
  result = nullptr;
  if (implementation == nullptr || meta == nullptr || Refused(implementation, "Tie_Construct")) return E_FAIL;
  result = LookUpExtension(implementation, meta, creator);
  return result != nullptr ? S_OK : E_FAIL;
}

HRESULT QorSysTSTIEInternal::Tie_Query(QorSysTSBaseUnknown* object, const GUID& iid, void** out) {
  if (out == nullptr) return E_UNEXPECTED;
  *out = nullptr;
  if (object == nullptr || Refused(object, "Tie_Query")) return E_UNEXPECTED;
  return object->QueryInterface(iid, out);
}

uint32_t QorSysTSTIEInternal::Tie_AddRef(int32_t& count, QorSysTSBaseUnknown* object) {
  if (object == nullptr || Refused(object, "Tie_AddRef")) return 0;
  // The tie's count is guarded by the object's lock, held across the object's own AddRef (which
  // takes it again); an extension's lock takes its implementation's first.
  ObjectLock lock(object);
  // The guard's 0 for an AddRef that it refused (QorSysTSGuard=report): the tie counts nothing
  // either, so that its Release takes no reference that the object never gave.
  if (object->AddRef() == 0 && qorts::Watched() && qorts::GuardSpared() == object) return 0;
  count += 1;
  return static_cast<uint32_t>(count);
}

// Not analysed: it takes the lock only when the object has one, and gives back none that the
// Release ended with its object.
uint32_t QorSysTSTIEInternal::Tie_Release(int32_t& count, QorSysTSBaseUnknown*& object, unsigned char& destroyed)
    QORTS_NO_THREAD_SAFETY_ANALYSIS {
  destroyed = 0;
  if (object == nullptr || Refused(object, "Tie_Release")) return 0;
  QorSysTSBaseUnknown* held = object;
  const bool locked = BaseUnknownAccess::FullyThreadSafe(held);
  if (locked) BaseUnknownAccess::Lock(held);
  // Read under the lock, before the Release, which may destroy the objects and their mutexes:
  // the implementation whose lock the extension's took first.
  QorSysTSBaseUnknown* first = locked ? BaseUnknownAccess::LockedFirst(held) : nullptr;
  const QorSysTSTypeOfClass kind = first != nullptr ? KindOf(held) : static_cast<QorSysTSTypeOfClass>(0);
  count -= 1;
  const int32_t n = count;
  // At 0 the object has destroyed itself with its mutex (the holder may destroy it): neither is
  // touched again. A cached extension answers its implementation's count: 0 means that the
  // implementation has ended and taken the extension with it. A transient extension's Release
  // releases its implementation once and leaves what that answered: the implementation's count
  // is not known beforehand, since other holders let their references go without its lock.
  BaseUnknownAccess::TakeImplementationCount();
  const uint32_t left = held->Release();
  // The guard's 0 for a Release that it refused (QorSysTSGuard=report) leaves that object alive:
  // the object itself, or the implementation whose final Release the extension's Release made.
  const void* spared = left == 0 && qorts::Watched() ? qorts::GuardSpared() : nullptr;
  const bool implementationSpared = first != nullptr && spared == first;
  if (left != 0 || spared == held || (implementationSpared && kind == TypeCachedExtension)) {
    // The extension lives, and so does the implementation it holds: both locks go.
    if (locked) BaseUnknownAccess::Unlock(held);
  } else if (first != nullptr) {
    const bool implementationEnded = !implementationSpared && (kind == TypeTransientExtension
                                                                   ? BaseUnknownAccess::TakeImplementationCount() == 0
                                                                   : kind == TypeCachedExtension);
    if (!implementationEnded) BaseUnknownAccess::Unlock(first);
  }
  if (n != 0) return static_cast<uint32_t>(n);
  object = nullptr;
  destroyed = 1;
  return 0;
}

QorSysTSTIEInternal& QorSysTSTIEInternal::operator=(const QorSysTSTIEInternal&) { return *this; }
