// qordico check and qordico list: the library's own dictionary load, observed, what it holds
// afterwards, and (check --resolve) every declared pair resolved by the library's own rules.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <io.h>
#define QORDICO_DUP _dup
#define QORDICO_DUP2 _dup2
#define QORDICO_CLOSE _close
#else
#include <unistd.h>
#define QORDICO_DUP dup
#define QORDICO_DUP2 dup2
#define QORDICO_CLOSE close
#endif

#include "Child.h"
#include "Findings.h"
#include "QorSysTSDiagnostics.h"
#include "Qordico.h"

namespace qordico {
namespace {

// What the load reported: the files it read, and its problems.
struct CheckReport {
  bool text = true;  // false: the steps are not printed (the JSON document is)
  int filesRead = 0;
  std::vector<std::string> unlisted;  // directories that gave no dictionary file
  Findings findings;
  LoadLint lint;
};

// A finding on the line of `place` (none when null).
Finding At(const std::string& kind, const Place* place, bool error, const std::string& message) {
  if (place == nullptr) return {kind, "", 0, error, message, {}};
  return {kind, place->file, place->line, error, message, place->tokens};
}

// Says a step of the check, in the text form only.
void Say(const CheckReport& report, const std::string& line) {
  if (!report.text) return;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);  // keeps this output in step with the library's messages
}

// Adds an s for every number but one: 0 gives "0 lines", 1 gives "1 line", 3 gives "3 lines".
std::string Plural(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

void OnLoadStep(const QorSysTSDiagLoadEvent* e, void* context) {
  auto& report = *static_cast<CheckReport*>(context);
  report.lint.OnEvent(*e);
  const std::string file = OrNone(e->file);
  switch (e->step) {
    case QorSysTSDiagLoadBegin: Say(report, std::string("Reading the dictionaries of ") + OrNone(e->directory)); break;
    case QorSysTSDiagLoadDirectory:
      if (e->count > 0) {
        Say(report, std::string("Directory ") + OrNone(e->directory) + ": " + Plural(e->count, "dictionary file"));
      } else if (e->count == 0) {
        Say(report, std::string("Directory ") + OrNone(e->directory) + ": no dictionary file, or it cannot be listed");
        report.unlisted.push_back(OrNone(e->directory));
      } else {
        Say(report, std::string("Directory ") + OrNone(e->directory) + ": not listed, out of memory");
      }
      break;
    case QorSysTSDiagLoadFileSkipped:
      Say(report, "  skipped " + file + ": a directory earlier in the list has a file of that name");
      break;
    case QorSysTSDiagLoadFileNotOpened: {
      // A directory comes with a bare name that was not opened for want of memory.
      const std::string path = e->directory != nullptr ? std::string(e->directory) + "/" + file : file;
      Say(report, "  cannot open " + path);
      report.findings.push_back({"file-not-opened", path, 0, true, "cannot open the file", {}});
      break;
    }
    case QorSysTSDiagLoadFileRead:
      ++report.filesRead;
      if (e->line > 0) {
        Say(report, "  read " + file + ": stopped at refused line " + std::to_string(e->line) + " of " +
                        std::to_string(e->count));
      } else {
        Say(report, "  read " + file + ": " + Plural(e->count, "line"));
      }
      break;
    default: break;
  }
}

// Why a directory of the list gave no file: it does not exist, or is not a directory.
void ExplainUnlisted(CheckReport& report, const std::string& path) {
  for (const std::string& directory : report.unlisted) {
    std::error_code error;
    const bool isDirectory = std::filesystem::is_directory(directory, error);
    if (isDirectory) {
      report.findings.push_back({"directory-empty", directory, 0, false, "the directory holds no dictionary file", {}});
      continue;
    }
    const bool exists = std::filesystem::exists(directory, error);
    std::string message = exists ? "not a directory" : "the directory does not exist";
    // "C:\..." holds a drive's colon; any other colon is likely a separator meant as ';'.
    const size_t colon = directory.find(':');
    if (colon != std::string::npos && !(colon == 1 && std::isalpha(static_cast<unsigned char>(directory[0])) != 0)) {
      message += " (the directories of the list are separated by ';', not ':')";
    }
    report.findings.push_back({"directory-missing", directory, 0, false, message, {}});
  }
  if (report.filesRead == 0) {
    std::string message =
        path.empty() ? "no dictionary file was read: the directory list is empty" : "no dictionary file was read from " + path;
    if (path.find(':') != std::string::npos) message += " (the directories of the list are separated by ';', not ':')";
    report.findings.push_back({"no-dictionary-file", "", 0, true, message, {}});
  }
}

// ---- check --resolve ------------------------------------------------------------------------

struct Pair {
  // Holds copies, because the pairs are sorted and resolved, and libraries are loaded, after the
  // enumeration that produced them has ended.
  std::string className;
  std::string interfaceName;
  std::string library;
};

void AddPair(const QorSysTSDiagEntry* e, void* context) {
  // Only the dictionaries give an entry its library; registrations and meta objects have none.
  if (e->className == nullptr || e->interfaceName == nullptr || e->libraryName == nullptr) return;
  // A MetaObject entry is left out of the pairs to resolve, although qordico list does show it.
  if (std::string(e->interfaceName) == "MetaObject") return;
  static_cast<std::vector<Pair>*>(context)->push_back({e->className, e->interfaceName, e->libraryName});
}

void AddClassLibrary(const QorSysTSDiagClass* c, void* context) {
  if (c->libraryName == nullptr) return;
  static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->push_back({c->className, c->libraryName});
}

// A creation function registered by another library than the one that the CreateInterface line
// names: a plug-in's helper library or the host may mean it, or two plug-ins register one name.
void WarnRegisteredElsewhere(CheckReport& report, const Pair& pair, const Place* place) {
  char holder[512];
  if (QorSysTSDiagRegistrationLibrary(pair.className.c_str(), holder, sizeof holder) != 2) return;
  report.findings.push_back(At("registered-elsewhere", place, false,
                               "(" + pair.className + ", CreateInterface) is registered by a function of " + holder +
                                   ", not of " + LibraryFile(pair.library.c_str()) +
                                   " that its CreateInterface line names"));
}

// While it lives, what is written on the standard output goes to the standard error stream
// instead: the libraries that --resolve loads may print as they load, and the JSON document must
// be the standard output's only content.
class OutputAside {
 public:
  explicit OutputAside(bool aside) {
    // In the text form nothing is redirected: saved_ stays -1, and the destructor then returns at
    // once.
    if (!aside) return;
    // Text already buffered belongs to the real standard output, so it must leave the buffer
    // before the descriptor changes its target.
    std::fflush(stdout);
    // Descriptor 1 is the standard output and 2 the standard error stream. The duplicate is the
    // only way back to the original target, so when it cannot be made the output is left where it
    // is.
    saved_ = QORDICO_DUP(1);
    if (saved_ >= 0) QORDICO_DUP2(2, 1);
  }
  ~OutputAside() {
    if (saved_ < 0) return;
    // What the libraries printed may still be in the buffer. It has to be flushed while descriptor
    // 1 points at the error stream, or it would come out in front of the JSON document.
    std::fflush(stdout);
    QORDICO_DUP2(saved_, 1);
    // Descriptor 1 refers to the original target again, so the duplicate is closed to keep it from
    // leaking.
    QORDICO_CLOSE(saved_);
  }
  // A copy would hold the same saved descriptor, and the second destructor would restore from and
  // close a descriptor that is already closed.
  OutputAside(const OutputAside&) = delete;
  OutputAside& operator=(const OutputAside&) = delete;

 private:
  int saved_ = -1;
};

// A step that ended a child: the parent knows how, and gives the finding its message.
Finding StepFailed(const char* kind, int step, const Place* place) {
  Finding finding = At(kind, place, true, std::string());
  finding.failedStep = step;
  return finding;
}

// Loads every library that the dictionaries name, then resolves every declared pair up to the
// symbol lookup; each load and each pair a step of the child that runs them.
void Resolve(CheckReport& report) {
  std::vector<Pair> pairs;
  QorSysTSDiagForEachEntry(&AddPair, &pairs);
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return a.className != b.className ? a.className < b.className : a.interfaceName < b.interfaceName;
  });
  // Each library with the first line that names it: a pair's, else a class's.
  std::vector<Pair> declared;
  QorSysTSDiagForEachEntry(&AddPair, &declared);
  std::map<std::string, const Place*> libraries;
  for (const Pair& pair : declared) libraries.emplace(pair.library, report.lint.PairPlace(pair.className, pair.interfaceName));
  std::vector<std::pair<std::string, std::string>> classLibraries;
  QorSysTSDiagForEachClass(&AddClassLibrary, &classLibraries);
  for (const auto& [className, library] : classLibraries) libraries.emplace(library, report.lint.ClassPlace(className));

  Say(report, "Resolving what the dictionaries declare:");
  // A child's standard output goes to the standard error stream already where it must.
  const OutputAside aside(!report.text && !InChild());
  std::set<std::string> failedLibraries;  // their loading ended an earlier child
  for (const auto& [library, place] : libraries) {
    const std::string file = LibraryFile(library.c_str());
    if (file.empty()) {
      report.findings.push_back(At("library-name", place, true, NoLibraryFile(library)));
      continue;
    }
    if (QorSysTSDiagLibraryLoaded(library.c_str()) == 1) continue;
    Say(report, "  loading " + file + " (named by the dictionaries): this runs the library's initialisation code");
    if (!BeginStep("loading " + file)) {
      report.findings.push_back(StepFailed("library-ended-process", SkippedStep(), place));
      failedLibraries.insert(library);
      continue;
    }
    const int loaded = QorSysTSDiagLoadLibrary(library.c_str());
    EndStep();
    if (loaded != 1) report.findings.push_back(At("library-not-loaded", place, true, CannotLoad(file)));
  }
  int resolved = 0;
  for (const Pair& pair : pairs) {
    QorSysTSDiagPairAnswer answer;
    const std::string what = "(" + pair.className + ", " + pair.interfaceName + ")";
    const Place* place = report.lint.PairPlace(pair.className, pair.interfaceName);
    // Its library would end this process again as it loads.
    if (failedLibraries.count(pair.library) != 0) {
      Say(report, "  " + what + ": not resolved, its library did not load");
      continue;
    }
    if (!BeginStep("resolving " + what)) {
      Say(report, "  " + what + ": not resolved");
      report.findings.push_back(StepFailed("pair-ended-process", SkippedStep(), place));
      continue;
    }
    const int found = QorSysTSDiagResolveByNames(pair.className.c_str(), pair.interfaceName.c_str(), &answer);
    if (found == 1 && answer.registered) WarnRegisteredElsewhere(report, pair, place);
    EndStep();
    if (found == 1) {
      ++resolved;
      Say(report, "  " + what + ": " + (answer.registered ? std::string("a registered creation function")
                                                          : std::string(OrNone(answer.symbol))));
      continue;
    }
    std::string cause = PairFailure(answer, pair.className, pair.interfaceName);
    std::replace(cause.begin(), cause.end(), '\n', ' ');
    Say(report, "  " + what + ": not resolved");
    // An interface without identifier is the lint's finding, on the same line.
    if (!answer.interfaceKnown) continue;
    if (LooksSwapped(pair.className, pair.interfaceName)) cause += " Class and interface swapped?";
    report.findings.push_back(At("unresolved-pair", place, true, what + " does not resolve: " + cause));
  }
  Say(report, "  " + std::to_string(resolved) + " of " + Plural(static_cast<int>(pairs.size()), "pair") + " resolved");
}

// The label is padded on the right to 17 columns, which holds the longest one, "files not opened"
// with 16 characters, and so lines up the numbers.
void PrintCount(const char* what, int value) { std::printf("  %-17s %d\n", what, value); }

std::string Where(const Finding& f) {
  if (f.file.empty()) return std::string();
  return f.line > 0 ? f.file + " line " + std::to_string(f.line) + ": " : f.file + ": ";
}

nlohmann::json FindingJson(const Finding& f) {
  nlohmann::json j;
  j["kind"] = f.kind;
  j["file"] = f.file.empty() ? nlohmann::json() : nlohmann::json(f.file);
  j["line"] = f.line > 0 ? nlohmann::json(f.line) : nlohmann::json();
  j["severity"] = f.error ? "error" : "warning";
  j["message"] = f.message;
  j["tokens"] = f.tokens;
  return j;
}

// ---- list -----------------------------------------------------------------------------------

struct Row {
  // One item of the list in both output forms, with the key that orders it. Keeping the key apart
  // lets the printed line begin with an identifier while the rows are sorted by name.
  std::string key;
  std::string line;
  nlohmann::json json;
};
using Rows = std::vector<Row>;

nlohmann::json OrNull(const char* text) { return text != nullptr ? nlohmann::json(text) : nlohmann::json(); }

void AddEntry(const QorSysTSDiagEntry* e, void* context) {
  // The same three null tests as in AddPair, so entries without a library are not listed, but
  // MetaObject entries are kept.
  if (e->className == nullptr || e->interfaceName == nullptr || e->libraryName == nullptr) return;
  std::string line = std::string(e->className) + " " + e->interfaceName + " " + e->libraryName;
  if (e->leafInterface != nullptr) line += std::string(" ITFLEAF ") + e->leafInterface;
  if (e->extendedBy != nullptr) line += std::string(" EXTENDED_BY ") + e->extendedBy;
  nlohmann::json j = {{"class", e->className},
                      {"interface", e->interfaceName},
                      {"library", e->libraryName},
                      {"leafInterface", OrNull(e->leafInterface)},
                      {"extendedBy", OrNull(e->extendedBy)}};
  // The zero character sorts below every other, so all interfaces of class "A" come before those
  // of class "AB". Joined without it, "A" with "Z" would give "AZ" and land after "AB" with "C".
  static_cast<Rows*>(context)->push_back({std::string(e->className) + '\0' + e->interfaceName, line, j});
}

void AddClass(const QorSysTSDiagClass* c, void* context) {
  std::string line = FormatGuid(*c->classId) + " " + c->className;
  if (c->libraryName != nullptr) line += std::string(" ") + c->libraryName;
  nlohmann::json j = {{"classId", FormatGuid(*c->classId)}, {"class", c->className}, {"library", OrNull(c->libraryName)}};
  // The whole line follows the name in the key, so classes that share a name still have a fixed
  // order, by identifier.
  static_cast<Rows*>(context)->push_back({std::string(c->className) + '\0' + line, line, j});
}

void AddInterface(const QorSysTSDiagInterface* i, void* context) {
  const std::string line = FormatGuid(*i->interfaceId) + " " + i->interfaceName;
  nlohmann::json j = {{"interfaceId", FormatGuid(*i->interfaceId)}, {"interface", i->interfaceName}};
  static_cast<Rows*>(context)->push_back({std::string(i->interfaceName) + '\0' + line, line, j});
}

}  // namespace

std::string JsonText(const nlohmann::json& doc, int indent) {
  return doc.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

int RunCheck(const Options& options) {
  if (!options.arguments.empty()) return UsageError("check takes no arguments");
  if (options.resolve && !options.inProcess && !InChild()) return RunCheckInChildren(options);
  CheckReport report;
  report.text = !options.json;
  QorSysTSDiagLoadSummary s;
  const int loaded = QorSysTSDiagLoadDictionaries(&OnLoadStep, &report, &s);
  if (loaded == -1) return UsageError("no dictionary directories: set QorDictionaryPath or give --path DIRS");
  if (loaded != 1) {
    std::fprintf(stderr, "qordico: the dictionaries were read before this check could observe them\n");
    return kFindings;
  }
  const char* path = std::getenv("QorDictionaryPath");  // NOLINT(concurrency-mt-unsafe): one thread
  ExplainUnlisted(report, path != nullptr ? path : "");
  // Resolving first loads the libraries, whose meta objects then name interfaces for the lint.
  Findings resolveFindings;
  if (options.resolve) {
    Findings loadFindings;
    loadFindings.swap(report.findings);
    Resolve(report);
    resolveFindings.swap(report.findings);
    report.findings.swap(loadFindings);
  }
  report.lint.Finish(options.resolve, report.findings);
  report.findings.insert(report.findings.end(), resolveFindings.begin(), resolveFindings.end());
  if (InChild()) {
    SendCheckResult(s, report.findings);
    return kOk;
  }
  return PrintCheck(options, s, report.findings);
}

int PrintCheck(const Options& options, const QorSysTSDiagLoadSummary& s, const Findings& findings) {
  int errors = 0;
  int warnings = 0;
  for (const Finding& f : findings) ++(f.error ? errors : warnings);
  const bool failed = errors > 0 || (options.strict && warnings > 0);

  if (options.json) {
    nlohmann::json doc;
    doc["command"] = options.resolve ? "check --resolve" : "check";
    doc["summary"] = {{"directories", s.directories}, {"filesRead", s.filesRead},
                      {"filesSkipped", s.filesSkipped}, {"filesNotOpened", s.filesNotOpened},
                      {"lines", s.lines},             {"entries", s.entries},
                      {"classes", s.classes},         {"interfaces", s.interfaces},
                      {"refusedLines", s.refusedLines}, {"conflicts", s.conflicts}};
    doc["findings"] = nlohmann::json::array();
    for (const Finding& f : findings) doc["findings"].push_back(FindingJson(f));
    doc["passed"] = !failed;
    std::printf("%s\n", JsonText(doc, 2).c_str());
    return failed ? kFindings : kOk;
  }
  std::printf("Summary:\n");
  PrintCount("directories", s.directories);
  PrintCount("files read", s.filesRead);
  PrintCount("files skipped", s.filesSkipped);
  PrintCount("files not opened", s.filesNotOpened);
  PrintCount("lines", s.lines);
  PrintCount("entries", s.entries);
  PrintCount("classes", s.classes);
  PrintCount("interfaces", s.interfaces);
  PrintCount("refused lines", s.refusedLines);
  PrintCount("conflicts", s.conflicts);
  for (const Finding& f : findings) {
    std::printf("%s: %s%s\n", f.error ? "Problem" : "Warning", Where(f).c_str(), f.message.c_str());
  }
  if (failed) {
    std::printf("Check failed: %d problem%s, %d warning%s%s.\n", errors, errors == 1 ? "" : "s", warnings,
                warnings == 1 ? "" : "s", options.strict && warnings > 0 ? " (--strict)" : "");
  } else {
    std::printf("Check passed: no problem, %d warning%s.\n", warnings, warnings == 1 ? "" : "s");
  }
  return failed ? kFindings : kOk;
}

namespace {

// The rows of one list, sorted; false after a message for want of memory.
bool ListRows(const std::string& what, Rows& rows) {
  if (what == "entries") {
    if (QorSysTSDiagForEachEntry(&AddEntry, &rows) < 0) {
      std::fprintf(stderr, "qordico: out of memory\n");
      return false;
    }
  } else if (what == "classes") {
    QorSysTSDiagForEachClass(&AddClass, &rows);
  } else {
    QorSysTSDiagForEachInterface(&AddInterface, &rows);
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  return true;
}

nlohmann::json ListDocument(const std::string& what, const Rows& rows) {
  nlohmann::json doc = {{"command", "list"}, {"what", what}, {"items", nlohmann::json::array()}};
  for (const Row& row : rows) doc["items"].push_back(row.json);
  return doc;
}

}  // namespace

int RunList(const Options& options) {
  // qordico diff reads an installation in a child of its own, which sends each list's document
  // as a record; it asks for several lists of one load.
  const bool several = InChild() && options.arguments.size() > 1;
  if (options.arguments.size() != 1 && !several) {
    return UsageError("list takes one argument: entries, classes or interfaces");
  }
  for (const std::string& what : options.arguments) {
    if (what != "entries" && what != "classes" && what != "interfaces") {
      return UsageError("list takes entries, classes or interfaces, not '" + what + "'");
    }
  }
  if (const int status = LoadQuietly(); status != kOk) return status;
  for (const std::string& what : options.arguments) {
    Rows rows;
    if (!ListRows(what, rows)) return kFindings;
    if (InChild()) {
      SendRecord({"J", JsonText(ListDocument(what, rows), -1)});
    } else if (options.json) {
      std::printf("%s\n", JsonText(ListDocument(what, rows), 2).c_str());
    } else {
      for (const Row& row : rows) std::printf("%s\n", row.line.c_str());
    }
  }
  return kOk;
}

}  // namespace qordico
