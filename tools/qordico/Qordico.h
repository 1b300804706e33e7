// The qordico inspector: its command line and the pieces that its commands share.
#ifndef QORDICO_QORDICO_H
#define QORDICO_QORDICO_H

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QorSysTSDiagnostics.h"
#include "QorSysTSPlatformTypes.h"

namespace qordico {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFindings = 1;  // refused lines, conflicts, or an interface that is not found
constexpr int kUsage = 2;

struct Options {
  std::string command;
  std::vector<std::string> arguments;
  std::vector<std::string> libraries;  // --load, in order
  bool pathGiven = false;
  std::string path;                    // --path
  bool help = false;
  bool version = false;                // --version
  bool createGiven = false;
  std::string create;                  // --create NAME (explain)
  bool resolve = false;                // --resolve (check)
  bool strict = false;                 // --strict (check)
  bool json = false;                   // --format=json (check, list)
  bool inProcess = false;              // --in-process (check, explain)
  double timeout = 10;                 // --timeout=SECONDS (check, explain): of each step of a child
  bool timeoutGiven = false;
  std::vector<std::string> commandLine;  // the arguments after the program's name
  bool svg = false;                    // --format=svg (graph); else --format=dot
  bool graphClassGiven = false;
  std::string graphClass;              // --class NAME (graph)
  bool graphLibraryGiven = false;
  std::string graphLibrary;            // --library NAME (graph)
  std::string format;                  // --format, as given
};

// The file name of a library base name on this platform, or empty when it names none.
std::string LibraryFile(const char* baseName);

// The loader's own words for this thread's last library that did not load.
std::string LoaderText();

// "FILE cannot be loaded: <the loader's words>."
std::string CannotLoad(const std::string& file);

// qordico's sentences of a pair that stops before its symbol, each said once here.
std::string NoPairLine(const std::string& className, const std::string& interfaceName);
std::string NoLibrary();
std::string NoLibraryFile(const std::string& libraryName);
// "the interface NAME has no identifier: no .iidts line or meta object names it".
std::string HasNoIdentifier(const std::string& interfaceName);
// The text with its first letter in upper case.
std::string Capitalized(std::string text);
// The sentence, its final '.' made ": the resolution stops here.".
std::string StopsHere(const std::string& sentence);

// The library's sentence for an outcome of a resolution step (QorSysTSDiagOutcomeText), or "?".
std::string StepSentence(int step, int outcome);

// The known interface name nearest to `name` (a typing slip), or empty.
std::string NearestInterface(const std::string& name);

// Why (className, interfaceName), answered by QorSysTSDiagResolveByNames, has no creator: one
// line, and a second with the near matches of a missing symbol when there are any.
std::string PairFailure(const QorSysTSDiagPairAnswer& answer, const std::string& className,
                        const std::string& interfaceName);

// The document's JSON text (indent -1: one line). The names and tokens come from the files that
// qordico inspects: bytes of them that are not UTF-8 are written as U+FFFD, never refused.
std::string JsonText(const nlohmann::json& doc, int indent);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case digits.
std::string FormatGuid(const GUID& guid);

// The text, or "(null)" for a null one.
inline const char* OrNone(const char* text) { return text != nullptr ? text : "(null)"; }

// Writes "qordico: <message>" and the hint to --help on the standard error stream; returns kUsage.
int UsageError(const std::string& message);

// Reads the dictionaries through the library, printing nothing of its own. Returns kOk, or
// kUsage after a message when no directory list is defined.
int LoadQuietly();

int RunCheck(const Options& options);
int RunList(const Options& options);
int RunExplain(const Options& options);
int RunGraph(const Options& options);
int RunDiff(const Options& options);

}  // namespace qordico

#endif  // QORDICO_QORDICO_H
