// What check finds, for the text report and the JSON document alike, and the lint that makes
// findings of what the library's own dictionary load reports.
#ifndef QORDICO_FINDINGS_H
#define QORDICO_FINDINGS_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "QorSysTSDiagnostics.h"
#include "Qordico.h"

namespace qordico {

struct Finding {
  std::string kind;   // stable, for CI to filter on: "refused-line", "conflict", ... (see check --help)
  std::string file;   // empty when the finding concerns no file
  int line = 0;       // from 1, or 0
  bool error = true;  // an error fails check; a warning only with --strict
  std::string message;
  std::vector<std::string> tokens;  // the line's tokens as the library's reader split them
  int failedStep = -1;  // a step that ended a child process (Child.h): the parent words it
};

using Findings = std::vector<Finding>;

// Where a declaration was read.
struct Place {
  std::string file;
  int line = 0;
  std::vector<std::string> tokens;
};

// The findings of the library's dictionary load, made from its events alone: refused lines,
// conflicts with the declaration that stays, dropped tokens, identifier bytes read otherwise than
// written, ignored declarations, library names given as paths or file names, and the pairs whose
// interface has no identifier. Remembers where each pair and class was declared.
class LoadLint {
 public:
  void OnEvent(const QorSysTSDiagLoadEvent& event);

  // Appends the findings. The pairs whose interface had no identifier when the load ended are
  // asked again: with `resolved` (the libraries have been loaded, and made their meta objects)
  // one that still has none fails the check; without, it is a warning that --resolve decides.
  void Finish(bool resolved, Findings& findings);

  // The first line that declared the pair, or the class; null when none did.
  const Place* PairPlace(const std::string& className, const std::string& interfaceName) const;
  const Place* ClassPlace(const std::string& className) const;

 private:
  void Add(const std::string& kind, bool error, const std::string& message);
  void FlushDropped();
  std::vector<std::string> LineTokens(const std::string& file, int line) const;

  Findings findings_;
  Place current_;  // the line whose steps are being reported
  std::vector<std::string> dropped_;  // the current line's dropped tokens, not yet a finding
  std::map<std::pair<std::string, std::string>, Place> pairs_;
  std::map<std::string, Place> classes_;
  std::map<std::pair<std::string, int>, std::vector<std::string>> lines_;
  std::vector<std::pair<std::pair<std::string, std::string>, Place>> noIdentifier_;
};

// Whether the pair's interface is known as a class and its class as an interface.
bool LooksSwapped(const std::string& className, const std::string& interfaceName);

// Prints check's summary and findings, as text or as the JSON document; returns the exit status.
int PrintCheck(const Options& options, const QorSysTSDiagLoadSummary& summary, const Findings& findings);

// check --resolve in child processes (CheckChild.cpp): the child sends what it found, the
// parent prints it with the steps that ended children.
void SendCheckResult(const QorSysTSDiagLoadSummary& summary, const Findings& findings);
int RunCheckInChildren(const Options& options);

}  // namespace qordico

#endif  // QORDICO_FINDINGS_H
