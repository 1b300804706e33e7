// The child process of a command and the parent that runs it: the report on the pipe, the steps,
// the silence of a new child until the step that ended the one before, and the time-out.
//
// A report is one line per message, its fields separated by tabs, each field escaped so that it
// may hold any byte: "B n what" a step begins, "E n" it ends, "R fields..." a record of the
// result, "X status" the command's end.
#include "Child.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "ChildProcess.h"

namespace qordico {
namespace {

// ---- The report's lines ---------------------------------------------------------------------

std::string Escape(const std::string& field) {
  std::string out;
  for (const char c : field) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

int Number(const std::string& text) { return std::atoi(text.c_str()); }

// ---- The child ------------------------------------------------------------------------------

struct Child {
  bool active = false;
  int report = -1;
  int from = 0;  // with steps to skip: the first step whose output is shown
  std::set<int> skips;
  int next = 0;  // the number of the next step
  int open = -1;
  int skipped = -1;
  bool quiet = false;
  int savedOutput = -1;
  int savedErrors = -1;
};

Child& TheChild() {
  static Child child;
  return child;
}

void Send(const std::vector<std::string>& fields) {
  Child& child = TheChild();
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += '\t';
    line += Escape(field);
  }
  line += '\n';
  WriteAll(child.report, line);
}

void Speak(Child& child) {
  if (!child.quiet) return;
  std::fflush(stdout);
  std::fflush(stderr);
  RestoreDescriptor(1, child.savedOutput);
  RestoreDescriptor(2, child.savedErrors);
  child.quiet = false;
}

}  // namespace

bool EnterChild(int& argc, char**& argv) {
  if (argc < 5 || std::string(argv[1]) != "__child") return true;
  Child& child = TheChild();
  child.report = OpenReportPipe(argv[2]);
  child.from = Number(argv[3]);
  if (child.report < 0 || child.from < 0) {
    std::fprintf(stderr, "qordico: __child is qordico's own command\n");
    return false;
  }
  const std::string skips = argv[4];
  if (skips != "-") {
    size_t begin = 0;
    while (begin <= skips.size()) {
      const size_t end = skips.find(',', begin);
      child.skips.insert(Number(skips.substr(begin, end == std::string::npos ? std::string::npos : end - begin)));
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  child.active = true;
  PrepareChild();
  if (!child.skips.empty()) {
    // What this child does before that step, the children before it have shown already.
    std::fflush(stdout);
    std::fflush(stderr);
    child.savedOutput = SilenceDescriptor(1);
    child.savedErrors = SilenceDescriptor(2);
    child.quiet = true;
  }
  char* program = argv[0];
  argc -= 4;
  argv += 4;
  argv[0] = program;
  return true;
}

bool InChild() { return TheChild().active; }

bool BeginStep(const std::string& what) {
  Child& child = TheChild();
  if (!child.active) return true;
  const int step = child.next++;
  if (step >= child.from) Speak(child);
  if (child.skips.count(step) != 0) {
    child.skipped = step;
    return false;
  }
  // What the step's caller said before it must not die with the child.
  std::fflush(stdout);
  child.open = step;
  Send({"B", std::to_string(step), what});
  return true;
}

void EndStep() {
  Child& child = TheChild();
  if (!child.active || child.open < 0) return;
  std::fflush(stdout);
  Send({"E", std::to_string(child.open)});
  child.open = -1;
}

int SkippedStep() { return TheChild().skipped; }

void SendRecord(const std::vector<std::string>& fields) {
  std::vector<std::string> message = {"R"};
  message.insert(message.end(), fields.begin(), fields.end());
  Send(message);
}

void EndChild(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  Send({"X", std::to_string(status)});
  // The libraries' destructors stay out of the answer: the command has ended.
  std::_Exit(status);
}

// ---- The parent -----------------------------------------------------------------------------

namespace {

constexpr size_t kErrorLines = 3;     // of the child's standard error stream, kept for a failure
constexpr size_t kErrorLineMax = 300; // bytes of each

// One child's run: its report read, its standard error stream passed on, its time-out.
class Session {
 public:
  Session(ChildProcess& child, double timeout) : child_(child), timeout_(timeout) {}

  void Run() {
    std::thread report([this] { ReadReport(); });
    std::thread errors([this] { ReadErrors(); });
    std::thread end([this] {
      child_.AwaitEnd();
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      changed_.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    bool stopped = false;
    for (;;) {
      HandleLines();
      if (reportEnded_ && errorsEnded_) break;
      if (ended_ && !stopped) {
        // All that the child wrote is in the pipes now; a process that it started and that
        // holds them open could keep them open for ever.
        child_.StopReading();
        stopped = true;
      }
      if (open >= 0 && !killed_ && !ended_) {
        const auto deadline = begun_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(timeout_));
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !HasLine() &&
            std::chrono::steady_clock::now() >= deadline) {
          timedOut = killed_ = true;
          child_.Kill();
        }
      } else {
        changed_.wait(lock);
      }
    }
    lock.unlock();
    report.join();
    errors.join();
    end.join();
  }

  bool exited = false;  // the child sent its exit status
  int status = 0;
  int open = -1;  // the step in progress
  std::string what;
  bool timedOut = false;
  std::vector<std::vector<std::string>> records;

  std::vector<std::string> ErrorLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<std::string> lines = lines_;
    if (!partial_.empty()) lines.push_back(partial_);
    while (lines.size() > kErrorLines) lines.pop_front();
    return std::vector<std::string>(lines.begin(), lines.end());
  }

 private:
  bool HasLine() const { return report_.find('\n') != std::string::npos; }

  void HandleLines() {
    size_t end;
    while ((end = report_.find('\n')) != std::string::npos) {
      const std::vector<std::string> fields = Fields(report_.substr(0, end));
      report_.erase(0, end + 1);
      const std::string& kind = fields[0];
      if (kind == "B" && fields.size() >= 3) {
        open = Number(fields[1]);
        what = fields[2];
        begun_ = std::chrono::steady_clock::now();
      } else if (kind == "E") {
        open = -1;
      } else if (kind == "R") {
        records.emplace_back(fields.begin() + 1, fields.end());
      } else if (kind == "X" && fields.size() >= 2) {
        exited = true;
        status = Number(fields[1]);
      }
    }
  }

  void ReadReport() {
    char buffer[4096];
    for (;;) {
      const long n = child_.ReadReport(buffer, sizeof buffer);
      std::lock_guard<std::mutex> lock(mutex_);
      if (n <= 0) {
        reportEnded_ = true;
        changed_.notify_one();
        return;
      }
      report_.append(buffer, static_cast<size_t>(n));
      changed_.notify_one();
    }
  }

  // Passes the child's standard error stream on as it comes, and keeps its last lines.
  void ReadErrors() {
    char buffer[4096];
    bool carriageReturn = false;  // a chunk ended in one
    for (;;) {
      const long n = child_.ReadErrors(buffer, sizeof buffer);
      if (n <= 0) break;
      std::string text(buffer, static_cast<size_t>(n));
#if defined(_WIN32)
      // The child wrote its lines in text mode, and so does this process: one CR LF each.
      if (carriageReturn) text.insert(0, 1, '\r');
      carriageReturn = !text.empty() && text.back() == '\r';
      if (carriageReturn) text.pop_back();
      for (size_t i = text.find("\r\n"); i != std::string::npos; i = text.find("\r\n", i)) text.erase(i, 1);
#else
      (void)carriageReturn;
#endif
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
      std::lock_guard<std::mutex> lock(mutex_);
      for (const char c : text) {
        if (c == '\n') {
          if (!partial_.empty()) lines_.push_back(partial_);
          if (lines_.size() > kErrorLines) lines_.pop_front();
          partial_.clear();
        } else if (c != '\r' && partial_.size() < kErrorLineMax) {
          partial_ += c;
        }
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    errorsEnded_ = true;
    changed_.notify_one();
  }

  ChildProcess& child_;
  const double timeout_;
  std::mutex mutex_;  // guards what the reading threads hand over; taken alone
  std::condition_variable changed_;
  std::string report_;
  bool reportEnded_ = false;
  bool errorsEnded_ = false;
  bool killed_ = false;
  bool ended_ = false;  // the child has ended (not yet collected)
  std::chrono::steady_clock::time_point begun_;
  std::deque<std::string> lines_;
  std::string partial_;
};

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return std::string(text) + (seconds == 1 ? " second" : " seconds");
}

std::string How(const std::string& what, const ChildEnd& end, bool timedOut, double timeout) {
  if (timedOut) {
    return what + " did not finish within " + Seconds(timeout) + " (--timeout), and qordico ended its child process";
  }
  if (end.signalled) {
    const std::string name = SignalName(end.code);
    return what + " killed qordico's child process with signal " + std::to_string(end.code) +
           (name.empty() ? std::string() : " (" + name + ")");
  }
  if (end.exception) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", end.code);
    return what + " ended qordico's child process with exception " + code;
  }
  return what + " ended qordico's child process with exit status " + std::to_string(end.code);
}

std::string SkipsText(const std::set<int>& skips) {
  std::string text;
  for (const int step : skips) text += (text.empty() ? "" : ",") + std::to_string(step);
  return text.empty() ? "-" : text;
}

}  // namespace

ChildRun RunInChildren(const Options& options, bool outputToErrors, void (*onFailure)(const StepFailure&)) {
  ChildRun run;
  std::set<int> skips;
  int from = 0;
  for (;;) {
    std::vector<std::string> arguments = {std::to_string(from), SkipsText(skips)};
    arguments.insert(arguments.end(), options.commandLine.begin(), options.commandLine.end());
    std::fflush(stdout);
    std::fflush(stderr);
    ChildProcess child;
    if (!child.Start(arguments, outputToErrors, run.error)) return run;
    Session session(child, options.timeout);
    session.Run();
    const ChildEnd end = child.Wait();
    if (session.exited) {
      run.complete = true;
      run.status = session.status;
      run.records = std::move(session.records);
      return run;
    }
    StepFailure failure;
    failure.step = session.open;
    failure.what = session.open >= 0 ? session.what : std::string("qordico's own code, outside any step,");
    failure.how = How(failure.what, end, session.timedOut, options.timeout);
    failure.errors = session.ErrorLines();
    if (session.open < 0 || skips.count(session.open) != 0) {
      // Nothing to skip: the next child would end the same way.
      run.error = FailureText(failure);
      return run;
    }
    run.failures.push_back(failure);
    if (onFailure != nullptr) onFailure(failure);
    skips.insert(failure.step);
    from = failure.step;
  }
}

std::string FailureText(const StepFailure& failure) {
  if (failure.errors.empty()) return failure.how + "; it wrote nothing on stderr";
  std::string text =
      failure.how + (failure.errors.size() == 1 ? "; its last line on stderr: " : "; its last lines on stderr: ");
  for (size_t i = 0; i < failure.errors.size(); ++i) {
    if (i > 0) text += " / ";
    text += "\"" + failure.errors[i] + "\"";
  }
  return text;
}

}  // namespace qordico
