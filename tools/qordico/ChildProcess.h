// A child process of qordico itself, with a pipe for its reports and one for its standard error
// stream, and the few stream operations that the child needs. Implemented per platform, in a folder
// of its own, save what ChildProcess.cpp does alike on all.
#ifndef QORDICO_CHILD_PROCESS_H
#define QORDICO_CHILD_PROCESS_H

#include <cstddef>
#include <string>
#include <vector>

namespace qordico {

// How a child process ended.
struct ChildEnd {
  bool signalled = false;  // POSIX: killed by signal `code`
  bool exception = false;  // Windows: ended by the unhandled exception `code`
  unsigned code = 0;       // else the exit status
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills and waits for a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts "qordico __child REPORT <arguments>", where REPORT names the report pipe's writing
  // end in the child. The child's standard error stream goes to the error pipe, and so does its
  // standard output with `outputToErrors` (else it shares this process's). False, with `error`,
  // when it cannot start.
  bool Start(const std::vector<std::string>& arguments, bool outputToErrors, std::string& error);

  // Blocking reads from the report and error pipes: the count read, 0 at the end, -1 on error.
  // Each pipe is read by one thread.
  long ReadReport(char* buffer, size_t size);
  long ReadErrors(char* buffer, size_t size);

  // Once the child has ended: the reads return what the pipes hold already, then 0, even while a
  // process that the child started holds the pipes' writing ends (and would keep them open for
  // ever). May be called beside the reads.
  void StopReading();

  // Ends the child at once.
  void Kill();

  // Blocks until the child has ended, and leaves its end to Wait, so that Kill stays harmless
  // meanwhile. May run on a thread of its own beside the reads and Kill.
  void AwaitEnd();

  // Waits for the child's end.
  ChildEnd Wait();

 private:
  void CloseEnds();  // closes the pipes' ends, the stop and the process handle that are open

  bool running_ = false;
  long long process_ = -1;  // the process id, or the process handle
  long long report_ = -1;   // the reading ends of the pipes: descriptors or handles
  long long errors_ = -1;
  long long stop_ = -1;     // what StopReading signals: a pipe's reading end, or an event
  long long stopSignal_ = -1;  // POSIX: that pipe's writing end
};

// The name of a signal ("SIGABRT"), or empty where the platform has none of that number.
std::string SignalName(unsigned signal);

// ---- In the child ---------------------------------------------------------------------------

// The descriptor of the report pipe named by REPORT on the command line, or -1.
int OpenReportPipe(const char* text);

// Writes all of `text` to the descriptor; false when it cannot.
bool WriteAll(int fd, const std::string& text);

// Sends what the descriptor receives to the null device; returns a copy of what it was, or -1.
int SilenceDescriptor(int fd);

// Gives the descriptor back what SilenceDescriptor saved, and closes the copy.
void RestoreDescriptor(int fd, int saved);

// What a crash of the child should do: end the process with its code, at once, rather than open
// a dialog or a debugger (Windows); nothing elsewhere.
void PrepareChild();

// ---- What each platform gives the shared code (ChildProcess.cpp) ----------------------------

// A copy of the descriptor that the programs that this process starts do not inherit, or -1.
int CopyDescriptor(int fd);

// A new descriptor of the null device, open for writing, or -1.
int OpenNullDevice();

// Makes `to` what `from` is, and closes `from`.
void MoveDescriptor(int from, int to);

}  // namespace qordico

#endif  // QORDICO_CHILD_PROCESS_H
