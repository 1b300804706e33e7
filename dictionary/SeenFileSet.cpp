// The seen-name set: an open-addressing index keyed by the address of the pooled name, so a
// lookup compares addresses only.
#include "dictionary/SeenFileSet.h"

#include "pools/KeyHash.h"
#include "pools/StringPool.h"

namespace qorts {

SeenFileSet::~SeenFileSet() {
  // The pooled names stay in the pool; only the set's own memory is freed.
  index_.Release();
  names_.Release();
}

bool SeenFileSet::AlreadySeen(const char* name, bool& remembered) {
  remembered = false;
  const char* pooled = StringPool::Intern(name);
  if (pooled == nullptr) return false;
  const uint32_t tag = HashSlots<false>::Tag(HashBytes(&pooled, sizeof pooled));
  HashSlots<false>::Place place;
  const uint32_t found = index_.Probe(tag, [&](uint32_t number) { return names_.At(number) == pooled; }, place);
  if (found != HashSlots<false>::kNotFound) return true;
  if (index_.Claim(place) && names_.Append(pooled) != nullptr) {
    index_.Insert(place, names_.Count() - 1);
    remembered = true;
  }
  return false;
}

}  // namespace qorts
