// The dictionary entry store: two arrays of 4096 chains (by names and by identifiers) whose nodes
// point at shared entries. Chains are walked and extended only under dicoMutex; entry fields are
// read without it.
#include "dictionary/DicoStore.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "dictionary/DictionaryLoader.h"
#include "pools/GuidPool.h"
#include "pools/StringPool.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

struct StoreState {
  // Set (release) by InitTables under dicoMutex; tested (acquire) without it by the adds.
  std::atomic<bool> tablesInitialised{false};
  // Set (release) by the loader after its last insertion; read (acquire) by every lookup that may
  // load, so a thread that sees it set sees everything the load added.
  std::atomic<bool> dictionariesLoaded{false};
  DicoNode* nameIndex[kDicoBucketCount] QORTS_GUARDED_BY(DicoMutex()) = {};
  DicoNode* idIndex[kDicoBucketCount] QORTS_GUARDED_BY(DicoMutex()) = {};
};

StoreState gStore;  // constant-initialised: usable from any library's static initialisation

// Built while the library loads, so that no later add (perhaps under a failing allocator) is the
// first to need it.
[[maybe_unused]] QorSmartMutex& gEarlyDicoMutex = DicoMutex();

void ReportAddFailure() { std::fprintf(stderr, "Problem allocating structure dico\n"); }

// Sum of byte * position, positions from 1, bytes signed, wrapping at 32 bits.
uint32_t WeightedSignedSum(const unsigned char* bytes, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const int32_t value = static_cast<signed char>(bytes[i]);  // NOLINT(bugprone-signed-char-misuse): meant
    sum += static_cast<uint32_t>(value) * static_cast<uint32_t>(i + 1);
  }
  return sum;
}

// The magnitude of the truncated remainder of x by 4096.
unsigned PairBucket(uint32_t a, uint32_t b) {
  const int32_t x = static_cast<int32_t>(a ^ b);
  const int32_t remainder = x % static_cast<int32_t>(kDicoBucketCount);
  return static_cast<unsigned>(remainder < 0 ? -remainder : remainder);
}

// Library names are stored without a leading lower-case "lib".
const char* WithoutLibPrefix(const char* libraryName) {
  if (libraryName != nullptr && std::strncmp(libraryName, "lib", 3) == 0) return libraryName + 3;
  return libraryName;
}

bool NamesEqual(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The fields are written once, under dicoMutex; the release store publishes the pooled bytes or
// the interned GUID behind the pointer to readers that load it with acquire.
template <typename T>
T Get(const std::atomic<T>& field) {
  return field.load(std::memory_order_acquire);
}
template <typename T>
void Set(std::atomic<T>& field, T value) {
  field.store(value, std::memory_order_release);
}

DicoEntry* NewEntry() {
  void* block = Allocate(sizeof(DicoEntry));
  return block == nullptr ? nullptr : new (block) DicoEntry;
}

void DeleteEntry(DicoEntry* entry) {
  entry->~DicoEntry();
  Free(entry);
}

void LinkLocked(DicoNode** head, DicoNode* last, DicoNode* node) QORTS_REQUIRES(DicoMutex()) {
  if (last == nullptr) {
    *head = node;
  } else {
    last->next = node;
  }
}

bool NameKeyMatches(const DicoEntry* entry, const char* className, const char* interfaceName) {
  const char* entryClass = Get(entry->className);
  const char* entryInterface = Get(entry->interfaceName);
  return entryClass != nullptr && entryInterface != nullptr && NamesEqual(entryClass, className) &&
         NamesEqual(entryInterface, interfaceName);
}

bool IdKeyMatches(const DicoEntry* entry, const GUID* classId, const GUID* interfaceId) {
  const GUID* entryClass = Get(entry->classId);
  const GUID* entryInterface = Get(entry->interfaceId);
  return entryClass != nullptr && entryInterface != nullptr && GuidEquals(*entryClass, *classId) &&
         GuidEquals(*entryInterface, *interfaceId);
}

// Walks a chain once: the matching node, or null with `last` the node to link behind.
template <typename Matches>
DicoNode* FindInChainLocked(DicoNode* head, DicoNode*& last, Matches matches) QORTS_REQUIRES(DicoMutex()) {
  last = nullptr;
  for (DicoNode* node = head; node != nullptr; node = node->next) {
    if (matches(node->entry)) return node;
    last = node;
  }
  return nullptr;
}

void InitTablesIfNeeded() {
  if (!gStore.tablesInitialised.load(std::memory_order_acquire)) InitTables();
}

// A pooled copy of a value that the entry lacks; false when the pool refuses it.
bool FillName(std::atomic<const char*>& field, const char* value) {
  if (value == nullptr || Get(field) != nullptr) return true;
  const char* pooled = StringPool::Intern(value);
  if (pooled == nullptr) return false;
  Set(field, pooled);
  return true;
}

// The checks of AddByNames against what the entry already holds.
bool AgreesWithNames(const DicoEntry* entry, const char* className, const char* interfaceName,
                     const char* libraryName, const char* leafInterface, const char* extendedBy, void* function) {
  const char* held = Get(entry->className);
  if (held != nullptr && !NamesEqual(held, className)) return false;
  held = Get(entry->interfaceName);
  if (held != nullptr && !NamesEqual(held, interfaceName)) return false;
  held = Get(entry->libraryName);
  if (held != nullptr && libraryName != nullptr && !NamesEqual(held, libraryName)) return false;
  held = Get(entry->leafInterface);
  if (held != nullptr && leafInterface != nullptr && !NamesEqual(held, leafInterface)) return false;
  held = Get(entry->extendedBy);
  if (held != nullptr && extendedBy != nullptr && !NamesEqual(held, extendedBy)) return false;
  void* heldFunction = Get(entry->function);
  return heldFunction == nullptr || function == nullptr || heldFunction == function;
}

}  // namespace

QorSmartMutex& DicoMutex() {
  // Never destroyed: a client library may still look entries up while the process ends.
  static ProcessWideMutex mutex;
  return mutex.Get();
}

unsigned NamePairHash(const char* className, const char* interfaceName) {
  const auto* c = reinterpret_cast<const unsigned char*>(className);
  const auto* i = reinterpret_cast<const unsigned char*>(interfaceName);
  return PairBucket(WeightedSignedSum(c, std::strlen(className)), WeightedSignedSum(i, std::strlen(interfaceName)));
}

unsigned IdPairHash(const GUID* classId, const GUID* interfaceId) {
  unsigned char c[16];
  unsigned char i[16];
  GuidBytes(*classId, c);
  GuidBytes(*interfaceId, i);
  return PairBucket(WeightedSignedSum(c, 16), WeightedSignedSum(i, 16));
}

void InitTables() {
  MutexGuard guard(DicoMutex());
  if (gStore.tablesInitialised.load(std::memory_order_relaxed)) return;
  for (DicoNode*& head : gStore.nameIndex) head = nullptr;
  for (DicoNode*& head : gStore.idIndex) head = nullptr;
  gStore.tablesInitialised.store(true, std::memory_order_release);
}

bool TablesInitialised() { return gStore.tablesInitialised.load(std::memory_order_acquire); }

bool DictionariesLoaded() { return gStore.dictionariesLoaded.load(std::memory_order_acquire); }

void SetDictionariesLoaded() { gStore.dictionariesLoaded.store(true, std::memory_order_release); }

DicoEntry* AddByIds(const GUID* classId, const GUID* interfaceId, void* function, DicoEntry* existing) {
  if (function == nullptr || classId == nullptr || interfaceId == nullptr) return nullptr;
  InitTablesIfNeeded();
  const unsigned bucket = IdPairHash(classId, interfaceId);

  DicoEntry* result = nullptr;
  {
    MutexGuard guard(DicoMutex());
    DicoNode*& head = gStore.idIndex[bucket];
    DicoNode* last;
    DicoNode* found = FindInChainLocked(head, last, [&](const DicoEntry* e) { return IdKeyMatches(e, classId, interfaceId); });
    if (found != nullptr) {
      DicoEntry* entry = found->entry;
      void* held = Get(entry->function);
      if ((existing == nullptr || existing == entry) && (held == nullptr || held == function)) {
        if (held == nullptr) Set(entry->function, function);
        result = entry;
      }
    } else if (auto* node = static_cast<DicoNode*>(Allocate(sizeof(DicoNode)))) {
      DicoEntry* entry = existing != nullptr ? existing : NewEntry();
      bool ok = entry != nullptr;
      if (ok) {
        // Identifiers that disagree leave the entry as it was.
        const GUID* heldClass = Get(entry->classId);
        const GUID* heldInterface = Get(entry->interfaceId);
        ok = (heldClass == nullptr || GuidEquals(*heldClass, *classId)) &&
             (heldInterface == nullptr || GuidEquals(*heldInterface, *interfaceId));
      }
      if (ok && Get(entry->classId) == nullptr) {
        const GUID* interned = GuidPool::Intern(classId);
        if (interned == nullptr) ok = false; else Set(entry->classId, interned);
      }
      if (ok && Get(entry->interfaceId) == nullptr) {
        const GUID* interned = GuidPool::Intern(interfaceId);
        if (interned == nullptr) ok = false; else Set(entry->interfaceId, interned);
      }
      if (ok) {
        // The function is checked after the identifiers are filled in: an existing entry that
        // holds another function keeps the identifiers of this refused add, unlinked under them.
        void* heldFunction = Get(entry->function);
        ok = heldFunction == nullptr || heldFunction == function;
      }
      if (ok) {
        if (Get(entry->function) == nullptr) Set(entry->function, function);
        node->entry = entry;
        node->next = nullptr;
        LinkLocked(&head, last, node);
        result = entry;
      } else {
        // Nothing was linked: the node, and an entry made for this call, are nobody's.
        if (entry != nullptr && entry != existing) DeleteEntry(entry);
        Free(node);
      }
    }
  }
  if (result == nullptr) ReportAddFailure();
  return result;
}

DicoEntry* AddByNames(const char* className, const char* interfaceName, const char* libraryName,
                      const char* leafInterface, const char* extendedBy, void* function, DicoEntry* existing) {
  if (className == nullptr || interfaceName == nullptr) return nullptr;
  InitTablesIfNeeded();
  const unsigned bucket = NamePairHash(className, interfaceName);
  const char* library = WithoutLibPrefix(libraryName);

  DicoEntry* result = nullptr;
  {
    MutexGuard guard(DicoMutex());
    DicoNode*& head = gStore.nameIndex[bucket];
    DicoNode* last;
    DicoNode* found =
        FindInChainLocked(head, last, [&](const DicoEntry* e) { return NameKeyMatches(e, className, interfaceName); });
    DicoEntry* entry = nullptr;
    DicoNode* node = nullptr;
    bool ok = true;
    if (found != nullptr) {
      entry = found->entry;
      ok = existing == nullptr || existing == entry;
    } else {
      node = static_cast<DicoNode*>(Allocate(sizeof(DicoNode)));
      entry = node == nullptr ? nullptr : (existing != nullptr ? existing : NewEntry());
      ok = entry != nullptr;
    }
    ok = ok && AgreesWithNames(entry, className, interfaceName, library, leafInterface, extendedBy, function);
    if (ok) {
      // Every field is tried even after a refusal of the pool; what was filled in stays.
      ok = FillName(entry->className, className);
      ok = FillName(entry->interfaceName, interfaceName) && ok;
      ok = FillName(entry->libraryName, library) && ok;
      ok = FillName(entry->leafInterface, leafInterface) && ok;
      ok = FillName(entry->extendedBy, extendedBy) && ok;
      if (function != nullptr && Get(entry->function) == nullptr) Set(entry->function, function);
    }
    if (ok) {
      if (node != nullptr) {
        node->entry = entry;
        node->next = nullptr;
        LinkLocked(&head, last, node);
      }
      result = entry;
    } else if (node != nullptr) {
      // Nothing was linked: the node, and an entry made for this call, are nobody's.
      if (entry != nullptr && entry != existing) DeleteEntry(entry);
      Free(node);
    }
  }
  if (result == nullptr) ReportAddFailure();
  return result;
}

DicoEntry* AddBoth(const GUID* classId, const GUID* interfaceId, const char* className, const char* interfaceName,
                   const char* libraryName, void* function, unsigned short loadFirst) {
  DicoEntry* entry = nullptr;
  if (classId != nullptr && interfaceId != nullptr) {
    entry = AddByIds(classId, interfaceId, function, FindByNames(className, interfaceName, loadFirst));
  }
  if (className == nullptr || interfaceName == nullptr) return entry;
  return AddByNames(className, interfaceName, libraryName, nullptr, nullptr, function, entry);
}

DicoEntry* FindByNames(const char* className, const char* interfaceName, unsigned short loadFirst) {
  if (className == nullptr || interfaceName == nullptr) return nullptr;
  if (loadFirst == 1 && !DictionariesLoaded()) LoadDictionaries();
  const unsigned bucket = NamePairHash(className, interfaceName);
  MutexGuard guard(DicoMutex());
  DicoNode* last;
  DicoNode* found = FindInChainLocked(gStore.nameIndex[bucket], last,
                                      [&](const DicoEntry* e) { return NameKeyMatches(e, className, interfaceName); });
  return found == nullptr ? nullptr : found->entry;
}

DicoEntry* FindByIds(const GUID* classId, const GUID* interfaceId, unsigned short loadFirst) {
  if (classId == nullptr || interfaceId == nullptr) return nullptr;
  if (loadFirst == 1 && !DictionariesLoaded()) LoadDictionaries();
  const unsigned bucket = IdPairHash(classId, interfaceId);
  MutexGuard guard(DicoMutex());
  DicoNode* last;
  DicoNode* found = FindInChainLocked(gStore.idIndex[bucket], last,
                                      [&](const DicoEntry* e) { return IdKeyMatches(e, classId, interfaceId); });
  return found == nullptr ? nullptr : found->entry;
}

QorSysTSMetaClass* FindMetaObject(const char* className) {
  DicoEntry* entry = FindByNames(className, "MetaObject", 0);
  return entry == nullptr ? nullptr : static_cast<QorSysTSMetaClass*>(Get(entry->function));
}

const DicoNode* NameIndexHead(unsigned bucket) {
  MutexGuard guard(DicoMutex());
  return bucket < kDicoBucketCount ? gStore.nameIndex[bucket] : nullptr;
}

const DicoNode* IdIndexHead(unsigned bucket) {
  MutexGuard guard(DicoMutex());
  return bucket < kDicoBucketCount ? gStore.idIndex[bucket] : nullptr;
}

}  // namespace qorts
