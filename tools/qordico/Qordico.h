// The qordico inspector: its command line and the pieces that its commands share.
#ifndef QORDICO_QORDICO_H
#define QORDICO_QORDICO_H

#include <string>
#include <vector>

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
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case digits.
std::string FormatGuid(const GUID& guid);

// Writes "qordico: <message>" and the hint to --help on the standard error stream; returns kUsage.
int UsageError(const std::string& message);

// Reads the dictionaries through the library, printing nothing of its own. Returns kOk, or
// kUsage after a message when no directory list is defined.
int LoadQuietly();

int RunCheck(const Options& options);
int RunList(const Options& options);
int RunExplain(const Options& options);

}  // namespace qordico

#endif  // QORDICO_QORDICO_H
