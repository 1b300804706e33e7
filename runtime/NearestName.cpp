// The nearest name by edit distance, each distance given up once it is sure to exceed the limit.
#include "runtime/NearestName.h"

#include <cstring>

#include "runtime/SysCalls.h"

namespace qorts {
namespace {

// The edit distance of a[0..n) and b[0..m), or limit + 1 once it is certain to exceed `limit`;
// `row` holds m + 1 entries.
size_t EditDistance(const char* a, size_t n, const char* b, size_t m, size_t limit, size_t* row) {
  const size_t gap = n > m ? n - m : m - n;
  if (gap > limit) return limit + 1;
  for (size_t j = 0; j <= m; ++j) row[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= m; ++j) {
      const size_t above = row[j];
      size_t value = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      if (row[j] + 1 < value) value = row[j] + 1;
      if (row[j - 1] + 1 < value) value = row[j - 1] + 1;
      row[j] = value;
      diagonal = above;
      if (value < best) best = value;
    }
    if (best > limit) return limit + 1;
  }
  return row[m];
}

}  // namespace

int NearestName(const char* name, const char* const* candidates, int count) {
  if (name == nullptr || candidates == nullptr) return -1;
  const size_t m = std::strlen(name);
  const size_t limit = m / 10 > 2 ? m / 10 : 2;
  auto* row = static_cast<size_t*>(Allocate(sizeof(size_t) * (m + 1)));
  if (row == nullptr) return -1;
  int nearest = -1;
  size_t nearestDistance = limit + 1;
  for (int i = 0; i < count; ++i) {
    const char* candidate = candidates[i];
    if (candidate == nullptr || std::strcmp(candidate, name) == 0) continue;
    const size_t distance = EditDistance(candidate, std::strlen(candidate), name, m, limit, row);
    if (distance < nearestDistance) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  Free(row);
  return nearest;
}

}  // namespace qorts
