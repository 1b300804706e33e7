// The resolution trace: a second consumer of the resolution steps, besides the registered
// observer, that writes each step as one line.
#include <cstring>

#include "dictionary/Dictionary.h"
#include "meta/BasicMetaClass.h"
#include "meta/ResolutionObserver.h"
#include "runtime/NearestName.h"
#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"
#include "runtime/Trace.h"

namespace qorts {
namespace {

// Entries with these two names are left out of the search for misspelt interfaces. The comparison
// is exact, and `name` must not be null.
bool IsRegistrationName(const char* name) {
  return std::strcmp(name, "MetaObject") == 0 || std::strcmp(name, "CreateInterface") == 0;
}

// Among the entries of the class `className` (pooled), the interface name near `wanted` that no
// identifier is known for: the usual misspelling of a .dicts line. Null when none is near.
const char* NearestUnknownInterface(const char* className, const char* wanted) {
  // Held until the return, because the index is read through the Locked functions and must not
  // change between the count and the last entry.
  MutexGuard guard(DicoMutex());
  const uint32_t count = NameIndexCountLocked();
  // Room for every entry of the index, so the loop needs no bounds check when it stores a name. An
  // empty index still asks for one element, never for 0 bytes.
  auto* names = static_cast<const char**>(Allocate(sizeof(const char*) * (count > 0 ? count : 1)));
  // Without memory only the hint is lost: EntryByName then writes its line without a suggestion.
  if (names == nullptr) return nullptr;
  int unknown = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const DicoEntry& entry = *NameIndexEntryLocked(i);
    const char* name = entry.InterfaceName();
    // Names are compared by address, which works only because both are pooled; an equal string
    // from elsewhere would match nothing. The null test must come before IsRegistrationName, which
    // hands the name to strcmp.
    if (entry.ClassName() != className || name == nullptr) continue;
    // A name with an identifier or a meta object belongs to a known interface, so it is no
    // candidate for a misspelling.
    if (IsRegistrationName(name) || FindInterfaceIdByName(name) != nullptr || FindMetaObject(name) != nullptr) continue;
    names[unknown++] = name;
  }
  const int nearest = NearestName(wanted, names, unknown);
  const char* name = nearest >= 0 ? names[nearest] : nullptr;
  // Frees only the array of pointers; `name` points to the entry's own string and stays usable.
  Free(names);
  return name;
}

// Keeps null away from the %s of the trace lines, where printf-style formatting has no defined
// result for it.
const char* OrNone(const char* text) { return text != nullptr ? text : "(none)"; }

// Pairs the two functions in the order they need: first the event's outcome number, then its
// sentence. An unknown outcome gives "(none)", never null.
const char* Sentence(const ResolutionEvent& event) {
  return OrNone(ResolutionOutcomeText(event.step, ResolutionStepOutcome(event)));
}

// Writes each line as class name, interface, the detail of the step and its sentence. It has no
// fields, and the text buffer is local to the call, so threads that resolve at the same time share
// nothing here.
class ResolutionTracer final : public ResolutionObserver {
 public:
  void OnStep(const ResolutionEvent& event) override {
    // The interface by the name that the request has found, else that the dictionaries read so far give.
    char iid[kTraceNamedIdSize];
    TracedInterface(*event.iid, event.interfaceName, iid);
    const char* className = OrNone(event.meta != nullptr ? event.meta->GetName() : nullptr);
    const char* sentence = Sentence(event);
    // There is no default, so a compiler that checks switches over enums can point out a new step
    // that has no line yet.
    switch (event.step) {
      case ResolutionStep::kInterfaceName:
        // Without a name there is nothing to insert, and the plain line below already says that
        // nothing names the identifier.
        if (event.text != nullptr) {
          TraceLine(kTraceResolve, "%s %s: interface name %s, %s", className, iid, event.text, sentence);
          break;
        }
        Line(className, iid, sentence);
        break;
      case ResolutionStep::kEntryByName: EntryByName(event, className, iid, sentence); break;
      case ResolutionStep::kLeafTest:
        TraceLine(kTraceResolve, "%s %s: leaf interface %s: %s", className, iid, OrNone(event.text), sentence);
        break;
      case ResolutionStep::kExtensionTest:
        TraceLine(kTraceResolve, "%s %s: extending class %s: %s", className, iid, OrNone(event.text), sentence);
        break;
      case ResolutionStep::kLibrary:
        // Without a file name the line reads "library of the entry: its name names no library
        // file", so the sentence still has something to refer to.
        TraceLine(kTraceResolve, "%s %s: %s %s: %s", className, iid, event.text != nullptr ? "library file" : "library",
                  event.text != nullptr ? event.text : "of the entry", sentence);
        break;
      case ResolutionStep::kSymbol:
        TraceLine(kTraceResolve, "%s %s: symbol %s: %s", className, iid, OrNone(event.text), sentence);
        break;
      case ResolutionStep::kAskBase:
        TraceLine(kTraceResolve, "%s %s: %s (%s)", className, iid, sentence,
                  OrNone(event.base != nullptr ? event.base->GetName() : nullptr));
        break;
      case ResolutionStep::kCached:
        // Creator and outcome are independent: a null creator with outcome 1 reads "answer no
        // interface: kept in the meta object's cache".
        TraceLine(kTraceResolve, "%s %s: answer %s: %s", className, iid,
                  event.creator != nullptr ? "a creator" : "no interface", sentence);
        break;
      case ResolutionStep::kCacheHit:
      case ResolutionStep::kCacheMiss:
      case ResolutionStep::kEntryById:
      case ResolutionStep::kResult: Line(className, iid, sentence); break;
    }
  }

 private:
  static void Line(const char* className, const char* iid, const char* text) {
    TraceLine(kTraceResolve, "%s %s: %s", className, iid, text);
  }

  // An entry is reported with its library. Without one, the line says that the pair is not
  // declared and, if a similar name is found, adds the class's likely misspelt entry.
  static void EntryByName(const ResolutionEvent& event, const char* className, const char* iid, const char* sentence) {
    const char* wanted = event.text;
    if (event.entry != nullptr) {
      TraceLine(kTraceResolve, "%s %s: entry (%s, %s): %s, library %s", className, iid, className, OrNone(wanted),
                sentence, OrNone(event.entry->LibraryName()));
      return;
    }
    if (wanted == nullptr) return;  // said with the interface name
    // Passes the meta object's own name, not `className`, which may be the "(none)" text and would
    // match no pooled name. The search takes the dictionary lock, which is possible because steps
    // are reported without that lock held.
    const char* nearest = event.meta != nullptr ? NearestUnknownInterface(event.meta->GetName(), wanted) : nullptr;
    if (nearest != nullptr) {
      TraceLine(kTraceResolve, "%s %s: entry (%s, %s): %s; the class's entry (%s, %s) names an interface that has no "
                "identifier", className, iid, className, wanted, sentence, className, nearest);
    } else {
      TraceLine(kTraceResolve, "%s %s: entry (%s, %s): %s", className, iid, className, wanted, sentence);
    }
  }
};

}  // namespace

ResolutionObserver* ResolutionTraceObserver() {
  // Each step carries what its line says: one object, never destroyed, serves every thread.
  static ResolutionTracer tracer;
  // The switch is asked on every call, so the tracer is handed out only while the resolution trace
  // is on.
  return Tracing(kTraceResolve) ? &tracer : nullptr;
}

}  // namespace qorts
