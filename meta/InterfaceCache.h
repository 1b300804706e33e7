// A meta object's cache of interface answers: looked up without a lock by any thread, added to
// by one thread at a time under the owner's cacheMutex.
#ifndef QORTS_META_INTERFACE_CACHE_H
#define QORTS_META_INTERFACE_CACHE_H

#include <atomic>
#include <cstdint>

#include "QorSysTSMetaClass.h"
#include "meta/InterfaceCacheEntry.h"
#include "runtime/InternalExport.h"

namespace qorts {

// The answers sit in an array in the order in which they were added, found through an
// open-addressing index of entry numbers published with the array. An addition writes its entry,
// then its index slot with a release store; a reader loads the array with an acquire load and
// each index slot with an acquire load, so it sees whole entries or none. The array is replaced
// only when it is full, by one of twice its room (up to the limit); the arrays it replaced stay
// readable until the cache is destroyed, and together they are smaller than the live one.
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

  // The following are called only under the owner's mutex.
  // Adds {iid, creator} for an interned iid that the cache does not hold; false when the cache
  // is full or no memory could be had, and nothing is added.
  bool Add(const GUID* iid, InterfaceCreator creator);
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const;
  // The Count() entries in the order in which they were added.
  const InterfaceCacheEntry* Entries() const;

 private:
  struct View;
  static View* MakeView(uint32_t capacity);
  static void Index(View* view, uint32_t number, std::memory_order order);

  std::atomic<View*> view_;
  uint32_t count_;
};

}  // namespace qorts

#endif  // QORTS_META_INTERFACE_CACHE_H
