// A meta object's cache of interface answers: looked up without a lock by any thread, added to
// by one thread at a time under the owner's cacheMutex.
#ifndef QORTS_META_INTERFACE_CACHE_H
#define QORTS_META_INTERFACE_CACHE_H

#include <atomic>
#include <cstdint>
#include <cstring>

#include "QorSysTSMetaClass.h"
#include "meta/InterfaceCacheEntry.h"
#include "pools/GuidPool.h"
#include "runtime/InternalExport.h"

namespace qorts {

// An open-addressing table of entries, at most half full. An addition writes the identifier of a
// free entry, then its creator with a release store; a reader loads the table with an acquire
// load and each creator with an acquire load, so it sees whole entries or free ones. The table is
// replaced only when it is full, by one of twice its room (up to the limit); the tables it
// replaced stay readable until the cache is destroyed, and together they are smaller than the
// live one. The answers for the two identifiers that an object answers itself stay out of the
// table (AnsweredByTheObject), so that QueryInterface reads the table before it compares them.
class QORTS_INTERNAL InterfaceCache {
 public:
  // At most this many answers: the largest multiple of 4 that a 16-bit count holds.
  static constexpr uint32_t kLimit = 65532;

  InterfaceCache();
  ~InterfaceCache();
  InterfaceCache(const InterfaceCache&) = delete;
  InterfaceCache& operator=(const InterfaceCache&) = delete;

  // The creator cached for iid (possibly NoInterfaceCreator), or null. Any thread, no lock.
  InterfaceCreator Find(const GUID& iid) const;
  // The same for an iid that is not AnsweredByTheObject: null for those two, whatever is cached
  // for them, without comparing iid with them. Any thread, no lock.
  InterfaceCreator FindOther(const GUID& iid) const;
  // FindOther's look at the first entry of iid's probe sequence alone, for a caller that reads it
  // in line: the creator when the entry holds iid; else null, with `further` set when the entry
  // holds another identifier, so that FindOther may still find iid after it.
  InterfaceCreator FindOtherFirst(const GUID& iid, bool& further) const;

  // The following are called only under the owner's mutex.
  // Adds {iid, creator} for an iid that the cache does not hold; false when the cache is full or
  // no memory could be had, and nothing is added.
  bool Add(const GUID& iid, InterfaceCreator creator);
  uint32_t Count() const { return count_; }
  // The number of answers that the cache holds before its table is replaced.
  uint32_t Capacity() const;

 private:
  // A table's header, right before its entries, which start at a multiple of kEntriesAlignment.
  struct View {
    void* block;        // the memory of the table, as Allocate gave it
    View* replaced;     // the table that this one replaced, or null
    uint32_t capacity;  // answers before the table is full
    uint32_t bits;      // log2(entries): a hash's top bits give its first entry
    InterfaceCacheEntry* Entries() {
      return reinterpret_cast<InterfaceCacheEntry*>(reinterpret_cast<char*>(this) + sizeof(View));
    }
  };
  // The live table is published as one pointer: the address of its entries plus the shift that
  // takes a hash's top `bits` bits down (64 - bits, less than kEntriesAlignment), so that a
  // lookup finds its entry from the pointer with two steps (a mask and a shift by the pointer's
  // low bits, which the shift instruction takes as they are).
  static constexpr uintptr_t kEntriesAlignment = 64;
  static View* MakeView(uint32_t capacity);
  static char* Publishing(View* view) { return reinterpret_cast<char*>(view->Entries()) + (64 - view->bits); }
  static const InterfaceCacheEntry* EntriesOf(const char* published) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the shift lives in the address's low bits
    return reinterpret_cast<const InterfaceCacheEntry*>(reinterpret_cast<uintptr_t>(published) &
                                                        ~(kEntriesAlignment - 1));
  }
  static uint32_t ShiftOf(const char* published) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(published) & (kEntriesAlignment - 1));
  }
  static View* ViewOf(char* published) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): as in EntriesOf
    return reinterpret_cast<View*>((reinterpret_cast<uintptr_t>(published) & ~(kEntriesAlignment - 1)) - sizeof(View));
  }
  // FindOther's whole probe sequence, out of line.
  InterfaceCreator FindOtherProbing(const GUID& iid) const;
  // Writes {iid, creator} into the first free entry of iid's probe sequence.
  static void Place(View* view, const GUID& iid, InterfaceCreator creator, std::memory_order order);
  View* LiveView() const {
    char* published = published_.load(std::memory_order_relaxed);
    return published == nullptr ? nullptr : ViewOf(published);
  }

  std::atomic<char*> published_;  // null while nothing is cached
  // The answers for IUnknown's and the base object's identifiers, kept out of the table; null
  // while none is cached. Written once, with a release store, under the owner's mutex.
  std::atomic<InterfaceCreator> objectsOwn_[2];
  uint32_t count_;  // every answer, those two included
};

// Identifiers are often made by counting in one field: the two halves are folded into one word,
// which keeps a count in either apart, and multiplied, so that every bit of it reaches the top
// bits, which pick the entry. One multiplication: the hash is on the way of every lookup.
inline uint64_t HashInterfaceId(uint64_t low, uint64_t high) {
  return (low ^ high) * 0x9E3779B97F4A7C15ULL;
}
inline uint64_t HashInterfaceId(const GUID& iid) {
  uint64_t halves[2];
  std::memcpy(halves, &iid, sizeof halves);
  return HashInterfaceId(halves[0], halves[1]);
}

inline InterfaceCreator InterfaceCache::FindOtherFirst(const GUID& iid, bool& further) const {
  char* published = published_.load(std::memory_order_acquire);
  if (published == nullptr) return nullptr;
  // The identifier's halves are read once, for the hash and for the comparison.
  uint64_t id[2];
  std::memcpy(id, &iid, sizeof id);
  const InterfaceCacheEntry& entry = EntriesOf(published)[HashInterfaceId(id[0], id[1]) >> ShiftOf(published)];
  // The acquire pairs with the release in Place: the identifier was written before, and is read
  // only after a creator is seen.
  const InterfaceCreator creator = entry.creator.load(std::memory_order_acquire);
  if (creator == nullptr) return nullptr;
  uint64_t held[2];
  std::memcpy(held, &entry.iid, sizeof held);
  // One test for both halves.
  if (((held[0] ^ id[0]) | (held[1] ^ id[1])) == 0) return creator;
  further = true;
  return nullptr;
}

inline InterfaceCreator InterfaceCache::FindOther(const GUID& iid) const {
  // The probes after the first entry, rare in a table at most half full, out of line.
  bool further = false;
  const InterfaceCreator creator = FindOtherFirst(iid, further);
  return further ? FindOtherProbing(iid) : creator;
}

inline InterfaceCreator InterfaceCache::Find(const GUID& iid) const {
  if (GuidEquals(iid, IID_IUnknown)) return objectsOwn_[0].load(std::memory_order_acquire);
  if (GuidEquals(iid, CLSID_QorSysTSBaseUnknown)) return objectsOwn_[1].load(std::memory_order_acquire);
  return FindOther(iid);
}

}  // namespace qorts

#endif  // QORTS_META_INTERFACE_CACHE_H
