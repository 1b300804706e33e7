// The commands that run client libraries' code (check --resolve, explain) run it in a child
// process of qordico, which loads and resolves as a host does, in one process, and reports each
// step on a pipe. A library that aborts, crashes, exits or hangs ends only that child: the parent
// names the step, starts a new child that skips it, and goes on.
//
// The child runs the command's own code. A step is the code between BeginStep and EndStep; each
// child numbers its steps from 0 in the order in which it begins them, and the command's code
// takes the same path in every child until it reaches a step that it skips, so a number names
// the same step in all of them. A new child is silent (its standard output and error stream go to
// the null device) until it reaches the step that ended the child before it.
#ifndef QORDICO_CHILD_H
#define QORDICO_CHILD_H

#include <string>
#include <vector>

#include "Qordico.h"

namespace qordico {

// ---- In the child ---------------------------------------------------------------------------

// Takes "__child REPORT FROM SKIPS" off the front of the command line when it is there, and makes
// this process the child that they describe; false, after a message, when they are not valid.
bool EnterChild(int& argc, char**& argv);

// Whether this process is a child of qordico.
bool InChild();

// Begins the step `what` (for example "loading libFoo.so"), telling the parent. False when the
// step ended an earlier child: the caller skips it, and its SkippedStep() names it.
bool BeginStep(const std::string& what);

// Ends the step begun last.
void EndStep();

// The number of the step that BeginStep skipped last, or -1.
int SkippedStep();

// Sends one record of the command's result: fields that may hold any byte.
void SendRecord(const std::vector<std::string>& fields);

// Sends the command's exit status, the last report, and ends the child at once: no library's
// code runs after it.
[[noreturn]] void EndChild(int status);

// ---- In the parent --------------------------------------------------------------------------

// A step that ended a child.
struct StepFailure {
  int step = 0;
  std::string what;    // the step, as BeginStep gave it
  std::string how;     // "loading libFoo.so killed qordico's child process with signal 6 (SIGABRT)"
  std::vector<std::string> errors;  // the child's last lines on its standard error stream
};

// What the children of one command gave.
struct ChildRun {
  bool complete = false;  // the last child sent its exit status
  int status = kFindings;
  std::vector<std::vector<std::string>> records;  // the last child's
  std::vector<StepFailure> failures;              // in the order of the steps
  std::string error;                              // when !complete: what went wrong otherwise
};

// Runs the command of `options` in children until one ends it. `onFailure` is called after each
// child that a step ended, before the next starts (the caller may print). With `outputToErrors`
// the children's standard output goes to the standard error stream.
ChildRun RunInChildren(const Options& options, bool outputToErrors, void (*onFailure)(const StepFailure&));

// "<how>; its last lines on stderr: "..." / "..."" (or "; it wrote nothing on stderr").
std::string FailureText(const StepFailure& failure);

}  // namespace qordico

#endif  // QORDICO_CHILD_H
