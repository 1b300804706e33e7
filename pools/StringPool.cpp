// String pool: an open-addressing index (XXH3 of the bytes) over an append-only array of the pooled
// strings; copies packed into 5000-byte chunks that are never released. Nothing is ever removed
// or moved, so the index can be read without the lock while a string is being added.
#include "pools/StringPool.h"

#include <atomic>
#include <cstring>

#include "pools/HashSlots.h"
#include "pools/KeyHash.h"
#include "pools/StableArray.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

struct Chunk {
  char storage[StringPool::kChunkStorage];
};

// While it is held the pool calls nothing but the allocator (runtime/LockOrder.h, 4).
QorSmartMutex& PoolMutex() {
  static ProcessWideMutex mutex;  // never destroyed: pooled strings outlive unloading
  return mutex.Get();
}

// Written once, before the slot that names it is published, and never changed.
struct PooledString {
  const char* text;  // the pooled string, in a chunk
  int32_t length;    // bytes before the NUL
};

struct PoolState {
  // Appended to, and the slots inserted, under PoolMutex(); both read by any thread without it
  // (see HashSlots).
  StableArray<PooledString> strings;
  HashSlots<true> index;
  // The current chunk; the earlier ones are never used again, nor released.
  Chunk* lastChunk QORTS_GUARDED_BY(PoolMutex()) = nullptr;
  char* fill QORTS_GUARDED_BY(PoolMutex()) = nullptr;
  int32_t freeCount QORTS_GUARDED_BY(PoolMutex()) = 0;
};

PoolState gPool;  // constant-initialised: no constructor runs at load

// Makes room for `size` bytes in the current chunk, starting a new chunk when they do not fit.
bool ReserveLocked(int32_t size) QORTS_REQUIRES(PoolMutex()) {
  if (gPool.freeCount >= size) return true;
  Chunk* chunk = static_cast<Chunk*>(Allocate(sizeof(Chunk)));
  if (chunk == nullptr) return false;
  gPool.lastChunk = chunk;
  // Whatever was left in the previous chunk is never used again.
  gPool.fill = chunk->storage;
  gPool.freeCount = StringPool::kChunkStorage;
  return true;
}

// The number of the pooled string equal to the n bytes of text, or kNotFound.
struct SameText {
  const char* text;
  size_t n;
  bool operator()(uint32_t number) const {
    const PooledString& held = gPool.strings.At(number);
    return static_cast<size_t>(held.length) == n && std::memcmp(held.text, text, n) == 0;
  }
};

}  // namespace

const char* StringPool::Intern(const char* text) {
  if (text == nullptr) return nullptr;
  return InternOfLength(text, std::strlen(text));
}

const char* StringPool::InternOfLength(const char* text, size_t n) {
  // The whole length decides, before anything reads the text or narrows the length to the 32
  // bits it is kept in: a string of 2^31 bytes or more would otherwise pass for a short one. Such
  // a string is never in the pool, so refusing it before the lookup changes no answer.
  if (n >= static_cast<size_t>(kChunkStorage)) return nullptr;
  const uint32_t tag = HashSlots<true>::Tag(HashBytes(text, n));

  // The common case, a string pooled before, takes no lock. A miss proves nothing, since another
  // thread may be adding the same text: only the lookup under the lock decides.
  uint32_t found = gPool.index.Find(tag, SameText{text, n});
  if (found != HashSlots<true>::kNotFound) return gPool.strings.At(found).text;

  MutexGuard guard(PoolMutex());
  HashSlots<true>::Place place;
  found = gPool.index.Probe(tag, SameText{text, n}, place);
  if (found != HashSlots<true>::kNotFound) return gPool.strings.At(found).text;
  const auto length = static_cast<int32_t>(n);
  if (!gPool.index.Claim(place) || !ReserveLocked(length + 1)) return nullptr;
  std::memcpy(gPool.fill, text, n + 1);
  // The copy counts only once it is in the array; a refusal leaves the fill pointer where it was.
  const PooledString* pooled = gPool.strings.Append(PooledString{gPool.fill, length});
  if (pooled == nullptr) return nullptr;
  gPool.fill += length + 1;
  gPool.freeCount -= length + 1;
  // Publishes the string and its copy to the lookups without the lock.
  gPool.index.Insert(place, gPool.strings.Count() - 1);
  return pooled->text;
}

void StringPool::Prefetch(const char* text) {
  if (text != nullptr) gPool.index.Prefetch(HashSlots<true>::Tag(HashBytes(text, std::strlen(text))));
}

uint32_t StringPool::Count() {
  MutexGuard guard(PoolMutex());
  return gPool.strings.Count();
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
