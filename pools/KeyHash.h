// The hash of the library's indexes: XXH3 (64 bits) of the key's bytes.
#ifndef QORTS_POOLS_KEY_HASH_H
#define QORTS_POOLS_KEY_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QorSysTSPlatformTypes.h"

// Header-only use: every function is inlined into the caller and none is exported. The build
// copies the header into its own tree (see pools/CMakeLists.txt).
#define XXH_INLINE_ALL
#include "xxhash.h"

namespace qorts {

inline uint64_t HashBytes(const void* bytes, size_t n) { return XXH3_64bits(bytes, n); }
inline uint64_t HashBytes(const void* bytes, size_t n, uint64_t seed) { return XXH3_64bits_withSeed(bytes, n, seed); }

// The 16 bytes of a GUID as they lie in memory (the struct has no padding).
inline uint64_t HashGuid(const GUID& guid) {
  static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes without padding");
  return XXH3_64bits(&guid, sizeof guid);
}

// A pair of GUIDs: their 32 bytes, one after the other.
inline uint64_t HashGuidPair(const GUID& a, const GUID& b) {
  unsigned char bytes[2 * sizeof(GUID)];
  std::memcpy(bytes, &a, sizeof a);
  std::memcpy(bytes + sizeof a, &b, sizeof b);
  return XXH3_64bits(bytes, sizeof bytes);
}

}  // namespace qorts

#endif  // QORTS_POOLS_KEY_HASH_H
