// Writes the manual page qordico.1 from the help texts (Help.cpp): qordico_manpage OUTPUT VERSION.
// Each text becomes a section set without filling, so that the page shows what --help prints.
#include <cstdio>
#include <string>

#include "Help.h"

namespace {

// The text as roff lines: a backslash written as \e, a line that begins with a control
// character protected by \&.
std::string Roff(const char* text) {
  std::string out;
  bool lineStart = true;
  for (const char* p = text; *p != '\0'; ++p) {
    // The sequence \& prints nothing, but it stops roff from taking the line as a request:
    // ".dicts" at the start of a line becomes "\&.dicts". In the middle of a line the same
    // characters are harmless and stay as they are.
    if (lineStart && (*p == '.' || *p == '\'')) out += "\\&";
    if (*p == '\\') {
      out += "\\e";
    } else {
      out += *p;
    }
    // Looks at the character read, not at what was added to `out`, so the escapes do not disturb
    // it. It starts out true because the first character of the text also begins a line.
    lineStart = *p == '\n';
  }
  return out;
}

// What qordico and the library read from the environment, and how the library finds a client
// library. The test ManPageEnvironment fails when the code reads a variable that is not here.
const char kEnvironment[] =
    ".SH ENVIRONMENT\n"
    ".TP\n.B QorDictionaryPath\n"
    "The dictionary directories, separated by ';' (not ':'), read when \\fB--path\\fR is not given.\n"
    "A '~' in it is not expanded. On Windows, when it is not defined, the library asks the library\n"
    "SYSENVLB for it. An unset path, and one whose directories give no dictionary file, are each\n"
    "said in one line on the standard error stream.\n"
    ".TP\n.B QorSysTSTrace\n"
    "A comma-separated list of \\fBload\\fR, \\fBresolve\\fR, \\fBcreate\\fR, \\fBrefs\\fR, \\fBwaits\\fR or \\fBall\\fR, and\n"
    "\\fBguard\\fR (not part of \\fBall\\fR):\n"
    "the library then writes what it reads, loads, resolves and creates, one line per event, on the\n"
    "standard error stream, each line beginning 'QorSysTS: [thread]'.\n"
    ".TP\n.B QorSysTSTraceFile\n"
    "A file to which the trace lines are appended instead; ignored by a setuid or setgid program.\n"
    ".TP\n.B QorSysTSTraceClasses\n"
    "A comma-separated list of class names: each AddRef, Release and successful QueryInterface of\n"
    "their objects is traced, with the count after it.\n"
    ".TP\n.B QorSysTSTraceWaitMs\n"
    "With the word waits in QorSysTSTrace: a thread that waits longer than this many milliseconds\n"
    "(default 1000) for a lock of the library writes a line naming the lock, its holder and what the\n"
    "holder is doing, and again each time as long again passes.\n"
    ".TP\n.B QorSysTSGuard\n"
    "With the word guard in QorSysTSTrace (not part of all): report answers a call that the guard\n"
    "catches (on an ended object, a final Release of a static or stack object, two threads in an\n"
    "object without a lock) as a failure after its line and backtrace; otherwise the process aborts.\n"
    ".TP\n.B LD_LIBRARY_PATH\n"
    "Where the dynamic loader looks for the client libraries that the dictionaries name. The library\n"
    "asks the loader for the bare file name (libFoo.so for the base name Foo or libFoo), so the loader\n"
    "searches the program's DT_RPATH (only while the library has no RUNPATH), LD_LIBRARY_PATH, the\n"
    "library's own RUNPATH (not the program's), /etc/ld.so.cache and the system directories.\n"
    "\\fB--load\\fR takes a base name too, found the same way.\n"
    ".TP\n.B PATH\n"
    "On Windows, where the client library Foo is the file Foo.dll, found in the DLL search order:\n"
    "the program's folder, the system folders, the current folder and PATH (under Wine also\n"
    "WINEPATH). \\fBqordico graph --format=svg\\fR looks for Graphviz's dot on PATH.\n";

// Goes to the page without passing through Roff, so it has to be roff already: a backslash for
// roff is doubled for C++, and \(dq stands for a double quote, which .B would otherwise take as
// the quoting of its argument. Each .TP takes the line after it as the tag and what follows as the
// indented text. No line of plain text may begin with a dot or an apostrophe.
const char kExamples[] =
    ".SH EXAMPLES\n"
    ".TP\n.B qordico --path \\(dq$HOME/app/dicts;/opt/app/dicts\\(dq check\n"
    "Reads the dictionaries of two directories and reports refused lines, conflicts and doubtful lines.\n"
    ".TP\n.B qordico check --resolve --strict\n"
    "In a client project's CI: also loads every library that the dictionaries name and resolves each\n"
    "declared pair; fails on warnings too.\n"
    ".TP\n.B qordico --format=json check > findings.json\n"
    "The findings as one JSON document, for CI annotations.\n"
    ".TP\n.B qordico list entries\n"
    "Prints the .dicts declarations (or \\fBclasses\\fR, \\fBinterfaces\\fR), sorted.\n"
    ".TP\n.B LD_LIBRARY_PATH=$HOME/app/plugins qordico explain --load QorShapes Circle IShape\n"
    "Loads the class's library, then follows QueryInterface(IShape) on a Circle step by step.\n"
    ".TP\n.B qordico explain --create Document\n"
    "Follows the creation of an object of the class Document by name.\n"
    ".TP\n.B qordico graph --class Circle --format=svg > circle.svg\n"
    "Draws the class Circle, its interfaces, libraries, extensions and base classes.\n"
    ".TP\n.B qordico diff /opt/app-1.0/dicts /opt/app-2.0/dicts\n"
    "Names what 2.0 changes of 1.0's declarations; exits 1 when a client built against 1.0 breaks.\n";

// .BR sets its arguments in turn in bold and roman, so the space before "(7)" separates the two
// fonts and is not printed.
const char kSeeAlso[] =
    ".SH SEE ALSO\n"
    ".BR QorSysTSObjectModeler (7),\n"
    ".BR ld.so (8),\n"
    ".BR dlopen (3);\n"
    "the API reference under share/doc/QorSysTSObjectModeler.\n";

}  // namespace

// Exit status 2 stands for a wrong number of arguments and 1 for a file that cannot be opened or
// closed properly, so a build step that runs this can stop on either.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qordico_manpage OUTPUT VERSION\n");
    return 2;
  }
  // Mode "w" empties an existing page, so a failure later on leaves a partial file and not the
  // former page.
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // The third field of .TH, the date, is left empty, so the same texts and version give the same
  // page on any day. The "name \- description" form under NAME is the one that whatis and apropos
  // index.
  std::fprintf(out,
               ".TH QORDICO 1 \"\" \"QorSysTSObjectModeler %s\" \"User Commands\"\n"
               ".SH NAME\n"
               "qordico \\- inspect the dictionaries of QorSysTSObjectModeler\n",
               argv[2]);
  for (int i = 0; i < qordico::kHelpTextCount; ++i) {
    const qordico::HelpText& help = qordico::kHelpTexts[i];
    // The position decides, not the name: the first entry of kHelpTexts becomes DESCRIPTION, and a
    // later one named "check" becomes "COMMAND check". The general text therefore has to stay
    // first in that table.
    const std::string title = i == 0 ? std::string("DESCRIPTION") : "COMMAND " + std::string(help.name);
    // The title is quoted because it may hold a space. Nothing separates the text from ".fi", so
    // each help text must end with a newline; without it ".fi" would be printed at the end of the
    // last line and filling would stay off for the sections after it.
    std::fprintf(out, ".SH \"%s\"\n.nf\n%s.fi\n", title.c_str(), Roff(help.text).c_str());
  }
  std::fputs(kEnvironment, out);
  std::fputs(kExamples, out);
  std::fputs(kSeeAlso, out);
  // fclose writes out what is still buffered, so its result counts too: a disk that fills up at
  // this point gives exit status 1.
  return std::fclose(out) == 0 ? 0 : 1;
}
