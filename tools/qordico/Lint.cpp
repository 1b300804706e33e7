// The lint of check: what the library's dictionary load reports of each line, made into
// findings. Nothing here reads a dictionary file: the lines, their tokens and their numbers are
// the library's reader's.
#include <set>
#include <string>
#include <vector>

#include "Findings.h"
#include "QorSysTSDiagnostics.h"
#include "QorSysTSMetaClass.h"
#include "Qordico.h"

namespace qordico {
namespace {

std::string At(const std::string& file, int line) { return file + " line " + std::to_string(line); }

bool EndsWith(const std::string& s, const char* suffix) {
  // The size test comes first because the subtraction is unsigned: for a name shorter than the
  // suffix it would wrap round to a huge position.
  const std::string tail(suffix);
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What is wrong with a library name as the dictionaries give it, or empty.
std::string LibraryProblem(const std::string& library) {
  // The path test goes before the ending test, so a path that also ends in .so is told as a path
  // only. OnEvent repeats this test to choose the kind, and the two must agree.
  if (LibraryFile(library.c_str()).empty()) {
    return "the library " + library + " is given as a path: the library takes a base name (Foo for libFoo.so or" +
           " Foo.dll), which the loader's search finds, and names no library for a path";
  }
  // A versioned name such as libFoo.so.1 does not end in .so, so it is caught by the ".so." inside
  // it. The endings of all platforms count wherever qordico runs.
  bool ending = library.find(".so.") != std::string::npos;
  for (const char* suffix : {".so", ".dll", ".dylib"}) ending = ending || EndsWith(library, suffix);
  if (!ending) return std::string();
  return "the library " + library + " has a file ending: the library adds its own, so give the base name" +
         " (Foo for libFoo.so or Foo.dll)";
}

std::string GuidByteProblem(const QorSysTSDiagLoadEvent& e) {
  const std::string text = OrNone(e.text);
  // The position is an index into the text of the same event, so it is used only when there is a
  // text.
  const std::string byte(1, e.text != nullptr ? e.text[e.position] : '?');
  if (e.reason == QorSysTSDiagGuidNoHyphen) {
    return "the identifier " + text + " has '" + byte + "' where the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" +
           " has '-'";
  }
  return "the identifier " + text + " holds '" + byte + "', not a hexadecimal digit: the reader takes it as 0";
}

void AddClassName(const QorSysTSDiagClass* record, void* context) {
  static_cast<std::set<std::string>*>(context)->insert(record->className);
}

// A name as a reader can see it: control bytes, such as a carriage return, written as escapes.
std::string Shown(const std::string& name) {
  std::string text;
  for (const char c : name) {
    // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative, fall below
    // 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') {
      text += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      // The high and the low four bits each pick one digit: byte 0x1b gives 1 and b, shown as
      // \x1b.
      text += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

// Both halves must hold: the interface name is known as a class, and the class name has an
// interface identifier without being an implementation. One half alone could be a name used in
// both roles.
bool LooksSwapped(const std::string& className, const std::string& interfaceName) {
  std::set<std::string> classNames;
  QorSysTSDiagForEachClass(&AddClassName, &classNames);
  QorSysTSMetaClass* meta = QorSysTSDiagFindMetaObject(interfaceName.c_str());
  const bool interfaceIsAClass = classNames.count(interfaceName) != 0 ||
                                 (meta != nullptr && QorSysTSDiagMetaObjectKind(meta) == TypeImplementation);
  GUID iid;
  QorSysTSMetaClass* classMeta = QorSysTSDiagFindMetaObject(className.c_str());
  const bool classIsAnInterface = QorSysTSDiagInterfaceId(className.c_str(), &iid, nullptr) == 1 &&
                                  (classMeta == nullptr || QorSysTSDiagMetaObjectKind(classMeta) != TypeImplementation);
  return interfaceIsAClass && classIsAnInterface;
}

std::vector<std::string> LoadLint::LineTokens(const std::string& file, int line) const {
  const auto found = lines_.find({file, line});
  return found != lines_.end() ? found->second : std::vector<std::string>();
}

// The finding takes its place and tokens from current_, so OnEvent has to set current_ before it
// calls this for a new line.
void LoadLint::Add(const std::string& kind, bool error, const std::string& message) {
  findings_.push_back({kind, current_.file, current_.line, error, message, current_.tokens});
}

void LoadLint::FlushDropped() {
  if (dropped_.empty()) return;
  Add("tokens-dropped", false, "the words from '" + dropped_[0] + "' on are dropped: the reader keeps five words of a line");
  dropped_.clear();
}

void LoadLint::OnEvent(const QorSysTSDiagLoadEvent& e) {
  const std::string file = OrNone(e.file);
  // The dropped tokens of a line are told one by one, then what the handler made of the line.
  if (e.step != QorSysTSDiagLoadTokenDropped &&
      !(e.step == QorSysTSDiagLoadDeclarationIgnored && e.reason == QorSysTSDiagIgnoredKeywordPair)) {
    // This must run before current_ moves on, or the dropped words would be reported at the next
    // line.
    FlushDropped();
  }
  if (e.file != nullptr && e.line > 0 && (file != current_.file || e.line != current_.line)) {
    current_ = {file, e.line, LineTokens(file, e.line)};
  }
  switch (e.step) {
    case QorSysTSDiagLoadLine:
      current_.tokens.assign(e.tokens, e.tokens + e.count);
      // Kept by file and line because a later event may name this line again, when current_ has
      // long moved on.
      lines_[{file, e.line}] = current_.tokens;
      break;
    case QorSysTSDiagLoadLineRefused: Add("refused-line", true, "refused line: the rest of this file is not read"); break;
    case QorSysTSDiagLoadConflict:
      Add("conflict", true,
          e.earlierFile != nullptr
              ? "conflicting declaration: the earlier declaration at " + At(e.earlierFile, e.earlierLine) + " stays"
              : std::string("conflicting declaration"));
      break;
    case QorSysTSDiagLoadTokenDropped: dropped_.push_back(OrNone(e.text)); break;
    case QorSysTSDiagLoadDeclarationIgnored:
      if (e.reason == QorSysTSDiagIgnoredKeywordPair) {
        std::string pair = OrNone(e.text);
        // For A B C ITFLEAF D EXTENDED_BY E the first five words are kept and dropped_ holds
        // EXTENDED_BY and E; the second of them completes the pair in the message.
        if (dropped_.size() > 1) pair += " " + dropped_[1];
        Add("keyword-pair-dropped", false,
            "the second keyword pair '" + pair +
                "' is dropped: the reader keeps five words of a line, so a line takes one keyword pair");
        // Cleared so that the same words are not reported again as tokens-dropped.
        dropped_.clear();
      } else if (e.reason == QorSysTSDiagIgnoredLibrary) {
        const std::string id = current_.tokens.empty() ? std::string("?") : current_.tokens[0];
        Add("library-ignored", false,
            "the class identifier " + id + " was declared first without a library, at " +
                At(OrNone(e.earlierFile), e.earlierLine) + ": the library " + OrNone(e.text) + " given here is ignored");
      }
      break;
    case QorSysTSDiagLoadGuidByte: Add("identifier-byte", false, GuidByteProblem(e)); break;
    case QorSysTSDiagLoadDeclared:
      if (e.reason == QorSysTSDiagDeclaredPair && e.className != nullptr && e.interfaceName != nullptr) {
        // emplace leaves an existing entry alone, so a repeated pair keeps the place of its first
        // declaration.
        pairs_.emplace(std::make_pair(std::string(e.className), std::string(e.interfaceName)), current_);
      } else if (e.reason == QorSysTSDiagDeclaredClass && e.className != nullptr) {
        classes_.emplace(e.className, current_);
      }
      if (e.text != nullptr) {
        const std::string problem = LibraryProblem(e.text);
        if (!problem.empty()) Add(LibraryFile(e.text).empty() ? "library-path" : "library-ending", false, problem);
      }
      break;
    case QorSysTSDiagLoadNoIdentifier:
      if (e.reason == QorSysTSDiagNoInterfaceId && e.className != nullptr && e.interfaceName != nullptr) {
        // Held back until Finish, because a library loaded in the meantime may still supply the
        // identifier.
        noIdentifier_.push_back({{e.className, e.interfaceName}, {file, e.line, LineTokens(file, e.line)}});
      }
      break;
    default: break;
  }
}

// Call this after the load, and after the libraries are loaded if resolved is true: that flag
// turns a missing identifier from a warning into an error.
void LoadLint::Finish(bool resolved, Findings& findings) {
  // No further event follows the last line, so its dropped words are still waiting here.
  FlushDropped();
  for (const auto& [pair, place] : noIdentifier_) {
    const std::string& className = pair.first;
    const std::string& interfaceName = pair.second;
    GUID iid;
    // A library loaded since may have made the interface's meta object.
    if (QorSysTSDiagInterfaceId(interfaceName.c_str(), &iid, nullptr) == 1) continue;
    std::string message = HasNoIdentifier(Shown(interfaceName)) + ", so QueryInterface never reaches this line";
    if (!resolved) message += " (only loaded libraries have meta objects: check --resolve decides)";
    if (LooksSwapped(className, interfaceName)) {
      message += "; class and interface swapped?";
    } else {
      const std::string nearest = NearestInterface(interfaceName);
      if (!nearest.empty()) message += "; did you mean " + nearest + "?";
    }
    // Pushed directly and not through Add, which would give it the place of the last line read.
    findings_.push_back({"no-interface-identifier", place.file, place.line, resolved, message, place.tokens});
  }
  noIdentifier_.clear();
  findings.insert(findings.end(), findings_.begin(), findings_.end());
  // Emptied so that a second call does not hand over the same findings twice; pairs_ and classes_
  // stay for the place lookups.
  findings_.clear();
}

// The pointer leads into this object's own map, so it must not outlive the LoadLint; null means
// that no such pair was declared.
const Place* LoadLint::PairPlace(const std::string& className, const std::string& interfaceName) const {
  const auto found = pairs_.find({className, interfaceName});
  return found != pairs_.end() ? &found->second : nullptr;
}

const Place* LoadLint::ClassPlace(const std::string& className) const {
  const auto found = classes_.find(className);
  return found != classes_.end() ? &found->second : nullptr;
}

}  // namespace qordico
