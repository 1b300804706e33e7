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
#include "runtime/QorThrLibraryManager.h"
#include "runtime/SymbolName.h"
#include "runtime/SysCalls.h"
#include "runtime/Trace.h"

namespace qorts {
namespace {

// Symbols and entry functions are addresses of functions kept in object pointers.
InterfaceCreator AsCreator(void* address) {
  InterfaceCreator creator;
  static_assert(sizeof creator == sizeof address, "a function address fits an object pointer");
  std::memcpy(&creator, &address, sizeof creator);
  return creator;
}

}  // namespace

// Reports the steps of one request, one call per step (see ResolutionStep for what each says), to
// the registered observer and to the trace; does nothing at all without either. Each step from the
// interface's name on carries that name.
class ResolutionReporter {
 public:
  ResolutionReporter(ResolutionObserver* observer, BasicMetaClass* meta, const GUID& iid)
      : observer_(observer), trace_(ResolutionTraceObserver()), meta_(meta), iid_(&iid) {}

  void CacheHit(InterfaceCreator creator) const {
    ResolutionEvent event = Event(ResolutionStep::kCacheHit);
    event.creator = creator;
    Send(event);
  }
  void CacheMiss() const { Send(Event(ResolutionStep::kCacheMiss)); }
  void EntryById(const DicoEntry* entry, EntryByIdOutcome outcome) const {
    ResolutionEvent event = Event(ResolutionStep::kEntryById);
    event.entry = entry;
    event.outcome = outcome;
    Send(event);
  }
  void InterfaceName(const char* name, InterfaceNameSource source) const {
    interfaceName_ = name;
    ResolutionEvent event = Event(ResolutionStep::kInterfaceName);
    event.text = name;
    event.outcome = source;
    Send(event);
  }
  void EntryByName(const DicoEntry* entry, const char* interfaceName) const {
    ResolutionEvent event = Event(ResolutionStep::kEntryByName);
    event.entry = entry;
    event.text = interfaceName;
    Send(event);
  }
  void LeafTest(const DicoEntry* entry, const char* leaf, LeafOutcome outcome) const {
    ResolutionEvent event = Event(ResolutionStep::kLeafTest);
    event.entry = entry;
    event.text = leaf;
    event.outcome = outcome;
    Send(event);
  }
  void ExtensionTest(const DicoEntry* entry, const char* extendedBy, ExtensionOutcome outcome) const {
    ResolutionEvent event = Event(ResolutionStep::kExtensionTest);
    event.entry = entry;
    event.text = extendedBy;
    event.outcome = outcome;
    Send(event);
  }
  // Works out the library's file name only when there is an observer to tell.
  void Library(const char* libraryName) const {
    if (observer_ == nullptr && trace_ == nullptr) return;
    ResolutionEvent event = Event(ResolutionStep::kLibrary);
    try {
      std::string fileName;
      if (LibraryFileName(libraryName, fileName)) {
        event.text = fileName.c_str();
        Send(event);
        return;
      }
    } catch (const std::bad_alloc&) {
    }
    Send(event);
  }
  void Symbol(const DicoEntry* entry, const char* symbol, void* address) const {
    ResolutionEvent event = Event(ResolutionStep::kSymbol);
    event.entry = entry;
    event.text = symbol;
    event.address = address;
    Send(event);
  }
  // Returns `creator`, the answer of the resolution through the dictionary.
  InterfaceCreator Result(InterfaceCreator creator) const {
    ResolutionEvent event = Event(ResolutionStep::kResult);
    event.creator = creator;
    Send(event);
    return creator;
  }
  void AskBase(BasicMetaClass* base) const {
    ResolutionEvent event = Event(ResolutionStep::kAskBase);
    event.base = base;
    Send(event);
  }
  void Cached(bool cached, InterfaceCreator creator) const {
    ResolutionEvent event = Event(ResolutionStep::kCached);
    event.outcome = cached ? 1 : 0;
    event.creator = creator;
    Send(event);
  }

 private:
  ResolutionEvent Event(ResolutionStep step) const {
    return ResolutionEvent{step, meta_, iid_, nullptr, nullptr, 0, nullptr, nullptr, nullptr, interfaceName_};
  }
  void Send(const ResolutionEvent& event) const {
    if (trace_ != nullptr) trace_->OnStep(event);
    if (observer_ != nullptr) observer_->OnStep(event);
  }

  ResolutionObserver* observer_;
  ResolutionObserver* trace_;
  BasicMetaClass* meta_;
  const GUID* iid_;
  mutable const char* interfaceName_ = nullptr;  // learnt by the request's own thread
};

namespace {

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

// The steps of one resolution through the dictionary, in order; each reports itself. A step
// that returns false ends the resolution without an answer.

// 1. The entry linked under the identifiers by an earlier success. Entries there without a
// library, such as the meta-object entry under CLSID_QorSysTSMetaClass, hold no creator. A class
// made with another class's identifier finds that class's entries there: they are not its own.
// True when the entry ends the resolution, with its answer in `answer`.
bool FindLinkedAnswer(BasicMetaClass& meta, const GUID& iid, const ResolutionReporter& reporter,
                      InterfaceCreator& answer) {
  const DicoEntry* byId = FindByIds(&meta.GetClassId(), &iid, 1);
  const bool ownEntry = byId != nullptr && BelongsTo(*byId, meta.GetName());
  void* linked = ownEntry ? byId->Function() : nullptr;
  EntryByIdOutcome outcome = linked != nullptr ? kEntryByIdAnswers : kEntryByIdNone;
  if (byId != nullptr && !ownEntry) outcome = kEntryByIdOtherClass;
  reporter.EntryById(byId, outcome);
  if (linked == nullptr) return false;
  answer = byId->LibraryName() != nullptr ? AsCreator(linked) : nullptr;
  return true;
}

// What the later steps hand on to each other: the entry found by names, and the two parts of
// the creator's symbol, which the leaf and extension tests may replace.
struct NamedResolution {
  DicoEntry* entry = nullptr;
  const char* libraryName = nullptr;
  const char* interfacePart = nullptr;  // the interface's name, or its leaf's
  const char* classPart = nullptr;      // the class's name, or its extension's
};

// 2. The interface's name, and the entry linked under the class's name and it.
bool FindEntryByNames(BasicMetaClass& meta, const GUID& iid, const ResolutionReporter& reporter, NamedResolution& r) {
  InterfaceNameSource nameSource = kNameUnknown;
  const char* interfaceName = FindInterfaceName(iid, &nameSource);
  reporter.InterfaceName(interfaceName, nameSource);
  r.entry = FindByNames(meta.GetName(), interfaceName, 1);
  reporter.EntryByName(r.entry, interfaceName);
  if (r.entry == nullptr || interfaceName == nullptr) return false;
  r.libraryName = r.entry->LibraryName();
  r.interfacePart = interfaceName;
  r.classPart = meta.GetName();
  return true;
}

// 3. and 4. The leaf interface and the extending class, each when the entry names one, choose the
// names of the creator's symbol (ChooseCreatorNames); each test reports itself as it ends.
class TestReport final : public CreatorTestReport {
 public:
  TestReport(const ResolutionReporter& reporter, const DicoEntry* entry) : reporter_(reporter), entry_(entry) {}
  void LeafTested(const char* leaf, int outcome) const override {
    reporter_.LeafTest(entry_, leaf, static_cast<LeafOutcome>(outcome));
  }
  void ExtensionTested(const char* extendedBy, int outcome) const override {
    reporter_.ExtensionTest(entry_, extendedBy, static_cast<ExtensionOutcome>(outcome));
  }

 private:
  const ResolutionReporter& reporter_;
  const DicoEntry* entry_;
};

bool PassEntryTests(BasicMetaClass& meta, const GUID& iid, const ResolutionReporter& reporter, NamedResolution& r) {
  const TestReport report(reporter, r.entry);
  const CreatorNames names = ChooseCreatorNames(r.entry->LeafInterface(), r.entry->ExtendedBy(), r.libraryName,
                                                r.interfacePart, iid, meta.GetName(), &report);
  r.interfacePart = names.interfacePart;
  r.classPart = names.classPart;
  return names.chosen;
}

// 5. The creator's symbol, looked up in the entry's library: its address, or null. `noMemory` is
// set when the symbol could not be composed.
void* FindCreatorSymbol(const ResolutionReporter& reporter, const NamedResolution& r, bool& noMemory) {
  char* symbol = ComposeSymbol(SymbolKind::kInterfaceCreator, r.interfacePart, r.classPart);
  if (symbol == nullptr) {
    noMemory = true;
    return nullptr;
  }
  reporter.Library(r.libraryName);
  void* address = FindClientFunction(r.libraryName, symbol);
  reporter.Symbol(r.entry, symbol, address);
  Free(symbol);
  return address;
}

// 6. From now on the pair is found by its identifiers, when they are this class's: a class made
// with another class's identifier links nothing, or every resolution of it would be refused by
// the store again. A refusal is reported by the store; the creator is the answer all the same.
void LinkByIds(BasicMetaClass& meta, const GUID& iid, DicoEntry* entry, void* address) {
  if (OwnsClassId(&meta)) AddByIds(&meta.GetClassId(), &iid, address, entry);
}

}  // namespace

// Pairs a release store in SetResolutionObserver with the acquire load of each request, so that
// a resolution sees the observer fully built.
std::atomic<ResolutionObserver*> gResolutionObserver{nullptr};

// Once an observer has been registered, the hot paths stay told that something watches, also
// after it is taken away: a bit that followed the registrations could be cleared by one thread
// after another had set it for its own observer.
ResolutionObserver* SetResolutionObserver(ResolutionObserver* observer) {
  ResolutionObserver* replaced = gResolutionObserver.exchange(observer, std::memory_order_acq_rel);
  if (observer != nullptr) WatchAlways(kWatchResolutionObserver);
  return replaced;
}

}  // namespace qorts

// QueryInterface calls this with the object's own lock held when the object is fully thread
// safe; that lock is held across the whole resolution, library loading included. Nothing here
// holds cacheMutex while it asks the dictionary, and the dictionary's dicoMutex is released by
// every store operation before it returns, so the two are never held together and a library's
// initialisation can take dicoMutex on this thread.
InterfaceCreator ImplementationMetaClass::GetInterfaceCreator(const GUID& iid) { return Answer(iid).creator; }

qorts::ResolutionAnswer ImplementationMetaClass::Answer(const GUID& iid) {
  qorts::ResolutionObserver* observer = qorts::CurrentResolutionObserver();
  const qorts::ResolutionReporter reporter(observer, this, iid);
  InterfaceCreator creator = FindCachedCreator(iid);
  if (creator != nullptr) {
    if (creator == qorts::NoInterfaceCreator) creator = nullptr;
    reporter.CacheHit(creator);
    return {creator, false};
  }
  reporter.CacheMiss();
  qorts::ResolutionAnswer answer = Resolve(iid, reporter);
  // A null for want of memory says nothing about the class: it is neither kept nor replaced by
  // the base class's answer, and the next request resolves again.
  if (answer.noMemory) return answer;
  if (answer.creator == nullptr && baseMeta != nullptr) {
    reporter.AskBase(baseMeta);
    answer = AnswerOf(baseMeta, iid);
    if (answer.noMemory) return answer;
  }
  const bool cached = CacheCreator(iid, answer.creator != nullptr ? answer.creator : qorts::NoInterfaceCreator);
  reporter.Cached(cached, answer.creator);
  return answer;
}

qorts::ResolutionAnswer ImplementationMetaClass::AnswerOf(BasicMetaClass* base, const GUID& iid) {
  if (base == nullptr) return {nullptr, false};
  if (auto* implementation = dynamic_cast<ImplementationMetaClass*>(base)) return implementation->Answer(iid);
  return {base->GetInterfaceCreator(iid), false};
}

InterfaceCreator ImplementationMetaClass::ResolveInterfaceCreator(const GUID& iid) {
  const qorts::ResolutionReporter reporter(qorts::CurrentResolutionObserver(), this, iid);
  return Resolve(iid, reporter).creator;
}

// The resolution through the dictionary: the steps above, 1 to 6, each ending it when it fails.
qorts::ResolutionAnswer ImplementationMetaClass::Resolve(const GUID& iid, const qorts::ResolutionReporter& reporter) {
  if (!qorts::DictionariesLoaded()) qorts::LoadDictionaries();
  InterfaceCreator linked = nullptr;
  if (qorts::FindLinkedAnswer(*this, iid, reporter, linked)) return {reporter.Result(linked), false};
  qorts::NamedResolution named;
  if (!qorts::FindEntryByNames(*this, iid, reporter, named) || !qorts::PassEntryTests(*this, iid, reporter, named) ||
      named.libraryName == nullptr) {
    return {reporter.Result(nullptr), false};
  }
  bool noMemory = false;
  void* address = qorts::FindCreatorSymbol(reporter, named, noMemory);
  if (address == nullptr) return {reporter.Result(nullptr), noMemory};
  qorts::LinkByIds(*this, iid, named.entry, address);
  return {reporter.Result(qorts::AsCreator(address)), false};
}
