// The base object: reference counting, optional locking, QueryInterface, and the destruction of
// an implementation object's cached extensions with it.
#include "QorSysTSBaseUnknown.h"

#include "meta/Meta.h"
#include "objects/BaseUnknownAccess.h"
#include "objects/ExtensionNode.h"
#include "objects/ObjectGuard.h"
#include "pools/GuidPool.h"
#include "runtime/ClientCall.h"
#include "runtime/NoInline.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/ThreadAnnotations.h"
#include "runtime/Trace.h"
#include "runtime/WaitWatch.h"

// The count and the link keep the sizes of the plain fields that they replace, and need no lock
// of their own.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "count stays 32 bits");
static_assert(sizeof(std::atomic<void*>) == sizeof(void*), "link stays one pointer");
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<void*>::is_always_lock_free,
              "count and link are lock-free");
static_assert(alignof(QorSysTSBaseUnknown) > qorts::BaseUnknownAccess::kLinkMark &&
                  alignof(qorts::ExtensionNode) > qorts::BaseUnknownAccess::kLinkMark,
              "a linked extension's link is marked, an implementation's list head never");

const GUID CLSID_QorSysTSBaseUnknown = {0x6DADD843, 0xBCD7, 0x4107, {0xB9, 0xE9, 0x72, 0x34, 0x2D, 0x73, 0x87, 0x84}};

// Null until the first MetaObject(); set once. Concurrent first calls store the same meta object,
// which the dictionary mutex makes unique; the release store publishes it to acquire loads.
std::atomic<QorSysTSMetaClass*> QorSysTSBaseUnknown::meta_object{nullptr};

namespace qorts {

namespace {

// Set by a transient extension's Release to what its implementation's Release answered.
thread_local uint32_t tImplementationCount = BaseUnknownAccess::kNoImplementationCount;

}  // namespace

uint32_t BaseUnknownAccess::TakeImplementationCount() {
  const uint32_t count = tImplementationCount;
  tImplementationCount = kNoImplementationCount;
  return count;
}

}  // namespace qorts

namespace {

using qorts::BaseUnknownAccess;
using qorts::ObjectLock;

// On an object without a lock `count` changes on the one thread that uses the object: plain
// arithmetic. A fully thread-safe object changes it by atomic read-modify-writes: its lock orders
// most changes, but AddRef and Release without a link count outside it (see there). Acquire and
// release: the Release that ends the object sees everything that the earlier ones did before
// they let their references go.
inline uint32_t AddToCount(const qorts::QorSmartMutex& mutex, std::atomic<uint32_t>& count, uint32_t delta) {
  if (mutex.HasMutex()) return count.fetch_add(delta, std::memory_order_acq_rel) + delta;
  const uint32_t n = count.load(std::memory_order_relaxed) + delta;
  count.store(n, std::memory_order_relaxed);
  return n;
}

// The creator's interface for the object; null when the creator throws, which is reported under
// the creator's symbol (or the object's class).
IUnknown* CallCreator(InterfaceCreator creator, QorSysTSBaseUnknown* object, unsigned char fullyThreadSafe,
                      BasicMetaClass* basic) {
  return qorts::CallClient<IUnknown*>(
      nullptr, [&] { return creator(object, fullyThreadSafe); },
      [&] { return qorts::ClientFunctionAt(qorts::ClientRole::kInterfaceCreator, creator, basic->GetName()); });
}

// Takes 1 from the count, outside a fully thread-safe object's lock, as long as that leaves a
// reference: false when this may be the last one, which is then taken under the lock.
inline bool ReleaseUnlessLast(const qorts::QorSmartMutex& mutex, std::atomic<uint32_t>& count, uint32_t& n) {
  uint32_t seen = count.load(std::memory_order_relaxed);
  if (!mutex.HasMutex()) {
    if (seen <= 1) return false;
    n = seen - 1;
    count.store(n, std::memory_order_relaxed);
    return true;
  }
  while (seen > 1) {
    if (count.compare_exchange_weak(seen, seen - 1, std::memory_order_release, std::memory_order_relaxed)) {
      n = seen - 1;
      return true;
    }
  }
  return false;
}

// Destroys the cached extensions of a detached list, in list order, each before its node.
void DestroyExtensionList(qorts::ExtensionNode* node) {
  while (node != nullptr) {
    qorts::ExtensionNode* next = node->GetNext();
    QorSysTSBaseUnknown* extension = nullptr;
    if (node->GetExtension(extension) == S_OK && extension != nullptr) BaseUnknownAccess::Destroy(extension);
    delete node;
    node = next;
  }
}

}  // namespace

QorSysTSBaseUnknown::QorSysTSBaseUnknown(unsigned char fullyThreadSafe)
    : mutex(fullyThreadSafe != 0 ? 0 : 1), count(1), link(nullptr) {
  if (qorts::Watched()) qorts::WatchedObjectBorn(this);
}

QorSysTSBaseUnknown::~QorSysTSBaseUnknown() {
  if (qorts::Watched()) qorts::WatchedObjectDied(this);
  link.store(nullptr, std::memory_order_relaxed);
}

// The lock, count and link are the object's own: nothing of the source is copied.
// cppcheck-suppress operatorEqVarError
QorSysTSBaseUnknown& QorSysTSBaseUnknown::operator=(const QorSysTSBaseUnknown&) { return *this; }

// The objects' lock order (runtime/LockOrder.h, 1), for every caller: the library, a plug-in's
// inline ObjectLock or its own Lock and Unlock.
void QorSysTSBaseUnknown::Lock() {
  if (!mutex.HasMutex()) return;
  for (;;) {
    const void* seen = link.load(std::memory_order_acquire);
    QorSysTSBaseUnknown* first = BaseUnknownAccess::LockedFirst(seen);
    if (first != nullptr) (first->mutex.*qorts::QorMutex::LockF)();
    (mutex.*qorts::QorMutex::LockF)();
    // An extension's link seen unset stays unset while the lock is held: it is set only by a
    // lookup that holds the lock. Set between the look and the lock, it makes this a first level
    // of the lock (no lookup links a new extension while another thread holds its lock), which is
    // let go and taken again in order. An implementation object's list head is never marked.
    if (BaseUnknownAccess::MarkedImplementation(seen) != nullptr ||
        BaseUnknownAccess::MarkedImplementation(link.load(std::memory_order_acquire)) == nullptr) {
      return;
    }
    (mutex.*qorts::QorMutex::UnlockF)();
  }
}

// Lets go of one level of the object's lock and, for an extension with a link, of one level of
// its implementation's: every level of a linked extension's lock that a thread holds is matched by
// one of its implementation's (see BaseUnknownAccess::Link for a lock taken before the link).
void QorSysTSBaseUnknown::Unlock() {
  if (!mutex.HasMutex()) return;
  QorSysTSBaseUnknown* first = BaseUnknownAccess::LockedFirst(this);
  (mutex.*qorts::QorMutex::UnlockF)();
  if (first != nullptr) (first->mutex.*qorts::QorMutex::UnlockF)();
}

// Not analysed: the levels of the implementation's lock are taken again by a thread that holds it,
// through the smart mutex's own calls.
QORTS_NO_THREAD_SAFETY_ANALYSIS
void qorts::BaseUnknownAccess::Link(QorSysTSBaseUnknown* extension, QorSysTSBaseUnknown* implementation) {
  // Release: read without a lock by the extension's own operations (Implementation).
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the mark lives in the address's low bit
  void* const marked = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(implementation) + kLinkMark);
  if (!FullyThreadSafe(extension)) {
    extension->link.store(marked, std::memory_order_release);
    return;
  }
  qorts::MutexGuard guard(Mutex(extension));
  if (FullyThreadSafe(implementation)) {
    for (uint32_t held = qorts::DepthHeldByCurrentThread(extension->mutex); held > 1; --held) {
      (implementation->mutex.*qorts::QorMutex::LockF)();
    }
  }
  extension->link.store(marked, std::memory_order_release);
}

unsigned char QorSysTSBaseUnknown::IsFullyThreadSafe() { return mutex.HasMutex() ? 1 : 0; }

// The creator runs under the object's lock, and its answer counts as the object's reference. Out
// of line, as the ways below: the answers without a creator are the short ones, and nothing of
// the caller stays live across these calls.
QORTS_NOINLINE HRESULT BaseUnknownAccess::AnswerWithCreator(QorSysTSBaseUnknown* object, InterfaceCreator creator,
                                                            BasicMetaClass* basic, void** out) {
  IUnknown* made = CallCreator(creator, object, object->IsFullyThreadSafe(), basic);
  if (made == nullptr) return E_NOINTERFACE;
  AddToCount(object->mutex, object->count, 1);
  *out = made;
  return S_OK;
}

// The resolution (which may read the dictionaries and load libraries) and the creator run under
// the object's lock: a creator's extension lookup on this object re-takes it, and the object's
// lock comes before every lock they take.
QORTS_NOINLINE HRESULT BaseUnknownAccess::AnswerByResolution(QorSysTSBaseUnknown* object, const GUID& iid,
                                                             BasicMetaClass* basic, void** out) {
  const InterfaceCreator creator = basic->GetInterfaceCreator(iid);
  if (creator == nullptr) return E_NOINTERFACE;
  // While the wait watchdog is on every answer comes this way (nothing reads the cache in line),
  // and the thread's record says that it is in the creator, under this object's lock.
  if (qorts::WatchingWaits()) {
    const qorts::DoingScope doing(qorts::Doing::kInCreator, basic->GetName(), qorts::FunctionAddress(creator), object,
                                  &Mutex(object));
    return AnswerWithCreator(object, creator, basic, out);
  }
  return AnswerWithCreator(object, creator, basic, out);
}

// What the cache did not answer: the two identifiers that the object answers itself, compared
// only now, and any other by the resolution.
QORTS_NOINLINE HRESULT BaseUnknownAccess::AnswerUncached(QorSysTSBaseUnknown* object, const GUID& iid,
                                                         BasicMetaClass* basic, void** out) {
  if (qorts::AnsweredByTheObject(iid)) {
    AddToCount(object->mutex, object->count, 1);
    *out = object;
    return S_OK;
  }
  return AnswerByResolution(object, iid, basic, out);
}

inline HRESULT BaseUnknownAccess::Answer(QorSysTSBaseUnknown* object, const GUID& iid, void** out, bool watched,
                                         QorSysTSBaseUnknown*& implementation) {
  if (object->count.load(std::memory_order_relaxed) == 0) return E_UNEXPECTED;
  const ObjectView view = Classify(object);
  if (view.basic == nullptr) return E_NOINTERFACE;
  if (view.extension != nullptr) {
    // An extension answers nothing itself; the implementation is asked outside the lock.
    implementation = Implementation(object);
    return implementation == nullptr ? E_UNEXPECTED : kAskImplementation;
  }
  // While nothing watches, an implementation class's cache is read first: it never answers the
  // two identifiers that the object answers itself, which are compared only after it
  // (qorts::AnsweredByTheObject). Watched calls compare them first and ask GetInterfaceCreator,
  // which tells the watchers of every answer.
  return watched ? AnswerUncached(object, iid, view.basic, out) : AnswerFromCache(object, iid, view.basic, out);
}

// An unwatched call's answer from the cache of an implementation class, else as AnswerUncached.
QORTS_NOINLINE HRESULT BaseUnknownAccess::AnswerFromCache(QorSysTSBaseUnknown* object, const GUID& iid,
                                                          BasicMetaClass* basic, void** out) {
  const InterfaceCreator cached = qorts::UnwatchedCachedCreatorOf(basic, iid);
  if (cached == qorts::NoInterfaceCreator) return E_NOINTERFACE;
  if (cached != nullptr) return AnswerWithCreator(object, cached, basic, out);
  return AnswerUncached(object, iid, basic, out);
}

// The unwatched answer of an object without a lock whose meta object is `meta`, out of line for
// a meta object that is not exactly an implementation class: the same as Answer's.
QORTS_NOINLINE HRESULT BaseUnknownAccess::AnswerUnwatchedByViews(QorSysTSBaseUnknown* object, QorSysTSMetaClass* meta,
                                                                 const GUID& iid, void** out) {
  BasicMetaClass* basic = meta != nullptr ? meta->AsBasicMetaClass() : nullptr;
  if (basic == nullptr) return E_NOINTERFACE;
  if (basic->AsExtensionMetaClass() != nullptr) return AskImplementation(object, iid, out);
  return AnswerFromCache(object, iid, basic, out);
}

// The same in line in QueryInterface, for the meta object of an implementation class, with the
// cache's first entry read here. Every way but the negative answer found there leaves by a call
// in tail position, so that nothing but the object, iid and out is kept across the meta object's
// call.
inline HRESULT BaseUnknownAccess::AnswerUnwatched(QorSysTSBaseUnknown* object, QorSysTSMetaClass* meta,
                                                  const GUID& iid, void** out) {
  ImplementationMetaClass* implementation = meta != nullptr ? qorts::ExactImplementationClass(meta) : nullptr;
  if (QORTS_UNLIKELY(implementation == nullptr)) return AnswerUnwatchedByViews(object, meta, iid, out);
  bool further = false;
  const InterfaceCreator cached = implementation->FindFirstCachedOtherCreator(iid, further);
  // The negative answer runs straight on to the return; the others leave by a jump.
  if (QORTS_LIKELY(cached == qorts::NoInterfaceCreator)) return E_NOINTERFACE;
  if (cached != nullptr) return AnswerWithCreator(object, cached, implementation, out);
  if (further) return AnswerFromCache(object, iid, implementation, out);
  return AnswerUncached(object, iid, implementation, out);
}

// An extension object's request, asked of its implementation outside the extension's lock.
QORTS_NOINLINE HRESULT BaseUnknownAccess::AskImplementation(QorSysTSBaseUnknown* object, const GUID& iid, void** out) {
  QorSysTSBaseUnknown* implementation = Implementation(object);
  return implementation != nullptr ? implementation->QueryInterface(iid, out) : E_UNEXPECTED;
}

template <bool kWatched>
inline HRESULT BaseUnknownAccess::QueryWithoutLock(QorSysTSBaseUnknown* object, const GUID& iid, void** out) {
  QorSysTSBaseUnknown* implementation = nullptr;
  const HRESULT answer = Answer(object, iid, out, kWatched, implementation);
  if (answer != kAskImplementation) return answer;
  // Answer asks the implementation only when it has one.
  return implementation != nullptr ? implementation->QueryInterface(iid, out) : E_UNEXPECTED;
}

QORTS_NOINLINE HRESULT BaseUnknownAccess::QueryUnderLock(QorSysTSBaseUnknown* object, const GUID& iid, void** out,
                                                         bool watched) {
  QorSysTSBaseUnknown* implementation = nullptr;
  HRESULT answer;
  {
    ObjectLock lock(object);
    answer = Answer(object, iid, out, watched, implementation);
  }
  if (answer != kAskImplementation) return answer;
  // Answer asks the implementation only when it has one.
  return implementation != nullptr ? implementation->QueryInterface(iid, out) : E_UNEXPECTED;
}

// Every QueryInterface but that of an object without a lock that nothing watches, given the
// call's one load of the watch word. While something watches, the guard's tests come before
// anything of the object is touched.
QORTS_NOINLINE HRESULT BaseUnknownAccess::QueryOtherwise(QorSysTSBaseUnknown* object, const GUID& iid, void** out,
                                                         unsigned watchWord) {
  const bool watched = qorts::WatchedBy(watchWord);
  if (watched && qorts::WatchedCallEnters(object)) return qorts::WatchedQueryInterface(object, iid, out);
  *out = nullptr;
  if (FullyThreadSafe(object)) return QueryUnderLock(object, iid, out, watched);
  if (watched) return QueryWithoutLock<true>(object, iid, out);
  // The word said "not read yet", and the switch read now says that nothing watches.
  return QueryWithoutLock<false>(object, iid, out);
}

HRESULT QorSysTSBaseUnknown::QueryInterface(const GUID& iid, void** out) {
  // A null `out` has nowhere to put an answer; refuse before touching anything.
  if (out == nullptr) return E_UNEXPECTED;
  // The one load of the watch word for the whole call (runtime/Trace.h), tested with the lock in
  // one test: every call but that of an object without a lock that nothing watches goes its way
  // out of line, and this one is answered here.
  const unsigned watchWord = qorts::WatchWord();
  if (!qorts::UnwatchedAnd(watchWord, !mutex.HasMutex())) {
    return BaseUnknownAccess::QueryOtherwise(this, iid, out, watchWord);
  }
  *out = nullptr;
  if (count.load(std::memory_order_relaxed) == 0) return E_UNEXPECTED;
  return BaseUnknownAccess::AnswerUnwatched(this, GetMetaObject(), iid, out);
}

QorSysTSRefCount QorSysTSBaseUnknown::AddRef() {
  // Without a link the object counts for itself whatever its views are: an implementation
  // without cached extensions and an extension without implementation both just add 1. The
  // views (two virtual calls) are worked out only when they can change the answer. A fully
  // thread-safe object adds it outside its lock: only a holder of a reference adds one, so a
  // count that says "only my reference" stays true for its holder, and outside the lock the count
  // never reaches 0 (see Release). While something watches (runtime/Trace.h), every call takes
  // the general way (AddRefGeneral), which counts such an object the same way; the switch costs
  // the fast path no branch of its own.
  if (qorts::UnwatchedAnd(link.load(std::memory_order_acquire) == nullptr)) {
    return AddToCount(mutex, count, 1);
  }
  return BaseUnknownAccess::AddRefGeneral(this);
}

// Out of line, so that the shortest way above saves no registers and stays a few instructions:
// kept in line, this way's registers were saved and restored on every call.
QORTS_NOINLINE uint32_t BaseUnknownAccess::AddRefGeneral(QorSysTSBaseUnknown* object) {
  if (qorts::Watched() && qorts::WatchedCallEnters(object)) return qorts::WatchedAddRef(object);
  const qorts::ObjectView view = Classify(object);
  if (view.extension != nullptr) {
    QorSysTSBaseUnknown* implementation = Implementation(object);
    if (implementation != nullptr) {
      const QorSysTSTypeOfClass kind = qorts::ExtensionKind(view.extension);
      if (kind == TypeCachedExtension) {
        // A cached extension lives on its implementation's count; its own count only mirrors the
        // latest value. Stored without a lock while other threads may store or read it.
        const uint32_t n = implementation->AddRef();
        object->count.store(n, std::memory_order_relaxed);
        return n;
      }
      if (kind == TypeTransientExtension) {
        uint32_t n;
        {
          ObjectLock lock(object);
          n = AddToCount(object->mutex, object->count, 1);
        }
        implementation->AddRef();
        return n;
      }
    }
  }
  ObjectLock lock(object);
  return AddToCount(object->mutex, object->count, 1);
}

// The Release of an object without a link that may be its last (Release has counted one that
// leaves references in line, outside the lock): it counts for itself alone. It takes the lock: it
// waits for a thread that holds it (a tie operation, a creator, a cached extension's Release) as
// it always did, and ends the object only when its own subtraction reaches 0.
QORTS_NOINLINE uint32_t qorts::BaseUnknownAccess::ReleaseWithoutLink(QorSysTSBaseUnknown* object) {
  uint32_t n;
  {
    ObjectLock lock(object);
    n = AddToCount(object->mutex, object->count, static_cast<uint32_t>(-1));
  }
  if (n == 0) {
    // Another thread may have listed a cached extension since the link was read, and released
    // its reference before this last one: an implementation object destroys that list too.
    if (object->link.load(std::memory_order_acquire) != nullptr && Classify(object).extension == nullptr) {
      DestroyExtensionList(static_cast<qorts::ExtensionNode*>(object->link.exchange(nullptr, std::memory_order_acquire)));
    }
    delete object;
  }
  return n;
}

// A cached extension counts on its implementation. Once the implementation's Release has returned,
// this thread holds no reference any more: another thread's Release could end the implementation,
// and this extension with it, before the result is stored. Holding a fully thread-safe
// implementation's lock until then keeps that Release waiting on its decrement. Not analysed: the
// lock is held only when the implementation has one, and given back only when that Release did
// not end the implementation, with its lock.
QORTS_NO_THREAD_SAFETY_ANALYSIS
uint32_t qorts::BaseUnknownAccess::ReleaseCachedExtension(QorSysTSBaseUnknown* extension, QorSysTSBaseUnknown* implementation) {
  const bool locked = FullyThreadSafe(implementation);
  if (locked) Lock(implementation);
  const uint32_t n = implementation->Release();
  // At 0 the implementation has destroyed this extension with itself, and its own mutex (which
  // its holder may do): touch nothing.
  if (n != 0) {
    extension->count.store(n, std::memory_order_relaxed);
    if (locked) Unlock(implementation);
  } else if (locked && qorts::Watched() && qorts::GuardSpared() == implementation) {
    // The guard refused the implementation's final Release (QorSysTSGuard=report): it lives on.
    Unlock(implementation);
  }
  return n;
}

// An object's own reference, let go under its lock: an implementation object destroys its cached
// extensions with itself; a transient extension then lets go of the reference it holds on
// `transientOf`, its implementation.
uint32_t qorts::BaseUnknownAccess::ReleaseOwnReference(QorSysTSBaseUnknown* object, bool isImplementation,
                                                QorSysTSBaseUnknown* transientOf) {
  uint32_t n;
  {
    ObjectLock lock(object);
    n = AddToCount(object->mutex, object->count, static_cast<uint32_t>(-1));
  }
  if (n == 0) {
    // The last reference is gone, so no other thread can reach this object any more; its lock
    // was released above and the destructor takes the mutex with it.
    if (isImplementation) {
      DestroyExtensionList(static_cast<qorts::ExtensionNode*>(object->link.exchange(nullptr, std::memory_order_acquire)));
    }
    delete object;
  }
  if (transientOf != nullptr) {
    // Stored after the implementation's Release, which may run other transient Releases.
    const uint32_t left = transientOf->Release();
    qorts::tImplementationCount = left;
  }
  return n;
}

QorSysTSRefCount QorSysTSBaseUnknown::Release() {
  if (qorts::UnwatchedAnd(link.load(std::memory_order_acquire) == nullptr)) {
    uint32_t n;
    if (ReleaseUnlessLast(mutex, count, n)) return n;
    return BaseUnknownAccess::ReleaseWithoutLink(this);
  }
  return BaseUnknownAccess::ReleaseGeneral(this);
}

// Out of line, as AddRefGeneral; Release's shortest way counts a reference that is not the last
// in line and leaves the one that may be to ReleaseWithoutLink.
QORTS_NOINLINE uint32_t BaseUnknownAccess::ReleaseGeneral(QorSysTSBaseUnknown* object) {
  if (qorts::Watched() && qorts::WatchedCallEnters(object)) return qorts::WatchedRelease(object);
  const qorts::ObjectView view = Classify(object);
  QorSysTSBaseUnknown* transientOf = nullptr;
  if (view.extension != nullptr) {
    if (QorSysTSBaseUnknown* implementation = Implementation(object)) {
      const QorSysTSTypeOfClass kind = qorts::ExtensionKind(view.extension);
      if (kind == TypeCachedExtension) return ReleaseCachedExtension(object, implementation);
      if (kind == TypeTransientExtension) transientOf = implementation;
    }
  }
  return ReleaseOwnReference(object, view.extension == nullptr, transientOf);
}

// Out of line: derived classes override it, so that a caller's guess at this one (compilers test
// for the likely function and inline it) would miss on nearly every object and cost it a jump.
QORTS_NOINLINE QorSysTSMetaClass* QorSysTSBaseUnknown::GetMetaObject() const { return MetaObject(); }

QorSysTSMetaClass* QorSysTSBaseUnknown::MetaObject() {
  QorSysTSMetaClass* meta = meta_object.load(std::memory_order_acquire);
  if (meta != nullptr) return meta;
  meta = QorSysTSFindOrCreateMetaObject("QorSysTSBaseUnknown", static_cast<QorSysTSTypeOfClass>(0),
                                        &CLSID_QorSysTSBaseUnknown, nullptr, nullptr);
  // Null only when memory ran out; the next call tries again.
  if (meta != nullptr) meta_object.store(meta, std::memory_order_release);
  return meta;
}

const char* QorSysTSBaseUnknown::ClassName() {
  QorSysTSMetaClass* meta = MetaObject();
  return meta != nullptr ? meta->GetName() : nullptr;
}

const GUID& QorSysTSBaseUnknown::ClassId() {
  QorSysTSMetaClass* meta = MetaObject();
  // Without a meta object the answer is still the identifier it would have been made with.
  return meta != nullptr ? meta->GetClassId() : CLSID_QorSysTSBaseUnknown;
}

const char* QorSysTSBaseUnknown::IsA() const {
  QorSysTSMetaClass* meta = GetMetaObject();
  return meta != nullptr ? meta->GetName() : nullptr;
}

int QorSysTSBaseUnknown::IsAKindOf(const char* name) const {
  QorSysTSMetaClass* meta = GetMetaObject();
  return meta != nullptr ? meta->IsAKindOfName(name) : 0;
}
