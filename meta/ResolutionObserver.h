// A diagnostics hook on the interface resolution: every step of a resolution is reported to one
// process-wide observer, when one is registered. Inspectors use it to explain an answer.
#ifndef QORTS_META_RESOLUTION_OBSERVER_H
#define QORTS_META_RESOLUTION_OBSERVER_H

#include <atomic>

#include "QorSysTSMetaClass.h"
#include "dictionary/Dictionary.h"
#include "runtime/InternalExport.h"

namespace qorts {

struct DicoEntry;

// The steps, in the order in which a resolution reports them. A resolution ends at the first
// step that fails, after its kResult.
enum class ResolutionStep {
  // GetInterfaceCreator found an answer in the cache (`creator`; null for a cached negative
  // answer). Nothing else follows for this request on this meta object.
  kCacheHit,
  // GetInterfaceCreator missed the cache and resolves through the dictionary.
  kCacheMiss,
  // The entry linked under (class identifier, iid), or null (`entry`); `outcome` an
  // EntryByIdOutcome.
  kEntryById,
  // The interface's name (`text`, null when unknown) and where it came from (`outcome`, an
  // InterfaceNameSource).
  kInterfaceName,
  // The entry linked under (class name, interface name), or null (`entry`); `text` the interface
  // name (null when unknown).
  kEntryByName,
  // The leaf interface (`text`), tested only when the entry names one; `outcome` a LeafOutcome.
  kLeafTest,
  // The extending class (`text`), tested only when the entry names one and the leaf test passed;
  // `outcome` an ExtensionOutcome.
  kExtensionTest,
  // The library's file name (`text`, null when the base name names no library), reported before
  // the symbol is looked up in it.
  kLibrary,
  // The composed symbol (`text`) and its address (`address`, null when not found).
  kSymbol,
  // The resolution through the dictionary ends with `creator` (null: nothing found).
  kResult,
  // The dictionary gave nothing; the base class's meta object (`base`) is asked next.
  kAskBase,
  // The answer (`creator`, null for none) was cached (`outcome` 1) or not (`outcome` 0: no memory,
  // or the cache is full).
  kCached,
};

enum EntryByIdOutcome {
  kEntryByIdNone = 0,        // no entry, or one without a function: the resolution goes on
  kEntryByIdAnswers = 1,     // the class's own entry ends the resolution with its function
  kEntryByIdOtherClass = 2,  // the entry of another class with the same identifier: not used
};

enum LeafOutcome {
  kLeafPassed = 1,        // the leaf's meta object is a kind of the interface: its name is used
  kLeafNoMetaObject = 2,  // the leaf interface has no meta object
  kLeafNotAKind = 3,      // its meta object is no kind of the interface
};

enum ExtensionOutcome {
  kExtensionPassed = 1,           // the extension lists the class: its name is used
  kExtensionPassedAfterLoad = 2,  // the same, once the entry's library was loaded to make it
  kExtensionLoadFailed = 3,       // its meta object was missing and the library did not load
  kExtensionStillMissing = 4,     // the library loaded, but made no meta object of that name
  kExtensionNotAnExtension = 5,   // its meta object is not an extension class
  kExtensionNotListed = 6,        // the extension does not list the class
};

struct ResolutionEvent {
  ResolutionStep step;
  BasicMetaClass* meta;    // the meta object that resolves
  const GUID* iid;         // the identifier asked for
  const DicoEntry* entry;  // kEntryById, kEntryByName
  const char* text;        // see the steps; valid only during the call
  int outcome;             // see the steps
  void* address;           // kSymbol
  InterfaceCreator creator;  // kCacheHit, kResult, kCached
  BasicMetaClass* base;    // kAskBase
  // The interface's name from the step that found it (kInterfaceName) to the end of the request,
  // else null; pooled.
  const char* interfaceName;
};

// Receives the steps. Called on the resolving thread, possibly with the requesting object's own
// lock held but with no lock of the meta object or the dictionary: it may read the dictionary
// and the meta objects, but must not ask for interfaces itself.
class QORTS_INTERNAL ResolutionObserver {
 public:
  virtual void OnStep(const ResolutionEvent& event) = 0;

 protected:
  ~ResolutionObserver() = default;
};

// Registers `observer` for every resolution of the process (null: none, the default) and
// returns the one it replaces. From the first registration on, the hot paths take their ways for
// watched calls (runtime/Trace.h, kWatchResolutionObserver). A resolution reads the observer once, when it starts, and reports
// to it until it ends, even after it was replaced: the caller keeps the observer alive as long as
// such a resolution may still run on any thread.
QORTS_INTERNAL ResolutionObserver* SetResolutionObserver(ResolutionObserver* observer);
// The registered observer, or null; one acquire load.
QORTS_INTERNAL extern std::atomic<ResolutionObserver*> gResolutionObserver;
inline ResolutionObserver* CurrentResolutionObserver() { return gResolutionObserver.load(std::memory_order_acquire); }

// The one sentence that says what `outcome` of `step` means, for the trace and the diagnostics;
// null for an unknown outcome. Names none of the names involved. The outcome is the event's
// `outcome` for kEntryById, kInterfaceName, kLeafTest, kExtensionTest and kCached; 1 or 0 for
// whether kCacheHit and kResult give a creator, kEntryByName an entry, kLibrary a file name and
// kSymbol an address; 0 for kCacheMiss and kAskBase (ResolutionStepOutcome).
QORTS_INTERNAL const char* ResolutionOutcomeText(ResolutionStep step, int outcome);
QORTS_INTERNAL int ResolutionStepOutcome(const ResolutionEvent& event);

// The resolution trace (QorSysTSTrace=resolve), which every resolution reports to besides the
// registered observer; null while it is off. One relaxed load once the switch has been read.
QORTS_INTERNAL ResolutionObserver* ResolutionTraceObserver();

}  // namespace qorts

#endif  // QORTS_META_RESOLUTION_OBSERVER_H
