// qordico graph: what the dictionaries declare as one Graphviz DOT document: the classes, their
// interfaces and libraries, the leaf interfaces (ITFLEAF), the extension classes (EXTENDED_BY),
// and the base classes that the meta objects of the loaded libraries know. The libraries load in
// child processes, as for check --resolve; --format=svg hands the document to Graphviz's dot.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Child.h"
#include "QorSysTSDiagnostics.h"
#include "Qordico.h"

#if defined(_WIN32)
#define QORDICO_POPEN _popen
#define QORDICO_PCLOSE _pclose
#else
#include <sys/wait.h>
#define QORDICO_POPEN popen
#define QORDICO_PCLOSE pclose
#endif

namespace qordico {
namespace {

struct Pair {
  std::string className;
  std::string interfaceName;
  std::string library;
  std::string leaf;       // ITFLEAF, or empty
  std::string extension;  // EXTENDED_BY, or empty
};

// What the graph shows, each set sorted so that the document is the same from run to run.
struct Graph {
  std::vector<Pair> pairs;
  std::map<std::string, std::string> classLibraries;  // a CLSID line's class and library
  std::set<std::string> libraries;
  std::map<std::string, std::string> bases;  // class -> base class, from meta objects
  std::set<std::string> extensions;          // classes whose meta object is an extension's
};

struct Selection {
  const Options* options;
  Graph* graph;
};

bool Wanted(const Options& o, const std::string& className, const std::string& library) {
  return (!o.graphClassGiven || className == o.graphClass) && (!o.graphLibraryGiven || library == o.graphLibrary);
}

void AddPair(const QorSysTSDiagEntry* e, void* context) {
  // Only the dictionaries give an entry its library; registrations and meta objects have none.
  if (e->className == nullptr || e->interfaceName == nullptr || e->libraryName == nullptr) return;
  const auto& s = *static_cast<Selection*>(context);
  if (!Wanted(*s.options, e->className, e->libraryName)) return;
  s.graph->pairs.push_back({e->className, e->interfaceName, e->libraryName, e->leafInterface ? e->leafInterface : "",
                            e->extendedBy ? e->extendedBy : ""});
}

void AddClass(const QorSysTSDiagClass* c, void* context) {
  const auto& s = *static_cast<Selection*>(context);
  const std::string library = c->libraryName != nullptr ? c->libraryName : "";
  if (!Wanted(*s.options, c->className, library)) return;
  s.graph->classLibraries[c->className] = library;
}

// Loads the graph's libraries, each a step of the child that runs it, for their meta objects.
void LoadLibraries(const Graph& graph) {
  for (const std::string& library : graph.libraries) {
    const std::string file = LibraryFile(library.c_str());
    if (file.empty() || QorSysTSDiagLibraryLoaded(library.c_str()) == 1) continue;
    if (!BeginStep("loading " + file)) continue;
    QorSysTSDiagLoadLibrary(library.c_str());
    EndStep();
  }
}

// The base classes of `className` up the chain of its meta object, the common root left out.
void AddBases(Graph& graph, const std::string& className) {
  QorSysTSMetaClass* meta = QorSysTSDiagFindMetaObject(className.c_str());
  if (meta != nullptr) {
    const int kind = QorSysTSDiagMetaObjectKind(meta);
    if (kind == TypeCachedExtension || kind == TypeTransientExtension) graph.extensions.insert(className);
  }
  std::string name = className;
  while (meta != nullptr && graph.bases.count(name) == 0) {
    QorSysTSMetaClass* base = meta->GetBaseMetaObject();
    if (base == nullptr || base->GetName() == nullptr || std::string(base->GetName()) == "QorSysTSBaseUnknown") return;
    graph.bases[name] = base->GetName();
    name = base->GetName();
    meta = base;
  }
}

// A DOT string: quoted, its quotes and backslashes escaped.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string ClassNode(const std::string& name) { return Quoted("class " + name); }
std::string InterfaceNode(const std::string& name) { return Quoted("interface " + name); }
std::string LibraryNode(const std::string& name) { return Quoted("library " + name); }

std::string Dot(const Graph& graph) {
  std::set<std::string> classes;
  std::set<std::string> interfaces;
  std::set<std::pair<std::string, std::string>> classLibrary;
  std::set<std::pair<std::string, std::string>> leaves;      // leaf, interface
  std::set<std::pair<std::string, std::string>> extensions;  // extension, class
  std::set<std::string> extensionNames = graph.extensions;
  for (const Pair& p : graph.pairs) {
    classes.insert(p.className);
    classLibrary.emplace(p.className, p.library);
    if (p.interfaceName != "CreateInterface") interfaces.insert(p.interfaceName);
    if (!p.leaf.empty()) {
      interfaces.insert(p.leaf);
      leaves.emplace(p.leaf, p.interfaceName);
    }
    if (!p.extension.empty()) {
      classes.insert(p.extension);
      extensions.emplace(p.extension, p.className);
      extensionNames.insert(p.extension);
    }
  }
  for (const auto& [className, library] : graph.classLibraries) {
    classes.insert(className);
    if (!library.empty()) classLibrary.emplace(className, library);
  }
  for (const auto& [className, base] : graph.bases) {
    classes.insert(className);
    classes.insert(base);
  }

  std::string out = "digraph qordico {\n  rankdir=LR;\n  node [fontname=\"Helvetica\", fontsize=11];\n"
                    "  edge [fontname=\"Helvetica\", fontsize=9];\n";
  for (const std::string& library : graph.libraries) {
    const std::string file = LibraryFile(library.c_str());
    out += "  " + LibraryNode(library) + " [label=" + Quoted(file.empty() ? library : file) + ", shape=folder];\n";
  }
  for (const std::string& name : classes) {
    out += "  " + ClassNode(name) + " [label=" + Quoted(name) + ", shape=box" +
           (extensionNames.count(name) != 0 ? ", style=rounded" : "") + "];\n";
  }
  for (const std::string& name : interfaces) {
    out += "  " + InterfaceNode(name) + " [label=" + Quoted(name) + ", shape=ellipse];\n";
  }
  // A pair: its class, the interface it answers, and how (ITFLEAF, EXTENDED_BY).
  for (const Pair& p : graph.pairs) {
    if (p.interfaceName == "CreateInterface") continue;
    std::string label;
    if (!p.leaf.empty()) label += "ITFLEAF " + p.leaf;
    if (!p.extension.empty()) label += (label.empty() ? "" : "\\n") + std::string("EXTENDED_BY ") + p.extension;
    out += "  " + ClassNode(p.className) + " -> " + InterfaceNode(p.interfaceName) +
           (label.empty() ? std::string() : " [label=\"" + label + "\"]") + ";\n";
  }
  for (const auto& [className, library] : classLibrary) {
    out += "  " + ClassNode(className) + " -> " + LibraryNode(library) + " [style=dashed, arrowhead=none];\n";
  }
  for (const auto& [leaf, interfaceName] : leaves) {
    out += "  " + InterfaceNode(leaf) + " -> " + InterfaceNode(interfaceName) + " [label=\"leaf\", style=dotted];\n";
  }
  for (const auto& [extension, className] : extensions) {
    out += "  " + ClassNode(extension) + " -> " + ClassNode(className) + " [label=\"extends\", style=bold];\n";
  }
  for (const auto& [className, base] : graph.bases) {
    out += "  " + ClassNode(className) + " -> " + ClassNode(base) + " [label=\"base\", arrowhead=empty];\n";
  }
  return out + "}\n";
}

// The graph of the dictionaries, with what the meta objects of its libraries say; empty (after
// a message) when a filter names nothing.
int MakeGraph(const Options& options, std::string& dot) {
  if (const int status = LoadQuietly(); status != kOk) return status;
  Graph graph;
  Selection selection{&options, &graph};
  QorSysTSDiagForEachEntry(&AddPair, &selection);
  QorSysTSDiagForEachClass(&AddClass, &selection);
  if (graph.pairs.empty() && graph.classLibraries.empty() && (options.graphClassGiven || options.graphLibraryGiven)) {
    std::fprintf(stderr, "qordico: the dictionaries declare nothing of %s%s%s\n",
                 options.graphClassGiven ? ("the class " + options.graphClass).c_str() : "",
                 options.graphClassGiven && options.graphLibraryGiven ? " in " : "",
                 options.graphLibraryGiven ? ("the library " + options.graphLibrary).c_str() : "");
    return kFindings;
  }
  std::sort(graph.pairs.begin(), graph.pairs.end(), [](const Pair& a, const Pair& b) {
    return a.className != b.className ? a.className < b.className : a.interfaceName < b.interfaceName;
  });
  for (const Pair& p : graph.pairs) graph.libraries.insert(p.library);
  for (const auto& [className, library] : graph.classLibraries) {
    if (!library.empty()) graph.libraries.insert(library);
  }
  LoadLibraries(graph);
  std::set<std::string> classes;
  for (const Pair& p : graph.pairs) {
    classes.insert(p.className);
    if (!p.extension.empty()) classes.insert(p.extension);
  }
  for (const auto& entry : graph.classLibraries) classes.insert(entry.first);
  for (const std::string& name : classes) AddBases(graph, name);
  dot = Dot(graph);
  return kOk;
}

// Graphviz's dot on the search path, or empty.
bool DotInstalled() {
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): one thread
  if (path == nullptr) return false;
#if defined(_WIN32)
  const char separator = ';';
  const char* name = "\\dot.exe";
#else
  const char separator = ':';
  const char* name = "/dot";
#endif
  const std::string list = path;
  size_t begin = 0;
  for (;;) {
    const size_t end = list.find(separator, begin);
    const std::string directory = list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (!directory.empty()) {
      if (FILE* file = std::fopen((directory + name).c_str(), "rb")) {
        std::fclose(file);
        return true;
      }
    }
    if (end == std::string::npos) return false;
    begin = end + 1;
  }
}

// Writes the document as SVG through dot, which writes on this process's standard output.
int WriteSvg(const std::string& dot) {
  std::fflush(stdout);
  FILE* pipe = QORDICO_POPEN("dot -Tsvg", "w");
  if (pipe == nullptr) {
    std::fprintf(stderr, "qordico: dot cannot be started\n");
    return kFindings;
  }
  std::fwrite(dot.data(), 1, dot.size(), pipe);
  const int status = QORDICO_PCLOSE(pipe);
#if defined(_WIN32)
  const bool ok = status == 0;
#else
  const bool ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
  if (!ok) {
    std::fprintf(stderr, "qordico: dot did not make the SVG document\n");
    return kFindings;
  }
  return kOk;
}

void SayFailure(const StepFailure& failure) {
  std::fprintf(stderr, "qordico: %s; the graph goes on without it\n", FailureText(failure).c_str());
}

}  // namespace

int RunGraph(const Options& options) {
  if (!options.arguments.empty()) return UsageError("graph takes no arguments");
  if (options.svg && !InChild() && !DotInstalled()) {
    std::fprintf(stderr,
                 "qordico: --format=svg runs Graphviz's dot, which is not installed here (no dot on PATH);\n"
                 "install Graphviz, or write the DOT text with --format=dot\n");
    return kFindings;
  }
  std::string dot;
  int status = kOk;
  if (!options.inProcess && !InChild()) {
    const ChildRun run = RunInChildren(options, true, &SayFailure);
    if (!run.complete) {
      std::fprintf(stderr, "qordico: %s\n", run.error.c_str());
      return kFindings;
    }
    for (const std::vector<std::string>& record : run.records) {
      if (record.size() == 2 && record[0] == "G") dot = record[1];
    }
    if (run.status != kOk || dot.empty()) return run.status;
  } else {
    status = MakeGraph(options, dot);
    if (status != kOk) return status;
    if (InChild()) {
      SendRecord({"G", dot});
      return kOk;
    }
  }
  if (options.svg) return WriteSvg(dot);
  std::fputs(dot.c_str(), stdout);
  return kOk;
}

}  // namespace qordico
