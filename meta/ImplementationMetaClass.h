// The meta class of implementation classes: resolves and caches the creators of interfaces.
#ifndef QORTS_META_IMPLEMENTATION_META_CLASS_H
#define QORTS_META_IMPLEMENTATION_META_CLASS_H

#include <cstdint>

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

// The same from the first entry of iid's probe sequence alone, read in line; `further` set when
// the answer may still be found after it (UnwatchedCachedCreatorOf then tells).
inline InterfaceCreator UnwatchedFirstCachedCreatorOf(BasicMetaClass* basic, const GUID& iid, bool& further) {
  if (basic->ImplementationView() == nullptr) return nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast): as above
  return static_cast<ImplementationMetaClass*>(basic)->FindFirstCachedOtherCreator(iid, further);
}

}  // namespace qorts

#endif  // QORTS_META_IMPLEMENTATION_META_CLASS_H
