// qordico explain: the resolution of one class and interface pair, step by step. With a meta
// object of the class the steps are the library's own, reported as its resolution runs; without
// one they are explained from the dictionaries by names.
#include <cstdio>
#include <cstring>
#include <string>

#include "Child.h"
#include "QorSysTSCreation.h"
#include "LibrarySymbols.h"
#include "QorSysTSDiagnostics.h"
#include "Qordico.h"

namespace qordico {
namespace {

// Covers the sources IdentifyInterface can get back from the library's lookups. Any other value,
// QorSysTSDiagNameUnknown among them, falls to "nothing", so the result can go straight into a %s.
const char* SourceText(int source) {
  switch (source) {
    case QorSysTSDiagNameFromMetaObject: return "its meta object";
    case QorSysTSDiagNameFromIidTable: return "the IID dictionaries";
    case QorSysTSDiagNameFromRegistry: return "the interface registry";
    default: return "nothing";
  }
}

// The library part is written even for an entry without one, as "(none)"; the two conditions
// appear only when the entry has them. An entry with library Foo and leaf IBar gives "library Foo,
// ITFLEAF IBar".
std::string EntryText(const QorSysTSDiagEntry& e) {
  std::string text = "library ";
  text += e.libraryName != nullptr ? e.libraryName : "(none)";
  if (e.leafInterface != nullptr) text += std::string(", ITFLEAF ") + e.leafInterface;
  if (e.extendedBy != nullptr) text += std::string(", EXTENDED_BY ") + e.extendedBy;
  return text;
}

// The numbered lines of the explanation.
class Steps {
 public:
  void Say(const std::string& text) {
    // The count is raised before it is printed, so a fresh Steps starts at 1. The number belongs
    // to the object: one explanation has to pass the same Steps along to keep its numbering
    // continuous.
    std::printf("  %d. %s\n", ++count_, text.c_str());
    // The next step may run a library's initialisation code, which can end the process. Text still
    // in the stdio buffer would be lost then, so each step is written out at once.
    std::fflush(stdout);
  }

 private:
  int count_ = 0;
};

// Says each line of a cause as a step of its own.
void SayLines(Steps& steps, const std::string& text) {
  // Splits at each newline without keeping it: "a\nb" becomes the steps "a" and "b". An empty text
  // still gives one empty step, and a newline at the end gives an empty last step.
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find('\n', begin);
    // For the last line the count is npos, which substr takes as "to the end"; otherwise end -
    // begin leaves the newline out.
    steps.Say(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return;
    begin = end + 1;
  }
}

struct Request {
  std::string className;
  std::string interfaceName;  // as the interface is known; its identifier text when unnamed
  // Has no initial value: IdentifyInterface fills it, and must have returned kOk before the
  // resolution is given its address.
  GUID iid;
};

// ---- The library's own resolution, reported step by step ------------------------------------

struct Resolution {
  // Borrowed, not owned: the Request must outlive the resolution call, as the callback reads it at
  // each event.
  const Request* request;
  Steps steps;
  // Kept across events: the entry step stores it, and the later extension, library file and symbol
  // steps read it, since their own text names something else.
  std::string library;      // the base name of the entry found by names
  // Taken at the library file step, ahead of the load, so that the symbol step can tell a library
  // that failed to load from one that lacks the symbol.
  bool libraryWasLoaded = false;
};

// An event may name its own class, as the resolution also asks base classes; the class of the
// request stands in when it names none.
std::string ClassOf(const QorSysTSDiagResolutionEvent& e, const Resolution& r) {
  return e.className != nullptr ? e.className : r.request->className;
}

// The event's text is the leaf interface and its outcome selects the sentence, so a passed and a
// failed test go through the same line.
void LeafStep(const QorSysTSDiagResolutionEvent& e, Resolution& r) {
  r.steps.Say("ITFLEAF " + std::string(OrNone(e.text)) + ": " + StepSentence(QorSysTSDiagLeafTest, e.outcome) + ".");
}

void ExtensionStep(const QorSysTSDiagResolutionEvent& e, Resolution& r) {
  std::string text = "EXTENDED_BY " + std::string(OrNone(e.text)) + ": " + StepSentence(QorSysTSDiagExtensionTest, e.outcome);
  const std::string lib = r.library.empty() ? std::string("(none)") : r.library;
  // Only a failed load has a loader message to add; it is put in brackets after the library's
  // name, ahead of the full stop added below.
  if (e.outcome == QorSysTSDiagExtensionLoadFailed) text += " (" + lib + ": " + LoaderText() + ")";
  r.steps.Say(text + ".");
}

// Called by QorSysTSDiagExplainResolution once per event; context must be the Resolution handed to
// that call. Most cases just word the event, but the entry and library file cases also store state
// in r that later cases depend on, so their order of arrival matters.
void OnResolutionStep(const QorSysTSDiagResolutionEvent* event, void* context) {
  const QorSysTSDiagResolutionEvent& e = *event;
  Resolution& r = *static_cast<Resolution*>(context);
  const std::string cls = ClassOf(e, r);
  const std::string& itf = r.request->interfaceName;
  const std::string pair = "(" + cls + ", " + itf + ")";
  switch (e.step) {
    case QorSysTSDiagCacheHit: r.steps.Say(pair + ": " + StepSentence(e.step, e.found) + "."); break;
    case QorSysTSDiagCacheMiss:
    // Shares the wording of a cache miss, with the base class's name added in brackets: the
    // resolution goes on to ask that class.
    case QorSysTSDiagAskBase: {
      std::string text = pair + ": " + StepSentence(e.step, 0);
      if (e.step == QorSysTSDiagAskBase) text += std::string(" (") + OrNone(e.text) + ")";
      r.steps.Say(text + ".");
      break;
    }
    case QorSysTSDiagEntryById: {
      std::string text = pair + ": " + StepSentence(e.step, e.outcome);
      // The entry's class is added for this one outcome, and only if the event really carries an
      // entry with a class name, as a null would be fatal to the string.
      if (e.outcome == 2 && e.hasEntry && e.entry.className != nullptr) text += std::string(" (") + e.entry.className + ")";
      r.steps.Say(text + ".");
      break;
    }
    case QorSysTSDiagInterfaceNamed:
      if (e.text != nullptr) {
        r.steps.Say("The identifier " + FormatGuid(*e.iid) + " is " + e.text + ", " + StepSentence(e.step, e.outcome) + ".");
      } else {
        r.steps.Say("The identifier " + FormatGuid(*e.iid) + ": " + StepSentence(e.step, e.outcome) + ".");
      }
      break;
    case QorSysTSDiagEntryByName:
      if (e.hasEntry) {
        // Must be stored before the steps that follow, which build their file names and messages
        // from r.library.
        if (e.entry.libraryName != nullptr) r.library = e.entry.libraryName;
        // The interface is printed as the entry spells it, not as the request gave it.
        r.steps.Say("(" + cls + ", " + OrNone(e.entry.interfaceName) + "): " + StepSentence(e.step, 1) + ", " +
                    EntryText(e.entry) + ".");
        // The pair is declared but has no library to look in, so the entry line is followed at
        // once by the line that ends the resolution.
        if (e.entry.libraryName == nullptr) r.steps.Say(StopsHere(NoLibrary()));
      } else {
        r.steps.Say(NoPairLine(cls, itf));
      }
      break;
    case QorSysTSDiagLeafTest: LeafStep(e, r); break;
    case QorSysTSDiagExtensionTest: ExtensionStep(e, r); break;
    case QorSysTSDiagLibrary:
      // A null text means that no file was found for the library name; otherwise it is the file's
      // name.
      if (e.text == nullptr) {
        r.steps.Say(StopsHere(NoLibraryFile(r.library)));
      } else {
        // Asked now because the load comes after this event: asked later, it could no longer say
        // whether this resolution is what runs the initialisation code.
        r.libraryWasLoaded = QorSysTSDiagLibraryLoaded(r.library.c_str()) == 1;
        r.steps.Say(std::string("Library file ") + e.text + ": " + StepSentence(e.step, 1) +
                    (r.libraryWasLoaded ? " (it is loaded already)."
                                        : " (it is not loaded yet: loading it runs its initialisation code)."));
      }
      break;
    case QorSysTSDiagSymbol: {
      const std::string symbol = std::string("The symbol ") + OrNone(e.text) + ": " + StepSentence(e.step, e.found);
      // Three endings: the symbol was found; the library was not loaded before and still is not,
      // so the load failed and the loader's message is the cause; or the library is loaded and its
      // file does not export the symbol.
      if (e.found) {
        r.steps.Say(symbol + ".");
      } else if (!r.libraryWasLoaded && QorSysTSDiagLibraryLoaded(r.library.c_str()) != 1) {
        r.steps.Say(symbol + "; the library " + r.library + " could not be loaded: " + LoaderText() + ".");
      } else {
        const std::string file = LibraryFile(r.library.c_str());
        r.steps.Say(symbol + "; " + file + " does not export it.");
        // A similar exported name, if there is one, becomes a step of its own; an empty result
        // means there is nothing to suggest.
        const std::string near = NearMatch(file, OrNone(e.text));
        if (!near.empty()) r.steps.Say(near);
      }
      break;
    }
    case QorSysTSDiagResult: r.steps.Say(pair + ": " + StepSentence(e.step, e.found) + "."); break;
    case QorSysTSDiagCached:
      r.steps.Say(std::string("The answer (") + (e.found ? "a creator" : "no interface") + ") for " + pair + ": " +
                  StepSentence(e.step, e.outcome) + ".");
      break;
    // A step this switch does not know is passed over without a line, and the numbering stays
    // unbroken.
    default: break;
  }
}

// ---- Without a meta object: the dictionaries, read by names ---------------------------------

// The leaf and extension tests and the symbol lookup run on the entry's library, loaded first:
// they need the meta objects that its initialisation makes.
int ExplainByNames(const Request& q) {
  std::printf("The class %s has no meta object in this process: its library has not run its\n"
              "initialisation here. Give --load LIB to load the class's library first and follow the\n"
              "object modeler's own resolution; what follows is explained by names.\n",
              q.className.c_str());
  Steps steps;
  QorSysTSDiagEntry e;
  // Only a result of 1 means that e was filled, so nothing below may read e unless this test has
  // passed.
  if (QorSysTSDiagFindEntry(q.className.c_str(), q.interfaceName.c_str(), &e) != 1) {
    steps.Say(NoPairLine(q.className, q.interfaceName));
    std::printf("Answer by names: QueryInterface(%s) on a %s answers E_NOINTERFACE unless its base class\n"
                "provides the interface.\n", q.interfaceName.c_str(), q.className.c_str());
    return kFindings;
  }
  steps.Say("(" + q.className + ", " + q.interfaceName + "): " + StepSentence(QorSysTSDiagEntryByName, 1) + ", " +
            EntryText(e) + ".");
  if (e.libraryName == nullptr) {
    steps.Say(StopsHere(NoLibrary()));
    return kFindings;
  }
  // An empty name means that no file was found for the library; loading is not tried then.
  const std::string file = LibraryFile(e.libraryName);
  if (file.empty()) {
    steps.Say(StopsHere(NoLibraryFile(e.libraryName)));
    return kFindings;
  }
  // The load is a step apart from the resolution below, so that a load that ends the process is
  // reported as such and not as a failed resolution. A library already loaded skips it.
  if (QorSysTSDiagLibraryLoaded(e.libraryName) != 1) {
    steps.Say("Loading " + file + " to run the tests and look the symbol up: this runs the library's initialisation" +
              " code.");
    // False means that this step did not end normally in an earlier child; it is then explained
    // without being run again. After true, EndStep must follow as soon as the risky call returns.
    if (!BeginStep("loading " + file)) {
      steps.Say("The resolution stops here: loading " + file + " did not end normally (above).");
      return kFindings;
    }
    const int loaded = QorSysTSDiagLoadLibrary(e.libraryName);
    EndStep();
    if (loaded != 1) {
      steps.Say(CannotLoad(file));
      return kFindings;
    }
  }
  // Filled by the resolution below; its outcomes decide which of the following steps are said.
  QorSysTSDiagPairAnswer a;
  if (!BeginStep("resolving (" + q.className + ", " + q.interfaceName + ") by names")) {
    std::printf("Answer by names: resolving the pair did not end normally (above).\n");
    return kFindings;
  }
  const int found = QorSysTSDiagResolveByNames(q.className.c_str(), q.interfaceName.c_str(), &a);
  EndStep();
  // Only a passed test is said here. A failed one is part of the cause that PairFailure words
  // further down, and would otherwise be told twice.
  if (e.leafInterface != nullptr && a.leafOutcome == QorSysTSDiagLeafPassed) {
    steps.Say(std::string("ITFLEAF ") + e.leafInterface + ": " + StepSentence(QorSysTSDiagLeafTest, a.leafOutcome) + ".");
  }
  // Passing has two forms, with and without a load made for the test; StepSentence words them
  // apart.
  if (e.extendedBy != nullptr && (a.extensionOutcome == QorSysTSDiagExtensionPassed ||
                                  a.extensionOutcome == QorSysTSDiagExtensionPassedAfterLoad)) {
    steps.Say(std::string("EXTENDED_BY ") + e.extendedBy + ": " +
              StepSentence(QorSysTSDiagExtensionTest, a.extensionOutcome) + ".");
  }
  if (found == 1) {
    steps.Say(std::string("The symbol ") + a.symbol + " of " + file + ": " + StepSentence(QorSysTSDiagSymbol, 1) + ".");
  } else if (a.symbol != nullptr) {
    // The symbol's name can be known although the resolution failed, for example at a test before
    // the lookup, so it is given as what would have been used.
    steps.Say("The creator would be the symbol " + std::string(a.symbol) + " of " + file + ".");
  }
  if (found != 1) {
    SayLines(steps, PairFailure(a, q.className, q.interfaceName));
    std::printf("Answer by names: QueryInterface(%s) on a %s answers E_NOINTERFACE.\n", q.interfaceName.c_str(),
                q.className.c_str());
  }
  // Asked again because the load above may have run the initialisation that makes the meta object.
  // If it exists now, the library's own resolution can be followed, and the command to do so is
  // printed with this pair filled in.
  if (QorSysTSDiagFindMetaObject(q.className.c_str()) != nullptr) {
    std::printf("Loading %s made the meta object of %s: run qordico explain --load %s %s %s\n"
                "to follow the object modeler's own resolution.\n",
                file.c_str(), q.className.c_str(), e.libraryName, q.className.c_str(), q.interfaceName.c_str());
  }
  return found == 1 ? kOk : kFindings;
}

// ---- The request --------------------------------------------------------------------------

// The identifier and the name of the interface argument, from the library's own lookups.
int IdentifyInterface(const std::string& text, Request& q) {
  int source = QorSysTSDiagNameUnknown;
  // A leading brace marks an identifier, which is then looked up for its name; any other text, the
  // empty one included, is taken as a name and looked up for its identifier.
  if (!text.empty() && text[0] == '{') {
    if (QorSysTSConvertStringToGUID(text.c_str(), q.iid) != 0) {
      return UsageError("'" + text + "' is not an identifier of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
    }
    const char* name = QorSysTSDiagInterfaceName(&q.iid, &source);
    // An identifier without a name is no error: its own text serves as the name in all later
    // messages.
    q.interfaceName = name != nullptr ? name : text;
    if (name != nullptr) {
      std::printf("Interface %s: the identifier %s, named by %s.\n", name, FormatGuid(q.iid).c_str(), SourceText(source));
    } else {
      std::printf("Interface %s: %s.\n", FormatGuid(q.iid).c_str(), StepSentence(QorSysTSDiagInterfaceNamed, source).c_str());
    }
    return kOk;
  }
  q.interfaceName = text;
  // A name without an identifier ends the explanation, with the nearest known name as a hint,
  // because there would be no q.iid to resolve.
  if (QorSysTSDiagInterfaceId(text.c_str(), &q.iid, &source) != 1) {
    std::printf("%s.\nQueryInterface asks by identifier, so nothing can reach this interface.\n",
                Capitalized(HasNoIdentifier(text)).c_str());
    const std::string nearest = NearestInterface(text);
    if (!nearest.empty()) std::printf("Did you mean %s?\n", nearest.c_str());
    return kFindings;
  }
  std::printf("Interface %s: the identifier %s, from %s.\n", text.c_str(), FormatGuid(q.iid).c_str(), SourceText(source));
  return kOk;
}

// RunExplain turns away negative kinds before it calls this, so the default stands for the basic
// class, kind 0.
const char* KindText(int kind) {
  switch (kind) {
    case TypeImplementation: return "an implementation class";
    case TypeCachedExtension: return "a cached extension class";
    case TypeTransientExtension: return "a transient extension class";
    default: return "a basic class";
  }
}

// Loads the --load libraries in order; returns how many did not load.
int LoadRequested(const Options& options) {
  // A failure does not stop the loop: the other libraries are still loaded and the explanation
  // goes on. The callers use the count to turn an otherwise good result into kFindings.
  int failedLoads = 0;
  for (const std::string& library : options.libraries) {
    const std::string file = LibraryFile(library.c_str());
    if (file.empty()) {
      std::printf("'%s' names no library: give a base name such as Foo for libFoo.so.\n", library.c_str());
      ++failedLoads;
      continue;
    }
    std::printf("Loading %s (--load %s): this runs the library's initialisation code.\n", file.c_str(), library.c_str());
    // A load that ended an earlier child counts as failed and is not tried again.
    if (!BeginStep("loading " + file)) {
      ++failedLoads;
      continue;
    }
    const int loaded = QorSysTSDiagLoadLibrary(library.c_str());
    EndStep();
    if (loaded != 1) {
      std::printf("  %s\n", CannotLoad(file).c_str());
      ++failedLoads;
    }
  }
  return failedLoads;
}

int RunExplainCreate(const Options& options) {
  if (!options.arguments.empty()) return UsageError("explain --create takes no other argument");
  // The status is handed on as it is: without the dictionaries there is nothing to explain.
  if (const int status = LoadQuietly(); status != kOk) return status;
  const std::string& name = options.create;
  std::printf("Explaining QorSysTSCreateExternalObject(\"%s\", null, ...).\n", name.c_str());
  // Comes before the entry is looked up, so that a creation function registered by one of these
  // libraries is seen below.
  const int failedLoads = LoadRequested(options);
  Steps steps;
  QorSysTSDiagEntry e;
  // A creation is looked up like a pair, with "CreateInterface" in the place of the interface. e
  // may be read only when this is true.
  const bool declared = QorSysTSDiagFindEntry(name.c_str(), "CreateInterface", &e) == 1;
  // A registered function decides the answer, so no library is looked up or loaded for it.
  if (declared && e.hasFunction) {
    steps.Say("A loaded library registered a creation function for " + name + ": it is called, and its result is" +
              " the answer.");
    return failedLoads == 0 ? kOk : kFindings;
  }
  steps.Say("No creation function is registered for " + name + " in this process: a registration exists only once" +
            " the library that makes it has loaded.");
  // The test for declared has to come first, as e.libraryName has no meaning without an entry.
  if (!declared || e.libraryName == nullptr) {
    steps.Say("No registration and no CreateInterface line for " + name + ": no dictionary line '" + name +
              " CreateInterface LIBRARY' names a library to look its creation function up in.");
    std::printf("Answer: QorSysTSCreateExternalObject(\"%s\", null, ...) returns null; give the library as its second\n"
                "argument, add the CreateInterface line, or load the registering library first.\n",
                name.c_str());
    return kFindings;
  }
  const std::string file = LibraryFile(e.libraryName);
  steps.Say("The dictionaries declare " + name + " CreateInterface " + e.libraryName + ": the creation function is" +
            " looked up in " + (file.empty() ? std::string("(no library file)") : file) + ".");
  if (file.empty()) return kFindings;
  // Only announces the load; it is the resolution below that makes it, inside its own guarded
  // step.
  if (QorSysTSDiagLibraryLoaded(e.libraryName) != 1) {
    steps.Say(file + " is not loaded yet: the object modeler loads it now (this runs its initialisation code).");
  }
  QorSysTSDiagPairAnswer a;
  if (!BeginStep("resolving the creation of " + name)) {
    std::printf("Answer: QorSysTSCreateExternalObject(\"%s\", null, ...) does not return normally (above).\n", name.c_str());
    return kFindings;
  }
  const int found = QorSysTSDiagResolveByNames(name.c_str(), "CreateInterface", &a);
  EndStep();
  // Must be tested before the plain success below: found is 1 in both cases, but here the answer
  // comes from a registration made during the load and not from the symbol.
  if (found == 1 && a.registered) {
    steps.Say(std::string("The symbol ") + (a.symbol != nullptr ? a.symbol : "") + " is not found, but loading " + file +
              " registered a creation function for " + name + ": the creation asks the registrations again and" +
              " calls it, and its result is the answer.");
    return failedLoads == 0 ? kOk : kFindings;
  }
  if (found == 1) {
    steps.Say(std::string("The symbol ") + (a.symbol != nullptr ? a.symbol : "") + " is found: it is called, and its" +
              " result is the answer.");
    return failedLoads == 0 ? kOk : kFindings;
  }
  // Reached when neither a symbol nor a registration was found; each line of the cause becomes a
  // numbered step.
  SayLines(steps, PairFailure(a, name, "CreateInterface"));
  std::printf("Answer: QorSysTSCreateExternalObject(\"%s\", null, ...) returns null.\n", name.c_str());
  return kFindings;
}

// The explanation goes on in a new child after a step that ended one.
void SayFailure(const StepFailure& failure) {
  std::printf("  %s. qordico goes on without that step.\n", FailureText(failure).c_str());
}

// Runs the explanation in child processes, so that a library that ends its process does not end
// qordico. SayFailure reports each step lost that way, and the status returned is the one the run
// came to.
int RunExplainInChildren(const Options& options) {
  const ChildRun run = RunInChildren(options, false, &SayFailure);
  // An incomplete run has no status to trust, so its error is printed and the result is kFindings.
  if (!run.complete) {
    std::printf("  %s.\n", run.error.c_str());
    return kFindings;
  }
  return run.status;
}

}  // namespace

int RunExplain(const Options& options) {
  // The parent stops here and leaves the work to children; in a child InChild() is true and the
  // same function goes on below. With inProcess set, everything runs in this process.
  if (!options.inProcess && !InChild()) return RunExplainInChildren(options);
  // Stands before the count of arguments, since explain --create takes none and would fail that
  // test.
  if (options.createGiven) return RunExplainCreate(options);
  if (options.arguments.size() != 2) return UsageError("explain takes two arguments: CLASS INTERFACE");
  if (const int status = LoadQuietly(); status != kOk) return status;
  Request q;
  q.className = options.arguments[0];
  std::printf("Explaining QueryInterface(%s) on an object of class %s.\n", options.arguments[1].c_str(),
              q.className.c_str());
  // Must come before the lookups below: initialising the libraries makes the meta objects that
  // they search for.
  const int failedLoads = LoadRequested(options);
  if (const int status = IdentifyInterface(options.arguments[1], q); status != kOk) return status;

  QorSysTSMetaClass* meta = QorSysTSDiagFindMetaObject(q.className.c_str());
  // ExplainByNames stands first in the condition, so it runs and prints even if a --load library
  // failed; such a failure then still makes the status kFindings.
  if (meta == nullptr) return ExplainByNames(q) == kOk && failedLoads == 0 ? kOk : kFindings;
  const int kind = QorSysTSDiagMetaObjectKind(meta);
  if (kind < 0) {
    std::printf("The class %s has a meta object of its own meta class: the object modeler does not resolve its\n"
                "interfaces.\n",
                q.className.c_str());
    return kFindings;
  }
  QorSysTSMetaClass* base = meta->GetBaseMetaObject();
  // The last two fields work as a pair: with a base they read "base class " and its name, without
  // one "no base class" and an empty string, so GetName is not called on null.
  std::printf("The class %s has a meta object: %s, identifier %s, %s%s.\n", q.className.c_str(), KindText(kind),
              FormatGuid(meta->GetClassId()).c_str(), base != nullptr ? "base class " : "no base class",
              base != nullptr ? OrNone(base->GetName()) : "");
  if (kind == 0) {
    std::printf("A basic class resolves no interface through the dictionaries: QueryInterface answers only IUnknown.\n");
    return kFindings;
  }
  // Basic classes have been dealt with above, so this leaves the extension classes; past this
  // point the class is an implementation class.
  if (kind != TypeImplementation) {
    std::printf("An extension object passes QueryInterface on to the object that it extends: explain the class of\n"
                "that object instead.\n");
    return kFindings;
  }
  std::printf("The object modeler's resolution, step by step:\n");
  Resolution resolution;
  // q and resolution are both locals of this function, so the pointers stay valid for the whole
  // call that reports into them.
  resolution.request = &q;
  if (!BeginStep("resolving QueryInterface(" + q.interfaceName + ") on a " + q.className)) {
    std::printf("Answer: QueryInterface(%s) on a %s does not return normally (above).\n", q.interfaceName.c_str(), q.className.c_str());
    return kFindings;
  }
  // OnResolutionStep prints during this call, so all numbered steps stand above the answer. The
  // class goes by name and the interface by identifier, as QueryInterface asks for it.
  const int found = QorSysTSDiagExplainResolution(q.className.c_str(), &q.iid, &OnResolutionStep, &resolution);
  EndStep();
  if (found == 1) {
    std::printf("Answer: QueryInterface(%s) on a %s calls that creator; a non-null result answers S_OK.\n",
                q.interfaceName.c_str(), q.className.c_str());
    // A creator was found, yet a --load library that failed still makes the status kFindings, so a
    // script notices it.
    return failedLoads == 0 ? kOk : kFindings;
  }
  std::printf("Answer: QueryInterface(%s) on a %s answers E_NOINTERFACE.\n", q.interfaceName.c_str(), q.className.c_str());
  return kFindings;
}

}  // namespace qordico
