// Interface resolution: the cached answer of a meta object, else the dictionary's, else the base
// class's. The dictionary's answer is a creator exported by the implementing library under a
// symbol composed of the interface and the class (runtime/SymbolName.h).
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "dictionary/Dictionary.h"
#include "meta/EntryTests.h"
#include "meta/ExtensionMetaClass.h"
#include "meta/ImplementationMetaClass.h"
#include "meta/InterfaceCacheEntry.h"
#include "meta/ResolutionObserver.h"
#include "runtime/Platform.h"
#include "runtime/QorThrLibraryManager.h"
#include "runtime/SymbolName.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

// Pairs a release store in SetResolutionObserver with the acquire load of each request, so that
// a resolution sees the observer fully built.
std::atomic<ResolutionObserver*> gObserver{nullptr};

// Counts, per thread, the requests that ended without an answer for want of memory. A derived
// class that asks its base compares it before and after when the base gave a null: a base that
// found no memory gave no answer, and the derived class must not keep that null as one either.
// The count also moves for requests nested in the base's, so it says nothing of a creator found.
thread_local unsigned tNoMemoryEnds = 0;

// Symbols and entry functions are addresses of functions kept in object pointers.
InterfaceCreator AsCreator(void* address) {
  InterfaceCreator creator;
  static_assert(sizeof creator == sizeof address, "a function address fits an object pointer");
  std::memcpy(&creator, &address, sizeof creator);
  return creator;
}

// Reports the steps of one request; does nothing at all without an observer.
class Reporter {
 public:
  Reporter(ResolutionObserver* observer, BasicMetaClass* meta, const GUID& iid)
      : observer_(observer), meta_(meta), iid_(&iid) {}

  bool Active() const { return observer_ != nullptr; }

  void Report(ResolutionStep step, const DicoEntry* entry = nullptr, const char* text = nullptr, int outcome = 0,
              void* address = nullptr, InterfaceCreator creator = nullptr, BasicMetaClass* base = nullptr) const {
    if (observer_ == nullptr) return;
    const ResolutionEvent event = {step, meta_, iid_, entry, text, outcome, address, creator, base};
    observer_->OnStep(event);
  }

 private:
  ResolutionObserver* observer_;
  BasicMetaClass* meta_;
  const GUID* iid_;
};

void ReportLibrary(const Reporter& reporter, const char* libraryName) {
  if (!reporter.Active()) return;
  try {
    std::string fileName;
    const bool named = LibraryFileName(libraryName, fileName);
    reporter.Report(ResolutionStep::kLibrary, nullptr, named ? fileName.c_str() : nullptr);
  } catch (const std::bad_alloc&) {
    reporter.Report(ResolutionStep::kLibrary);
  }
}

// Whether `entry` is one of the class named `pooledName`: the entry's class name and the meta
// object's name are both pooled, so one address is one name.
bool BelongsTo(const DicoEntry& entry, const char* pooledName) {
  return entry.ClassName() == pooledName;
}

// Whether the class identifier of `meta` is registered for `meta` itself: the store keeps the
// first class that registered an identifier, and refuses the others made with it.
bool OwnsClassId(BasicMetaClass* meta) {
  const DicoEntry* registration = FindByIds(&meta->GetClassId(), &CLSID_QorSysTSMetaClass, 0);
  if (registration == nullptr) return false;
  return registration->Function() == static_cast<QorSysTSMetaClass*>(meta);
}

}  // namespace

ResolutionObserver* SetResolutionObserver(ResolutionObserver* observer) {
  return gObserver.exchange(observer, std::memory_order_acq_rel);
}

ResolutionObserver* CurrentResolutionObserver() { return gObserver.load(std::memory_order_acquire); }

}  // namespace qorts

using qorts::ResolutionStep;

// QueryInterface calls this with the object's own lock held when the object is fully thread
// safe; that lock is held across the whole resolution, library loading included. Nothing here
// holds cacheMutex while it asks the dictionary, and the dictionary's dicoMutex is released by
// every store operation before it returns, so the two are never held together and a library's
// initialisation can take dicoMutex on this thread.
InterfaceCreator ImplementationMetaClass::GetInterfaceCreator(const GUID& iid) {
  qorts::ResolutionObserver* observer = qorts::CurrentResolutionObserver();
  const qorts::Reporter reporter(observer, this, iid);
  InterfaceCreator creator = FindCachedCreator(iid);
  if (creator != nullptr) {
    if (creator == qorts::NoInterfaceCreator) creator = nullptr;
    reporter.Report(ResolutionStep::kCacheHit, nullptr, nullptr, 0, nullptr, creator);
    return creator;
  }
  reporter.Report(ResolutionStep::kCacheMiss);
  bool noMemory = false;
  creator = Resolve(iid, observer, noMemory);
  // A null for want of memory says nothing about the class: it is neither kept nor replaced by
  // the base class's answer, and the next request resolves again.
  if (noMemory) {
    ++qorts::tNoMemoryEnds;
    return nullptr;
  }
  if (creator == nullptr && baseMeta != nullptr) {
    reporter.Report(ResolutionStep::kAskBase, nullptr, nullptr, 0, nullptr, nullptr, baseMeta);
    const unsigned noMemoryBefore = qorts::tNoMemoryEnds;
    creator = baseMeta->GetInterfaceCreator(iid);
    // Only a null is the base's failure: a creator found is the answer even when a resolution
    // nested in the base's (one run by a library that it loaded) ended for want of memory.
    if (creator == nullptr && qorts::tNoMemoryEnds != noMemoryBefore) return nullptr;
  }
  const bool cached = CacheCreator(iid, creator != nullptr ? creator : qorts::NoInterfaceCreator);
  reporter.Report(ResolutionStep::kCached, nullptr, nullptr, cached ? 1 : 0, nullptr, creator);
  return creator;
}

InterfaceCreator ImplementationMetaClass::ResolveInterfaceCreator(const GUID& iid) {
  bool noMemory = false;
  return Resolve(iid, qorts::CurrentResolutionObserver(), noMemory);
}

InterfaceCreator ImplementationMetaClass::Resolve(const GUID& iid, qorts::ResolutionObserver* observer,
                                                  bool& noMemory) {
  const qorts::Reporter reporter(observer, this, iid);
  auto finish = [&reporter](InterfaceCreator result) {
    reporter.Report(ResolutionStep::kResult, nullptr, nullptr, 0, nullptr, result);
    return result;
  };

  if (!qorts::DictionariesLoaded()) qorts::LoadDictionaries();

  // An earlier success linked its entry under the identifiers. Entries there without a library,
  // such as the meta-object entry under CLSID_QorSysTSMetaClass, hold no creator. A class made
  // with another class's identifier finds that class's entries there: they are not its own.
  const qorts::DicoEntry* byId = qorts::FindByIds(&GetClassId(), &iid, 1);
  const bool ownEntry = byId != nullptr && qorts::BelongsTo(*byId, name);
  void* linked = ownEntry ? byId->Function() : nullptr;
  int byIdOutcome = linked != nullptr ? qorts::kEntryByIdAnswers : qorts::kEntryByIdNone;
  if (byId != nullptr && !ownEntry) byIdOutcome = qorts::kEntryByIdOtherClass;
  reporter.Report(ResolutionStep::kEntryById, byId, nullptr, byIdOutcome);
  if (linked != nullptr) {
    return finish(byId->LibraryName() != nullptr ? qorts::AsCreator(linked) : nullptr);
  }

  qorts::InterfaceNameSource nameSource = qorts::kNameUnknown;
  const char* interfaceName = qorts::FindInterfaceName(iid, &nameSource);
  if (reporter.Active()) {
    reporter.Report(ResolutionStep::kInterfaceName, nullptr, interfaceName, nameSource);
  }
  qorts::DicoEntry* entry = qorts::FindByNames(GetName(), interfaceName, 1);
  reporter.Report(ResolutionStep::kEntryByName, entry);
  if (entry == nullptr || interfaceName == nullptr) return finish(nullptr);

  const char* libraryName = entry->LibraryName();
  const char* interfacePart = interfaceName;
  const char* classPart = GetName();
  bool ok = true;

  // The leaf interface, then the extending class, name the creator when their tests pass.
  if (const char* leaf = entry->LeafInterface()) {
    const int outcome = qorts::TestLeafInterface(leaf, iid);
    if (outcome == qorts::kLeafPassed) {
      interfacePart = leaf;
    } else {
      ok = false;
    }
    reporter.Report(ResolutionStep::kLeafTest, entry, leaf, outcome);
  }
  const char* extendedBy = entry->ExtendedBy();
  if (extendedBy != nullptr && ok) {
    const int outcome = qorts::TestExtendingClass(extendedBy, libraryName, GetName());
    if (outcome == qorts::kExtensionPassed || outcome == qorts::kExtensionPassedAfterLoad) {
      classPart = extendedBy;
    } else {
      ok = false;
    }
    reporter.Report(ResolutionStep::kExtensionTest, entry, extendedBy, outcome);
  }

  if (!ok || libraryName == nullptr) return finish(nullptr);

  char* symbol = qorts::ComposeSymbol(qorts::SymbolKind::kInterfaceCreator, interfacePart, classPart);
  if (symbol == nullptr) {
    noMemory = true;
    return finish(nullptr);
  }
  qorts::ReportLibrary(reporter, libraryName);
  void* address = qorts::QorThrLibraryManager::GetFunctionAddress(libraryName, symbol).address;
  reporter.Report(ResolutionStep::kSymbol, entry, symbol, 0, address);
  qorts::Free(symbol);
  if (address == nullptr) return finish(nullptr);

  // From now on the pair is found by its identifiers, when they are this class's: a class made
  // with another class's identifier links nothing, or every resolution of it would be refused
  // by the store again. A refusal is reported by the store; the creator is the answer all the
  // same.
  if (qorts::OwnsClassId(this)) qorts::AddByIds(&GetClassId(), &iid, address, entry);
  return finish(qorts::AsCreator(address));
}
