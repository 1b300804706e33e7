// qordico: inspects the dictionaries of QorSysTSObjectModeler through the library's own
// diagnostics interface. This file holds the command line and the help texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QorSysTSDiagnostics.h"
#include "Qordico.h"

namespace qordico {
namespace {

const char kMainHelp[] =
    "Usage: qordico [--path DIRS] COMMAND [ARGUMENTS]\n"
    "\n"
    "Inspects the dictionaries of QorSysTSObjectModeler the way the library itself reads them.\n"
    "\n"
    "Commands:\n"
    "  check                          read the dictionaries, report refused lines and conflicts\n"
    "  list entries|classes|interfaces\n"
    "                                 print what the dictionaries declare, sorted\n"
    "  explain CLASS INTERFACE        follow the resolution of QueryInterface step by step\n"
    "\n"
    "Options:\n"
    "  --path DIRS   read the directories DIRS (separated by ';') instead of QorDictionaryPath\n"
    "  --load LIB    (explain) load the client library LIB first; repeatable\n"
    "  --help        this text; 'qordico COMMAND --help' describes a command\n"
    "\n"
    "Exit status: 0 success, 1 findings (see each command), 2 usage error.\n";

const char kCheckHelp[] =
    "Usage: qordico [--path DIRS] check\n"
    "\n"
    "Reads the dictionary files of QorDictionaryPath (or of DIRS) exactly as the library does,\n"
    "with the library's own messages on the standard error stream, then prints what it read and\n"
    "a summary: directories, files read and skipped, lines, entries, classes, interfaces,\n"
    "refused lines and conflicts.\n"
    "\n"
    "Exit status: 1 when any line was refused or any declaration conflicted, 0 otherwise.\n";

const char kListHelp[] =
    "Usage: qordico [--path DIRS] list entries|classes|interfaces\n"
    "\n"
    "Prints what the dictionaries declare, one line each in the form of their dictionary lines:\n"
    "  entries     CLASS INTERFACE LIBRARY [ITFLEAF LEAF] [EXTENDED_BY CLASS], sorted by class\n"
    "              and interface (the .dicts files)\n"
    "  classes     {CLSID} CLASS [LIBRARY], sorted by class (the .clsidts files)\n"
    "  interfaces  {IID} INTERFACE, sorted by interface (the .iidts files)\n";

const char kExplainHelp[] =
    "Usage: qordico [--path DIRS] explain [--load LIB]... CLASS INTERFACE\n"
    "\n"
    "Explains how QueryInterface resolves INTERFACE (a name, or an identifier in the braced form\n"
    "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}) on an object of class CLASS: where the interface's\n"
    "identifier and name come from, the dictionary entry, the ITFLEAF and EXTENDED_BY tests, the\n"
    "library file and the composed symbol.\n"
    "\n"
    "A class has a meta object only once its library has run its initialisation. With --load LIB\n"
    "(a library base name as the dictionaries write it, found by the dynamic loader's search),\n"
    "qordico loads that library first and follows the object modeler's own resolution. Without it,\n"
    "the steps are explained by names. Loading a library runs its code; qordico says each time.\n"
    "\n"
    "Exit status: 0 when a creator is found, 1 when QueryInterface would answer E_NOINTERFACE.\n";

// "--name=value" or "--name value"; advances `i` past a separate value.
bool OptionValue(int argc, char** argv, int& i, const char* name, std::string& value, bool& missing) {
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
      } else if (OptionValue(argc, argv, i, "--path", value, missing)) {
        if (missing) return UsageError("option --path needs a value");
        options.pathGiven = true;
        options.path = value;
      } else if (OptionValue(argc, argv, i, "--load", value, missing)) {
        if (missing) return UsageError("option --load needs a value");
        options.libraries.push_back(value);
      } else {
        return UsageError(std::string("unknown option '") + arg + "'");
      }
    } else if (!optionsEnd && std::strcmp(arg, "-h") == 0) {
      options.help = true;
    } else if (!optionsEnd && arg[0] == '-' && arg[1] != '\0') {
      return UsageError(std::string("unknown option '") + arg + "'");
    } else if (options.command.empty()) {
      options.command = arg;
    } else {
      options.arguments.push_back(arg);
    }
  }
  return kOk;
}

int SetDictionaryPath(const std::string& path) {
#if defined(_WIN32)
  return _putenv_s("QorDictionaryPath", path.c_str());
#else
  return setenv("QorDictionaryPath", path.c_str(), 1);
#endif
}

int Help(const char* text) {
  std::fputs(text, stdout);
  return kOk;
}

}  // namespace

int UsageError(const std::string& message) {
  std::fprintf(stderr, "qordico: %s\nTry 'qordico --help'.\n", message.c_str());
  return kUsage;
}

std::string FormatGuid(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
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
  Options options;
  if (const int status = Parse(argc, argv, options); status != kOk) return status;

  const std::string& command = options.command;
  if (command.empty()) {
    if (options.help) return Help(kMainHelp);
    return UsageError("no command given");
  }
  if (command != "check" && command != "list" && command != "explain") {
    return UsageError("unknown command '" + command + "'");
  }
  if (options.help) {
    if (command == "check") return Help(kCheckHelp);
    if (command == "list") return Help(kListHelp);
    return Help(kExplainHelp);
  }
  if (!options.libraries.empty() && command != "explain") {
    return UsageError("option --load belongs to the explain command");
  }
  // The library reads QorDictionaryPath when it first needs the dictionaries, which is later.
  if (options.pathGiven && SetDictionaryPath(options.path) != 0) {
    return UsageError("cannot set QorDictionaryPath");
  }
  if (command == "check") return RunCheck(options);
  if (command == "list") return RunList(options);
  return RunExplain(options);
}
