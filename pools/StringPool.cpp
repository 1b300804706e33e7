// String pool: 4096 chains ordered longest first, then by strcmp order; copies packed into
// 5000-byte chunks that are never released.
#include "pools/StringPool.h"

#include <atomic>
#include <cstring>

#include "runtime/QorMutex.h"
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
  static QorSmartMutex* mutex = new QorSmartMutex(0);  // never destroyed: pooled strings outlive unloading
  return *mutex;
}

struct PoolState {
  // Set (release) once the heads are cleared under the mutex; tested (acquire) without it first.
  std::atomic<bool> initialised{false};
  StringPoolNode* heads[StringPool::kBucketCount] = {};  // guarded by PoolMutex()
  // The chunk chain and the current chunk, guarded by PoolMutex().
  Chunk* firstChunk = nullptr;
  Chunk* lastChunk = nullptr;
  char* fill = nullptr;
  int32_t freeCount = 0;
};

PoolState gPool;  // constant-initialised: no constructor runs at load

void InitialiseOnce() {
  if (gPool.initialised.load(std::memory_order_acquire)) return;
  MutexGuard guard(PoolMutex());
  if (gPool.initialised.load(std::memory_order_relaxed)) return;
  for (StringPoolNode*& head : gPool.heads) head = nullptr;
  gPool.initialised.store(true, std::memory_order_release);
}

// Makes room for `size` bytes in the current chunk, starting a new chunk when they do not fit.
bool ReserveLocked(int32_t size) {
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

}  // namespace

uint32_t StringPool::Hash(const char* text, int32_t& length) {
  uint32_t sum = 0;
  uint32_t p = 0;
  for (; text[p] != '\0'; ++p) sum += static_cast<uint32_t>(static_cast<unsigned char>(text[p])) * p;
  length = static_cast<int32_t>(p);
  return sum;
}

unsigned StringPool::Bucket(const char* text) {
  int32_t length;
  return Hash(text, length) % kBucketCount;
}

const char* StringPool::Intern(const char* text) {
  if (text == nullptr) return nullptr;
  InitialiseOnce();
  int32_t n;
  const unsigned bucket = Hash(text, n) % kBucketCount;

  MutexGuard guard(PoolMutex());
  StringPoolNode** link = &gPool.heads[bucket];
  for (StringPoolNode* node = *link; node != nullptr; link = &node->next, node = *link) {
    if (n > node->length) break;
    if (n < node->length) continue;
    const int order = std::strcmp(node->text, text);  // compares the bytes as unsigned values
    if (order == 0) return node->text;
    if (order > 0) break;
  }
  // Refuse a string that can never fit before anything is allocated for it.
  if (n >= kChunkStorage) return nullptr;
  auto* node = static_cast<StringPoolNode*>(Allocate(sizeof(StringPoolNode)));
  if (node == nullptr) return nullptr;
  if (!ReserveLocked(n + 1)) {
    Free(node);
    return nullptr;
  }
  std::memcpy(gPool.fill, text, static_cast<size_t>(n) + 1);
  node->length = n;
  node->text = gPool.fill;
  node->next = *link;
  gPool.fill += n + 1;
  gPool.freeCount -= n + 1;
  *link = node;
  return node->text;
}

const StringPoolNode* StringPool::ChainHead(unsigned bucket) {
  MutexGuard guard(PoolMutex());
  return bucket < kBucketCount ? gPool.heads[bucket] : nullptr;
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
