// The implementation meta class: its interface cache, a small array sorted by identifier.
#include "meta/ImplementationMetaClass.h"

#include <cstdint>
#include <cstring>

#include "meta/InterfaceCacheEntry.h"
#include "pools/GuidPool.h"
#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {

IUnknown* NoInterfaceCreator(QorSysTSBaseUnknown*, unsigned char) { return nullptr; }

int CompareInterfaceIds(const GUID& a, const GUID& b) {
  uint32_t wa[4];
  uint32_t wb[4];
  std::memcpy(wa, &a, sizeof wa);
  std::memcpy(wb, &b, sizeof wb);
  for (int i = 0; i < 4; ++i) {
    if (wa[i] != wb[i]) return wa[i] < wb[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace qorts

namespace {

using qorts::InterfaceCacheEntry;

// The array grows by 4 entries; 65,532 is the largest multiple of 4 that the 16-bit capacity holds.
constexpr uint16_t kCacheGrowth = 4;
constexpr uint16_t kCacheLimit = 65532;

// The index of an entry for iid among the `count` sorted entries, or -1.
int FindSorted(const InterfaceCacheEntry* entries, int count, const GUID& iid) {
  int low = 0;
  int high = count - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const int order = qorts::CompareInterfaceIds(*entries[mid].iid, iid);
    if (order == 0) return mid;
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return -1;
}

// The index before which iid goes among the `count` sorted entries: behind every entry that is not
// above it.
int InsertionPoint(const InterfaceCacheEntry* entries, int count, const GUID& iid) {
  int low = 0;
  int high = count;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (qorts::CompareInterfaceIds(*entries[mid].iid, iid) <= 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace

ImplementationMetaClass::ImplementationMetaClass(const GUID* classId, const char* name, QorSysTSMetaClass* base)
    : BasicMetaClass(classId, name, base), cache(nullptr), cacheCount(0), cacheCapacity(0) {}

ImplementationMetaClass::~ImplementationMetaClass() { qorts::Free(cache); }


InterfaceCreator ImplementationMetaClass::FindCachedCreator(const GUID& iid) {
  qorts::MutexGuard guard(cacheMutex);
  if (cacheCount == 0) return nullptr;
  const int found = FindSorted(cache, cacheCount, iid);
  return found < 0 ? nullptr : cache[found].creator;
}

void ImplementationMetaClass::AddCachedCreator(const GUID& iid, InterfaceCreator creator) { CacheCreator(iid, creator); }

bool ImplementationMetaClass::CacheCreator(const GUID& iid, InterfaceCreator creator) {
  // Interned before the cache is locked, to keep the lock short; the GUID-pool mutex would come
  // after cacheMutex anyway.
  const GUID* interned = qorts::GuidPool::Intern(&iid);
  if (interned == nullptr) return false;
  qorts::MutexGuard guard(cacheMutex);
  // Two threads that missed together both resolve and both add: keep the first answer, so that
  // the cache holds one entry per identifier and an answer once cached stays final.
  if (cacheCount != 0 && FindSorted(cache, cacheCount, iid) >= 0) return true;
  if (cacheCount == cacheCapacity) {
    // A full cache answers correctly all the same: the answer is returned, only not kept.
    if (cacheCapacity >= kCacheLimit) return false;
    const size_t capacity = static_cast<size_t>(cacheCapacity) + kCacheGrowth;
    void* block = qorts::Allocate(capacity * sizeof(InterfaceCacheEntry));
    if (block == nullptr) return false;
    InterfaceCacheEntry* grown = static_cast<InterfaceCacheEntry*>(block);
    // The entries in use are copied; only the new room is cleared.
    if (cacheCount != 0) std::memcpy(grown, cache, cacheCount * sizeof(InterfaceCacheEntry));
    std::memset(grown + cacheCount, 0, (capacity - cacheCount) * sizeof(InterfaceCacheEntry));
    qorts::Free(cache);
    cache = grown;
    cacheCapacity = static_cast<uint16_t>(capacity);
  }
  // The entries in use are sorted: opening a gap at the new entry's place keeps them so.
  const int at = InsertionPoint(cache, cacheCount, *interned);
  std::memmove(cache + at + 1, cache + at, static_cast<size_t>(cacheCount - at) * sizeof(InterfaceCacheEntry));
  cache[at] = InterfaceCacheEntry{interned, creator};
  ++cacheCount;
  return true;
}

uint16_t ImplementationMetaClass::CacheCount() {
  qorts::MutexGuard guard(cacheMutex);
  return cacheCount;
}

uint16_t ImplementationMetaClass::CacheCapacity() {
  qorts::MutexGuard guard(cacheMutex);
  return cacheCapacity;
}

const qorts::InterfaceCacheEntry* ImplementationMetaClass::CacheEntries() {
  qorts::MutexGuard guard(cacheMutex);
  return cache;
}
