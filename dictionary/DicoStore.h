// The process-wide dictionary: entries for pairs of a class and an interface, reachable by names
// and by identifiers, that are only ever added and filled in.
#ifndef QORTS_DICTIONARY_DICO_STORE_H
#define QORTS_DICTIONARY_DICO_STORE_H

#include <atomic>
#include <cstdint>

#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"
#include "QorSysTSSmartMutex.h"
#include "pools/HashSlots.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

namespace qorts {

// The dictionary mutex: recursive, held across a meta object's find-or-create and a whole
// dictionary load. Lock order: after an object's own mutex; never together with a meta object's
// cacheMutex; before an extension meta object's extendedMutex and the pool mutexes.
QORTS_INTERNAL QorSmartMutex& DicoMutex();

// One class and interface pair. Every field is written once, from null to its final value, by
// the store under dicoMutex (release stores), and read without it through the accessors, which
// own the memory order: acquire, so that what a field points at is complete when it is seen.
struct DicoEntry {
  const GUID* ClassId() const { return classId.load(std::memory_order_acquire); }
  const GUID* InterfaceId() const { return interfaceId.load(std::memory_order_acquire); }
  const char* ClassName() const { return className.load(std::memory_order_acquire); }
  const char* InterfaceName() const { return interfaceName.load(std::memory_order_acquire); }
  const char* LibraryName() const { return libraryName.load(std::memory_order_acquire); }
  const char* LeafInterface() const { return leafInterface.load(std::memory_order_acquire); }
  const char* ExtendedBy() const { return extendedBy.load(std::memory_order_acquire); }
  void* Function() const { return function.load(std::memory_order_acquire); }

  // The store's own; other code reads them through the accessors above.
  std::atomic<const GUID*> classId{nullptr};       // interned
  std::atomic<const GUID*> interfaceId{nullptr};   // interned
  std::atomic<const char*> className{nullptr};     // pooled
  std::atomic<const char*> interfaceName{nullptr}; // pooled
  std::atomic<const char*> libraryName{nullptr};   // pooled, without a leading "lib"
  std::atomic<const char*> leafInterface{nullptr}; // pooled, the value of ITFLEAF
  std::atomic<const char*> extendedBy{nullptr};    // pooled, the value of EXTENDED_BY
  // The InterfaceCreator of an interface entry, the creation function of a "CreateInterface"
  // entry, or the QorSysTSMetaClass of a "MetaObject" entry.
  std::atomic<void*> function{nullptr};
};

// Where a name probe ended: the entry linked under the pair, or the place where the pair goes.
// Valid under dicoMutex until the next insertion into the name index.
struct NameProbe {
  DicoEntry* found = nullptr;
  HashSlots<false>::Place place = {};
  bool probed = false;  // false when either name was null
};

QORTS_INTERNAL void InitTables();
QORTS_INTERNAL bool TablesInitialised();
// Set (release) by LoadDictionaries once every file is read; read with acquire.
QORTS_INTERNAL bool DictionariesLoaded();
QORTS_INTERNAL void SetDictionariesLoaded();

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
QORTS_INTERNAL DicoEntry* AddBothLocked(NameProbe& probe, const GUID* classId, const GUID* interfaceId,
                                        const char* className, const char* interfaceName, const char* libraryName,
                                        void* function) QORTS_REQUIRES(DicoMutex());

// loadFirst 1: read the dictionary files first when they have not been read.
QORTS_INTERNAL DicoEntry* FindByNames(const char* className, const char* interfaceName, unsigned short loadFirst);
QORTS_INTERNAL DicoEntry* FindByIds(const GUID* classId, const GUID* interfaceId, unsigned short loadFirst);
// The meta object of the entry (className, "MetaObject"), or null; never reads the files.
QORTS_INTERNAL QorSysTSMetaClass* FindMetaObject(const char* className);

// Hints that the key is about to be looked up or added: its slot is fetched into the cache, so
// that the work done meanwhile hides the wait for memory.
QORTS_INTERNAL void PrefetchByNames(const char* className, const char* interfaceName);
QORTS_INTERNAL void PrefetchByIds(const GUID* classId, const GUID* interfaceId);

// The entries linked in each index, in the order in which they were linked (the diagnostics
// listing is the name index in this order). Call them under dicoMutex; i below the count.
QORTS_INTERNAL uint32_t NameIndexCountLocked() QORTS_REQUIRES(DicoMutex());
QORTS_INTERNAL DicoEntry* NameIndexEntryLocked(uint32_t i) QORTS_REQUIRES(DicoMutex());
QORTS_INTERNAL uint32_t IdIndexCountLocked() QORTS_REQUIRES(DicoMutex());
QORTS_INTERNAL DicoEntry* IdIndexEntryLocked(uint32_t i) QORTS_REQUIRES(DicoMutex());

}  // namespace qorts

#endif  // QORTS_DICTIONARY_DICO_STORE_H
