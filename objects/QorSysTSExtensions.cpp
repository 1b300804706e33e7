// Finding and creating the extension object behind an interface, and counting tie references.
#include "QorSysTSExtensions.h"

#include "meta/Meta.h"
#include "objects/BaseUnknownAccess.h"
#include "objects/ExtensionNode.h"
#include "runtime/ClientCall.h"
#include "runtime/ThreadAnnotations.h"

namespace {

using qorts::BaseUnknownAccess;
using qorts::ExtensionNode;
using qorts::ObjectLock;

// A new extension of the class `meta` made by `creator`; null when the creator throws, which is
// reported under the extension class's name.
QorSysTSBaseUnknown* CallCreator(ExtensionCreator creator, const QorSysTSMetaClass* meta) {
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
  BaseUnknownAccess::SetImplementation(extension, implementation);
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
  const QorSysTSTypeOfClass kind = extensionMeta->GetKind();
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
      if (extension != nullptr) BaseUnknownAccess::SetImplementation(extension, implementation);
      return extension;
    }
    default:
      return nullptr;
  }
}

// The implementation of a cached or transient extension with a link, whose AddRef and Release
// go on to lock it: a tie operation on the extension takes that lock before the extension's
// (see the lock order in BaseUnknownAccess.h). Null for any other object. `transient` (when
// given) tells which of the two kinds it is.
QorSysTSBaseUnknown* LinkedImplementation(QorSysTSBaseUnknown* object, bool* transient) {
  // An object without a link is neither; only a non-null link needs the views.
  if (BaseUnknownAccess::Implementation(object) == nullptr) return nullptr;
  const qorts::ObjectView view = BaseUnknownAccess::Classify(object);
  if (view.extension == nullptr) return nullptr;
  const QorSysTSTypeOfClass kind = view.extension->GetKind();
  if (kind != TypeCachedExtension && kind != TypeTransientExtension) return nullptr;
  if (transient != nullptr) *transient = kind == TypeTransientExtension;
  return BaseUnknownAccess::Implementation(object);
}

}  // namespace

IUnknown* QorSysTSBOAInternal::CreateBOA(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta,
                                         ExtensionCreator creator) {
  return LookUpExtension(implementation, meta, creator);
}

QorSysTSBOAInternal& QorSysTSBOAInternal::operator=(const QorSysTSBOAInternal&) { return *this; }

HRESULT QorSysTSTIEInternal::Tie_Construct(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta,
                                           ExtensionCreator creator, QorSysTSBaseUnknown*& result) {
  result = nullptr;
  if (implementation == nullptr || meta == nullptr) return E_FAIL;
  result = LookUpExtension(implementation, meta, creator);
  return result != nullptr ? S_OK : E_FAIL;
}

HRESULT QorSysTSTIEInternal::Tie_Query(QorSysTSBaseUnknown* object, const GUID& iid, void** out) {
  if (out == nullptr) return E_UNEXPECTED;
  *out = nullptr;
  if (object == nullptr) return E_UNEXPECTED;
  return object->QueryInterface(iid, out);
}

uint32_t QorSysTSTIEInternal::Tie_AddRef(int32_t& count, QorSysTSBaseUnknown* object) {
  if (object == nullptr) return 0;
  // The tie's count is guarded by the object's lock, held across the object's own AddRef (which
  // takes it again). An extension's AddRef goes on to its implementation, whose lock comes first.
  ObjectLock first(LinkedImplementation(object, nullptr));
  ObjectLock lock(object);
  object->AddRef();
  count += 1;
  return static_cast<uint32_t>(count);
}

// Not analysed: it takes each lock only when the object has one, and gives back none that the
// Release ended with its object.
uint32_t QorSysTSTIEInternal::Tie_Release(int32_t& count, QorSysTSBaseUnknown*& object, unsigned char& destroyed)
    QORTS_NO_THREAD_SAFETY_ANALYSIS {
  destroyed = 0;
  if (object == nullptr) return 0;
  QorSysTSBaseUnknown* held = object;
  bool transient = false;
  QorSysTSBaseUnknown* implementation = LinkedImplementation(held, &transient);
  // Decided before the Release, which may destroy the objects and their mutexes.
  const bool implementationLocked = implementation != nullptr && BaseUnknownAccess::FullyThreadSafe(implementation);
  const bool locked = BaseUnknownAccess::FullyThreadSafe(held);
  if (implementationLocked) BaseUnknownAccess::Lock(implementation);
  if (locked) BaseUnknownAccess::Lock(held);
  count -= 1;
  const int32_t n = count;
  // At 0 the object has destroyed itself with its mutex (the holder may destroy it): neither is
  // touched again. A cached extension answers its implementation's count: 0 means that the
  // implementation has ended and taken the extension with it. A transient extension's Release
  // releases its implementation once and leaves what that answered: the implementation's count
  // is not known beforehand, since other holders let their references go without its lock.
  BaseUnknownAccess::TakeImplementationCount();
  const uint32_t left = held->Release();
  if (left != 0 && locked) BaseUnknownAccess::Unlock(held);
  const bool implementationEnded =
      transient ? BaseUnknownAccess::TakeImplementationCount() == 0 : left == 0;
  if (implementationLocked && !implementationEnded) BaseUnknownAccess::Unlock(implementation);
  if (n != 0) return static_cast<uint32_t>(n);
  object = nullptr;
  destroyed = 1;
  return 0;
}

QorSysTSTIEInternal& QorSysTSTIEInternal::operator=(const QorSysTSTIEInternal&) { return *this; }
