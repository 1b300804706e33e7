// The meta class of implementation classes: resolves and caches the creators of interfaces.
#ifndef QORTS_META_IMPLEMENTATION_META_CLASS_H
#define QORTS_META_IMPLEMENTATION_META_CLASS_H

#include <atomic>
#include <cstdint>
#include <cstring>

#include "meta/BasicMetaClass.h"
#include "meta/InterfaceCache.h"
#include "meta/InterfaceCacheEntry.h"
#include "meta/ResolutionObserver.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {
class ResolutionReporter;
// An answer of the resolution: the creator, or null; `noMemory` when the null is no answer about
// the class but a want of memory, which is neither kept nor replaced by the base class's answer.
struct ResolutionAnswer {
  InterfaceCreator creator;
  bool noMemory;
};
}  // namespace qorts

class QORTS_INTERNAL ImplementationMetaClass : public BasicMetaClass {
 public:
  ImplementationMetaClass(const GUID* classId, const char* name, QorSysTSMetaClass* base);
  ~ImplementationMetaClass() override;

  // The cached answer for `iid`, else the dictionary's, else the base class's; every answer,
  // a negative one too, is cached.
  InterfaceCreator GetInterfaceCreator(const GUID& iid) override;

  // The cached creator for `iid` (possibly NoInterfaceCreator), or null when nothing is cached.
  // Takes no lock: Find is the cache's one operation made for readers without it.
  InterfaceCreator FindCachedCreator(const GUID& iid) const QORTS_NO_THREAD_SAFETY_ANALYSIS {
    return cache.Find(iid);
  }
  // The same for an iid that is not AnsweredByTheObject (null for those two).
  InterfaceCreator FindCachedOtherCreator(const GUID& iid) const QORTS_NO_THREAD_SAFETY_ANALYSIS {
    return cache.FindOther(iid);
  }
  // Its look at the first entry alone (InterfaceCache::FindOtherFirst).
  InterfaceCreator FindFirstCachedOtherCreator(const GUID& iid, bool& further) const QORTS_NO_THREAD_SAFETY_ANALYSIS {
    return cache.FindOtherFirst(iid, further);
  }
  // Adds an answer under cacheMutex, unless one for `iid` is cached already.
  void AddCachedCreator(const GUID& iid, InterfaceCreator creator);
  // The resolution of `iid` through the dictionary for this class, or null.
  InterfaceCreator ResolveInterfaceCreator(const GUID& iid);

  // Test views of the cache: the answers that it holds, and how many it holds before it grows.
  uint16_t CacheCount();
  uint16_t CacheCapacity();

 protected:
  // Added to under cacheMutex; FindCachedCreator reads it without.
  qorts::InterfaceCache cache QORTS_GUARDED_BY(cacheMutex);

 private:
  // AddCachedCreator's work: false when the answer could not be kept.
  bool CacheCreator(const GUID& iid, InterfaceCreator creator);
  // GetInterfaceCreator's work, with whether its null is no answer but a want of memory.
  qorts::ResolutionAnswer Answer(const GUID& iid);
  // ResolveInterfaceCreator's work, reporting to the request's `reporter`.
  qorts::ResolutionAnswer Resolve(const GUID& iid, const qorts::ResolutionReporter& reporter);
  // The base class's answer: through Answer when the base is one of these, else through slot 8.
  static qorts::ResolutionAnswer AnswerOf(BasicMetaClass* base, const GUID& iid);
};

namespace qorts {

// The answer that an implementation class `basic` has cached for an `iid` that is not
// AnsweredByTheObject, read by a QueryInterface that found nothing watching (runtime/Trace.h: an
// observer of the resolutions or the resolution trace would be told of the cache hit, through
// GetInterfaceCreator). Null when `basic` is no implementation class, when nothing is cached for
// iid, and for the two identifiers that the object answers itself (which it compares only then);
// else the creator or NoInterfaceCreator.
inline InterfaceCreator UnwatchedCachedCreatorOf(BasicMetaClass* basic, const GUID& iid) {
  // The view is tested, not followed: an implementation class's view is the meta object itself,
  // so that its cache is read at a fixed place from `basic` (one memory access less on the way).
  if (basic->ImplementationView() == nullptr) return nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast): the view tested says it is one
  return static_cast<ImplementationMetaClass*>(basic)->FindCachedOtherCreator(iid);
}

// The first word of every meta object that is exactly an ImplementationMetaClass, and of no
// other object: its table of virtual functions, which the C++ ABIs of the library's compilers put
// first in a polymorphic object. Stored by the class's constructor (null before the first one);
// relaxed: a value of its own, the same at every store.
QORTS_INTERNAL extern std::atomic<const void*> gImplementationClassWord;

// The first word of an object, read as its bytes.
inline const void* FirstWord(const void* object) {
  const void* word;
  std::memcpy(&word, static_cast<const unsigned char*>(object), sizeof word);
  return word;
}

// `meta` as an implementation class when it is exactly one (no extension class, no class of a
// client's), told by its first word alone; else null. What AsBasicMetaClass and the views of
// BasicMetaClass would have said of it, with one load from the meta object and no call.
inline ImplementationMetaClass* ExactImplementationClass(QorSysTSMetaClass* meta) {
  if (FirstWord(meta) != gImplementationClassWord.load(std::memory_order_relaxed)) return nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast): its table says it is one
  return static_cast<ImplementationMetaClass*>(meta);
}

}  // namespace qorts

#endif  // QORTS_META_IMPLEMENTATION_META_CLASS_H
