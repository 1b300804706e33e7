// The causes that qordico names: a library that does not load, in the loader's words, and a
// pair that has no creator, from the library's own answer by names.
#include <string>
#include <vector>

#include "LibrarySymbols.h"
#include "QorSysTSDiagnostics.h"
#include "Qordico.h"

namespace qordico {
namespace {

// The context must be the vector of strings that NearestInterface passes in; the name is copied,
// so the list does not lean on the record after the call.
void AddInterfaceName(const QorSysTSDiagInterface* record, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(record->interfaceName);
}

// Meta objects also name interfaces: the class name of a pair (X, MetaObject) joins the
// candidates. The null tests come first, since a std::string cannot be built from null.
void AddMetaObjectName(const QorSysTSDiagEntry* entry, void* context) {
  if (entry->className != nullptr && entry->interfaceName != nullptr &&
      std::string(entry->interfaceName) == "MetaObject") {
    static_cast<std::vector<std::string>*>(context)->push_back(entry->className);
  }
}

std::string Or(const char* text, const char* otherwise) { return text != nullptr ? text : otherwise; }

}  // namespace

// Empty when the library reports a negative length; PairFailure takes that as a library name that
// gives no file name, and does not go on to blame the loader.
std::string LibraryFile(const char* baseName) {
  char buffer[4096];
  const int n = QorSysTSDiagLibraryFileName(baseName, buffer, sizeof buffer);
  return n >= 0 ? std::string(buffer) : std::string();
}

// Takes no library name: it gives the last load error, so ask before another load can replace it.
std::string LoaderText() {
  const char* text = QorSysTSDiagLastLoadError();
  return text != nullptr ? text : "the loader gives no reason";
}

std::string CannotLoad(const std::string& file) { return file + " cannot be loaded: " + LoaderText() + "."; }

std::string NoPairLine(const std::string& className, const std::string& interfaceName) {
  return "(" + className + ", " + interfaceName + "): " + StepSentence(QorSysTSDiagEntryByName, 0) + ".";
}

std::string NoLibrary() { return "The entry names no library."; }

std::string NoLibraryFile(const std::string& libraryName) {
  return "The library " + libraryName + ": " + StepSentence(QorSysTSDiagLibrary, 0) + ".";
}

// Starts in lower case and has no full stop, so that it can stand inside a longer sentence;
// UnknownInterface adds both the capital and the ending.
std::string HasNoIdentifier(const std::string& interfaceName) {
  return "the interface " + interfaceName + " has no identifier: no .iidts line or meta object names it";
}

std::string Capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Drops one closing full stop before adding the ending: "The entry names no library." becomes "The
// entry names no library: the resolution stops here."
std::string StopsHere(const std::string& sentence) {
  const std::string body = !sentence.empty() && sentence.back() == '.' ? sentence.substr(0, sentence.size() - 1) : sentence;
  return body + ": the resolution stops here.";
}

std::string StepSentence(int step, int outcome) {
  const char* text = QorSysTSDiagOutcomeText(step, outcome);
  return text != nullptr ? text : "?";
}

// A name known both ways is in the list twice. An empty result means no suggestion, and
// UnknownInterface then leaves out the question.
std::string NearestInterface(const std::string& name) {
  std::vector<std::string> names;
  QorSysTSDiagForEachInterface(&AddInterfaceName, &names);
  QorSysTSDiagForEachEntry(&AddMetaObjectName, &names);
  return NearestName(name, names);
}

namespace {

// That the interface has no identifier, with the nearest known interface name.
std::string UnknownInterface(const std::string& name) {
  const std::string text = Capitalized(HasNoIdentifier(name));
  const std::string nearest = NearestInterface(name);
  return nearest.empty() ? text + "." : text + "; did you mean " + nearest + "?";
}

}  // namespace

// Expects the answer of a pair that did not resolve. The tests run from the entry to the symbol
// and the first that fails gives the text, so their order matters: the end of the function blames
// the symbol merely because nothing before it did.
std::string PairFailure(const QorSysTSDiagPairAnswer& a, const std::string& className,
                        const std::string& interfaceName) {
  const bool creation = interfaceName == "CreateInterface";
  if (!a.hasEntry) {
    if (creation) return "No registration and no CreateInterface line for " + className + ".";
    if (!a.interfaceKnown) return UnknownInterface(interfaceName);
    return NoPairLine(className, interfaceName);
  }
  const QorSysTSDiagEntry& e = a.entry;
  const std::string library = Or(e.libraryName, "");
  // Empty both for an entry without a library and for a name that gives no file; the tests below
  // look at libraryName first to tell the two apart.
  const std::string file = e.libraryName != nullptr ? LibraryFile(e.libraryName) : std::string();
  if (!a.interfaceKnown) return UnknownInterface(interfaceName);
  const std::string leaf = Or(e.leafInterface, "");
  switch (a.leafOutcome) {
    case QorSysTSDiagLeafNoMetaObject:
      return "ITFLEAF " + leaf + ": " + StepSentence(QorSysTSDiagLeafTest, a.leafOutcome) +
             (a.libraryLoaded == 1 ? ", even with " + file + " loaded." : ".");
    case QorSysTSDiagLeafNotAKind: return "ITFLEAF " + leaf + ": " + StepSentence(QorSysTSDiagLeafTest, a.leafOutcome) + ".";
    default: break;
  }
  const std::string ext = Or(e.extendedBy, "");
  switch (a.extensionOutcome) {
    case QorSysTSDiagExtensionLoadFailed:
      // The step's sentence comes first, then why the load failed: no library named, no file name
      // for it, or the loader's own reason.
      return "EXTENDED_BY " + ext + ": " + StepSentence(QorSysTSDiagExtensionTest, a.extensionOutcome) + ". " +
             (e.libraryName == nullptr ? NoLibrary() : file.empty() ? NoLibraryFile(library) : CannotLoad(file));
    case QorSysTSDiagExtensionStillMissing:
    case QorSysTSDiagExtensionNotAnExtension:
    case QorSysTSDiagExtensionNotListed:
      return "EXTENDED_BY " + ext + ": " + StepSentence(QorSysTSDiagExtensionTest, a.extensionOutcome) + ".";
    default: break;
  }
  if (e.libraryName == nullptr) return NoLibrary();
  if (file.empty()) return NoLibraryFile(library);
  // Any value but 1 counts as not loaded, so the symbol is blamed only on a library that is in the
  // process.
  if (a.libraryLoaded != 1) return CannotLoad(file);
  const std::string symbol = Or(a.symbol, "");
  std::string text = file + " does not export the symbol " + symbol + ".";
  const std::string near = NearMatch(file, symbol);
  // The near match goes on a line of its own; Resolve turns the line break into a blank to keep a
  // finding on one line.
  if (!near.empty()) text += "\n" + near;
  return text;
}

}  // namespace qordico
