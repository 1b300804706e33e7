// Meta-object creation: one meta object per class name, registered in the dictionary under the
// class name and under the class identifier.
#include "meta/MetaObjectFactory.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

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

// Drawn from by GenerateClassId, under dicoMutex, which orders the draws; atomic only so that a
// draw never races with anything that reads it.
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

// One call's find-or-create. Before dicoMutex its thread hashes the name (the name index's key
// and the pool's own hash). A call that finds the lock free makes its class at once, with the
// slots that it will read fetched meanwhile, and then the creations that other threads brought
// while it held the lock (see ServeWaitingLocked).
//
// A call that finds the lock held leaves its creation to the holder, so that the store's, the
// pools' and the counter's cache lines stay with one core for a run of creations instead of
// moving to each creator's core in turn, and nobody sleeps: its thread obtains the meta object's
// memory and asks the base for its view, pushes a record of the creation on a lock-free stack
// and polls its flag, trying the lock now and then; after a while without an answer (a holder
// that sleeps or runs a long load) it waits for the lock as any other call does, and makes the
// waiting creations itself once it holds it. The lookup under the lock decides whether the class
// is new; the memory of a class that exists already is given back. Memory that cannot be had
// before the lock is asked for under it, where its failure means what it always did.
struct alignas(64) Creation {
  // What the holder reads first, in the first cache line.
  Creation* next;  // in the queue
  const char* name;
  size_t length;   // of the name
  uint64_t hash;   // StringPool::HashOf the name
  uint32_t tag;    // NameKeyTag(name, "MetaObject")
  QorSysTSTypeOfClass kind;
  void* block;     // MetaObjectSize(kind) bytes, or null
  const GUID* clsid;
  // The base as given, or for a creation that may be queued its AsBasicMetaClass() view, asked
  // for by the calling thread: the thread that makes the class may be another one, and runs no
  // code of the caller's. The view's own view is itself, so the meta object's base is the same.
  QorSysTSMetaClass* base;
  const char* extendedName;
  QorSysTSMetaClass* meta;  // the answer, written before `done`
  std::atomic<bool> done;   // release when the answer is written; acquire by the creation's thread
};

// The creations waiting for dicoMutex's holder, the latest first. Pushed with release, taken
// whole by the holder with acquire, so that it reads each creation complete. On a cache line of
// its own: every waiting thread writes it, and the holder's counter must not move with it.
struct alignas(64) WaitingStack {
  std::atomic<Creation*> latest{nullptr};
};
WaitingStack gWaiting;

// Polls of a waiting creation, a pause apart (about a tenth of a millisecond, many runs of the
// queue), then polls that yield the core in between (a few milliseconds: a holder that grows a
// large table, or one that was preempted and may want this core), before it waits for the lock
// itself; and how often it tries the lock meanwhile. Sleeping on the lock costs more than the
// time: the holder's unlock wakes one sleeper, which wakes the next with its own unlock, so
// threads whose creations are long made come back one by one.
constexpr int kSpinPolls = 4096;
constexpr int kWaitPolls = kSpinPolls + 8192;
constexpr int kPollsPerTry = 16;
// Creations that a holder makes for others, past the first run, before it lets the lock go
// (each change of holder moves the shared lines once more): the others go on polling and take
// the lock in turn.
constexpr int kMostServed = 256;

// The name's length and hashes, before any lock.
void Hash(Creation& creation) {
  creation.length = std::strlen(creation.name);
  creation.hash = StringPool::HashOf(creation.name, creation.length);
  creation.tag = NameKeyTag(creation.name, "MetaObject");
}

// For a creation that will wait for the holder: what its thread can still do for it, the meta
// object's memory and the base's view. False when there is nothing for the holder to make: the
// name cannot be pooled, or the memory cannot be had now (it is then asked for under the lock).
bool PrepareToWait(Creation& creation) {
  if (creation.length >= static_cast<size_t>(StringPool::kChunkStorage)) return false;
  creation.block = Allocate(MetaObjectSize(creation.kind));
  if (creation.block == nullptr) return false;
  if (creation.base != nullptr) creation.base = creation.base->AsBasicMetaClass();
  return true;
}

// The find-or-create itself.
QorSysTSMetaClass* CreateLocked(const Creation& creation) QORTS_REQUIRES(DicoMutex()) {
  // One probe of the name index finds the meta object or the place where its entry goes; the
  // registration below links it there, and probes the identifier index once.
  NameProbe probe;
  DicoEntry* entry = ProbeByNamesLocked(creation.name, "MetaObject", creation.tag, probe);
  auto* meta = entry == nullptr ? nullptr : static_cast<QorSysTSMetaClass*>(entry->Function());
  void* block = creation.block;
  if (meta == nullptr) {
    // Generated identifiers are interned already.
    const GUID* id = creation.clsid != nullptr ? GuidPool::Intern(creation.clsid) : GenerateClassId();
    // A meta object without its pooled name or interned identifier could be neither found again
    // nor asked for its identifier: without the memory for them there is no meta object. Pooled
    // here first, the constructor's own Intern only finds them.
    if (id == nullptr ||
        StringPool::InternHashed(creation.name, creation.length, creation.hash) == nullptr) {
      if (block != nullptr) Free(block);
      return nullptr;
    }
    if (block == nullptr) block = Allocate(MetaObjectSize(creation.kind));
    if (block == nullptr) return nullptr;
    meta = BuildMetaObject(block, id, creation.name, creation.kind, creation.base);
    // Refused when the identifier already belongs to another class: the store says so, and the
    // name is registered with this meta object all the same.
    AddBothLocked(probe, id, &CLSID_QorSysTSMetaClass, creation.name, "MetaObject", nullptr, static_cast<void*>(meta));
  } else {
    // Another thread made the class meanwhile.
    if (block != nullptr) Free(block);
  }
  if (creation.extendedName != nullptr) AddExtendedName(meta, creation.extendedName);
  return meta;
}

// Hints that the holder is about to make `creation`.
void Fetch(const Creation& creation) {
  __builtin_prefetch(creation.next);
  __builtin_prefetch(creation.name);
  PrefetchByNames(creation.tag);
  StringPool::PrefetchHashed(creation.hash);
  if (creation.block != nullptr) __builtin_prefetch(creation.block, 1);
}

// The holder's part: makes the waiting creations and tells each its answer. The first run taken
// holds every creation queued before the lock was; more runs only while few were made.
void ServeWaitingLocked() QORTS_REQUIRES(DicoMutex()) {
  int served = 0;
  while (served <= kMostServed) {
    Creation* latest = gWaiting.latest.exchange(nullptr, std::memory_order_acquire);
    if (latest == nullptr) return;
    // Made latest first, so that the next record is fetched while one is made, rather than all
    // of them one after the other before the first is made: each is a cache line of another
    // core. What the next one will read comes meanwhile too: its name, the slots of the name
    // index and of the pool, its meta object's memory.
    Fetch(*latest);
    for (Creation* c = latest; c != nullptr; ++served) {
      Creation* next = c->next;  // read first: once told, the creation's thread returns and c is gone
      if (next != nullptr) Fetch(*next);
      c->meta = CreateLocked(*c);
      c->done.store(true, std::memory_order_release);
      c = next;
    }
  }
}

// A creation made with dicoMutex held: the calling thread's own, then, when the lock is not held
// further out, those that waited.
QorSysTSMetaClass* CreateHolding(const Creation& creation) QORTS_REQUIRES(DicoMutex()) {
  QorSysTSMetaClass* meta = CreateLocked(creation);
  if (DepthHeldByCurrentThread(DicoMutex()) == 1) ServeWaitingLocked();
  return meta;
}

// A creation that found dicoMutex held by another thread: queued until a holder makes it.
QorSysTSMetaClass* CreateQueued(Creation& creation) {
  creation.next = gWaiting.latest.load(std::memory_order_relaxed);
  while (!gWaiting.latest.compare_exchange_weak(creation.next, &creation, std::memory_order_release,
                                         std::memory_order_relaxed)) {
  }
  // Once this thread holds the lock its creation is made before the lock goes again: either a
  // holder before took it from the queue (and made it before letting go), or it is still there.
  for (int polls = 1;; ++polls) {
    if (creation.done.load(std::memory_order_acquire)) return creation.meta;
    if (polls == kWaitPolls) {
      MutexGuard guard(DicoMutex());
      ServeWaitingLocked();
      return creation.meta;
    }
    if ((polls > kSpinPolls || polls % kPollsPerTry == 0) && TryLockMutex(DicoMutex())) {
      ServeWaitingLocked();
      UnlockMutex(DicoMutex());
      return creation.meta;
    }
    if (polls < kSpinPolls) {
      CpuRelax();
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace

const GUID* GenerateClassId() {
  const uint32_t next = gClassIdCounter.load(std::memory_order_relaxed) + 1;
  gClassIdCounter.store(next, std::memory_order_relaxed);
  // The identifier after this one is the next to be interned: its slot is fetched meanwhile.
  const GUID after = {next + 1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  GuidPool::Prefetch(after);
  PrefetchByIds(&after, &CLSID_QorSysTSMetaClass);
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
  qorts::Creation creation{nullptr, name, 0, 0, 0, kind, nullptr, clsid, base, extendedName, nullptr, {false}};
  qorts::Hash(creation);
  // Held from the lookup to the registration, so that two threads creating one class get one
  // meta object. Taken again inside by the store's own operations (recursive).
  if (qorts::TryLockMutex(qorts::DicoMutex())) {
    // The slots that the probe and the pooling of a new name will read are fetched meanwhile.
    qorts::PrefetchByNames(creation.tag);
    qorts::StringPool::PrefetchHashed(creation.hash);
    QorSysTSMetaClass* meta = qorts::CreateHolding(creation);
    qorts::UnlockMutex(qorts::DicoMutex());
    return meta;
  }
  if (qorts::PrepareToWait(creation)) return qorts::CreateQueued(creation);
  qorts::MutexGuard guard(qorts::DicoMutex());
  return qorts::CreateHolding(creation);
}
