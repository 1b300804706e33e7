// The blocks of the indexes' large tables and arrays: asked for and given back through the
// allocator seam like any other, large ones aligned to a large page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/SysCalls.h"

namespace {

struct Seen {
  std::vector<std::pair<void*, size_t>> allocated;
  std::vector<void*> released;
};
Seen gSeen;

void* RecordAllocate(size_t size) {
  void* block = qorts::DefaultSysCalls().allocate(size);
  gSeen.allocated.emplace_back(block, size);
  return block;
}
void RecordRelease(void* block) {
  gSeen.released.push_back(block);
  qorts::DefaultSysCalls().release(block);
}
void* NoMemory(size_t) { return nullptr; }

class LargeBlock : public testing::Test {
 protected:
  void SetUp() override {
    gSeen = Seen{};
    qorts::Sys().allocate = RecordAllocate;
    qorts::Sys().release = RecordRelease;
  }
  void TearDown() override { qorts::Sys() = qorts::DefaultSysCalls(); }
};

TEST_F(LargeBlock, ComesFromTheSeamAndGoesBackToItWhole) {
  constexpr size_t kPage = qorts::kLargePage;
  const struct {
    size_t size;
    bool large;  // where large blocks are made at all (not on Windows)
  } cases[] = {
      {64, false},
      {kPage - 1, false},
      {kPage, true},
      {3 * kPage + 16, true},  // a table's header beyond its slots
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    gSeen = Seen{};
    void* block = qorts::AllocateLarge(c.size);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(gSeen.allocated.size(), 1u);
    void* given = gSeen.allocated[0].first;
    std::memset(block, 0x5A, c.size);  // the whole size is the caller's
#if defined(_WIN32)
    const bool large = false;
#else
    const bool large = c.large;
#endif
    if (large) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kPage, 0u);
      const auto first = reinterpret_cast<uintptr_t>(given);
      const auto start = reinterpret_cast<uintptr_t>(block);
      EXPECT_GE(start, first + sizeof(void*));
      EXPECT_LE(start + c.size, first + gSeen.allocated[0].second) << "inside the block that the seam gave";
    } else {
      EXPECT_EQ(block, given);
      EXPECT_EQ(gSeen.allocated[0].second, c.size);
    }
    qorts::FreeLarge(block, c.size);
    ASSERT_EQ(gSeen.released.size(), 1u);
    EXPECT_EQ(gSeen.released[0], given) << "the block that the seam gave, not the aligned start";
  }
}

TEST_F(LargeBlock, WithoutMemoryIsNull) {
  qorts::Sys().allocate = NoMemory;
  EXPECT_EQ(qorts::AllocateLarge(4 * qorts::kLargePage), nullptr);
  qorts::FreeLarge(nullptr, 4 * qorts::kLargePage);  // like Free(nullptr)
  ASSERT_EQ(gSeen.released.size(), 1u);
  EXPECT_EQ(gSeen.released[0], nullptr);
}

}  // namespace
