// qordico: inspects the dictionaries of QorSysTSObjectModeler through the library's own
// diagnostics interface. This file holds the command line; the help texts are in Help.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Child.h"
#include "Help.h"
#include "LibrarySymbols.h"
#include "QorSysTSDiagnostics.h"
#include "QorSysTSGuid.h"
#include "QorSysTSVersion.h"
#include "Qordico.h"

namespace qordico {
namespace {

// "--name=value" or "--name value"; advances `i` past a separate value.
bool OptionValue(int argc, char** argv, int& i, const char* name, std::string& value, bool& missing) {
  // True means that the argument is this option, even when its value is absent, so a caller tests
  // `missing` before it uses `value`. Equal first n characters are not enough: the character after
  // them decides. For "--class", "--class=A" gives "A", "--class" takes the next argument, and
  // "--classes" is left for the other branches.
  const size_t n = std::strlen(name);
  const char* arg = argv[i];
  if (std::strncmp(arg, name, n) != 0) return false;
  if (arg[n] == '=') {
    value = arg + n + 1;
    return true;
  }
  if (arg[n] != '\0') return false;
  if (i + 1 >= argc) {
    missing = true;
    return true;
  }
  // The next argument is taken whatever it looks like: "--path --strict" makes "--strict" the
  // path. Moving the caller's index keeps Parse from reading the value again as a word of its own.
  value = argv[++i];
  return true;
}

// Options may come before or after the command; "--" ends them.
int Parse(int argc, char** argv, Options& options) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnd && arg[0] == '-' && arg[1] == '-') {
      if (arg[2] == '\0') {
        optionsEnd = true;
        continue;
      }
      std::string value;
      bool missing = false;
      if (std::strcmp(arg, "--help") == 0) {
        options.help = true;
      } else if (std::strcmp(arg, "--version") == 0) {
        options.version = true;
      } else if (std::strcmp(arg, "--resolve") == 0) {
        options.resolve = true;
      } else if (std::strcmp(arg, "--strict") == 0) {
        options.strict = true;
      } else if (std::strcmp(arg, "--in-process") == 0) {
        options.inProcess = true;
      } else if (OptionValue(argc, argv, i, "--timeout", value, missing)) {
        if (missing) return UsageError("option --timeout needs a value");
        // strtod leaves `end` at the first character it did not take, so "5s" stops at 's' and is
        // refused, while "0.5" passes. Zero, negative numbers and infinity fail the range test.
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        // NaN fails both comparisons.
        if (value.empty() || *end != '\0' || !(seconds > 0 && seconds <= 1e6)) {
          return UsageError("--timeout takes a number of seconds, not '" + value + "'");
        }
        options.timeout = seconds;
        options.timeoutGiven = true;
      } else if (OptionValue(argc, argv, i, "--format", value, missing)) {
        if (missing) return UsageError("option --format needs a value");
        if (value != "text" && value != "json" && value != "dot" && value != "svg") {
          return UsageError("--format takes text or json (dot or svg for graph), not '" + value + "'");
        }
        // The three fields are set together, so the last --format wins whole: json and then text
        // leaves `json` false. The text itself is kept because main can compare it with the
        // command only after all arguments are read.
        options.format = value;
        options.json = value == "json";
        options.svg = value == "svg";
      } else if (OptionValue(argc, argv, i, "--create", value, missing)) {
        if (missing) return UsageError("option --create needs a value");
        options.createGiven = true;
        options.create = value;
      } else if (OptionValue(argc, argv, i, "--class", value, missing)) {
        if (missing) return UsageError("option --class needs a value");
        options.graphClassGiven = true;
        options.graphClass = value;
      } else if (OptionValue(argc, argv, i, "--library", value, missing)) {
        if (missing) return UsageError("option --library needs a value");
        options.graphLibraryGiven = true;
        options.graphLibrary = value;
      } else if (OptionValue(argc, argv, i, "--path", value, missing)) {
        if (missing) return UsageError("option --path needs a value");
        options.pathGiven = true;
        options.path = value;
      } else if (OptionValue(argc, argv, i, "--load", value, missing)) {
        if (missing) return UsageError("option --load needs a value");
        // Repeated --load options add up, whereas a repeated --path, --class, --library or
        // --create replaces the earlier value.
        options.libraries.push_back(value);
      } else {
        return UsageError(std::string("unknown option '") + arg + "'");
      }
    } else if (!optionsEnd && std::strcmp(arg, "-h") == 0) {
      options.help = true;
    } else if (!optionsEnd && arg[0] == '-' && arg[1] != '\0') {
      // A lone "-" does not come here: it falls through and counts as a command or an argument.
      return UsageError(std::string("unknown option '") + arg + "'");
    } else if (options.command.empty()) {
      options.command = arg;
    } else {
      options.arguments.push_back(arg);
    }
  }
  return kOk;
}

// Both calls return 0 on success and replace a value already in the environment, so --path wins
// over it. An empty path differs by platform: _putenv_s removes the variable, setenv defines it as
// empty.
int SetDictionaryPath(const std::string& path) {
#if defined(_WIN32)
  return _putenv_s("QorDictionaryPath", path.c_str());
#else
  return setenv("QorDictionaryPath", path.c_str(), 1);
#endif
}

int Help(const char* name) {
  std::fputs(FindHelp(name), stdout);
  return kOk;
}

// The version of qordico (the headers it was built with) and of the library it runs with.
int Version() {
  // The two version texts are compared as whole strings, and a difference gives exit status 1, so
  // that a script can notice the mismatch without reading the output.
  std::printf("qordico %s\n", QORTS_VERSION_STRING);
  const char* library = QorSysTSDiagLibraryVersion(nullptr, nullptr, nullptr);
  std::printf("QorSysTSObjectModeler library %s\n", library);
  if (std::strcmp(library, QORTS_VERSION_STRING) != 0) {
    std::printf("The library is not the one that qordico was built with.\n");
    return kFindings;
  }
  return kOk;
}

}  // namespace

// Returning the status lets callers report and leave in one statement. The message is passed as an
// argument of the format, so a percent sign typed by the user is printed as it stands.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "qordico: %s\nTry 'qordico --help'.\n", message.c_str());
  return kUsage;
}

// Words that other tools use for what a command of qordico does, and what to run instead.
struct CommandAlias {
  const char* typed;
  // Put after "qordico " in the message of UnknownCommand; words in capitals stand for what the
  // user has to fill in.
  const char* instead;
};
constexpr CommandAlias kCommandAliases[] = {
    {"lint", "check --strict"},          {"validate", "check"},
    {"verify", "check --resolve"},       {"resolve", "check --resolve"},
    {"ls", "list entries"},              {"show", "list entries"},
    {"entries", "list entries"},         {"classes", "list classes"},
    {"interfaces", "list interfaces"},   {"why", "explain CLASS INTERFACE"},
    {"create", "explain --create NAME"}, {"dot", "graph"},
    {"draw", "graph"},
};

// What to run for an unknown command: its alias, else the command or alias a typing slip away
// (the library's own nearest-name search); empty when nothing comes near.
std::string InsteadOf(const std::string& command) {
  // The two vectors run in parallel: the same index must name a command and its replacement. A new
  // command needs an entry in both, and also in main's list of accepted commands and in its
  // dispatch.
  std::vector<std::string> names = {"check", "list", "explain", "graph", "diff"};
  std::vector<std::string> instead = {"check", "list entries", "explain CLASS INTERFACE", "graph", "diff OLD NEW"};
  for (const CommandAlias& alias : kCommandAliases) {
    // An exact alias is answered at once, before the nearest-name search can choose some other
    // word.
    if (command == alias.typed) return alias.instead;
    names.push_back(alias.typed);
    instead.push_back(alias.instead);
  }
  const std::string nearest = NearestName(command, names);
  // The index of the name found leads to its replacement: "ls" is the fifth alias after five
  // commands, so it sits at index 9, where `instead` holds "list entries". An empty answer equals
  // no name and falls through to the empty result.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == nearest) return instead[i];
  }
  return std::string();
}

// Only suggests, and runs nothing: "lint" gives "unknown command 'lint': run 'qordico check
// --strict' instead" and exit status 2.
int UnknownCommand(const std::string& command) {
  const std::string instead = InsteadOf(command);
  if (instead.empty()) return UsageError("unknown command '" + command + "'");
  return UsageError("unknown command '" + command + "': run 'qordico " + instead + "' instead");
}

std::string FormatGuid(const GUID& g) {
  // Room for 38 characters and the final null: 32 digits, 4 hyphens and 2 braces. The result
  // becomes a std::string before this buffer goes out of scope.
  char text[39];
  return QorSysTSGuidToText(g, text);
}

int LoadQuietly() {
  if (QorSysTSDiagLoadDictionaries(nullptr, nullptr, nullptr) == -1) {
    return UsageError("no dictionary directories: set QorDictionaryPath or give --path DIRS");
  }
  return kOk;
}

}  // namespace qordico

int main(int argc, char** argv) {
  using namespace qordico;
  // Has to come before Parse: ChildProcess::Start puts "__child" and a descriptor number in front
  // of a child's arguments, and Parse would take "__child" for the command.
  if (!EnterChild(argc, argv)) return kUsage;
  Options options;
  if (const int status = Parse(argc, argv, options); status != kOk) return status;
  options.commandLine.assign(argv + 1, argv + argc);

  const std::string& command = options.command;
  // Needs no command and does not look at one that is given. With --help as well, the help wins.
  if (options.version && !options.help) return Version();
  if (command.empty()) {
    if (options.help) return Help("main");
    return UsageError("no command given");
  }
  if (command != "check" && command != "list" && command != "explain" && command != "graph" && command != "diff") {
    return UnknownCommand(command);
  }
  // Stands after the test for unknown commands and before the tests of which option belongs where,
  // so "list --strict --help" prints the help of list instead of a usage error.
  if (options.help) return Help(command.c_str());
  if (!options.libraries.empty() && command != "explain") {
    return UsageError("option --load belongs to the explain command");
  }
  if (options.createGiven && command != "explain") return UsageError("option --create belongs to the explain command");
  if ((options.resolve || options.strict) && command != "check") {
    return UsageError(std::string("option ") + (options.resolve ? "--resolve" : "--strict") +
                      " belongs to the check command");
  }
  if (!options.format.empty()) {
    // The format and the command must agree: dot and svg go with graph, text and json with the
    // others. For "graph --format=json" the left side is false and the right side true, so it is
    // refused. explain is turned away first because it takes no format at all.
    const bool graphFormat = options.format == "dot" || options.format == "svg";
    if (command == "explain") return UsageError("option --format belongs to the check, list, graph and diff commands");
    if (graphFormat != (command == "graph")) {
      return UsageError(command == "graph" ? "graph takes --format=dot or --format=svg"
                                           : "--format=" + options.format + " belongs to the graph command");
    }
  }
  if ((options.graphClassGiven || options.graphLibraryGiven) && command != "graph") {
    return UsageError(std::string("option ") + (options.graphClassGiven ? "--class" : "--library") +
                      " belongs to the graph command");
  }
  if ((options.inProcess || options.timeoutGiven) && (command == "list" || command == "diff")) {
    return UsageError(std::string("option ") + (options.inProcess ? "--in-process" : "--timeout") +
                      " belongs to the check, explain and graph commands");
  }
  // The library reads QorDictionaryPath when it first needs the dictionaries, which is later.
  if (options.pathGiven && SetDictionaryPath(options.path) != 0) {
    return UsageError("cannot set QorDictionaryPath");
  }
  int status;
  if (command == "check") {
    status = RunCheck(options);
  } else if (command == "list") {
    status = RunList(options);
  } else if (command == "graph") {
    status = RunGraph(options);
  } else if (command == "diff") {
    status = RunDiff(options);
  } else {
    // Only explain is left here, since the test above let just five commands through. A command
    // added there without a branch of its own would run as explain.
    status = RunExplain(options);
  }
  // A child hands its status to EndChild first; otherwise the status of the command is simply the
  // exit status of the program.
  if (InChild()) EndChild(status);
  return status;
}
