// The child process on POSIX: posix_spawn of this program, its report pipe on descriptor 3.
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// Runs a second copy of this program, in the same environment, and connects it to the parent by
// pipes. Start spawns it with one pipe for the report and one for its error output, and keeps a
// third, which the child does not get, to wake the parent's readers. ReadReport and ReadErrors
// block until their pipe ends or StopReading writes to that third pipe. Kill and AwaitEnd work
// only until Wait has collected the child. In the child, OpenReportPipe checks the descriptor
// named on the command line before it is used.
extern char** environ;

namespace qordico {
namespace {

// Used both as the target of dup2 and as the number told to the child, so the two cannot differ.
// It must stay above 2, because 0 to 2 are the standard streams.
constexpr int kReportDescriptor = 3;

std::string ThisProgram() {
  char path[PATH_MAX];
  // readlink writes no final null, so one byte is held back for it.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  return path;
}

// Reads what the pipe holds, waiting for it until the pipe ends or `stop` becomes readable;
// what the pipe holds goes first.
long ReadFrom(long long fd, long long stop, char* buffer, size_t size) {
  for (;;) {
    pollfd ready[2] = {{static_cast<int>(fd), POLLIN, 0}, {static_cast<int>(stop), POLLIN, 0}};
    const int count = poll(ready, 2, -1);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (ready[0].revents == 0) return 0;  // stopped, and the pipe holds nothing
    // A pipe whose writers are gone comes here too: poll reports the hang-up unasked, and read
    // then returns 0. A caller thus sees 0 for the end as well as for a stop, and a negative
    // number for a failure.
    const ssize_t n = read(static_cast<int>(fd), buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

void CloseIfOpen(long long& fd) {
  if (fd >= 0) close(static_cast<int>(fd));
  // With -1 a second call does nothing, instead of closing a descriptor that has since been given
  // the same number.
  fd = -1;
}

}  // namespace

void ChildProcess::CloseEnds() {
  CloseIfOpen(report_);
  CloseIfOpen(errors_);
  CloseIfOpen(stop_);
  CloseIfOpen(stopSignal_);
}

bool ChildProcess::Start(const std::vector<std::string>& arguments, bool outputToErrors, std::string& error) {
  const std::string program = ThisProgram();
  if (program.empty()) {
    error = "qordico cannot find its own program file";
    return false;
  }
  // The pipes close on exec; the spawn's dup2 gives the child its ends without that flag.
  int report[2];
  int errors[2];
  int stop[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(errors, O_CLOEXEC) != 0) {
    error = std::string("no pipe: ") + std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (pipe2(stop, O_CLOEXEC) != 0) {
    error = std::string("no pipe: ") + std::strerror(errno);
    for (const int fd : {report[0], report[1], errors[0], errors[1]}) close(fd);
    return false;
  }
  // Held by the object from here on, so that CloseEnds releases them even when the spawn fails;
  // the report and error ends are still local and are closed below.
  stop_ = stop[0];
  stopSignal_ = stop[1];
  std::vector<std::string> words = {program, "__child", std::to_string(kReportDescriptor)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which must not change until the spawn has returned.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], kReportDescriptor);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  // Without this the child writes its standard output to where the parent's goes.
  if (outputToErrors) posix_spawn_file_actions_adddup2(&actions, errors[1], 1);
  pid_t pid = -1;
  const int status = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write ends: while it held one, the pipe would not end when the
  // child does, and the readers would go on waiting.
  close(report[1]);
  close(errors[1]);
  // posix_spawn returns the error number itself, so the message is made from `status` and not from
  // errno.
  if (status != 0) {
    close(report[0]);
    close(errors[0]);
    error = "qordico cannot start " + program + ": " + std::strerror(status);
    return false;
  }
  running_ = true;
  process_ = pid;
  report_ = report[0];
  errors_ = errors[0];
  return true;
}

long ChildProcess::ReadReport(char* buffer, size_t size) { return ReadFrom(report_, stop_, buffer, size); }

long ChildProcess::ReadErrors(char* buffer, size_t size) { return ReadFrom(errors_, stop_, buffer, size); }

void ChildProcess::StopReading() {
  // Never read: the byte keeps the stop readable for both readers.
  const char byte = 0;
  while (write(static_cast<int>(stopSignal_), &byte, 1) < 0 && errno == EINTR) {
  }
}

void ChildProcess::Kill() {
  // Until Wait collects the child, its process id names no other process.
  if (running_) kill(static_cast<pid_t>(process_), SIGKILL);
}

void ChildProcess::AwaitEnd() {
  if (!running_) return;
  siginfo_t info;
  // WNOWAIT leaves the ended child uncollected: its process id stays reserved, and Wait can still
  // fetch its status.
  while (waitid(P_PID, static_cast<id_t>(process_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

ChildEnd ChildProcess::Wait() {
  ChildEnd end;
  if (!running_) return end;
  int status = 0;
  while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
  }
  running_ = false;
  // `signalled` tells how to read `code`: a child ended by Kill gives true and 9, one that
  // returned kUsage gives false and 2.
  if (WIFSIGNALED(status)) {
    end.signalled = true;
    end.code = static_cast<unsigned>(WTERMSIG(status));
  } else {
    end.code = static_cast<unsigned>(WEXITSTATUS(status));
  }
  return end;
}

std::string SignalName(unsigned signal) {
  switch (static_cast<int>(signal)) {
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGINT: return "SIGINT";
    case SIGKILL: return "SIGKILL";
    case SIGPIPE: return "SIGPIPE";
    case SIGQUIT: return "SIGQUIT";
    case SIGSEGV: return "SIGSEGV";
    case SIGSYS: return "SIGSYS";
    case SIGTERM: return "SIGTERM";
    case SIGTRAP: return "SIGTRAP";
    default: return std::string();
  }
}

int OpenReportPipe(const char* text) {
  char* rest = nullptr;
  const long fd = std::strtol(text, &rest, 10);
  // Refuses text without digits, text with a tail such as "3x", numbers outside int, and
  // descriptors that are not open.
  if (rest == text || *rest != '\0' || fd < 0 || fd > INT_MAX || fcntl(static_cast<int>(fd), F_GETFD) < 0) return -1;
  // Libraries that the child loads may start programs of their own: they get no report pipe.
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from `done`. An empty text
    // succeeds without a write.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int CopyDescriptor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int OpenNullDevice() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

void MoveDescriptor(int from, int to) {
  // `from` and `to` must differ, or the close would end the very descriptor wanted. The copy made
  // by dup2 stays open across exec.
  dup2(from, to);
  close(from);
}

void PrepareChild() {}

}  // namespace qordico
