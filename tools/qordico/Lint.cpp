// The lint of check: dictionary lines that the library accepts but that do not do what they seem
// to. The lines are split as the reader splits them (blanks, tabs; '#' and '//' comment lines).
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Findings.h"
#include "QorSysTSCreation.h"
#include "QorSysTSDiagnostics.h"
#include "Qordico.h"

namespace qordico {
namespace {

constexpr size_t kReaderTokens = 5;  // the reader hands at most five words of a line on

enum class Kind { kDicts, kIidts, kClsidts, kOther };

bool EndsWith(const std::string& s, const char* suffix) {
  const std::string tail(suffix);
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

Kind KindOf(const std::string& path) {
  if (EndsWith(path, ".dicts")) return Kind::kDicts;
  if (EndsWith(path, ".iidts")) return Kind::kIidts;
  if (EndsWith(path, ".clsidts")) return Kind::kClsidts;
  return Kind::kOther;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The lines of a dictionary file as the library's reader numbers them: each read of at most 2047
// bytes counts as a line, a long declaration's pieces are lines of their own, and the reads behind
// a comment's first belong to the comment; a carriage return before a line end is dropped, also
// the one that ends a filled read. So the numbers agree with those that the load reports.
class ReaderLines {
 public:
  explicit ReaderLines(const std::string& path) : file_(std::fopen(path.c_str(), "r")) {}
  ~ReaderLines() {
    if (file_ != nullptr) std::fclose(file_);
  }
  ReaderLines(const ReaderLines&) = delete;
  ReaderLines& operator=(const ReaderLines&) = delete;

  // The next line that is not a comment and its number; false at the end of the file.
  bool Next(std::string& text, int& line) {
    while (Read()) {
      ++line_;
      if (buffer_[0] == '#' || (buffer_[0] == '/' && buffer_[1] == '/')) {
        while (!endsLine_ && Read()) ++line_;
        continue;
      }
      text.assign(buffer_);  // up to a NUL, where the reader's split stops too
      line = line_;
      return true;
    }
    return false;
  }

 private:
  static constexpr int kSize = 2048;  // the reader's line buffer

  bool Read() {
    if (file_ == nullptr) return false;
    buffer_[kSize - 1] = '\n';
    if (std::fgets(buffer_, kSize, file_) == nullptr) return false;
    const bool filled = buffer_[kSize - 1] == '\0';
    endsLine_ = !filled || buffer_[kSize - 2] == '\n';
    if (filled && buffer_[kSize - 2] == '\r') {
      const int next = std::getc(file_);
      if (next == '\n') {
        endsLine_ = true;
      } else if (next != EOF) {
        std::ungetc(next, file_);
      }
    }
    return true;
  }

  std::FILE* file_;
  char buffer_[kSize] = {};
  bool endsLine_ = true;
  int line_ = 0;
};

std::string At(const std::string& file, int line) { return file + " line " + std::to_string(line); }

// Why identifier text is not canonical, or empty when it is.
std::string GuidProblem(const std::string& text) {
  const char* form = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (text.size() != 38) return "the identifier " + text + " is not of the form " + form;
  for (size_t i = 0; i < text.size(); ++i) {
    const char expected = form[i];
    const char c = text[i];
    if (expected == 'X') {
      if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
        return "the identifier " + text + " holds '" + std::string(1, c) + "', not a hexadecimal digit: the reader" +
               " takes it as 0";
      }
    } else if (c != expected) {
      return "the identifier " + text + " has '" + std::string(1, c) + "' where the form " + form + " has '" +
             std::string(1, expected) + "'";
    }
  }
  return std::string();
}

// The key of an identifier text: its value as the library reads it.
std::string GuidKey(const std::string& text) {
  GUID guid;
  if (QorSysTSConvertStringToGUID(text.c_str(), guid) != 0) return "?" + text;
  return FormatGuid(guid);
}

std::string LibraryProblem(const std::string& library) {
  if (LibraryFile(library.c_str()).empty()) {
    return "the library " + library + " is given as a path: the library takes a base name (Foo for libFoo.so or" +
           " Foo.dll), which the loader's search finds, and names no library for a path";
  }
  bool ending = library.find(".so.") != std::string::npos;
  for (const char* suffix : {".so", ".dll", ".dylib"}) ending = ending || EndsWith(library, suffix);
  if (!ending) return std::string();
  return "the library " + library + " has a file ending: the library adds its own, so give the base name" +
         " (Foo for libFoo.so or Foo.dll)";
}

struct Place {
  std::string file;
  int line = 0;
  bool withLibrary = false;
};

class Linter {
 public:
  Linter(bool librariesLoaded, Findings& findings) : librariesLoaded_(librariesLoaded), findings_(findings) {}

  void File(const FileRead& read) {
    ReaderLines lines(read.path);
    std::string text;
    int line = 0;
    const Kind kind = KindOf(read.path);
    while (lines.Next(text, line)) {
      const std::vector<std::string> words = Split(text);
      if (words.empty()) continue;
      if (line == read.refusedLine) {
        // The reader stopped here: the line declares nothing, but a conflict may name it.
        for (const std::string& key : Keys(kind, words)) lineKeys_[At(read.path, line)].push_back(key);
        break;
      }
      Line(kind, read.path, line, words);
    }
  }

  // The earlier declaration that a conflict at (file, line) meets, or empty.
  std::string EarlierOf(const std::string& file, int line) const {
    auto keys = lineKeys_.find(At(file, line));
    if (keys == lineKeys_.end()) return std::string();
    for (const std::string& key : keys->second) {
      auto first = first_.find(key);
      if (first != first_.end() && (first->second.file != file || first->second.line != line)) {
        return At(first->second.file, first->second.line);
      }
    }
    return std::string();
  }

 private:
  void Warn(const std::string& file, int line, const std::string& message) {
    findings_.push_back({file, line, false, message});
  }

  static std::vector<std::string> Keys(Kind kind, const std::vector<std::string>& w) {
    if (kind == Kind::kDicts && w.size() >= 3) return {"pair " + w[0] + " " + w[1]};
    if (kind == Kind::kIidts && w.size() >= 2) return {"iid " + GuidKey(w[0]), "interface " + w[1]};
    if (kind == Kind::kClsidts && w.size() >= 2) return {"clsid " + GuidKey(w[0])};
    return {};
  }

  // Records the first declaration of `key`; returns the first one's place.
  const Place& Declare(const std::string& key, const std::string& file, int line, bool withLibrary) {
    lineKeys_[At(file, line)].push_back(key);
    return first_.emplace(key, Place{file, line, withLibrary}).first->second;
  }

  void Line(Kind kind, const std::string& file, int line, const std::vector<std::string>& w) {
    if (w.size() > kReaderTokens) {
      const bool keywordPair = w[5] == "ITFLEAF" || w[5] == "EXTENDED_BY";
      Warn(file, line,
           keywordPair ? "the second keyword pair '" + w[5] + (w.size() > 6 ? " " + w[6] : std::string()) +
                             "' is dropped: the reader keeps five words of a line, so a line takes one keyword pair"
                       : "the words from '" + w[5] + "' on are dropped: the reader keeps five words of a line");
    }
    switch (kind) {
      case Kind::kDicts: Dicts(file, line, w); break;
      case Kind::kIidts:
        if (w.size() >= 2) {
          Guid(file, line, w[0]);
          Declare("iid " + GuidKey(w[0]), file, line, false);
          Declare("interface " + w[1], file, line, false);
        }
        break;
      case Kind::kClsidts:
        if (w.size() >= 2) {
          Guid(file, line, w[0]);
          if (w.size() >= 3) Library(file, line, w[2]);
          const Place& first = Declare("clsid " + GuidKey(w[0]), file, line, w.size() >= 3);
          if (w.size() >= 3 && !first.withLibrary) {
            Warn(file, line,
                 "the class identifier " + w[0] + " was declared first without a library, at " +
                     At(first.file, first.line) + ": the library " + w[2] + " given here is ignored");
          }
        }
        break;
      case Kind::kOther: break;
    }
  }

  void Dicts(const std::string& file, int line, const std::vector<std::string>& w) {
    if (w.size() < 3) return;
    Declare("pair " + w[0] + " " + w[1], file, line, true);
    Library(file, line, w[2]);
    const std::string& interfaceName = w[1];
    if (interfaceName == "CreateInterface" || interfaceName == "MetaObject") return;
    GUID iid;
    if (QorSysTSDiagInterfaceId(interfaceName.c_str(), &iid, nullptr) != 1) {
      std::string message = "the interface " + interfaceName + " has no identifier: no .iidts line or meta object" +
                            " names it, so QueryInterface never reaches this line";
      if (!librariesLoaded_) message += " (only loaded libraries have meta objects: --resolve loads them first)";
      const std::string nearest = NearestInterface(interfaceName);
      if (!nearest.empty()) message += "; did you mean " + nearest + "?";
      Warn(file, line, message);
    }
  }

  void Guid(const std::string& file, int line, const std::string& text) {
    const std::string problem = GuidProblem(text);
    if (!problem.empty()) Warn(file, line, problem);
  }

  void Library(const std::string& file, int line, const std::string& library) {
    const std::string problem = LibraryProblem(library);
    if (!problem.empty()) Warn(file, line, problem);
  }

  bool librariesLoaded_;
  Findings& findings_;
  std::map<std::string, Place> first_;                          // key -> its first declaration
  std::map<std::string, std::vector<std::string>> lineKeys_;  // "file line n" -> its keys
};

}  // namespace

void LintFiles(const std::vector<FileRead>& files, bool librariesLoaded, Findings& findings) {
  Findings warnings;
  Linter linter(librariesLoaded, warnings);
  for (const FileRead& file : files) linter.File(file);
  for (Finding& finding : findings) {
    if (!finding.conflict) continue;
    const std::string earlier = linter.EarlierOf(finding.file, finding.line);
    if (!earlier.empty()) finding.message += ": the earlier declaration at " + earlier + " stays";
  }
  findings.insert(findings.end(), warnings.begin(), warnings.end());
}

}  // namespace qordico
