// The child process on Windows: CreateProcess of this program; the report pipe's handle is
// inherited and named by its value on the command line.
#include "ChildProcess.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace qordico {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// One argument as CommandLineToArgvW and the C runtime read it back.
void AppendQuoted(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE AsHandle(long long value) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(value)); }

// How often a read looks into an empty pipe: an anonymous pipe has no read that another thread
// can end, so a read waits for the stop event between looks instead.
constexpr DWORD kLookMilliseconds = 10;

// Reads what the pipe holds, waiting for it until the pipe ends or `stop` is set; what the pipe
// holds goes first.
long ReadFrom(long long handle, long long stop, char* buffer, size_t size) {
  bool stopped = false;  // one more look, after the stop, at what the pipe holds
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(AsHandle(handle), nullptr, 0, nullptr, &available, nullptr)) {
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    if (available > 0) {
      DWORD n = 0;
      const DWORD want = available < size ? available : static_cast<DWORD>(size);
      if (!ReadFile(AsHandle(handle), buffer, want, &n, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
      return static_cast<long>(n);
    }
    if (stopped) return 0;
    stopped = WaitForSingleObject(AsHandle(stop), kLookMilliseconds) == WAIT_OBJECT_0;
  }
}

void CloseIfOpen(long long& handle) {
  if (handle != -1) CloseHandle(AsHandle(handle));
  handle = -1;
}

// An anonymous pipe whose writing end the child inherits.
bool InheritedPipe(HANDLE& read, HANDLE& write) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
  if (!CreatePipe(&read, &write, &attributes, 0)) return false;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  return true;
}

LONG WINAPI EndOnException(EXCEPTION_POINTERS* pointers) {
  TerminateProcess(GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void ChildProcess::CloseEnds() {
  CloseIfOpen(report_);
  CloseIfOpen(errors_);
  CloseIfOpen(stop_);
  CloseIfOpen(process_);
}

bool ChildProcess::Start(const std::vector<std::string>& arguments, bool outputToErrors, std::string& error) {
  wchar_t program[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    error = "qordico cannot find its own program file";
    return false;
  }
  HANDLE reportRead, reportWrite, errorsRead, errorsWrite;
  if (!InheritedPipe(reportRead, reportWrite)) {
    error = "no pipe";
    return false;
  }
  if (!InheritedPipe(errorsRead, errorsWrite)) {
    CloseHandle(reportRead);
    CloseHandle(reportWrite);
    error = "no pipe";
    return false;
  }
  // A manual event, never inherited.
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop == nullptr) {
    for (const HANDLE handle : {reportRead, reportWrite, errorsRead, errorsWrite}) CloseHandle(handle);
    error = "no event";
    return false;
  }
  stop_ = static_cast<long long>(reinterpret_cast<intptr_t>(stop));
  std::wstring line;
  AppendQuoted(line, program);
  AppendQuoted(line, L"__child");
  AppendQuoted(line, std::to_wstring(static_cast<long long>(reinterpret_cast<intptr_t>(reportWrite))));
  for (const std::string& argument : arguments) AppendQuoted(line, Wide(argument));

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outputToErrors ? errorsWrite : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = errorsWrite;
  PROCESS_INFORMATION info = {};
  const BOOL started =
      CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  const DWORD startError = GetLastError();
  CloseHandle(reportWrite);
  CloseHandle(errorsWrite);
  if (!started) {
    CloseHandle(reportRead);
    CloseHandle(errorsRead);
    error = "qordico cannot start itself again (error " + std::to_string(startError) + ")";
    return false;
  }
  CloseHandle(info.hThread);
  running_ = true;
  process_ = static_cast<long long>(reinterpret_cast<intptr_t>(info.hProcess));
  report_ = static_cast<long long>(reinterpret_cast<intptr_t>(reportRead));
  errors_ = static_cast<long long>(reinterpret_cast<intptr_t>(errorsRead));
  return true;
}

long ChildProcess::ReadReport(char* buffer, size_t size) { return ReadFrom(report_, stop_, buffer, size); }

long ChildProcess::ReadErrors(char* buffer, size_t size) { return ReadFrom(errors_, stop_, buffer, size); }

void ChildProcess::StopReading() { SetEvent(AsHandle(stop_)); }

void ChildProcess::Kill() {
  if (running_) TerminateProcess(AsHandle(process_), 1);
}

void ChildProcess::AwaitEnd() {
  if (running_) WaitForSingleObject(AsHandle(process_), INFINITE);
}

ChildEnd ChildProcess::Wait() {
  ChildEnd end;
  if (!running_) return end;
  WaitForSingleObject(AsHandle(process_), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(AsHandle(process_), &code);
  running_ = false;
  end.code = code;
  end.exception = code >= 0xC0000000u;
  return end;
}

std::string SignalName(unsigned) { return std::string(); }

int OpenReportPipe(const char* text) {
  char* rest = nullptr;
  const long long value = std::strtoll(text, &rest, 10);
  if (rest == text || *rest != '\0' || value <= 0) return -1;
  // Programs that the libraries start get no report pipe.
  SetHandleInformation(AsHandle(value), HANDLE_FLAG_INHERIT, 0);
  return _open_osfhandle(static_cast<intptr_t>(value), _O_WRONLY | _O_BINARY);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const int n = _write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int CopyDescriptor(int fd) {
  const int copy = _dup(fd);
  if (copy >= 0) SetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(copy)), HANDLE_FLAG_INHERIT, 0);
  return copy;
}

int OpenNullDevice() { return _open("NUL", _O_WRONLY); }

void MoveDescriptor(int from, int to) {
  _dup2(from, to);
  _close(from);
}

void PrepareChild() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&EndOnException);
}

}  // namespace qordico
