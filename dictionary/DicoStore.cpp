// The dictionary entry store: entries in an append-only arena, and two indexes (by names and by
// identifiers), each an indexed array (XXH3 of the key) of the entries it links, in the order they
// were linked. The indexes
// are read and extended only under dicoMutex; entry fields are read without it.
#include "dictionary/DicoStore.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "pools/GuidPool.h"
#include "pools/IndexedArray.h"
#include "pools/KeyHash.h"
#include "pools/StableArray.h"
#include "pools/StringPool.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

// One index: the entries it links, in linking order, found by key. A slot holds the entry's
// number in the arena, so that a lookup goes from the slot to the entry.
using Index = IndexedArray<DicoEntry*, false>;

struct StoreState {
  // Set (release) by the loader after its last insertion; read (acquire) by every lookup that may
  // load, so a thread that sees it set sees everything the load added.
  std::atomic<bool> dictionariesLoaded{false};
  // All three are used under DicoMutex() only (the annotation cannot name a function's result on
  // a member of a class template). Entries never move: callers keep their addresses.
  StableArray<DicoEntry> entries;
  Index byNames;
  Index byIds;
};

StoreState gStore;  // constant-initialised: usable from any library's static initialisation

// Built while the library loads, so that no later add (perhaps under a failing allocator) is the
// first to need it.
[[maybe_unused]] QorSmartMutex& gEarlyDicoMutex = DicoMutex();

void ReportAddFailure() { std::fprintf(stderr, "Problem allocating structure dico\n"); }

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

DicoEntry* NewEntryLocked() QORTS_REQUIRES(DicoMutex()) { return gStore.entries.Append(); }

// Only for the entry that the current add made, which is the arena's last and known to nobody.
void DeleteEntryLocked(DicoEntry* entry) QORTS_REQUIRES(DicoMutex()) {
  if (gStore.entries.Count() > 0 && &gStore.entries.At(gStore.entries.Count() - 1) == entry) {
    if (DicoExtras* extras = entry->extras.load(std::memory_order_relaxed)) {
      extras->~DicoExtras();
      Free(extras);
    }
    gStore.entries.RemoveLast();
  }
}

// The entry's extras record, made now when it has none; null when it cannot be had.
DicoExtras* ExtrasOf(DicoEntry* entry) QORTS_REQUIRES(DicoMutex()) {
  DicoExtras* extras = Get(entry->extras);
  if (extras != nullptr) return extras;
  void* block = Allocate(sizeof(DicoExtras));
  if (block == nullptr) return nullptr;
  extras = new (block) DicoExtras;
  // The release store publishes the record, empty, with the entry's other fields.
  Set(entry->extras, extras);
  return extras;
}

// The pair's tag from the names' own hashes, which the pool finds them by: the interface's hash
// multiplied by an odd constant, so that (a, b) and (b, a) differ, mixed with the class's.
uint32_t PairTag(uint64_t classHash, uint64_t interfaceHash) {
  return Index::Tag(classHash ^ (interfaceHash * 0x9E3779B97F4A7C15ull));
}

uint32_t NameTag(const char* className, const char* interfaceName) {
  return PairTag(StringPool::HashOf(className, std::strlen(className)),
                 StringPool::HashOf(interfaceName, std::strlen(interfaceName)));
}

uint32_t IdTag(const GUID* classId, const GUID* interfaceId) {
  return Index::Tag(HashGuidPair(*classId, *interfaceId));
}

// Null, or an entry of the store (the slots hold entries by their number in the arena).
bool IsStoreEntryLocked(const DicoEntry* entry) QORTS_REQUIRES(DicoMutex()) {
  if (entry == nullptr) return true;
  // Mostly the entry that the add before has just made (a meta object's, linked by identifiers
  // and then by names), the arena's last: no walk over the segments.
  const uint32_t count = gStore.entries.Count();
  if (count > 0 && &gStore.entries.At(count - 1) == entry) return true;
  return gStore.entries.IndexOf(entry) != StableArray<DicoEntry>::kMaxItems;
}

// Makes room for one more link in `index` at the probed place, before anything of the add is
// filled in (the memory of a link is the first thing an add obtains): false when memory runs out,
// with nothing linked.
bool ClaimLocked(Index& index, Index::Place& place) QORTS_REQUIRES(DicoMutex()) { return index.Claim(place); }

// Links `entry` at the claimed place; cannot fail once ClaimLocked has succeeded.
void LinkLocked(Index& index, const Index::Place& place, DicoEntry* entry) QORTS_REQUIRES(DicoMutex()) {
  // Mostly the entry that this add has just made, the arena's last.
  const uint32_t last = gStore.entries.Count() - 1;
  index.PublishAs(place, &gStore.entries.At(last) == entry ? last : gStore.entries.IndexOf(entry), entry);
}

bool NameKeyMatches(const DicoEntry* entry, const char* className, const char* interfaceName) {
  const char* entryClass = Get(entry->className);
  const char* entryInterface = Get(entry->interfaceName);
  return entryClass != nullptr && entryInterface != nullptr && NamesEqual(entryClass, className) &&
         NamesEqual(entryInterface, interfaceName);
}

bool IdKeyMatches(const DicoEntry* entry, const GUID* classId, const GUID* interfaceId) {
  const GUID* entryClass = entry->ClassId();
  const GUID* entryInterface = entry->InterfaceId();
  return entryClass != nullptr && entryInterface != nullptr && GuidEquals(*entryClass, *classId) &&
         GuidEquals(*entryInterface, *interfaceId);
}

DicoEntry* ProbeByIdsLocked(const GUID* classId, const GUID* interfaceId, Index::Place& place)
    QORTS_REQUIRES(DicoMutex()) {
  const uint32_t found = gStore.byIds.Probe(IdTag(classId, interfaceId), [&](uint32_t number) {
    return IdKeyMatches(&gStore.entries.At(number), classId, interfaceId);
  }, place);
  return found == Index::kNotFound ? nullptr : &gStore.entries.At(found);
}

// A pooled copy of a value that the entry lacks; false when the pool refuses it.
bool FillName(std::atomic<const char*>& field, const char* value) {
  if (value == nullptr || Get(field) != nullptr) return true;
  const char* pooled = StringPool::Intern(value);
  if (pooled == nullptr) return false;
  Set(field, pooled);
  return true;
}

// The same for a name of the key, whose hash is known.
bool FillName(std::atomic<const char*>& field, const char* value, size_t length, uint64_t hash) {
  if (Get(field) != nullptr) return true;
  const char* pooled = StringPool::InternHashed(value, length, hash);
  if (pooled == nullptr) return false;
  Set(field, pooled);
  return true;
}

// Sets an extras field that the entry lacks to what `intern` gives (a pooled value), making the
// entry's extras record when it has none; true when the field holds a value already; false when
// the pool refuses the value or the record cannot be had.
template <typename T, typename Intern>
bool FillExtra(DicoEntry* entry, std::atomic<const T*> DicoExtras::*field, Intern intern) QORTS_REQUIRES(DicoMutex()) {
  DicoExtras* extras = Get(entry->extras);
  if (extras != nullptr && Get(extras->*field) != nullptr) return true;
  const T* pooled = intern();
  if (pooled == nullptr) return false;
  extras = ExtrasOf(entry);
  if (extras == nullptr) return false;
  Set(extras->*field, pooled);
  return true;
}

// A pooled copy of a keyword's value that the entry lacks, in the entry's extras record, made
// now when it has none; false when the pool refuses the value or the record cannot be had.
bool FillKeyword(DicoEntry* entry, std::atomic<const char*> DicoExtras::*field, const char* value)
    QORTS_REQUIRES(DicoMutex()) {
  return value == nullptr || FillExtra(entry, field, [value] { return StringPool::Intern(value); });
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
  held = entry->LeafInterface();
  if (held != nullptr && leafInterface != nullptr && !NamesEqual(held, leafInterface)) return false;
  held = entry->ExtendedBy();
  if (held != nullptr && extendedBy != nullptr && !NamesEqual(held, extendedBy)) return false;
  void* heldFunction = Get(entry->function);
  return heldFunction == nullptr || function == nullptr || heldFunction == function;
}

}  // namespace

QorSmartMutex& DicoMutex() {
  // Never destroyed: a client library may still look entries up while the process ends.
  static ProcessWideMutex mutex("the dictionary");
  return mutex.Get();
}

bool DictionariesLoaded() { return gStore.dictionariesLoaded.load(std::memory_order_acquire); }

void SetDictionariesLoaded() { gStore.dictionariesLoaded.store(true, std::memory_order_release); }

uint32_t NameKeyTag(const char* className, const char* interfaceName) { return NameTag(className, interfaceName); }

void PrefetchByNames(uint32_t tag) { gStore.byNames.PrefetchHint(tag); }

void PrefetchByIds(const GUID* classId, const GUID* interfaceId) { gStore.byIds.PrefetchHint(IdTag(classId, interfaceId)); }

DicoEntry* ProbeByNamesLocked(const char* className, const char* interfaceName, uint32_t tag, NameProbe& probe) {
  const uint32_t found = gStore.byNames.Probe(tag, [&](uint32_t number) {
    return NameKeyMatches(&gStore.entries.At(number), className, interfaceName);
  }, probe.place);
  probe.probed = true;
  probe.found = found == Index::kNotFound ? nullptr : &gStore.entries.At(found);
  return probe.found;
}

namespace {

// The checks and the filling in of AddByIds, in the order in which it makes them.

// An add for a pair already linked under its identifiers: the linked entry when the add agrees
// with it (the same entry if one is given, and the same function: an entry is linked under its
// identifiers only once it holds one), else null.
DicoEntry* AddToLinkedByIds(DicoEntry* linked, void* function, const DicoEntry* existing) QORTS_REQUIRES(DicoMutex()) {
  const bool agrees = (existing == nullptr || existing == linked) && Get(linked->function) == function;
  return agrees ? linked : nullptr;
}

// Whether the identifiers that the entry holds already are the add's.
bool AgreesWithIds(const DicoEntry* entry, const GUID* classId, const GUID* interfaceId) {
  const GUID* heldClass = entry->ClassId();
  const GUID* heldInterface = entry->InterfaceId();
  return (heldClass == nullptr || GuidEquals(*heldClass, *classId)) &&
         (heldInterface == nullptr || GuidEquals(*heldInterface, *interfaceId));
}

// An interned copy of an identifier that the entry lacks; false when the pool refuses it.
bool FillId(DicoEntry* entry, std::atomic<const GUID*> DicoExtras::*field, const GUID* id) QORTS_REQUIRES(DicoMutex()) {
  return FillExtra(entry, field, [id] { return GuidPool::Intern(id); });
}

// Whether the entry holds no function yet, or the add's.
bool AgreesWithFunction(const DicoEntry* entry, const void* function) {
  const void* held = Get(entry->function);
  return held == nullptr || held == function;
}

// AddByIds under dicoMutex, with its one probe of the identifier index. Null when it fails (the
// caller writes the message).
DicoEntry* AddByIdsLocked(const GUID* classId, const GUID* interfaceId, void* function, DicoEntry* existing)
    QORTS_REQUIRES(DicoMutex()) {
  if (!IsStoreEntryLocked(existing)) return nullptr;
  Index::Place place;
  if (DicoEntry* linked = ProbeByIdsLocked(classId, interfaceId, place)) {
    return AddToLinkedByIds(linked, function, existing);
  }
  if (!ClaimLocked(gStore.byIds, place)) return nullptr;
  DicoEntry* entry = existing != nullptr ? existing : NewEntryLocked();
  if (entry == nullptr) return nullptr;
  // Identifiers that disagree leave the entry as it was. The function is checked after the
  // identifiers are filled in: an existing entry that holds another function keeps the
  // identifiers of this refused add, unlinked under them.
  if (AgreesWithIds(entry, classId, interfaceId) && FillId(entry, &DicoExtras::classId, classId) &&
      FillId(entry, &DicoExtras::interfaceId, interfaceId) && AgreesWithFunction(entry, function)) {
    if (Get(entry->function) == nullptr) Set(entry->function, function);
    LinkLocked(gStore.byIds, place, entry);
    return entry;
  }
  // Nothing was linked: an entry made for this call is nobody's.
  if (entry != existing) DeleteEntryLocked(entry);
  return nullptr;
}

// AddByNames under dicoMutex at the place that `probe` found. Null when it fails (the caller
// writes the message).
// The pooled copies of a declared line's class and library names, when the caller has them.
struct KnownNames {
  const NameKey* key;
  const char* pooledClass;    // or null
  const char* pooledLibrary;  // less its leading "lib"; or null
};

// A pooled value for a field that the entry lacks: taken as it is.
void FillPooled(std::atomic<const char*>& field, const char* pooled) {
  if (Get(field) == nullptr) Set(field, pooled);
}

DicoEntry* AddByNamesLocked(NameProbe& probe, const char* className, const char* interfaceName,
                            const char* libraryName, const char* leafInterface, const char* extendedBy, void* function,
                            DicoEntry* existing, const KnownNames* known = nullptr) QORTS_REQUIRES(DicoMutex()) {
  if (!IsStoreEntryLocked(existing)) return nullptr;
  const char* library = WithoutLibPrefix(libraryName);
  DicoEntry* entry = probe.found;
  const bool link = entry == nullptr;
  bool ok;
  if (!link) {
    ok = existing == nullptr || existing == entry;
  } else {
    ok = ClaimLocked(gStore.byNames, probe.place);
    entry = !ok ? nullptr : (existing != nullptr ? existing : NewEntryLocked());
    ok = entry != nullptr;
  }
  ok = ok && AgreesWithNames(entry, className, interfaceName, library, leafInterface, extendedBy, function);
  if (ok) {
    // Every field is tried even after a refusal of the pool; what was filled in stays.
    if (known != nullptr) {
      const NameKey& key = *known->key;
      if (known->pooledClass != nullptr) {
        FillPooled(entry->className, known->pooledClass);
        ok = true;
      } else {
        ok = FillName(entry->className, className, key.classLength, key.classHash);
      }
      ok = FillName(entry->interfaceName, interfaceName, key.interfaceLength, key.interfaceHash) && ok;
    } else {
      ok = FillName(entry->className, className);
      ok = FillName(entry->interfaceName, interfaceName) && ok;
    }
    if (known != nullptr && known->pooledLibrary != nullptr) {
      FillPooled(entry->libraryName, known->pooledLibrary);
    } else {
      ok = FillName(entry->libraryName, library) && ok;
    }
    ok = FillKeyword(entry, &DicoExtras::leafInterface, leafInterface) && ok;
    ok = FillKeyword(entry, &DicoExtras::extendedBy, extendedBy) && ok;
    if (function != nullptr && Get(entry->function) == nullptr) Set(entry->function, function);
  }
  if (ok) {
    if (link) {
      LinkLocked(gStore.byNames, probe.place, entry);
      probe.found = entry;
    }
    return entry;
  }
  // Nothing was linked: an entry made for this call is nobody's.
  if (link && entry != nullptr && entry != existing) DeleteEntryLocked(entry);
  return nullptr;
}

}  // namespace

DicoEntry* ProbeByNamesLocked(const char* className, const char* interfaceName, NameProbe& probe) {
  probe = NameProbe{};
  if (className == nullptr || interfaceName == nullptr) return nullptr;
  return ProbeByNamesLocked(className, interfaceName, NameTag(className, interfaceName), probe);
}

void MakeNameKey(const char* className, const char* interfaceName, NameKey& key, const NameKey* previous) {
  key.className = className;
  key.interfaceName = interfaceName;
  key.classLength = std::strlen(className);
  key.interfaceLength = std::strlen(interfaceName);
  const bool sameClass = previous != nullptr && previous->className != nullptr &&
                         previous->classLength == key.classLength &&
                         std::memcmp(previous->className, className, key.classLength) == 0;
  key.sameClass = sameClass;
  key.classHash = sameClass ? previous->classHash : StringPool::HashOf(className, key.classLength);
  key.interfaceHash = StringPool::HashOf(interfaceName, key.interfaceLength);
  key.tag = PairTag(key.classHash, key.interfaceHash);
}

void PrefetchByNamesLocked(const NameKey& key) {
  gStore.byNames.PrefetchLocked(key.tag);
  StringPool::PrefetchHashed(key.classHash);
  StringPool::PrefetchHashed(key.interfaceHash);
}

void ReserveDeclaredLocked(uint32_t lines) { gStore.byNames.Reserve(lines); }

DicoEntry* AddDeclaredLocked(const NameKey& key, const char* libraryName, const char* leafInterface,
                             const char* extendedBy, const DicoEntry* previous) {
  NameProbe probe;
  ProbeByNamesLocked(key.className, key.interfaceName, key.tag, probe);
  KnownNames known{&key, nullptr, nullptr};
  if (previous != nullptr) {
    // Declarations of one class, and of one library, mostly follow each other.
    // The key tells whether the line before had the same class name (it compared them).
    if (key.sameClass) known.pooledClass = Get(previous->className);
    const char* heldLibrary = Get(previous->libraryName);
    const char* library = WithoutLibPrefix(libraryName);
    if (heldLibrary != nullptr && library != nullptr && std::strcmp(heldLibrary, library) == 0) {
      known.pooledLibrary = heldLibrary;
    }
  }
  DicoEntry* result = AddByNamesLocked(probe, key.className, key.interfaceName, libraryName, leafInterface, extendedBy,
                                       nullptr, nullptr, &known);
  if (result == nullptr) ReportAddFailure();
  return result;
}

DicoEntry* AddByIds(const GUID* classId, const GUID* interfaceId, void* function, DicoEntry* existing) {
  if (function == nullptr || classId == nullptr || interfaceId == nullptr) return nullptr;
  DicoEntry* result;
  {
    MutexGuard guard(DicoMutex());
    result = AddByIdsLocked(classId, interfaceId, function, existing);
  }
  if (result == nullptr) ReportAddFailure();
  return result;
}

DicoEntry* AddByNames(const char* className, const char* interfaceName, const char* libraryName,
                      const char* leafInterface, const char* extendedBy, void* function, DicoEntry* existing) {
  if (className == nullptr || interfaceName == nullptr) return nullptr;
  // The key is hashed before the lock is taken.
  const uint32_t tag = NameTag(className, interfaceName);
  DicoEntry* result;
  {
    MutexGuard guard(DicoMutex());
    NameProbe probe;
    ProbeByNamesLocked(className, interfaceName, tag, probe);
    result = AddByNamesLocked(probe, className, interfaceName, libraryName, leafInterface, extendedBy, function,
                              existing);
  }
  if (result == nullptr) ReportAddFailure();
  return result;
}

DicoEntry* AddBothLocked(NameProbe& probe, const GUID* classId, const GUID* interfaceId, const char* className,
                         const char* interfaceName, const char* libraryName, void* function) {
  DicoEntry* entry = nullptr;
  // AddByIds without a function refuses silently.
  if (classId != nullptr && interfaceId != nullptr && function != nullptr) {
      // The entry already linked under the names, if any, becomes the one linked under the ids.
    entry = AddByIdsLocked(classId, interfaceId, function, probe.found);
    if (entry == nullptr) ReportAddFailure();
  }
  if (!probe.probed) return entry;
  entry = AddByNamesLocked(probe, className, interfaceName, libraryName, nullptr, nullptr, function, entry);
  if (entry == nullptr) ReportAddFailure();
  return entry;
}

DicoEntry* AddBoth(const GUID* classId, const GUID* interfaceId, const char* className, const char* interfaceName,
                   const char* libraryName, void* function, unsigned short loadFirst) {
  const bool namesGiven = className != nullptr && interfaceName != nullptr;
  // The lookup by names that the identifiers' add starts with may read the dictionaries first.
  if (classId != nullptr && interfaceId != nullptr && namesGiven && loadFirst == 1 && !DictionariesLoaded()) {
    LoadDictionaries();
  }
  MutexGuard guard(DicoMutex());
  NameProbe probe;
  ProbeByNamesLocked(className, interfaceName, probe);
  return AddBothLocked(probe, classId, interfaceId, className, interfaceName, libraryName, function);
}

DicoEntry* FindByNames(const char* className, const char* interfaceName, unsigned short loadFirst) {
  if (className == nullptr || interfaceName == nullptr) return nullptr;
  if (loadFirst == 1 && !DictionariesLoaded()) LoadDictionaries();
  const uint32_t tag = NameTag(className, interfaceName);
  MutexGuard guard(DicoMutex());
  NameProbe probe;
  return ProbeByNamesLocked(className, interfaceName, tag, probe);
}

DicoEntry* FindByIds(const GUID* classId, const GUID* interfaceId, unsigned short loadFirst) {
  if (classId == nullptr || interfaceId == nullptr) return nullptr;
  if (loadFirst == 1 && !DictionariesLoaded()) LoadDictionaries();
  MutexGuard guard(DicoMutex());
  Index::Place place;
  return ProbeByIdsLocked(classId, interfaceId, place);
}

QorSysTSMetaClass* FindMetaObject(const char* className) {
  DicoEntry* entry = FindByNames(className, "MetaObject", 0);
  return entry == nullptr ? nullptr : static_cast<QorSysTSMetaClass*>(Get(entry->function));
}

uint32_t NameIndexCountLocked() { return gStore.byNames.Count(); }
DicoEntry* NameIndexEntryLocked(uint32_t i) { return gStore.byNames.At(i); }
uint32_t IdIndexCountLocked() { return gStore.byIds.Count(); }
DicoEntry* IdIndexEntryLocked(uint32_t i) { return gStore.byIds.At(i); }

}  // namespace qorts
