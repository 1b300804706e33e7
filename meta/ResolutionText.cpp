// The one sentence of each outcome of each resolution step, which the trace writes and the
// diagnostics hand out. The words are not specified messages and may change.
#include "dictionary/Dictionary.h"
#include "meta/ResolutionObserver.h"

namespace qorts {
namespace {

// Takes an EntryByIdOutcome. The first sentence speaks of a creator, not of an entry, because
// kEntryByIdNone also covers an entry that is there but has no function yet. As in the other
// tables, the result is a string literal: it stays valid, and the caller must not free it.
const char* EntryByIdText(int outcome) {
  switch (outcome) {
    case kEntryByIdNone: return "no creator is linked under the identifiers yet";
    case kEntryByIdAnswers: return "an earlier resolution linked the pair under its identifiers: its creator is the answer";
    case kEntryByIdOtherClass:
      return "the identifiers lead to the entry of another class that has the same class identifier: it is not used";
    default: return nullptr;
  }
}

// The outcome here is an InterfaceNameSource, which says where the name was found. Only
// kNameUnknown ends the resolution, so its sentence says so.
const char* NameSourceText(int outcome) {
  switch (outcome) {
    case kNameUnknown: return "nothing names the identifier (no meta object, no .iidts line): the resolution stops here";
    case kNameFromMetaObject: return "the name of the meta object whose class identifier it is";
    case kNameFromIidTable: return "the name that the .iidts files give it";
    case kNameFromRegistry: return "the name that the interface registry gives it";
    default: return nullptr;
  }
}

// The outcomes count from 1, so a 0 left in an event gets null and is not taken for a passed test.
const char* LeafText(int outcome) {
  switch (outcome) {
    case kLeafPassed:
      return "the leaf interface's meta object is a kind of the interface: the creator is named after the leaf interface";
    case kLeafNoMetaObject:
      return "the leaf interface has no meta object (nothing is loaded to make one for a leaf interface): the entry is"
             " not used";
    case kLeafNotAKind: return "the leaf interface's meta object is no kind of the interface: the entry is not used";
    default: return nullptr;
  }
}

// Two outcomes pass, and they stay apart because only kExtensionPassedAfterLoad ran a library's
// initialisation code, a side effect that the reader of a trace needs to know about.
const char* ExtensionText(int outcome) {
  switch (outcome) {
    case kExtensionPassed:
      return "the extending class's meta object lists the class among the classes it extends: the creator is named after"
             " the extending class";
    case kExtensionPassedAfterLoad:
      return "the extending class had no meta object, so the entry's library was loaded to make it (this ran the"
             " library's initialisation code); it lists the class: the creator is named after the extending class";
    case kExtensionLoadFailed:
      return "the extending class has no meta object, and the entry's library, loaded to make it, does not load: the"
             " entry is not used";
    case kExtensionStillMissing:
      return "the entry's library was loaded to make the extending class's meta object (this ran the library's"
             " initialisation code), but it made none: the entry is not used";
    case kExtensionNotAnExtension: return "the extending class's meta object is not an extension class: the entry is not used";
    case kExtensionNotListed:
      return "the extending class's meta object does not list the class among the classes it extends: the entry is not"
             " used";
    default: return nullptr;
  }
}

// Serves the steps whose outcome is a plain yes or no. Every value but 0 counts as found, so
// ResolutionOutcomeText checks the range before it calls. The steps that have their own table end
// in the default with null.
const char* FoundText(ResolutionStep step, int found) {
  switch (step) {
    case ResolutionStep::kCacheHit:
      return found != 0 ? "the meta object's cache holds an earlier answer: a creator"
                        : "the meta object's cache holds an earlier answer: no interface";
    case ResolutionStep::kCacheMiss: return "the meta object's cache holds no answer yet: the dictionaries are asked";
    case ResolutionStep::kEntryByName:
      return found != 0 ? "the dictionaries declare the pair" : "no .dicts line declares the pair";
    case ResolutionStep::kLibrary:
      return found != 0 ? "the creator is looked up in this library"
                        : "its name names no library file (is it a path, or a file name?)";
    case ResolutionStep::kSymbol:
      return found != 0 ? "the creator's symbol is found"
                        : "the creator's symbol is not found (misspelt, not extern \"C\", or not exported?)";
    case ResolutionStep::kResult:
      return found != 0 ? "the dictionaries give the class a creator" : "the dictionaries give the class no creator";
    case ResolutionStep::kAskBase: return "the class's own entries give nothing: its base class is asked next";
    // Says whether the answer was stored, not whether it has a creator: a negative answer that was
    // kept also comes here with 1.
    case ResolutionStep::kCached:
      return found != 0 ? "kept in the meta object's cache"
                        : "not kept (no memory, or the cache is full): the next request resolves again";
    default: return nullptr;
  }
}

}  // namespace

// Picks the table by step, since the same number means different things: 2 is kLeafNoMetaObject
// for kLeafTest but kExtensionPassedAfterLoad for kExtensionTest.
const char* ResolutionOutcomeText(ResolutionStep step, int outcome) {
  switch (step) {
    case ResolutionStep::kEntryById: return EntryByIdText(outcome);
    case ResolutionStep::kInterfaceName: return NameSourceText(outcome);
    case ResolutionStep::kLeafTest: return LeafText(outcome);
    case ResolutionStep::kExtensionTest: return ExtensionText(outcome);
    // These steps have a single sentence, and FoundText ignores the number for them, so any
    // outcome but 0 is turned away here.
    case ResolutionStep::kCacheMiss:
    case ResolutionStep::kAskBase: return outcome == 0 ? FoundText(step, 0) : nullptr;
    // Without this test FoundText would read a stray 2 for kSymbol as "found".
    default: return outcome == 0 || outcome == 1 ? FoundText(step, outcome) : nullptr;
  }
}

// Gives the number that ResolutionOutcomeText expects for the event. For the yes-or-no steps it
// comes from the pointer that the step carries, and the event's own `outcome` is ignored: a
// kSymbol event with a null address gives 0, hence the sentence for a symbol that is not found.
int ResolutionStepOutcome(const ResolutionEvent& event) {
  switch (event.step) {
    case ResolutionStep::kCacheHit:
    case ResolutionStep::kResult: return event.creator != nullptr ? 1 : 0;
    case ResolutionStep::kEntryByName: return event.entry != nullptr ? 1 : 0;
    case ResolutionStep::kLibrary: return event.text != nullptr ? 1 : 0;
    case ResolutionStep::kSymbol: return event.address != nullptr ? 1 : 0;
    case ResolutionStep::kCacheMiss:
    case ResolutionStep::kAskBase: return 0;
    // The steps with their own table pass their outcome on unchanged, and so does kCached, whose
    // `creator` may be null although the answer was stored.
    default: return event.outcome;
  }
}

}  // namespace qorts
