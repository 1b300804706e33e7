// check --resolve in child processes: the last child sends the load's summary and every finding,
// the parent words the steps that ended children and prints the report, whatever happened.
#include <cstdio>
#include <string>
#include <vector>

#include "Child.h"
#include "Findings.h"

namespace qordico {
namespace {

// The summary's counts in their order of declaration.
int* Counts(QorSysTSDiagLoadSummary& s) { return &s.directories; }
constexpr int kCounts = sizeof(QorSysTSDiagLoadSummary) / sizeof(int);
static_assert(sizeof(QorSysTSDiagLoadSummary) == kCounts * sizeof(int), "the summary holds counts only");

int Number(const std::string& text) { return std::atoi(text.c_str()); }

// The step line of a text report; the finding has the rest.
void SayFailure(const StepFailure& failure) { std::printf("  %s; going on without it\n", failure.how.c_str()); }

}  // namespace

void SendCheckResult(const QorSysTSDiagLoadSummary& summary, const Findings& findings) {
  QorSysTSDiagLoadSummary s = summary;
  std::vector<std::string> counts = {"S"};
  for (int i = 0; i < kCounts; ++i) counts.push_back(std::to_string(Counts(s)[i]));
  SendRecord(counts);
  for (const Finding& f : findings) {
    std::vector<std::string> record = {"F", f.kind, f.file, std::to_string(f.line), f.error ? "1" : "0",
                                       std::to_string(f.failedStep), f.message};
    record.insert(record.end(), f.tokens.begin(), f.tokens.end());
    SendRecord(record);
  }
}

int RunCheckInChildren(const Options& options) {
  const ChildRun run = RunInChildren(options, options.json, options.json ? nullptr : &SayFailure);
  QorSysTSDiagLoadSummary s = {};
  Findings findings;
  bool summarised = false;
  for (const std::vector<std::string>& record : run.records) {
    if (record[0] == "S" && record.size() == kCounts + 1u) {
      for (int i = 0; i < kCounts; ++i) Counts(s)[i] = Number(record[i + 1]);
      summarised = true;
    } else if (record[0] == "F" && record.size() >= 7) {
      Finding f{record[1], record[2], Number(record[3]), record[4] == "1", record[6],
                std::vector<std::string>(record.begin() + 7, record.end())};
      f.failedStep = Number(record[5]);
      for (const StepFailure& failure : run.failures) {
        if (failure.step == f.failedStep) f.message = FailureText(failure);
      }
      findings.push_back(f);
    }
  }
  // A child that ended before it read the dictionaries said why on the standard error stream.
  if (run.complete && !summarised) return run.status;
  if (!run.complete) {
    if (!options.json) std::printf("  %s\n", run.error.c_str());
    findings.push_back({"child-failed", "", 0, true, run.error, {}});
  }
  return PrintCheck(options, s, findings);
}

}  // namespace qordico
