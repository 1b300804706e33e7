// The resolution trace: a second consumer of the resolution steps, besides the registered
// observer, that writes each step as one line.
#include <cstring>

#include "QorSysTSGuid.h"
#include "dictionary/Dictionary.h"
#include "meta/BasicMetaClass.h"
#include "meta/ResolutionObserver.h"
#include "runtime/QorMutex.h"
#include "runtime/Trace.h"

namespace qorts {
namespace {

constexpr size_t kMaxComparedName = 64;

// The number of single-byte edits that turn `a` into `b`, for names of up to kMaxComparedName
// bytes; larger than any such count for longer names.
size_t EditDistance(const char* a, const char* b) {
  const size_t n = std::strlen(a);
  const size_t m = std::strlen(b);
  if (n > kMaxComparedName || m > kMaxComparedName) return 2 * kMaxComparedName + 1;
  size_t previous[kMaxComparedName + 1];
  size_t current[kMaxComparedName + 1];
  for (size_t j = 0; j <= m; ++j) previous[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    current[0] = i;
    for (size_t j = 1; j <= m; ++j) {
      const size_t replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      const size_t drop = previous[j] + 1;
      const size_t add = current[j - 1] + 1;
      current[j] = replace < drop ? (replace < add ? replace : add) : (drop < add ? drop : add);
    }
    std::memcpy(previous, current, sizeof(size_t) * (m + 1));
  }
  return previous[m];
}

bool IsRegistrationName(const char* name) {
  return std::strcmp(name, "MetaObject") == 0 || std::strcmp(name, "CreateInterface") == 0;
}

// Among the entries of the class `className` (pooled), the interface name nearest to `wanted`
// that no identifier is known for: the usual misspelling of a .dicts line. Null when none.
const char* NearestUnknownInterface(const char* className, const char* wanted) {
  const char* nearest = nullptr;
  size_t nearestDistance = 0;
  MutexGuard guard(DicoMutex());
  const uint32_t count = NameIndexCountLocked();
  for (uint32_t i = 0; i < count; ++i) {
    const DicoEntry& entry = *NameIndexEntryLocked(i);
    const char* name = entry.InterfaceName();
    if (entry.ClassName() != className || name == nullptr) continue;
    if (IsRegistrationName(name) || FindInterfaceIdByName(name) != nullptr || FindMetaObject(name) != nullptr) continue;
    const size_t distance = wanted != nullptr ? EditDistance(name, wanted) : 0;
    if (nearest == nullptr || distance < nearestDistance) {
      nearest = name;
      nearestDistance = distance;
    }
  }
  return nearest;
}

const char* OrNone(const char* text) { return text != nullptr ? text : "(none)"; }

const char* NameSourceText(int outcome) {
  switch (outcome) {
    case kNameFromMetaObject: return "its meta object";
    case kNameFromIidTable: return "the .iidts files";
    case kNameFromRegistry: return "the interface registry";
    default: return "nowhere";
  }
}

const char* LeafText(int outcome) {
  switch (outcome) {
    case kLeafPassed: return "derives from the interface: its name is used";
    case kLeafNoMetaObject: return "has no meta object (yet): the entry is not used";
    default: return "is no kind of the interface: the entry is not used";
  }
}

const char* ExtensionText(int outcome) {
  switch (outcome) {
    case kExtensionPassed: return "lists the class: its name is used";
    case kExtensionPassedAfterLoad: return "lists the class once the entry's library is loaded: its name is used";
    case kExtensionLoadFailed: return "has no meta object and the entry's library does not load";
    case kExtensionStillMissing: return "has no meta object even after the entry's library was loaded";
    case kExtensionNotAnExtension: return "is not an extension class";
    default: return "does not list the class: the extension's meta object must name it";
  }
}

class ResolutionTracer final : public ResolutionObserver {
 public:
  void OnStep(const ResolutionEvent& event) override {
    char iid[39];
    QorSysTSGuidToText(*event.iid, iid);
    const char* className = OrNone(event.meta != nullptr ? event.meta->GetName() : nullptr);
    switch (event.step) {
      case ResolutionStep::kCacheHit:
        Line(className, iid, event.creator != nullptr ? "cached: a creator" : "cached: no interface");
        break;
      case ResolutionStep::kCacheMiss: Line(className, iid, "not cached: resolving through the dictionaries"); break;
      case ResolutionStep::kEntryById:
        Line(className, iid,
             event.outcome == kEntryByIdAnswers      ? "entry by identifiers: gives its creator"
             : event.outcome == kEntryByIdOtherClass ? "entry by identifiers: another class's, not used"
                                                     : "entry by identifiers: none");
        break;
      case ResolutionStep::kInterfaceName:
        if (event.text == nullptr) {
          Line(className, iid, "no interface name is known for the identifier: no .iidts line or meta object names it");
        } else {
          TraceLine(kTraceResolve, "%s %s: interface name %s, from %s", className, iid, event.text,
                    NameSourceText(event.outcome));
        }
        break;
      case ResolutionStep::kEntryByName: EntryByName(event, className, iid); break;
      case ResolutionStep::kLeafTest:
        TraceLine(kTraceResolve, "%s %s: leaf interface %s %s", className, iid, OrNone(event.text),
                  LeafText(event.outcome));
        break;
      case ResolutionStep::kExtensionTest:
        TraceLine(kTraceResolve, "%s %s: extension %s %s", className, iid, OrNone(event.text),
                  ExtensionText(event.outcome));
        break;
      case ResolutionStep::kLibrary:
        if (event.text == nullptr) {
          Line(className, iid, "the entry's library is no base name (a path or a file name?)");
        } else {
          TraceLine(kTraceResolve, "%s %s: library file %s", className, iid, event.text);
        }
        break;
      case ResolutionStep::kSymbol:
        TraceLine(kTraceResolve, "%s %s: symbol %s %s", className, iid, OrNone(event.text),
                  event.address != nullptr ? "found" : "not found (misspelt, not extern \"C\", or not exported?)");
        break;
      case ResolutionStep::kResult:
        Line(className, iid,
             event.creator != nullptr ? "the dictionaries give a creator" : "the dictionaries give nothing");
        break;
      case ResolutionStep::kAskBase:
        TraceLine(kTraceResolve, "%s %s: asking the base class %s", className, iid,
                  OrNone(event.base != nullptr ? event.base->GetName() : nullptr));
        break;
      case ResolutionStep::kCached:
        TraceLine(kTraceResolve, "%s %s: answer %s, %s", className, iid,
                  event.creator != nullptr ? "a creator" : "no interface",
                  event.outcome != 0 ? "cached" : "not cached");
        break;
    }
  }

 private:
  static void Line(const char* className, const char* iid, const char* text) {
    TraceLine(kTraceResolve, "%s %s: %s", className, iid, text);
  }

  static void EntryByName(const ResolutionEvent& event, const char* className, const char* iid) {
    const char* wanted = event.text;
    if (event.entry != nullptr) {
      const char* library = event.entry->LibraryName();
      TraceLine(kTraceResolve, "%s %s: entry (%s, %s) found, library %s", className, iid, className, OrNone(wanted),
                OrNone(library));
      return;
    }
    if (wanted == nullptr) return;  // said with the interface name
    const char* nearest = event.meta != nullptr ? NearestUnknownInterface(event.meta->GetName(), wanted) : nullptr;
    if (nearest != nullptr) {
      TraceLine(kTraceResolve, "%s %s: no entry (%s, %s); the class's entry (%s, %s) names an interface that has no "
                "identifier", className, iid, className, wanted, className, nearest);
    } else {
      TraceLine(kTraceResolve, "%s %s: no entry (%s, %s) in the .dicts files", className, iid, className, wanted);
    }
  }
};

}  // namespace

ResolutionObserver* ResolutionTraceObserver() {
  // Each step carries what its line says: one object, never destroyed, serves every thread.
  static ResolutionTracer tracer;
  return Tracing(kTraceResolve) ? &tracer : nullptr;
}

}  // namespace qorts
