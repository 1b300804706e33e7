// What the dictionary offers the folders above it: the dictionary mutex, the entries for pairs of
// a class and an interface (reachable by names and by identifiers, only ever added and filled
// in), the reading of the dictionary files, the tables of class and interface identifiers, and
// the naming of an interface, and the loading of client libraries. The rest of the folder is its
// own.
#ifndef QORTS_DICTIONARY_DICTIONARY_H
#define QORTS_DICTIONARY_DICTIONARY_H

#include <atomic>
#include <cstdint>

#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"
#include "QorSysTSSmartMutex.h"
#include "pools/HashSlots.h"
#include "runtime/InternalExport.h"
#include "runtime/QorThrLibraryManager.h"
#include "runtime/ThreadAnnotations.h"
#include "runtime/Trace.h"

namespace qorts {

// ---- The entry store --------------------------------------------------------------------------

// The dictionary mutex: recursive, held across a meta object's find-or-create and a whole
// dictionary load. Lock order (runtime/LockOrder.h): after an object's own mutex; never together
// with a meta object's cacheMutex; before an extension meta object's extendedMutex and the pool
// mutexes.
QORTS_INTERNAL QorSmartMutex& DicoMutex();

// What most entries of ".dicts" lines lack: the identifiers of an entry linked by them (a meta
// object's, or a pair that a resolution found), and the values of a line's keywords. In a record
// of the entry's own, made by the store when the first of them is given, so that an entry is five
// words. Written like the entry's fields.
struct DicoExtras {
  std::atomic<const GUID*> classId{nullptr};       // interned
  std::atomic<const GUID*> interfaceId{nullptr};   // interned
  std::atomic<const char*> leafInterface{nullptr}; // pooled, the value of ITFLEAF
  std::atomic<const char*> extendedBy{nullptr};    // pooled, the value of EXTENDED_BY
};

// One class and interface pair. Every field is written once, from null to its final value, by
// the store under dicoMutex (release stores), and read without it through the accessors, which
// own the memory order: acquire, so that what a field points at is complete when it is seen.
struct DicoEntry {
  const GUID* ClassId() const { return Extra(&DicoExtras::classId); }
  const GUID* InterfaceId() const { return Extra(&DicoExtras::interfaceId); }
  const char* ClassName() const { return className.load(std::memory_order_acquire); }
  const char* InterfaceName() const { return interfaceName.load(std::memory_order_acquire); }
  const char* LibraryName() const { return libraryName.load(std::memory_order_acquire); }
  const char* LeafInterface() const { return Extra(&DicoExtras::leafInterface); }
  const char* ExtendedBy() const { return Extra(&DicoExtras::extendedBy); }
  void* Function() const { return function.load(std::memory_order_acquire); }

  // The store's own; other code reads them through the accessors above.
  std::atomic<const char*> className{nullptr};     // pooled
  std::atomic<const char*> interfaceName{nullptr}; // pooled
  std::atomic<const char*> libraryName{nullptr};   // pooled, without a leading "lib"
  std::atomic<DicoExtras*> extras{nullptr};        // null until one of its fields is given
  // The InterfaceCreator of an interface entry, the creation function of a "CreateInterface"
  // entry, or the QorSysTSMetaClass of a "MetaObject" entry.
  std::atomic<void*> function{nullptr};

 private:
  template <typename T>
  T* Extra(std::atomic<T*> DicoExtras::*field) const {
    const DicoExtras* held = extras.load(std::memory_order_acquire);
    return held == nullptr ? nullptr : (held->*field).load(std::memory_order_acquire);
  }
};

// Where a name probe ended: the entry linked under the pair, or the place where the pair goes.
// Valid under dicoMutex until the next insertion into the name index.
struct NameProbe {
  DicoEntry* found = nullptr;
  HashSlots<false>::Place place = {};
  bool probed = false;  // false when either name was null
};

// Set (release) by LoadDictionaries once every file is read; read with acquire.
QORTS_INTERNAL bool DictionariesLoaded();

// Reads every dictionary file once per process, under dicoMutex; does nothing once they are read.
// A load that finds no directory list writes its message and leaves the files unread, so the next
// request tries again. Never called with dicoMutex held: from inside a load it would start the
// load over, nested.
QORTS_INTERNAL void LoadDictionaries() QORTS_EXCLUDES(DicoMutex());

// Each add writes "Problem allocating structure dico\n" when it refuses (see the .cpp).
QORTS_INTERNAL DicoEntry* AddByNames(const char* className, const char* interfaceName, const char* libraryName,
                                     const char* leafInterface, const char* extendedBy, void* function,
                                     DicoEntry* existing);
QORTS_INTERNAL DicoEntry* AddByIds(const GUID* classId, const GUID* interfaceId, void* function, DicoEntry* existing);
QORTS_INTERNAL DicoEntry* AddBoth(const GUID* classId, const GUID* interfaceId, const char* className,
                                  const char* interfaceName, const char* libraryName, void* function,
                                  unsigned short loadFirst);

// The find-or-create of a key in one probe per index: ProbeByNamesLocked looks the names up and
// remembers where they go; AddBothLocked is AddBoth (without the loader) for the names probed,
// linking them at that place. No other add may run between the two but by the same thread's
// AddBothLocked itself.
QORTS_INTERNAL DicoEntry* ProbeByNamesLocked(const char* className, const char* interfaceName, NameProbe& probe)
    QORTS_REQUIRES(DicoMutex());
// The same with the key hashed beforehand, before dicoMutex is taken: NameKeyTag of the two
// names, neither of them null.
QORTS_INTERNAL uint32_t NameKeyTag(const char* className, const char* interfaceName);
// Hints from any thread, before dicoMutex is taken, that the index slot of a key will be probed
// soon: its cache line is fetched meanwhile. They read nothing of the store.
QORTS_INTERNAL void PrefetchByNames(uint32_t nameKeyTag);
QORTS_INTERNAL void PrefetchByIds(const GUID* classId, const GUID* interfaceId);
QORTS_INTERNAL DicoEntry* ProbeByNamesLocked(const char* className, const char* interfaceName, uint32_t tag,
                                             NameProbe& probe) QORTS_REQUIRES(DicoMutex());
QORTS_INTERNAL DicoEntry* AddBothLocked(NameProbe& probe, const GUID* classId, const GUID* interfaceId,
                                        const char* className, const char* interfaceName, const char* libraryName,
                                        void* function) QORTS_REQUIRES(DicoMutex());

// loadFirst 1: read the dictionary files first when they have not been read.
QORTS_INTERNAL DicoEntry* FindByNames(const char* className, const char* interfaceName, unsigned short loadFirst);
QORTS_INTERNAL DicoEntry* FindByIds(const GUID* classId, const GUID* interfaceId, unsigned short loadFirst);
// The meta object of the entry (className, "MetaObject"), or null; never reads the files.
QORTS_INTERNAL QorSysTSMetaClass* FindMetaObject(const char* className);

// The entries linked in each index, in the order in which they were linked (the diagnostics
// listing is the name index in this order). Call them under dicoMutex; i below the count.
QORTS_INTERNAL uint32_t NameIndexCountLocked() QORTS_REQUIRES(DicoMutex());
QORTS_INTERNAL DicoEntry* NameIndexEntryLocked(uint32_t i) QORTS_REQUIRES(DicoMutex());
QORTS_INTERNAL uint32_t IdIndexCountLocked() QORTS_REQUIRES(DicoMutex());
QORTS_INTERNAL DicoEntry* IdIndexEntryLocked(uint32_t i) QORTS_REQUIRES(DicoMutex());

// ---- The identifier tables --------------------------------------------------------------------

struct ClsidRecord {
  const GUID* classId;      // interned
  const char* className;    // pooled
  const char* libraryName;  // pooled and whole (a leading "lib" stays), or null
};
struct IidRecord {
  const GUID* interfaceId;    // interned
  const char* interfaceName;  // pooled
};

// The record that the ".clsidts" dictionaries give the CLSID, or null; reads the dictionaries
// first when they have not been read. Takes no lock once they are.
QORTS_INTERNAL const ClsidRecord* FindClassRecord(const GUID& classId);
// The interned IID that the ".iidts" dictionaries give the name, or null. Never reads the
// dictionaries; takes no lock.
QORTS_INTERNAL const GUID* FindInterfaceIdByName(const char* interfaceName);
// Call `visit` once for each record, in the order in which they were declared; take no lock and
// never read the dictionaries. Return the number of records visited.
QORTS_INTERNAL int ForEachClassRecord(void (*visit)(const ClsidRecord& record, void* context), void* context);
QORTS_INTERNAL int ForEachInterfaceRecord(void (*visit)(const IidRecord& record, void* context), void* context);

// ---- Naming an interface ------------------------------------------------------------------------

// Where an interface's name came from, in the order that FindInterfaceName asks.
enum InterfaceNameSource { kNameUnknown = 0, kNameFromMetaObject = 1, kNameFromIidTable = 2, kNameFromRegistry = 3 };

// The interface's name: the name of the meta object created with the IID as its class
// identifier, else the name the IID dictionaries give it, else the platform registry's name, or
// null; `source`, when given, says which (kNameUnknown for null). The one home of that order.
// Reads the dictionaries first when they have not been read; takes dicoMutex only for the
// meta-object lookup.
QORTS_INTERNAL const char* FindInterfaceName(const GUID& interfaceId, InterfaceNameSource* source = nullptr);

// The interface as a trace line names it (runtime/Trace.h, TraceNamedId): by `known`, a name that
// the caller already holds (a meta object's, or one that its resolution found), else by the name
// that the IID dictionaries read so far give it, each with the identifier after it; by the
// identifier alone when neither names it. The one home of what a trace knows of an interface's
// name: it never reads the dictionaries (asked from a trace, they would be read early), takes no
// lock, interns and allocates nothing.
QORTS_INTERNAL const char* TracedInterface(const GUID& interfaceId, const char* known,
                                           char (&text)[kTraceNamedIdSize]);

// ---- Client libraries ---------------------------------------------------------------------------

// The library manager's load and lookup (runtime/QorThrLibraryManager.h), for the folders above:
// a client library's initialisation may take dicoMutex while the platform loader holds its own
// lock, so neither is called with dicoMutex held, which clang's analysis checks at every call.
// The library of base name `name`, loaded once per process; null when it cannot be loaded.
inline void* LoadClientLibrary(const char* name) QORTS_EXCLUDES(DicoMutex()) {
  return QorThrLibraryManager::LoadLibraryW(name);
}
// The address of `symbol` in the library of base name `library`, which it loads when needed; null
// when the library or the symbol is missing.
inline void* FindClientFunction(const char* library, const char* symbol) QORTS_EXCLUDES(DicoMutex()) {
  return QorThrLibraryManager::GetFunctionAddress(library, symbol).address;
}

}  // namespace qorts

#endif  // QORTS_DICTIONARY_DICTIONARY_H
