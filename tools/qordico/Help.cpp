// The help texts of qordico. The manual page qordico.1 is generated from these same texts
// (ManPage.cpp), so that the two cannot drift apart.
#include "Help.h"

#include <cstring>

namespace qordico {
namespace {

// Adjacent literals join into one string, so each output line needs its own \n inside the quotes,
// and the columns are held by nothing but the spaces written here. Where an option names commands
// in parentheses, the same option stands in those commands' own texts, so a change to one has to
// be made in both. The limit for a child's step is written out as (10) here and as "10 by default"
// in kCheckHelp. The pointer to 'qordico COMMAND --help' holds only while each command has its
// entry in kHelpTexts, because FindHelp looks nowhere else.
const char kMainHelp[] =
    "Usage: qordico [--path DIRS] [--format=text|json] COMMAND [ARGUMENTS]\n"
    "\n"
    "Inspects the dictionaries of QorSysTSObjectModeler the way the library itself reads them.\n"
    "\n"
    "Commands:\n"
    "  check                          read the dictionaries, report refused lines, conflicts and\n"
    "                                 doubtful lines; with --resolve, resolve every declared pair\n"
    "  list entries|classes|interfaces\n"
    "                                 print what the dictionaries declare, sorted\n"
    "  explain CLASS INTERFACE        follow the resolution of QueryInterface step by step\n"
    "  explain --create NAME          follow the creation of an object by name\n"
    "  graph [--class NAME] [--library NAME]\n"
    "                                 draw what the dictionaries declare, as Graphviz DOT\n"
    "  diff OLD NEW                   what changed between two installations\n"
    "\n"
    "Options:\n"
    "  --path DIRS    read the directories DIRS (separated by ';') instead of QorDictionaryPath\n"
    "  --load LIB     (explain) load the client library LIB first; repeatable\n"
    "  --create NAME  (explain) explain QorSysTSCreateExternalObject(NAME, ...)\n"
    "  --resolve      (check) load the libraries that the dictionaries name and resolve each pair\n"
    "  --strict       (check) fail on warnings too\n"
    "  --timeout=SECONDS\n"
    "                 (check, explain, graph) how long a child process may take over one step (10)\n"
    "  --in-process   (check, explain, graph) load and resolve in qordico's own process\n"
    "  --class NAME   (graph) only the class NAME\n"
    "  --library NAME (graph) only what the library NAME implements\n"
    "  --format=FMT   (check, list, diff) text (the default) or json: one JSON document on stdout;\n"
    "                 (graph) dot (the default) or svg\n"
    "  --version      the versions of qordico and of the library it runs with\n"
    "  --help         this text; 'qordico COMMAND --help' describes a command\n"
    "\n"
    "Exit status: 0 success, 1 findings (see each command), 2 usage error.\n";

// The kinds listed here are the strings that findings carry, so their spelling must equal the
// code's: a kind renamed in one place only would leave a CI filter taken from this list matching
// nothing. LoadLint in Lint.cpp supplies nine of them. It marks refused-line and conflict as
// errors and the others as warnings, except that no-interface-identifier becomes an error once
// --resolve has loaded the libraries. The exit status follows that split: a missing identifier
// counts as a problem with --resolve, and without it only --strict turns the warning into status
// 1.
const char kCheckHelp[] =
    "Usage: qordico [--path DIRS] check [--resolve [--timeout=SECONDS] [--in-process]] [--strict]\n"
    "                                   [--format=text|json]\n"
    "\n"
    "Reads the dictionary files of QorDictionaryPath (or of DIRS) exactly as the library does,\n"
    "with the library's own messages on the standard error stream, then prints what it read and\n"
    "a summary: directories, files read and skipped, lines, entries, classes, interfaces,\n"
    "refused lines and conflicts, followed by each problem and each warning.\n"
    "\n"
    "Warnings name lines that the library accepts but that do not do what they seem to: an\n"
    "interface that nothing gives an identifier, identifier text that is not canonical (the\n"
    "reader takes a digit that is not hexadecimal as 0), a library given as a path or with a\n"
    "file ending, words that the reader drops, a class identifier declared first without a\n"
    "library and later with one.\n"
    "\n"
    "With --resolve, qordico then loads every library that the dictionaries name (this runs the\n"
    "libraries' initialisation code) and resolves every declared pair and every creation by\n"
    "name through the library's own rules up to the symbol lookup; it never calls a creator.\n"
    "It loads and resolves in a child process of its own, which loads every library as a host\n"
    "does, in one process, and reports each step. A library that aborts, crashes, exits or takes\n"
    "longer than --timeout=SECONDS (10 by default) over its loading or a pair ends only that\n"
    "child: it is one problem, naming the step, the signal, the exit status or the time-out and\n"
    "the child's last lines on the standard error stream, and a new child goes on without that\n"
    "step. With --in-process qordico loads and resolves in its own process instead (for a\n"
    "debugger), and a library that ends the process ends qordico.\n"
    "\n"
    "Every finding names the file and line of the declaration behind it, when there is one;\n"
    "the lines, their numbers and their tokens are those that the library's reader reported.\n"
    "An interface that has no identifier is a warning that --resolve decides: identifiers may\n"
    "come from meta objects, which exist once their library is loaded; after --resolve it is a\n"
    "problem. A class without an identifier is normal and not reported.\n"
    "\n"
    "With --format=json each finding has the fields kind, file, line (null when there is none),\n"
    "severity (error or warning), message and tokens (the line's tokens as the reader split\n"
    "them; a byte that is not UTF-8 is written as U+FFFD). The kinds, which stay as they are\n"
    "for CI to filter on:\n"
    "  file-not-opened          a dictionary file that cannot be opened\n"
    "  refused-line             a line that the library refuses; the rest of its file is not read\n"
    "  conflict                 a declaration that disagrees with an earlier one, which stays\n"
    "  no-dictionary-file       no dictionary file was read\n"
    "  directory-empty          a directory of the list that holds no dictionary file\n"
    "  directory-missing        a directory of the list that does not exist or is no directory\n"
    "  tokens-dropped           words behind the fifth of a line, which the reader drops\n"
    "  keyword-pair-dropped     a second keyword pair, which the reader drops\n"
    "  identifier-byte          identifier text that the reader takes otherwise than written\n"
    "  library-ignored          a library given for a class declared first without one\n"
    "  library-path             a library given as a path\n"
    "  library-ending           a library given with a file ending\n"
    "  no-interface-identifier  an interface that nothing gives an identifier\n"
    "  library-name             (--resolve) a library name that names no library file\n"
    "  library-not-loaded       (--resolve) a library that cannot be loaded\n"
    "  unresolved-pair          (--resolve) a declared pair that does not resolve\n"
    "  registered-elsewhere     (--resolve) a creation function registered by another library\n"
    "  library-ended-process    (--resolve) loading a library aborted, crashed, exited or timed out\n"
    "  pair-ended-process       (--resolve) resolving a pair aborted, crashed, exited or timed out\n"
    "  child-failed             (--resolve) qordico's child process ended outside any step\n"
    "\n"
    "Exit status: 1 when a line was refused, a declaration conflicted, no dictionary file was\n"
    "read, an interface has no identifier or a pair does not resolve (--resolve) or, with\n"
    "--strict, on any warning; 0 otherwise.\n";

// Each form repeats the word order of the dictionary file named beside it, so a printed line can
// be compared with the line that declared it. Square brackets mark words that are absent when the
// declaration has none, as with a CLSID line that gives no library. The JSON form of this output
// is also what diff accepts as a saved side (see kDiffHelp), so a change to what list prints
// concerns that command too.
const char kListHelp[] =
    "Usage: qordico [--path DIRS] list [--format=text|json] entries|classes|interfaces\n"
    "\n"
    "Prints what the dictionaries declare, one line each in the form of their dictionary lines:\n"
    "  entries     CLASS INTERFACE LIBRARY [ITFLEAF LEAF] [EXTENDED_BY CLASS], sorted by class\n"
    "              and interface (the .dicts files)\n"
    "  classes     {CLSID} CLASS [LIBRARY], sorted by class (the .clsidts files)\n"
    "  interfaces  {IID} INTERFACE, sorted by interface (the .iidts files)\n";

// There are two usage forms because --create NAME takes the place of CLASS INTERFACE: one follows
// QueryInterface, the other the creation of an object by name. The text separates runs with and
// without --load because meta objects exist only after a library has initialised, so the same pair
// is followed by different means in the two cases. Status 1 also covers a --load library that
// failed, even if a creator was found, since the explanation then describes a process that lacks
// that library.
const char kExplainHelp[] =
    "Usage: qordico [--path DIRS] explain [--load LIB]... [--timeout=SECONDS] [--in-process]\n"
    "                                     CLASS INTERFACE\n"
    "       qordico [--path DIRS] explain [--load LIB]... [--timeout=SECONDS] [--in-process]\n"
    "                                     --create NAME\n"
    "\n"
    "Explains how QueryInterface resolves INTERFACE (a name, or an identifier in the braced form\n"
    "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}) on an object of class CLASS: where the interface's\n"
    "identifier and name come from, the dictionary entry, the ITFLEAF and EXTENDED_BY tests, the\n"
    "library file and the composed symbol. A library that cannot be loaded is named with the\n"
    "loader's own words; a symbol that is not found, with the names that nearly match it.\n"
    "\n"
    "A class has a meta object only once its library has run its initialisation. With --load LIB\n"
    "(a library base name as the dictionaries write it, found by the dynamic loader's search),\n"
    "qordico loads that library first and follows the object modeler's own resolution. Without it,\n"
    "qordico loads the library of the pair's entry and runs the same tests by names. Loading a\n"
    "library runs its code; qordico says each time. As check --resolve does, explain loads and\n"
    "resolves in a child process: a step that aborts, crashes, exits or takes longer than\n"
    "--timeout=SECONDS is named, and the explanation goes on without it; --in-process keeps it\n"
    "all in qordico's own process.\n"
    "\n"
    "With --create NAME, explains QorSysTSCreateExternalObject(NAME, ...): the registration of a\n"
    "creation function, the dictionary's CreateInterface line, its library and the creation\n"
    "function's symbol. A registration exists only once its library has loaded.\n"
    "\n"
    "Exit status: 0 when a creator is found, 1 when QueryInterface would answer E_NOINTERFACE\n"
    "(or the creation would give null) or a --load library did not load: the explanation then\n"
    "holds for a process without it, not for the host that loads it.\n";

}  // namespace

// The shapes and line styles described here are written as literals in Dot (Graph.cpp): box,
// rounded, ellipse and folder for nodes, dashed, dotted and bold for edges, with the labels
// "leaf", "extends" and "base". A change there has to be repeated here. Dot draws no ellipse and
// no class edge for a pair whose interface is CreateInterface, though its class and library still
// appear. The promise to write nothing when dot is missing rests on RunGraph looking for dot
// before it loads a dictionary or starts a child. The array stands outside the unnamed namespace,
// but const alone already keeps it local to this source file.
const char kGraphHelp[] =
    "Usage: qordico [--path DIRS] graph [--class NAME] [--library NAME] [--format=dot|svg]\n"
    "                                   [--timeout=SECONDS] [--in-process]\n"
    "\n"
    "Writes what the dictionaries declare as one Graphviz DOT document on the standard output:\n"
    "  classes     boxes; an extension class (EXTENDED_BY, or an extension meta object) rounded\n"
    "  interfaces  ellipses; libraries, folders named by their file\n"
    "  edges       class -> interface for each declared pair, labelled with its ITFLEAF and\n"
    "              EXTENDED_BY; class - library (dashed) for each library of its pairs and CLSID\n"
    "              line; leaf interface -> interface (dotted, \"leaf\"); extension class -> the\n"
    "              class it extends (bold, \"extends\"); class -> base class (\"base\"), from\n"
    "              the meta objects, QorSysTSBaseUnknown left out\n"
    "The base classes are known only once the libraries have made their meta objects: graph\n"
    "loads the libraries of what it draws in child processes, as check --resolve does, and a\n"
    "library that aborts, crashes, exits or takes longer than --timeout=SECONDS is named on the\n"
    "standard error stream and left out. What the libraries print goes there too.\n"
    "\n"
    "With --class NAME only that class's pairs, extensions and base classes are drawn, with\n"
    "--library NAME only the pairs and classes that name that library; with both, both hold.\n"
    "This keeps a graph of many thousand classes readable.\n"
    "\n"
    "With --format=svg qordico runs Graphviz's dot (dot -Tsvg) on the document and the SVG is\n"
    "written instead; when dot is not on the search path it says so and writes nothing.\n"
    "\n"
    "Exit status: 1 when --class or --library names nothing declared, or dot is missing or\n"
    "fails; 0 otherwise.\n";

// The usage line has no --path because OLD and NEW are themselves directory lists or saved files.
// The mark (breaks) on a kind decides the exit status: one pair-removed gives 1, while any number
// of pair-added or library-changed items still gives 0. A side that cannot be read or declares
// nothing gives 2, so that a script does not take an empty side for an installation from which
// everything was removed.
const char kDiffHelp[] =
    "Usage: qordico diff [--format=text|json] OLD NEW\n"
    "\n"
    "Compares two installations. OLD and NEW are each a directory list (as --path takes it), read\n"
    "by the library in a child process of its own, since a process reads its dictionaries once,\n"
    "or a file saved from 'qordico list --format=json entries' (or classes, or interfaces); what\n"
    "both sides hold is compared. Each change is one line, or one item of the JSON document with\n"
    "its kind, whether it breaks and its message:\n"
    "  identifier-reused   (breaks) an identifier of OLD names another class or interface in NEW\n"
    "  identifier-changed  (breaks) a class or interface of OLD has a new identifier in NEW\n"
    "  class-removed       (breaks) a class of OLD is not declared in NEW, nor are its pairs\n"
    "  pair-removed        (breaks) a pair of OLD is not declared in NEW\n"
    "  library-changed     a pair's library changed\n"
    "  leaf-changed        a pair's ITFLEAF changed, came or went\n"
    "  extension-changed   a pair's EXTENDED_BY changed, came or went\n"
    "  pair-added          a pair that only NEW declares\n"
    "  class-added         a class that only NEW declares\n"
    "\n"
    "Exit status: 1 on a change that breaks a client built against OLD, 0 otherwise, 2 when a\n"
    "side cannot be read or declares nothing.\n";

// The main text has to stay first, as Help.h promises, and the commands follow in the order in
// which kMainHelp lists them. A new command needs its text above and its entry here, or FindHelp
// answers null for it. The extern declaration in Help.h gives this const array external linkage;
// without that include it would be local to this source file and other files could not link to it.
const HelpText kHelpTexts[] = {
    {"main", kMainHelp}, {"check", kCheckHelp}, {"list", kListHelp}, {"explain", kExplainHelp}, {"graph", kGraphHelp}, {"diff", kDiffHelp}};
// Help.h declares the array without a bound, so other files cannot apply sizeof or a range-based
// for to it and need this count. It is worked out from the array itself and follows when an entry
// is added: with two pointers of 8 bytes per entry, six entries give 96 / 16 = 6.
const int kHelpTextCount = sizeof kHelpTexts / sizeof kHelpTexts[0];

// Searches the table from the front, so "graph" is compared with main, check, list and explain
// before its own entry matches. The result points to a constant array that lives as long as the
// program, so the caller must not free it.
const char* FindHelp(const char* name) {
  for (const HelpText& help : kHelpTexts) {
    // The comparison is exact and minds case: neither "Graph" nor the shortened "gra" finds the
    // graph text. The name must not be null, since strcmp reads it at once.
    if (std::strcmp(help.name, name) == 0) return help.text;
  }
  // An unknown name ends here, so a caller has to test for null before it prints the result.
  return nullptr;
}

}  // namespace qordico
