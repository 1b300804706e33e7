// String pool: 4096 chains ordered longest first, then by strcmp order; copies packed into
// 5000-byte chunks that are never released. Nodes are never unlinked, so a chain can be walked
// without the lock while a node is being inserted into it.
#include "pools/StringPool.h"

#include <atomic>
#include <cstring>
#include <new>

#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

struct Chunk {
  Chunk* next;
  char storage[StringPool::kChunkStorage];
};
static_assert(sizeof(Chunk) == StringPool::kChunkBytes, "a chunk is a link word and its storage");

// Innermost lock of the library: while it is held the pool calls nothing but the allocator.
QorSmartMutex& PoolMutex() {
  static ProcessWideMutex mutex;  // never destroyed: pooled strings outlive unloading
  return mutex.Get();
}

struct PoolState {
  // Set (release) once the heads are cleared under the mutex; tested (acquire) without it first.
  std::atomic<bool> initialised{false};
  // Stored under PoolMutex() with release, read by any thread with acquire (see StringPoolNode).
  std::atomic<StringPoolNode*> heads[StringPool::kBucketCount] = {};
  // The chunk chain and the current chunk.
  Chunk* firstChunk QORTS_GUARDED_BY(PoolMutex()) = nullptr;
  Chunk* lastChunk QORTS_GUARDED_BY(PoolMutex()) = nullptr;
  char* fill QORTS_GUARDED_BY(PoolMutex()) = nullptr;
  int32_t freeCount QORTS_GUARDED_BY(PoolMutex()) = 0;
};

PoolState gPool;  // constant-initialised: no constructor runs at load

void InitialiseOnce() {
  if (gPool.initialised.load(std::memory_order_acquire)) return;
  MutexGuard guard(PoolMutex());
  if (gPool.initialised.load(std::memory_order_relaxed)) return;
  for (std::atomic<StringPoolNode*>& head : gPool.heads) head.store(nullptr, std::memory_order_relaxed);
  gPool.initialised.store(true, std::memory_order_release);
}

// Makes room for `size` bytes in the current chunk, starting a new chunk when they do not fit.
bool ReserveLocked(int32_t size) QORTS_REQUIRES(PoolMutex()) {
  if (gPool.freeCount >= size) return true;
  Chunk* chunk = static_cast<Chunk*>(Allocate(sizeof(Chunk)));
  if (chunk == nullptr) return false;
  chunk->next = nullptr;
  if (gPool.lastChunk == nullptr) {
    gPool.firstChunk = chunk;
  } else {
    gPool.lastChunk->next = chunk;
  }
  gPool.lastChunk = chunk;
  // Whatever was left in the previous chunk is never used again.
  gPool.fill = chunk->storage;
  gPool.freeCount = StringPool::kChunkStorage;
  return true;
}

// Sum of bytes[p] * p for p below n, wrapping at 32 bits.
uint32_t WeightedByteSum(const unsigned char* bytes, size_t n) {
  uint32_t sum = 0;
  size_t p = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight bytes c0..c7 at offset o add o * S + T, where S is their sum and T the sum of j * cj.
  // Both come out of 16-bit lanes of the word: the even bytes in one word, the odd in another,
  // and a multiplication that adds the lanes (weighted) into the top lane. No lane exceeds 3060,
  // so no lane carries into the next. The last bytes, fewer than eight, are added one by one.
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  constexpr uint64_t kAddLanes = 0x0001000100010001ull;  // top lane: l0 + l1 + l2 + l3
  constexpr uint64_t kWeighLanes = 0x0000000100020003ull;  // top lane: l1 + 2 l2 + 3 l3
  for (; p + 8 <= n; p += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + p, sizeof word);
    const uint64_t even = word & kLowBytes;          // lanes c0, c2, c4, c6
    const uint64_t odd = (word >> 8) & kLowBytes;    // lanes c1, c3, c5, c7
    const uint64_t pairs = even + odd;               // lanes c0 + c1, c2 + c3, ...
    const auto total = static_cast<uint32_t>((pairs * kAddLanes) >> 48);
    const auto oddTotal = static_cast<uint32_t>((odd * kAddLanes) >> 48);
    // T = 2 * (weighted pairs) + (odd bytes), since cj of odd j weighs one more than its pair.
    const auto weighted = static_cast<uint32_t>((pairs * kWeighLanes) >> 48);
    sum += static_cast<uint32_t>(p) * total + 2 * weighted + oddTotal;
  }
#endif
  for (; p < n; ++p) sum += bytes[p] * static_cast<uint32_t>(p);
  return sum;
}

// Walks a chain from `link` for the text of length n. Returns the node that holds it, or null with
// `link` left at the link before which a node for it goes: the chain is ordered, so the walk stops
// at the first node that is shorter or, at equal length, greater.
StringPoolNode* FindInChain(std::atomic<StringPoolNode*>*& link, const char* text, int32_t n) {
  for (StringPoolNode* node = link->load(std::memory_order_acquire); node != nullptr;
       link = &node->next, node = link->load(std::memory_order_acquire)) {
    if (n > node->length) break;
    if (n < node->length) continue;
    // Equal lengths: memcmp gives strcmp's order (bytes as unsigned values) without seeking NULs.
    const int order = std::memcmp(node->text, text, static_cast<size_t>(n));
    if (order == 0) return node;
    if (order > 0) break;
  }
  return nullptr;
}

}  // namespace

uint32_t StringPool::Hash(const char* text, size_t& length) {
  // The length first (the C library finds the NUL many bytes at a time), then the sum.
  length = std::strlen(text);
  return WeightedByteSum(reinterpret_cast<const unsigned char*>(text), length);
}

unsigned StringPool::Bucket(const char* text) {
  size_t length;
  return Hash(text, length) % kBucketCount;
}

const char* StringPool::Intern(const char* text) {
  if (text == nullptr) return nullptr;
  return InternOfLength(text, std::strlen(text));
}

const char* StringPool::InternOfLength(const char* text, size_t length) {
  InitialiseOnce();
  // The whole length decides, before it is narrowed to the node's 32 bits: a string of 2^31
  // bytes or more would otherwise pass for a short one. Such a string is never in the pool, so
  // refusing it before the walk changes no answer.
  if (length >= static_cast<size_t>(kChunkStorage)) return nullptr;
  const auto n = static_cast<int32_t>(length);
  const unsigned bucket = WeightedByteSum(reinterpret_cast<const unsigned char*>(text), length) % kBucketCount;

  // The common case, a string pooled before, takes no lock. A walk that misses proves nothing,
  // since another thread may be inserting the same text: only the walk under the lock decides.
  std::atomic<StringPoolNode*>* link = &gPool.heads[bucket];
  if (const StringPoolNode* found = FindInChain(link, text, n)) return found->text;

  MutexGuard guard(PoolMutex());
  link = &gPool.heads[bucket];
  if (const StringPoolNode* found = FindInChain(link, text, n)) return found->text;
  void* block = Allocate(sizeof(StringPoolNode));
  if (block == nullptr) return nullptr;
  if (!ReserveLocked(n + 1)) {
    Free(block);
    return nullptr;
  }
  std::memcpy(gPool.fill, text, static_cast<size_t>(n) + 1);
  auto* node = new (block) StringPoolNode{{link->load(std::memory_order_relaxed)}, gPool.fill, n};
  gPool.fill += n + 1;
  gPool.freeCount -= n + 1;
  // Publishes the node, its copy in the chunk and its successor to the walks without the lock.
  link->store(node, std::memory_order_release);
  return node->text;
}

const StringPoolNode* StringPool::ChainHead(unsigned bucket) {
  MutexGuard guard(PoolMutex());
  return bucket < kBucketCount ? gPool.heads[bucket].load(std::memory_order_acquire) : nullptr;
}

int32_t StringPool::FreeCount() {
  MutexGuard guard(PoolMutex());
  return gPool.freeCount;
}

const char* StringPool::FillPointer() {
  MutexGuard guard(PoolMutex());
  return gPool.fill;
}

const void* StringPool::LastChunk() {
  MutexGuard guard(PoolMutex());
  return gPool.lastChunk;
}

}  // namespace qorts
