// The dictionary load: the directories of QorDictionaryPath in order, each one's dictionary
// files in byte order of their names, a file name read only from the first directory that
// holds it.
#include "dictionary/DictionaryLoader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "dictionary/DicoLineHandler.h"
#include "dictionary/DicoLoadObserver.h"
#include "dictionary/DicoStore.h"
#include "dictionary/SeenFileSet.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSysTSStrtok.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

struct Handlers {
  DictsLineHandler dicts;
  IidtsLineHandler iidts;
  ClsidtsLineHandler clsidts;

  DicoLineHandler* ForKind(int kind) {
    switch (kind) {
      case kDictsFile: return &dicts;
      case kIidtsFile: return &iidts;
      case kClsidtsFile: return &clsidts;
      default: return nullptr;
    }
  }
};

bool EndsWith(const char* name, size_t n, const char* ending, size_t endingLength) {
  return n > endingLength && std::memcmp(name + n - endingLength, ending, endingLength) == 0;
}

bool IsDicoFileName(const char* name) { return ClassifyDicoFile(name) != kNotADicoFile; }

int ByteOrder(const char* a, const char* b) { return std::strcmp(a, b); }

// A copy of `text` of the caller's own, or null when memory runs out.
char* CopyText(const char* text) {
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(Allocate(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

char* JoinPath(const char* directory, const char* name) {
  const size_t d = std::strlen(directory);
  const size_t n = std::strlen(name);
  auto* path = static_cast<char*>(Allocate(d + 1 + n + 1));
  if (path == nullptr) return nullptr;
  // The NUL comes with the name below.
  std::memcpy(path, directory, d);  // NOLINT(bugprone-not-null-terminated-result)
  path[d] = '/';
  std::memcpy(path + d + 1, name, n + 1);
  return path;
}

// The names whose files this load skipped with a message because they could not be remembered as
// seen. A later directory's file of such a name stays unread, as it would had the name been
// remembered: the first directory holding a name is the only one read, even when its file was not.
class LostNames {
 public:
  LostNames() = default;
  LostNames(const LostNames&) = delete;
  LostNames& operator=(const LostNames&) = delete;
  ~LostNames() {
    while (head_ != nullptr) {
      Node* next = head_->next;
      Free(head_->name);
      Free(head_);
      head_ = next;
    }
  }

  // Takes over `name`, a listing's copy, setting it to null. Without memory even for that, the
  // name is left to the caller and forgotten: a later directory's file of that name may then be
  // read, its first directory's having been reported.
  void Take(char*& name) {
    auto* node = static_cast<Node*>(Allocate(sizeof(Node)));
    if (node == nullptr) return;
    node->name = name;
    node->next = head_;
    head_ = node;
    name = nullptr;
  }

  bool Contains(const char* name) const {
    for (const Node* node = head_; node != nullptr; node = node->next) {
      if (std::strcmp(node->name, name) == 0) return true;
    }
    return false;
  }

 private:
  struct Node {
    char* name;
    Node* next;
  };
  Node* head_ = nullptr;
};

struct LoadState {
  SeenFileSet seen;
  LostNames lost;
  Handlers handlers;
  // Whether a directory was named, and whether one listed a dictionary file or may have (its
  // listing ran out of memory).
  bool anyDirectory = false;
  bool anyFile = false;
};

// A file skipped for want of memory to remember its name or to compose its path: reported like a
// file that cannot be opened, so that no file goes unread without a word.
void ReportNoMemoryFor(const char* directory, const char* name) QORTS_REQUIRES(DicoMutex()) {
  ReportUnopenedFile(directory, name, ENOMEM);
  ReportDicoLoad(DicoLoadStep::kFileNotOpened, directory, name, 0, 0);
}

void ReadDirectoryLocked(const char* directory, LoadState& load) QORTS_REQUIRES(DicoMutex()) {
  char** names;
  // A directory that cannot be listed, or not for lack of memory, has nothing to read.
  const int count = ScanDirectory(directory, &IsDicoFileName, &ByteOrder, &names);
  ReportDicoLoad(DicoLoadStep::kDirectory, directory, nullptr, 0, count);
  load.anyDirectory = true;
  if (count != 0) load.anyFile = true;
  for (int i = 0; i < count; ++i) {
    // Marked before the file is opened: a later directory's file of this name stays unread even
    // when this one cannot be opened or stops at a refused line.
    bool remembered;
    const bool seen = load.seen.AlreadySeen(names[i], remembered);
    if (seen || load.lost.Contains(names[i])) {
      DicoLoadEvent skipped{DicoLoadStep::kFileSkipped, directory, names[i], 0, 0};
      skipped.reason = seen ? kSkippedEarlierDirectory : kSkippedNameLost;
      ReportDicoLoad(skipped);
      continue;
    }
    if (!remembered) {
      ReportNoMemoryFor(directory, names[i]);
      load.lost.Take(names[i]);
      continue;
    }
    char* path = JoinPath(directory, names[i]);
    if (path == nullptr) {
      ReportNoMemoryFor(directory, names[i]);
      continue;
    }
    if (DicoLineHandler* handler = load.handlers.ForKind(ClassifyDicoFile(path))) ReadDicoFile(path, handler);
    Free(path);
  }
  if (count > 0) FreeDirectoryListing(names, count);
}

// Whether `name` has a meta object; `tag` is NameKeyTag(name, "MetaObject").
bool HasMetaObjectLocked(const char* name, uint32_t tag) QORTS_REQUIRES(DicoMutex()) {
  NameProbe probe;
  const DicoEntry* entry = ProbeByNamesLocked(name, "MetaObject", tag, probe);
  return entry != nullptr && entry->Function() != nullptr;
}

// The meta-object keys of the names of the name index's entries, hashed some entries ahead of
// their probes, whose index slots are fetched meanwhile: at a million entries a probe would
// otherwise wait for memory every time.
class MetaObjectKeys {
 public:
  static constexpr uint32_t kAhead = 16;

  explicit MetaObjectKeys(uint32_t count) QORTS_REQUIRES(DicoMutex()) : count_(count) {
    for (uint32_t i = 0; i < kAhead && i < count; ++i) Hash(i);
  }
  // Entry i's keys, hashed before (0 for a name the entry lacks).
  uint32_t InterfaceTag(uint32_t i) const { return interfaceTags_[i % kAhead]; }
  uint32_t ClassTag(uint32_t i) const { return classTags_[i % kAhead]; }
  // Called for each entry in turn before its keys are used: hashes those of entry i + kAhead.
  void Next(uint32_t i) QORTS_REQUIRES(DicoMutex()) {
    if (i + kAhead < count_) Hash(i + kAhead);
  }

 private:
  void Hash(uint32_t i) QORTS_REQUIRES(DicoMutex()) {
    const DicoEntry* entry = NameIndexEntryLocked(i);
    const char* interfaceName = entry->InterfaceName();
    const char* className = entry->ClassName();
    interfaceTags_[i % kAhead] = interfaceName != nullptr ? Fetch(interfaceName) : 0;
    // Entries of one class mostly follow each other: the class's key and slot are those of the
    // entry before (the same pooled name).
    if (className != lastClass_) {
      lastClass_ = className;
      lastClassTag_ = className != nullptr ? Fetch(className) : 0;
    }
    classTags_[i % kAhead] = lastClassTag_;
  }
  static uint32_t Fetch(const char* name) {
    const uint32_t tag = NameKeyTag(name, "MetaObject");
    PrefetchByNames(tag);
    return tag;
  }

  uint32_t count_;
  uint32_t interfaceTags_[kAhead] = {};
  uint32_t classTags_[kAhead] = {};
  const char* lastClass_ = nullptr;
  uint32_t lastClassTag_ = 0;
};

void AddClassName(const ClsidRecord& record, void* context) {
  auto& names = *static_cast<const char***>(context);
  *names++ = record.className;
}

// The pooled class names of the class table, sorted by address, into `names` (Free it); their
// number, or -1 for want of memory.
int SortedClassNames(const char**& names) {
  names = nullptr;
  const int count = ForEachClassRecord([](const ClsidRecord&, void*) {}, nullptr);
  names = static_cast<const char**>(Allocate(sizeof(const char*) * (count > 0 ? count : 1)));
  if (names == nullptr) return -1;
  const char** next = names;
  ForEachClassRecord(&AddClassName, &next);
  std::sort(names, names + count, std::less<const char*>());
  return count;
}

// An observed load's last steps: each pair that the .dicts lines declare whose interface, or
// class, has no identifier now, neither from a meta object nor from an identifier line. (A
// library loaded later may still make a meta object that gives one.)
void ReportNamesWithoutIdentifierLocked() QORTS_REQUIRES(DicoMutex()) {
  if (!DicoLoadObserved()) return;
  const char** classNames;
  const int classCount = SortedClassNames(classNames);
  const uint32_t count = NameIndexCountLocked();
  MetaObjectKeys keys(count);
  for (uint32_t i = 0; i < count; ++i) {
    keys.Next(i);
    const DicoEntry* entry = NameIndexEntryLocked(i);
    const char* className = entry->ClassName();
    const char* interfaceName = entry->InterfaceName();
    // Registrations have no library; the registration names need no identifier.
    if (entry->LibraryName() == nullptr || className == nullptr || interfaceName == nullptr) continue;
    if (std::strcmp(interfaceName, "CreateInterface") == 0 || std::strcmp(interfaceName, "MetaObject") == 0) continue;
    DicoLoadEvent event{DicoLoadStep::kNoIdentifier, nullptr, nullptr, 0, 0};
    event.record = entry;
    event.className = className;
    event.interfaceName = interfaceName;
    if (FindInterfaceIdByName(interfaceName) == nullptr && !HasMetaObjectLocked(interfaceName, keys.InterfaceTag(i))) {
      event.reason = kNoInterfaceId;
      ReportDicoLoad(event);
    }
    const bool classKnown = classCount > 0 && std::binary_search(classNames, classNames + classCount, className,
                                                                 std::less<const char*>());
    if (classCount >= 0 && !classKnown && !HasMetaObjectLocked(className, keys.ClassTag(i))) {
      event.reason = kNoClassId;
      ReportDicoLoad(event);
    }
  }
  Free(classNames);
}

}  // namespace

int ClassifyDicoFile(const char* name) {
  if (name == nullptr) return kNotADicoFile;
  const size_t n = std::strlen(name);
  if (EndsWith(name, n, ".dicts", 6)) return kDictsFile;
  if (EndsWith(name, n, ".iidts", 6)) return kIidtsFile;
  if (EndsWith(name, n, ".clsidts", 8)) return kClsidtsFile;
  return kNotADicoFile;
}

void LoadDictionaries() {
  if (DictionariesLoaded()) return;
  // The directory list is found before dicoMutex is taken: where the lookup loads a library, that
  // must not happen while a thread that the loader may wait for holds the lock. The value is
  // copied at once, since the tokenizer writes into the text that it splits.
  const char* value = Sys().environmentValue("QorDictionaryPath", false);
  if (value == nullptr) value = Sys().sysEnvValue("QorDictionaryPath");
  char* directories = value != nullptr ? CopyText(value) : nullptr;

  MutexGuard guard(DicoMutex());
  if (DictionariesLoaded()) {
    Free(directories);
    return;
  }
  if (value == nullptr) {
    std::fprintf(stderr, "Error in reading dictionaries : QorDictionaryPath is not defined.\n");
    ReportDicoLoad(DicoLoadStep::kNoDirectoryList, nullptr, nullptr, 0, 0);
    return;
  }
  // Out of memory for the copy: nothing is read, and the next request tries again.
  if (directories == nullptr) return;

  ReportDicoLoad(DicoLoadStep::kLoadBegin, value, nullptr, 0, 0);
  LoadState load;
  char* context = nullptr;
  for (char* directory = QorSysTSStrtok(directories, ";", &context); directory != nullptr;
       directory = QorSysTSStrtok(nullptr, ";", &context)) {
    ReadDirectoryLocked(directory, load);
  }
  Free(directories);
  // Directories that give no dictionary file are most often a ~ that no shell expanded or a ':'
  // between directories; a path that names no directory (empty, or only ';') is left as it is.
  if (load.anyDirectory && !load.anyFile) {
    std::fprintf(stderr,
                 "Error in reading dictionaries : QorDictionaryPath=%s gives no dictionary file "
                 "(a ~ in it is not expanded; the directories are separated by ';').\n",
                 value);
  }
  ReportNamesWithoutIdentifierLocked();
  ReportDicoLoad(DicoLoadStep::kLoadEnd, nullptr, nullptr, 0, 0);
  // Last: a thread that sees the flag set (acquire) sees every entry and record added above.
  SetDictionariesLoaded();
}

}  // namespace qorts
