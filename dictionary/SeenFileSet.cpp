// The seen-name set: an open-addressing index keyed by the address of the pooled name, so a
// lookup compares addresses only.
#include "dictionary/SeenFileSet.h"

#include "pools/KeyHash.h"
#include "pools/StringPool.h"

namespace qorts {

SeenFileSet::~SeenFileSet() {
  // The pooled names stay in the pool; only the set's own memory is freed.
  names_.Release();
}

bool SeenFileSet::AlreadySeen(const char* name, bool& remembered) {
  remembered = false;
  const char* pooled = StringPool::Intern(name);
  if (pooled == nullptr) return false;
  const uint32_t tag = Names::Tag(HashBytes(&pooled, sizeof pooled));
  Names::Place place;
  const uint32_t found = names_.Probe(tag, [&](uint32_t number) { return names_.At(number) == pooled; }, place);
  if (found != Names::kNotFound) return true;
  if (names_.Claim(place)) {
    names_.Publish(place, pooled);
    remembered = true;
  }
  return false;
}

}  // namespace qorts
