// String pool: an indexed array (XXH3 of the bytes) of the pooled strings; copies packed into
// 5000-byte chunks that are never released. Nothing is ever removed or moved, so the index can be
// read without the lock while a string is being added.
#include "pools/StringPool.h"

#include <atomic>
#include <cstring>

#include "pools/IndexedArray.h"
#include "pools/KeyHash.h"
#include "pools/PoolMutex.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

struct Chunk {
  char storage[StringPool::kChunkStorage];
};

QorSmartMutex& Mutex() { return PoolMutex<StringPool>(); }

// Written once, before the slot that names it is published, and never changed.
struct PooledString {
  const char* text;  // the pooled string, in a chunk
  int32_t length;    // bytes before the NUL
};

using Strings = IndexedArray<PooledString, true>;

struct PoolState {
  // Published under Mutex(); read by any thread without it (see IndexedArray).
  Strings strings;
  // The current chunk; the earlier ones are never used again, nor released.
  Chunk* lastChunk QORTS_GUARDED_BY(Mutex()) = nullptr;
  char* fill QORTS_GUARDED_BY(Mutex()) = nullptr;
  int32_t freeCount QORTS_GUARDED_BY(Mutex()) = 0;
};

PoolState gPool;  // constant-initialised: no constructor runs at load

// Makes room for `size` bytes in the current chunk, starting a new chunk when they do not fit.
bool ReserveLocked(int32_t size) QORTS_REQUIRES(Mutex()) {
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
  return InternHashed(text, n, HashBytes(text, n));
}

uint64_t StringPool::HashOf(const char* text, size_t length) { return HashBytes(text, length); }

void StringPool::PrefetchHashed(uint64_t hash) { gPool.strings.Prefetch(Strings::Tag(hash)); }

const char* StringPool::InternHashed(const char* text, size_t n, uint64_t hash) {
  if (n >= static_cast<size_t>(kChunkStorage)) return nullptr;
  const uint32_t tag = Strings::Tag(hash);

  // The common case, a string pooled before, takes no lock.
  const uint32_t found = gPool.strings.Find(tag, SameText{text, n});
  if (found != Strings::kNotFound) return gPool.strings.At(found).text;

  MutexGuard guard(Mutex());
  Strings::Place place;
  const uint32_t held = gPool.strings.Probe(tag, SameText{text, n}, place);
  if (held != Strings::kNotFound) return gPool.strings.At(held).text;
  const auto length = static_cast<int32_t>(n);
  // The copy is made only once the string's room in the array is claimed: nothing is undone.
  if (!gPool.strings.Claim(place) || !ReserveLocked(length + 1)) return nullptr;
  char* copy = gPool.fill;
  std::memcpy(copy, text, n + 1);
  gPool.fill += length + 1;
  gPool.freeCount -= length + 1;
  return gPool.strings.Publish(place, PooledString{copy, length}).text;
}

const char* StringPool::Find(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text);
  if (n >= static_cast<size_t>(kChunkStorage)) return nullptr;
  const uint32_t found = gPool.strings.Find(Strings::Tag(HashBytes(text, n)), SameText{text, n});
  return found == Strings::kNotFound ? nullptr : gPool.strings.At(found).text;
}

void StringPool::Prefetch(const char* text) {
  if (text != nullptr) gPool.strings.Prefetch(Strings::Tag(HashBytes(text, std::strlen(text))));
}

uint32_t StringPool::Count() {
  MutexGuard guard(Mutex());
  return gPool.strings.Count();
}

int32_t StringPool::FreeCount() {
  MutexGuard guard(Mutex());
  return gPool.freeCount;
}

const char* StringPool::FillPointer() {
  MutexGuard guard(Mutex());
  return gPool.fill;
}

const void* StringPool::LastChunk() {
  MutexGuard guard(Mutex());
  return gPool.lastChunk;
}

}  // namespace qorts
