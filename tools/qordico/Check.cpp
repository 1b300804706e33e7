// qordico check and qordico list: the library's own dictionary load, observed, and what it holds
// afterwards.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "QorSysTSDiagnostics.h"
#include "Qordico.h"

namespace qordico {
namespace {

const char* OrNone(const char* text) { return text != nullptr ? text : "(null)"; }

// One line per step of the load, written as the library reports it; the library's own messages
// go to the standard error stream in between.
struct CheckReport {
  std::vector<std::string> problems;
};

std::string At(const QorSysTSDiagLoadEvent& e) { return std::string(OrNone(e.file)) + " line " + std::to_string(e.line); }

void OnLoadStep(const QorSysTSDiagLoadEvent* e, void* context) {
  auto& report = *static_cast<CheckReport*>(context);
  switch (e->step) {
    case QorSysTSDiagLoadBegin: std::printf("Reading the dictionaries of %s\n", OrNone(e->directory)); break;
    case QorSysTSDiagLoadDirectory:
      if (e->count > 0) {
        std::printf("Directory %s: %d dictionary file%s\n", OrNone(e->directory), e->count, e->count == 1 ? "" : "s");
      } else if (e->count == 0) {
        std::printf("Directory %s: no dictionary file, or it cannot be listed\n", OrNone(e->directory));
      } else {
        std::printf("Directory %s: not listed, out of memory\n", OrNone(e->directory));
      }
      break;
    case QorSysTSDiagLoadFileSkipped:
      std::printf("  skipped %s: a directory earlier in the list has a file of that name\n", OrNone(e->file));
      break;
    case QorSysTSDiagLoadFileNotOpened: {
      // A directory comes with a bare name that was not opened for want of memory.
      const std::string path = e->directory != nullptr ? std::string(e->directory) + "/" + OrNone(e->file) : OrNone(e->file);
      std::printf("  cannot open %s\n", path.c_str());
      report.problems.push_back("cannot open " + path);
      break;
    }
    case QorSysTSDiagLoadFileRead:
      if (e->line > 0) {
        std::printf("  read %s: stopped at refused line %d of %d\n", OrNone(e->file), e->line, e->count);
      } else {
        std::printf("  read %s: %d line%s\n", OrNone(e->file), e->count, e->count == 1 ? "" : "s");
      }
      break;
    case QorSysTSDiagLoadLineRefused: report.problems.push_back("refused line: " + At(*e)); break;
    case QorSysTSDiagLoadConflict: report.problems.push_back("conflicting declaration: " + At(*e)); break;
    default: break;
  }
  std::fflush(stdout);  // keeps this output in step with the library's messages
}

void PrintCount(const char* what, int value) { std::printf("  %-17s %d\n", what, value); }

std::string EntryLine(const QorSysTSDiagEntry& e) {
  std::string line = std::string(e.className) + " " + e.interfaceName + " " + e.libraryName;
  if (e.leafInterface != nullptr) line += std::string(" ITFLEAF ") + e.leafInterface;
  if (e.extendedBy != nullptr) line += std::string(" EXTENDED_BY ") + e.extendedBy;
  return line;
}

struct Row {
  std::string key;
  std::string line;
};
using Rows = std::vector<Row>;

void AddEntry(const QorSysTSDiagEntry* e, void* context) {
  // Only the dictionaries give an entry its library; registrations and meta objects have none.
  if (e->className == nullptr || e->interfaceName == nullptr || e->libraryName == nullptr) return;
  static_cast<Rows*>(context)->push_back({std::string(e->className) + '\0' + e->interfaceName, EntryLine(*e)});
}

void AddClass(const QorSysTSDiagClass* c, void* context) {
  std::string line = FormatGuid(*c->classId) + " " + c->className;
  if (c->libraryName != nullptr) line += std::string(" ") + c->libraryName;
  static_cast<Rows*>(context)->push_back({std::string(c->className) + '\0' + line, line});
}

void AddInterface(const QorSysTSDiagInterface* i, void* context) {
  const std::string line = FormatGuid(*i->interfaceId) + " " + i->interfaceName;
  static_cast<Rows*>(context)->push_back({std::string(i->interfaceName) + '\0' + line, line});
}

}  // namespace

int RunCheck(const Options& options) {
  if (!options.arguments.empty()) return UsageError("check takes no arguments");
  CheckReport report;
  QorSysTSDiagLoadSummary s;
  const int loaded = QorSysTSDiagLoadDictionaries(&OnLoadStep, &report, &s);
  if (loaded == -1) return UsageError("no dictionary directories: set QorDictionaryPath or give --path DIRS");
  if (loaded != 1) {
    std::fprintf(stderr, "qordico: the dictionaries were read before this check could observe them\n");
    return kFindings;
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
  if (s.filesRead == 0) std::printf("Note: no dictionary file was read.\n");
  for (const std::string& problem : report.problems) std::printf("Problem: %s\n", problem.c_str());
  const bool failed = s.refusedLines > 0 || s.conflicts > 0;
  std::printf(failed ? "Check failed: the dictionaries have refused lines or conflicting declarations.\n"
                     : "Check passed: no refused line, no conflicting declaration.\n");
  return failed ? kFindings : kOk;
}

int RunList(const Options& options) {
  if (options.arguments.size() != 1) return UsageError("list takes one argument: entries, classes or interfaces");
  const std::string& what = options.arguments[0];
  if (what != "entries" && what != "classes" && what != "interfaces") {
    return UsageError("list takes entries, classes or interfaces, not '" + what + "'");
  }
  if (const int status = LoadQuietly(); status != kOk) return status;
  Rows rows;
  if (what == "entries") {
    if (QorSysTSDiagForEachEntry(&AddEntry, &rows) < 0) {
      std::fprintf(stderr, "qordico: out of memory\n");
      return kFindings;
    }
  } else if (what == "classes") {
    QorSysTSDiagForEachClass(&AddClass, &rows);
  } else {
    QorSysTSDiagForEachInterface(&AddInterface, &rows);
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  for (const Row& row : rows) std::printf("%s\n", row.line.c_str());
  return kOk;
}

}  // namespace qordico
