// GUID pool: 4096 unordered chains, new nodes appended at the end.
#include "pools/GuidPool.h"

#include <atomic>
#include <cstring>

#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

// Innermost lock of the library, like the string pool's.
QorSmartMutex& PoolMutex() {
  static QorSmartMutex* mutex = new QorSmartMutex(0);  // never destroyed: interned GUIDs outlive unloading
  return *mutex;
}

struct PoolState {
  // Set (release) once the heads are cleared under the mutex; tested (acquire) without it first.
  std::atomic<bool> initialised{false};
  GuidPoolNode* heads[GuidPool::kBucketCount] = {};  // guarded by PoolMutex()
};

PoolState gPool;  // constant-initialised: no constructor runs at load

void InitialiseOnce() {
  if (gPool.initialised.load(std::memory_order_acquire)) return;
  MutexGuard guard(PoolMutex());
  if (gPool.initialised.load(std::memory_order_relaxed)) return;
  for (GuidPoolNode*& head : gPool.heads) head = nullptr;
  gPool.initialised.store(true, std::memory_order_release);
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

bool GuidEquals(const GUID& a, const GUID& b) {
  uint32_t x[4];
  uint32_t y[4];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}

uint32_t GuidPool::Hash(const GUID& guid) {
  unsigned char b[16];
  GuidBytes(guid, b);
  uint32_t sum = guid.Data1;
  for (uint32_t i = 1; i < 16; ++i) sum += b[i] * i;
  return sum;
}

const GUID* GuidPool::Intern(const GUID* guid) {
  if (guid == nullptr) return nullptr;
  InitialiseOnce();
  const unsigned bucket = Bucket(*guid);

  MutexGuard guard(PoolMutex());
  GuidPoolNode** link = &gPool.heads[bucket];
  for (GuidPoolNode* node = *link; node != nullptr; link = &node->next, node = *link) {
    if (GuidEquals(node->guid, *guid)) return &node->guid;
  }
  auto* node = static_cast<GuidPoolNode*>(Allocate(sizeof(GuidPoolNode)));
  if (node == nullptr) return nullptr;
  node->next = nullptr;
  node->guid = *guid;
  *link = node;
  return &node->guid;
}

const GuidPoolNode* GuidPool::ChainHead(unsigned bucket) {
  MutexGuard guard(PoolMutex());
  return bucket < kBucketCount ? gPool.heads[bucket] : nullptr;
}

}  // namespace qorts
