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

  // The following are called only under the owner's mutex.
  // Adds {iid, creator} for an iid that the cache does not hold; false when the cache is full or
  // no memory could be had, and nothing is added.
  bool Add(const GUID& iid, InterfaceCreator creator);
  uint32_t Count() const { return count_; }
  // The number of answers that the cache holds before its table is replaced.
  uint32_t Capacity() const;

 private:
  struct View {
    View* replaced;     // the table that this one replaced, or null
    uint32_t capacity;  // answers before the table is full
    uint32_t bits;      // log2(entries): a hash's top bits give its first entry
    InterfaceCacheEntry* Entries() { return reinterpret_cast<InterfaceCacheEntry*>(this + 1); }
    const InterfaceCacheEntry* Entries() const { return reinterpret_cast<const InterfaceCacheEntry*>(this + 1); }
  };
  // The live table is published as one pointer: its address, whose low bits the allocator leaves
  // free, plus its log2(entries) less kFewestBits, so that a lookup reads the entry it wants right
  // after the pointer and not after the table's header.
  static constexpr uint32_t kFewestBits = 3;
  static constexpr uintptr_t kBitsMask = 15;
  static View* MakeView(uint32_t capacity);
  static char* Publishing(View* view) { return reinterpret_cast<char*>(view) + (view->bits - kFewestBits); }
  static uintptr_t BitsField(const char* published) { return reinterpret_cast<uintptr_t>(published) & kBitsMask; }
  static View* ViewOf(char* published) { return reinterpret_cast<View*>(published - BitsField(published)); }
  static uint32_t BitsOf(const char* published) { return static_cast<uint32_t>(BitsField(published)) + kFewestBits; }
  // FindOther's probes after the entry `at` of a table of 2^bits entries.
  static InterfaceCreator FindAfter(const InterfaceCacheEntry* entries, uint32_t bits, uint32_t at, const GUID& iid);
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

// Identifiers are often made by counting in one field: both halves are multiplied so that every
// byte reaches the top bits, which pick the entry.
inline uint64_t HashInterfaceId(const GUID& iid) {
  uint64_t low;
  uint64_t high;
  std::memcpy(&low, &iid, sizeof low);
  std::memcpy(&high, reinterpret_cast<const unsigned char*>(&iid) + sizeof low, sizeof high);
  return (low ^ (high * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
}

inline InterfaceCreator InterfaceCache::FindOther(const GUID& iid) const {
  char* published = published_.load(std::memory_order_acquire);
  if (published == nullptr) return nullptr;
  const InterfaceCacheEntry* entries = ViewOf(published)->Entries();
  const uint32_t bits = BitsOf(published);
  const uint32_t at = static_cast<uint32_t>(HashInterfaceId(iid) >> (64 - bits));
  // The first entry in line; the probes after it, rare in a table at most half full, out of line.
  // The acquire pairs with the release in Place: the identifier was written before.
  const InterfaceCreator creator = entries[at].creator.load(std::memory_order_acquire);
  if (creator == nullptr) return nullptr;
  if (GuidEquals(entries[at].iid, iid)) return creator;
  return FindAfter(entries, bits, at, iid);
}

inline InterfaceCreator InterfaceCache::Find(const GUID& iid) const {
  if (GuidEquals(iid, IID_IUnknown)) return objectsOwn_[0].load(std::memory_order_acquire);
  if (GuidEquals(iid, CLSID_QorSysTSBaseUnknown)) return objectsOwn_[1].load(std::memory_order_acquire);
  return FindOther(iid);
}

}  // namespace qorts

#endif  // QORTS_META_INTERFACE_CACHE_H
