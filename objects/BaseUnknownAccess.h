// The library's own access to the private state of QorSysTSBaseUnknown: its lock, count and link.
#ifndef QORTS_OBJECTS_BASE_UNKNOWN_ACCESS_H
#define QORTS_OBJECTS_BASE_UNKNOWN_ACCESS_H

#include <atomic>
#include <cstdint>

#include "QorSysTSBaseUnknown.h"
#include "meta/Meta.h"
#include "objects/ExtensionNode.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

// How QueryInterface, AddRef and Release see an object, worked out afresh on every call: the
// basic view is the meta object's AsBasicMetaClass, the extension view that view's
// AsExtensionMetaClass. Only an object with an extension view is an extension object.
struct ObjectView {
  BasicMetaClass* basic;
  ExtensionMetaClass* extension;
};

struct QORTS_INTERNAL BaseUnknownAccess {
  using ObjectLock = QorSysTSBaseUnknown::ObjectLock;

  static ObjectView Classify(const QorSysTSBaseUnknown* object) {
    ObjectView view{nullptr, nullptr};
    QorSysTSMetaClass* meta = object->GetMetaObject();
    if (meta == nullptr) return view;
    view.basic = meta->AsBasicMetaClass();
    if (view.basic != nullptr) view.extension = view.basic->AsExtensionMetaClass();
    return view;
  }

  static bool FullyThreadSafe(const QorSysTSBaseUnknown* object) { return object->mutex.HasMutex(); }
  // The object's own lock, as the thread-safety analysis names it (runtime/LockOrder.h, 1).
  static QorSmartMutex& Mutex(QorSysTSBaseUnknown* object) QORTS_RETURN_CAPABILITY(object->mutex) {
    return object->mutex;
  }
  // Take and give back the object's lock, in the order of runtime/LockOrder.h, 1 (the object's
  // Lock and Unlock); callers test FullyThreadSafe first. Not analysed themselves: the object's
  // Lock and Unlock, which they call, carry no annotation.
  static void Lock(QorSysTSBaseUnknown* object) QORTS_ACQUIRE(object->mutex) QORTS_NO_THREAD_SAFETY_ANALYSIS {
    object->Lock();
  }
  static void Unlock(QorSysTSBaseUnknown* object) QORTS_RELEASE(object->mutex) QORTS_NO_THREAD_SAFETY_ANALYSIS {
    object->Unlock();
  }
  static bool HeldByCurrentThread(const QorSysTSBaseUnknown* object) {
    return qorts::HeldByCurrentThread(object->mutex);
  }

  static uint32_t Count(const QorSysTSBaseUnknown* object) { return object->count.load(std::memory_order_relaxed); }

  // The head of an implementation object's list. Written under a fully thread-safe
  // implementation's lock (or by its one thread) and read the same way; release and acquire keep
  // the node's contents ordered before its address even so.
  static ExtensionNode* ListHead(const QorSysTSBaseUnknown* object) {
    return static_cast<ExtensionNode*>(object->link.load(std::memory_order_acquire));
  }
  static void SetListHead(QorSysTSBaseUnknown* object, ExtensionNode* node) {
    object->link.store(node, std::memory_order_release);
  }

  // A linked extension's link is its implementation's address with kLinkMark added (objects
  // and list nodes are aligned to more than 1), so that Lock and Unlock tell it from an
  // implementation's list head without asking the object's meta object: a client's
  // GetMetaObject may take the object's lock itself.
  static constexpr uintptr_t kLinkMark = 1;
  static QorSysTSBaseUnknown* MarkedImplementation(const void* link) {
    const auto bits = reinterpret_cast<uintptr_t>(link);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the mark lives in the address's low bit
    return (bits & kLinkMark) != 0 ? reinterpret_cast<QorSysTSBaseUnknown*>(bits - kLinkMark) : nullptr;
  }

  // The implementation of an extension object. Set once by Link, under the implementation's lock,
  // and read without any lock by the extension's own operations on any thread: release store,
  // acquire loads.
  static QorSysTSBaseUnknown* Implementation(const QorSysTSBaseUnknown* extension) {
    return MarkedImplementation(extension->link.load(std::memory_order_acquire));
  }
  // Sets a new extension's link, with the implementation's lock held by the calling thread when
  // it has one. Waits for the extension's own lock, so that no other thread holds it across the
  // change; the levels of it that the calling thread already holds (taken in the creator, before
  // the link) are matched by as many more levels of the implementation's lock, which the thread
  // holds already, so that every later Unlock lets go of one of each.
  static void Link(QorSysTSBaseUnknown* extension, QorSysTSBaseUnknown* implementation);

  // The implementation whose lock the object's lock takes first: that of an extension object with
  // a link, when the implementation has a lock; null for every other object. Stable while the
  // calling thread holds the object's lock: a link is set only under it, and only once.
  static QorSysTSBaseUnknown* LockedFirst(const void* link) {
    QorSysTSBaseUnknown* implementation = MarkedImplementation(link);
    return implementation != nullptr && FullyThreadSafe(implementation) ? implementation : nullptr;
  }
  static QorSysTSBaseUnknown* LockedFirst(const QorSysTSBaseUnknown* object) {
    return LockedFirst(object->link.load(std::memory_order_acquire));
  }

  // What the calling thread's latest Release of a transient extension left its implementation's
  // count at, or kNoImplementationCount when it made none since the last call; resets it. A
  // caller that holds the implementation's lock across that Release learns from it whether the
  // implementation ended: the count itself could have changed meanwhile outside the lock.
  static constexpr uint32_t kNoImplementationCount = UINT32_MAX;
  static uint32_t TakeImplementationCount();

  // The ways of QorSysTSBaseUnknown::QueryInterface (objects/QorSysTSBaseUnknown.cpp): an object
  // without a lock that nothing watches, answered in line given its meta object; every other
  // call, given the call's one load of the watch word (runtime/Trace.h); an object without a lock,
  // watched or not, and the same under the object's lock, each after *out is nulled; an
  // extension's request, asked of its implementation; the answer of the class's creator; an
  // unwatched call's answer from the cache, else what the cache does not answer (the object's own
  // identifiers, else the resolution); and the creator found by the resolution.
  static HRESULT AnswerUnwatched(QorSysTSBaseUnknown* object, QorSysTSMetaClass* meta, const GUID& iid, void** out);
  static HRESULT AnswerUnwatchedByViews(QorSysTSBaseUnknown* object, QorSysTSMetaClass* meta, const GUID& iid,
                                        void** out);
  static HRESULT QueryOtherwise(QorSysTSBaseUnknown* object, const GUID& iid, void** out, unsigned watchWord);
  template <bool kWatched>
  static HRESULT QueryWithoutLock(QorSysTSBaseUnknown* object, const GUID& iid, void** out);
  static HRESULT QueryUnderLock(QorSysTSBaseUnknown* object, const GUID& iid, void** out, bool watched);
  static HRESULT AskImplementation(QorSysTSBaseUnknown* object, const GUID& iid, void** out);
  static HRESULT AnswerWithCreator(QorSysTSBaseUnknown* object, InterfaceCreator creator, BasicMetaClass* basic,
                                   void** out);
  static HRESULT AnswerFromCache(QorSysTSBaseUnknown* object, const GUID& iid, BasicMetaClass* basic, void** out);
  static HRESULT AnswerUncached(QorSysTSBaseUnknown* object, const GUID& iid, BasicMetaClass* basic, void** out);
  static HRESULT AnswerByResolution(QorSysTSBaseUnknown* object, const GUID& iid, BasicMetaClass* basic, void** out);
  // The answer with the object's lock held when it has one: S_OK with the new reference in *out,
  // E_NOINTERFACE or E_UNEXPECTED; or, for an extension object, kAskImplementation with its
  // implementation in `implementation`, which is asked outside the lock. `watched`: what the
  // call's load of the watch word said.
  static constexpr HRESULT kAskImplementation = 1;
  static HRESULT Answer(QorSysTSBaseUnknown* object, const GUID& iid, void** out, bool watched,
                        QorSysTSBaseUnknown*& implementation);

  // The ways of QorSysTSBaseUnknown::AddRef and Release besides their shortest (an object without
  // a link that nothing watches): the watched call, an extension, an object with extensions.
  static uint32_t AddRefGeneral(QorSysTSBaseUnknown* object);
  static uint32_t ReleaseGeneral(QorSysTSBaseUnknown* object);
  // The three ways of QorSysTSBaseUnknown::Release (objects/QorSysTSBaseUnknown.cpp): an object
  // without a link; a cached extension, which counts on its implementation; and an object's own
  // reference under its lock, with what follows at 0.
  static uint32_t ReleaseWithoutLink(QorSysTSBaseUnknown* object);
  static uint32_t ReleaseCachedExtension(QorSysTSBaseUnknown* extension, QorSysTSBaseUnknown* implementation);
  static uint32_t ReleaseOwnReference(QorSysTSBaseUnknown* object, bool isImplementation,
                                      QorSysTSBaseUnknown* transientOf);

  // Ends an object through its virtual destructor, as Release does at count 0.
  static void Destroy(QorSysTSBaseUnknown* object) { delete object; }
};

// The library's paths hold an object's lock for a scope with the class that client classes use
// (QorSysTSBaseUnknown::ObjectLock, protected; its friend names it here).
using ObjectLock = BaseUnknownAccess::ObjectLock;

}  // namespace qorts

#endif  // QORTS_OBJECTS_BASE_UNKNOWN_ACCESS_H
