// GUID pool: 4096 unordered chains, new nodes appended at the end. Nodes are never unlinked, so a
// chain can be walked without the lock while a node is being appended to it.
#include "pools/GuidPool.h"

#include <atomic>
#include <cstring>
#include <new>

#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

// Innermost lock of the library, like the string pool's.
QorSmartMutex& PoolMutex() {
  static ProcessWideMutex mutex;  // never destroyed: interned GUIDs outlive unloading
  return mutex.Get();
}

struct PoolState {
  // Set (release) once the heads are cleared under the mutex; tested (acquire) without it first.
  std::atomic<bool> initialised{false};
  // Stored under PoolMutex() with release, read by any thread with acquire (see GuidPoolNode).
  std::atomic<GuidPoolNode*> heads[GuidPool::kBucketCount] = {};
};

PoolState gPool;  // constant-initialised: no constructor runs at load

void InitialiseOnce() {
  if (gPool.initialised.load(std::memory_order_acquire)) return;
  MutexGuard guard(PoolMutex());
  if (gPool.initialised.load(std::memory_order_relaxed)) return;
  for (std::atomic<GuidPoolNode*>& head : gPool.heads) head.store(nullptr, std::memory_order_relaxed);
  gPool.initialised.store(true, std::memory_order_release);
}

// Walks a chain from `link`. Returns the node that holds guid, or null with `link` left at the
// chain's final null link, where a node for it goes.
GuidPoolNode* FindInChain(std::atomic<GuidPoolNode*>*& link, const GUID& guid) {
  for (GuidPoolNode* node = link->load(std::memory_order_acquire); node != nullptr;
       link = &node->next, node = link->load(std::memory_order_acquire)) {
    if (GuidEquals(node->guid, guid)) return node;
  }
  return nullptr;
}

}  // namespace

void GuidBytes(const GUID& guid, unsigned char bytes[16]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(guid.Data1 >> (8 * i));
  bytes[4] = static_cast<unsigned char>(guid.Data2);
  bytes[5] = static_cast<unsigned char>(guid.Data2 >> 8);
  bytes[6] = static_cast<unsigned char>(guid.Data3);
  bytes[7] = static_cast<unsigned char>(guid.Data3 >> 8);
  std::memcpy(bytes + 8, guid.Data4, 8);
}

uint32_t GuidPool::Hash(const GUID& guid) {
  // The bytes of the little-endian layout taken straight from the fields: going through a byte
  // buffer makes the compiler reload it in wide words before the narrow stores have landed.
  auto byte = [](uint32_t value, int index) { return (value >> (8 * index)) & 0xFFu; };
  uint32_t sum = guid.Data1;
  for (int i = 1; i < 4; ++i) sum += byte(guid.Data1, i) * static_cast<uint32_t>(i);
  sum += byte(guid.Data2, 0) * 4 + byte(guid.Data2, 1) * 5;
  sum += byte(guid.Data3, 0) * 6 + byte(guid.Data3, 1) * 7;
  for (uint32_t i = 0; i < 8; ++i) sum += guid.Data4[i] * (8 + i);
  return sum;
}

const GUID* GuidPool::Intern(const GUID* guid) {
  if (guid == nullptr) return nullptr;
  InitialiseOnce();
  const unsigned bucket = Bucket(*guid);

  // The common case, a GUID interned before, takes no lock. A walk that misses proves nothing,
  // since another thread may be appending the same GUID: only the walk under the lock decides.
  std::atomic<GuidPoolNode*>* link = &gPool.heads[bucket];
  if (GuidPoolNode* found = FindInChain(link, *guid)) return &found->guid;

  MutexGuard guard(PoolMutex());
  // Nodes are only ever appended, so the walk goes on from the null link where it stopped.
  if (GuidPoolNode* found = FindInChain(link, *guid)) return &found->guid;
  void* block = Allocate(sizeof(GuidPoolNode));
  if (block == nullptr) return nullptr;
  auto* node = new (block) GuidPoolNode{{nullptr}, *guid};
  // Publishes the node and its GUID to the walks without the lock.
  link->store(node, std::memory_order_release);
  return &node->guid;
}

const GuidPoolNode* GuidPool::ChainHead(unsigned bucket) {
  MutexGuard guard(PoolMutex());
  return bucket < kBucketCount ? gPool.heads[bucket].load(std::memory_order_acquire) : nullptr;
}

}  // namespace qorts
