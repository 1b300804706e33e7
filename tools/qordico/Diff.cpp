// qordico diff OLD NEW: what changed between two installations, each a directory list (listed in
// a child process of its own, as the library reads dictionaries once per process) or a saved
// `list --format=json` document. A change that breaks a client built
// against OLD (an identifier reused or changed, a pair or a class removed) fails it.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "Child.h"
#include "Qordico.h"

namespace qordico {
namespace {

// The value half of an entry; its class and interface are the key of Snapshot::pairs. Compare
// looks at the three fields one by one, and a difference in any of them is reported but is not
// breaking.
struct Pair {
  std::string library;
  std::string leaf;       // ITFLEAF, or empty
  std::string extension;  // EXTENDED_BY, or empty
};

// What one installation declares; each part only where its side was read.
struct Snapshot {
  // The flags tell a kind that was listed and came out empty from one that was not listed at all.
  // Compare needs this: it looks for removals and additions only in kinds that both sides have.
  bool hasEntries = false;
  bool hasClasses = false;
  bool hasInterfaces = false;
  std::map<std::pair<std::string, std::string>, Pair> pairs;  // (class, interface)
  // A set, because a class may be listed more than once with different identifiers; the interfaces
  // below are kept alike.
  std::map<std::string, std::set<std::string>> classIds;      // class -> its identifiers
  std::map<std::string, std::set<std::string>> interfaceIds;  // interface -> its identifiers
};

// A key that is missing and one whose value is not a string both give an empty string, so callers
// cannot tell them from a value that is empty.
std::string Text(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads one `list --format=json` document into `s`; false, with `error`, when it is not one.
bool ReadDocument(const nlohmann::json& doc, Snapshot& s, std::string& error) {
  // The order matters: operator[] on a const json must not be given a missing key, so contains
  // comes before doc["items"].
  if (!doc.is_object() || Text(doc, "command") != "list" || !doc.contains("items") || !doc["items"].is_array()) {
    error = "not a document of qordico list --format=json";
    return false;
  }
  const std::string what = Text(doc, "what");
  for (const nlohmann::json& item : doc["items"]) {
    if (!item.is_object()) continue;
    if (what == "entries") {
      // Assignment, not insertion: when the same class and interface are listed twice, the later
      // item wins.
      s.pairs[{Text(item, "class"), Text(item, "interface")}] =
          Pair{Text(item, "library"), Text(item, "leafInterface"), Text(item, "extendedBy")};
    } else if (what == "classes") {
      s.classIds[Text(item, "class")].insert(Text(item, "classId"));
    } else if (what == "interfaces") {
      s.interfaceIds[Text(item, "interface")].insert(Text(item, "interfaceId"));
    }
  }
  // Set after the loop and whatever the number of items, so an empty "items" array still counts as
  // a kind that was read.
  if (what == "entries") {
    s.hasEntries = true;
  } else if (what == "classes") {
    s.hasClasses = true;
  } else if (what == "interfaces") {
    s.hasInterfaces = true;
  } else {
    error = "a list document of '" + what + "', not of entries, classes or interfaces";
    return false;
  }
  return true;
}

bool ParseDocument(const std::string& text, Snapshot& s, std::string& error) {
  // The last argument turns exceptions off: a syntax error gives a discarded value, which the next
  // line tests.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = "not a JSON document";
    return false;
  }
  return ReadDocument(doc, s, error);
}

// A directory list, read by the library in a child process that lists all three kinds.
bool ReadInstallation(const Options& options, const std::string& path, Snapshot& s, std::string& error) {
  Options child = options;
  // Only the command line is replaced; the time-out and the other options stay the caller's.
  // RunInChildren puts its own arguments before these, and EnterChild takes them off again.
  child.commandLine = {"--path", path, "list", "entries", "classes", "interfaces"};
  // With true, what the child prints goes to the standard error stream, so that standard output
  // holds the diff's report alone.
  const ChildRun run = RunInChildren(child, true, nullptr);
  int documents = 0;
  for (const std::vector<std::string>& record : run.records) {
    // A document comes as a record of two fields, "J" and the JSON text; other records are passed
    // over.
    if (record.size() != 2 || record[0] != "J") continue;
    if (!ParseDocument(record[1], s, error)) return false;
    ++documents;
  }
  // All three kinds must have arrived, or what is absent would pass for removed or go uncompared.
  // run.error is filled when no child completed; a child that completed with another status leaves
  // it empty, hence the general message.
  if (!run.complete || run.status != kOk || documents != 3) {
    error = run.error.empty() ? "its dictionaries cannot be listed" : run.error;
    return false;
  }
  return true;
}

// A saved document when `side` is a file, else a directory list.
bool ReadSide(const Options& options, const std::string& side, Snapshot& s, std::string& error) {
  std::error_code code;
  // With an error code the test does not throw: a path that does not exist is simply no regular
  // file and goes on as a directory list.
  if (!std::filesystem::is_regular_file(side, code)) return ReadInstallation(options, side, s, error);
  std::ifstream file(side, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // This catches a file that did not open. An empty file passes, since the insertion then marks
  // `text` as failed and not `file`, and ParseDocument refuses the empty string.
  if (!file) {
    error = "it cannot be read";
    return false;
  }
  return ParseDocument(text.str(), s, error);
}

// `kind` is the word for JSON readers, `message` the sentence that both formats print, and
// `breaking` decides the exit status.
struct Change {
  std::string kind;
  bool breaking;
  std::string message;
};

std::string Ids(const std::set<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : ", ") + id;
  return text;
}

// A name given identifiers that OLD did not give it (what was declared of it as `what`).
void CompareIds(const char* what, const std::map<std::string, std::set<std::string>>& before,
                const std::map<std::string, std::set<std::string>>& after, std::vector<Change>& changes) {
  for (const auto& [name, ids] : before) {
    const auto it = after.find(name);
    // A name that NEW lacks is not this function's matter; Compare reports removed classes itself.
    if (it == after.end() || it->second == ids) continue;
    bool kept = true;
    // What counts is whether NEW still has each of OLD's identifiers. From {A} to {A, B} nothing
    // is reported; from {A} to {B}, or from {A, B} to {A}, the change is breaking.
    for (const std::string& id : ids) kept = kept && it->second.count(id) != 0;
    if (kept) continue;
    changes.push_back({"identifier-changed", true,
                       std::string("the ") + what + " " + name + " has a new identifier: " + Ids(ids) + " in OLD, " +
                           Ids(it->second) + " in NEW"});
  }
}

// Each identifier with what it names: "the class X", "the interface Y".
std::map<std::string, std::string> Named(const Snapshot& s) {
  // One name per identifier: where several share one, the last written stays, so an interface
  // takes precedence over a class, and within a kind the name that sorts last does.
  std::map<std::string, std::string> named;
  for (const auto& [name, ids] : s.classIds) {
    for (const std::string& id : ids) named[id] = "the class " + name;
  }
  for (const auto& [name, ids] : s.interfaceIds) {
    for (const std::string& id : ids) named[id] = "the interface " + name;
  }
  return named;
}

// The flags come from Compare and say what both sides have, not what `s` has. If OLD has entries
// and classes but NEW only entries, a class known from OLD's class list alone must not appear as
// removed.
std::set<std::string> Classes(const Snapshot& s, bool entries, bool classes) {
  std::set<std::string> names;
  if (entries) {
    for (const auto& entry : s.pairs) names.insert(entry.first.first);
  }
  if (classes) {
    for (const auto& entry : s.classIds) names.insert(entry.first);
  }
  return names;
}

std::string PairName(const std::pair<std::string, std::string>& key) {
  return "(" + key.first + ", " + key.second + ")";
}

// What changes one keyword's value: "ITFLEAF A becomes ITFLEAF B", "gains ...", "loses ...".
std::string KeywordChange(const char* keyword, const std::string& before, const std::string& after) {
  // Called only when the values differ, so at most one of them is empty.
  if (before.empty()) return std::string("gains ") + keyword + " " + after;
  if (after.empty()) return std::string("loses ") + keyword + " " + before;
  return std::string(keyword) + " " + before + " becomes " + keyword + " " + after;
}

std::vector<Change> Compare(const Snapshot& before, const Snapshot& after) {
  std::vector<Change> changes;
  // One kind on each side is enough, and not necessarily the same: an identifier of a class in OLD
  // may name an interface in NEW. Identifiers that NEW does not have are passed over here.
  const bool ids = (before.hasClasses || before.hasInterfaces) && (after.hasClasses || after.hasInterfaces);
  if (ids) {
    const std::map<std::string, std::string> old = Named(before);
    const std::map<std::string, std::string> now = Named(after);
    for (const auto& [id, name] : old) {
      const auto it = now.find(id);
      if (it != now.end() && it->second != name) {
        changes.push_back({"identifier-reused", true, "the identifier " + id + " of " + name + " in OLD names " +
                                                          it->second + " in NEW"});
      }
    }
  }
  if (before.hasClasses && after.hasClasses) CompareIds("class", before.classIds, after.classIds, changes);
  if (before.hasInterfaces && after.hasInterfaces) {
    CompareIds("interface", before.interfaceIds, after.interfaceIds, changes);
  }
  const bool entries = before.hasEntries && after.hasEntries;
  const bool classes = before.hasClasses && after.hasClasses;
  const std::set<std::string> oldClasses = Classes(before, entries, classes);
  const std::set<std::string> newClasses = Classes(after, entries, classes);
  for (const std::string& name : oldClasses) {
    if (newClasses.count(name) == 0) changes.push_back({"class-removed", true, "the class " + name + " is removed"});
  }
  if (entries) {
    for (const auto& [key, pair] : before.pairs) {
      const auto it = after.pairs.find(key);
      if (it == after.pairs.end()) {
        // A removed class says so once, for all its pairs.
        if (newClasses.count(key.first) != 0) {
          changes.push_back({"pair-removed", true, "the pair " + PairName(key) + " is removed"});
        }
        continue;
      }
      const Pair& now = it->second;
      // The three tests are independent, so one pair can give three changes.
      if (now.library != pair.library) {
        changes.push_back({"library-changed", false, "the pair " + PairName(key) + " moves from the library " +
                                                         pair.library + " to " + now.library});
      }
      if (now.leaf != pair.leaf) {
        changes.push_back({"leaf-changed", false,
                           "the pair " + PairName(key) + " " + KeywordChange("ITFLEAF", pair.leaf, now.leaf)});
      }
      if (now.extension != pair.extension) {
        changes.push_back({"extension-changed", false, "the pair " + PairName(key) + " " +
                                                           KeywordChange("EXTENDED_BY", pair.extension, now.extension)});
      }
    }
    for (const auto& [key, pair] : after.pairs) {
      // Unlike removals, additions are not merged: a new class with two pairs gives two pair-added
      // changes and one class-added.
      if (before.pairs.count(key) == 0) {
        changes.push_back({"pair-added", false, "the pair " + PairName(key) + " is added, library " + pair.library});
      }
    }
  }
  for (const std::string& name : newClasses) {
    if (oldClasses.count(name) == 0) changes.push_back({"class-added", false, "the class " + name + " is added"});
  }
  return changes;
}

}  // namespace

// Returns kUsage when a side cannot be read or declares nothing, kFindings when at least one
// change is breaking, and kOk otherwise, even if there are other changes.
int RunDiff(const Options& options) {
  if (options.arguments.size() != 2) return UsageError("diff takes two arguments: OLD NEW");
  Snapshot sides[2];
  for (int i = 0; i < 2; ++i) {
    const std::string& side = options.arguments[i];
    std::string error;
    // A well-formed list with no items reaches this point without an error. It is refused, as
    // against an empty side everything would look added or removed.
    if (ReadSide(options, side, sides[i], error) && sides[i].pairs.empty() && sides[i].classIds.empty() &&
        sides[i].interfaceIds.empty()) {
      error = "it declares nothing";
    }
    // The text alone signals failure, so each path on which ReadSide returns false has to set it.
    // A bad OLD ends the command before NEW is read.
    if (!error.empty()) {
      std::fprintf(stderr, "qordico: %s (%s): %s\n", i == 0 ? "OLD" : "NEW", side.c_str(), error.c_str());
      return kUsage;
    }
  }
  const std::vector<Change> changes = Compare(sides[0], sides[1]);
  int breaking = 0;
  for (const Change& change : changes) breaking += change.breaking ? 1 : 0;
  const int others = static_cast<int>(changes.size()) - breaking;
  if (options.json) {
    nlohmann::json doc = {{"command", "diff"}, {"old", options.arguments[0]}, {"new", options.arguments[1]}};
    doc["changes"] = nlohmann::json::array();
    for (const Change& change : changes) {
      doc["changes"].push_back({{"kind", change.kind}, {"breaking", change.breaking}, {"message", change.message}});
    }
    // Follows the same count as the exit status below, so the two agree.
    doc["passed"] = breaking == 0;
    std::printf("%s\n", JsonText(doc, 2).c_str());
    return breaking > 0 ? kFindings : kOk;
  }
  for (const Change& change : changes) {
    std::printf("%s: %s\n", change.breaking ? "Breaking" : "Change", change.message.c_str());
  }
  if (changes.empty()) {
    std::printf("No difference.\n");
  } else {
    std::printf("Diff: %d breaking change%s, %d other change%s.\n", breaking, breaking == 1 ? "" : "s", others,
                others == 1 ? "" : "s");
  }
  return breaking > 0 ? kFindings : kOk;
}

}  // namespace qordico
