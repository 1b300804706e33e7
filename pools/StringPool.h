// The process-wide string pool: one copy of every distinct string the library keeps, at a fixed
// address for the life of the process.
#ifndef QORTS_POOLS_STRING_POOL_H
#define QORTS_POOLS_STRING_POOL_H

#include <cstddef>
#include <cstdint>

#include "runtime/InternalExport.h"

namespace qorts {

class QORTS_INTERNAL StringPool {
 public:
  static constexpr const char* kLockName = "the string pool";  // for the wait watchdog
  static constexpr int32_t kChunkStorage = 5000;

  // The pooled string equal to `text`: the same address for equal strings, never the caller's
  // buffer. Null for null, for strings of 5000 bytes or more, and when memory runs out (the pool is
  // then unchanged). A string already pooled is found without any lock; a new one is added under
  // the pool's own mutex, below every lock of the library but the loader's (runtime/LockOrder.h).
  static const char* Intern(const char* text);
  // Intern of `text` whose length, strlen(text), the caller already knows (tests tell it a length
  // that they have no memory for).
  static const char* InternOfLength(const char* text, size_t length);
  // Intern of `text` of `length` bytes whose hash, HashOf(text, length), the caller already has.
  static const char* InternHashed(const char* text, size_t length, uint64_t hash);
  // The hash by which the pool finds a string of `length` bytes.
  static uint64_t HashOf(const char* text, size_t length);
  // A hint that a string of this hash is about to be interned (see Prefetch).
  static void PrefetchHashed(uint64_t hash);

  // The pooled string equal to `text` when one is pooled, else null; adds nothing and takes no
  // lock. A null answer may be out of date by the time it is seen: another thread may be adding
  // the string.
  static const char* Find(const char* text);

  // A hint that `text` is about to be interned: its slot of the index is fetched into the cache.
  static void Prefetch(const char* text);

  // Views of the pool's state for tests; read them only while no other thread interns.
  static uint32_t Count();  // distinct strings pooled
  static int32_t FreeCount();
  static const char* FillPointer();
  static const void* LastChunk();
};

}  // namespace qorts

#endif  // QORTS_POOLS_STRING_POOL_H
