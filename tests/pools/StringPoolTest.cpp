// The string pool: one address per distinct string, the chunks and their limits, lookups racing growth.
#include "pools/StringPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using qorts::StringPool;

TEST(StringPool, EqualStringsOfEveryLengthAndAlignmentPoolToOneAddress) {
  // Lengths around the hash's block sizes, high bytes included, each copied to eight alignments;
  // every prefix of a text is a text of its own, so strings that differ only in length or in
  // their last byte must stay apart.
  std::vector<std::string> texts;
  std::string text;
  for (int i = 0; i < 260; ++i) {
    texts.push_back(text);
    text.push_back(static_cast<char>(i % 3 == 0 ? 0xFF : 0x41 + i % 50));
  }
  texts.emplace_back(4999, '\xE9');
  texts.emplace_back(4998, '\xE9');
  const uint32_t countBefore = StringPool::Count();
  std::vector<const char*> pooled;
  for (const std::string& t : texts) pooled.push_back(StringPool::Intern(t.c_str()));
  EXPECT_EQ(StringPool::Count() - countBefore, texts.size()) << "one pooled copy per distinct text";
  std::vector<char> buffer(5000 + 16);
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_NE(pooled[i], nullptr) << "length " << texts[i].size();
    EXPECT_EQ(std::string(pooled[i]), texts[i]);
    for (size_t offset = 0; offset < 8; ++offset) {
      std::memcpy(buffer.data() + offset, texts[i].c_str(), texts[i].size() + 1);
      EXPECT_EQ(StringPool::Intern(buffer.data() + offset), pooled[i]) << "length " << texts[i].size() << " at " << offset;
    }
  }
  EXPECT_EQ(StringPool::Count() - countBefore, texts.size());
}

TEST(StringPool, ManyStringsArePooledOnceAndFoundAgainAfterTheIndexGrew) {
  constexpr int kStrings = 100000;
  std::vector<const char*> pooled(kStrings);
  const uint32_t countBefore = StringPool::Count();
  for (int i = 0; i < kStrings; ++i) pooled[i] = StringPool::Intern(("many-" + std::to_string(i)).c_str());
  EXPECT_EQ(StringPool::Count() - countBefore, static_cast<uint32_t>(kStrings));
  for (int i = 0; i < kStrings; ++i) {
    ASSERT_NE(pooled[i], nullptr);
    ASSERT_EQ(StringPool::Intern(("many-" + std::to_string(i)).c_str()), pooled[i]) << i;
  }
}

TEST(StringPool, EqualStringsShareOneAddressThatIsNeverTheCallersBuffer) {
  EXPECT_EQ(StringPool::Intern(nullptr), nullptr);
  char first[] = "SharedName";
  std::string second = "SharedName";
  const char* pooled = StringPool::Intern(first);
  ASSERT_NE(pooled, nullptr);
  EXPECT_NE(pooled, first);
  EXPECT_NE(pooled, second.c_str());
  EXPECT_EQ(StringPool::Intern(second.c_str()), pooled);
  EXPECT_STREQ(pooled, "SharedName");
  first[0] = 'X';  // the caller's buffer is its own again
  EXPECT_STREQ(pooled, "SharedName");

  const char* empty = StringPool::Intern("");
  const char* fill = StringPool::FillPointer();
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(StringPool::Intern(std::string().c_str()), empty);
  EXPECT_EQ(StringPool::FillPointer(), fill) << "a second empty string takes no storage";
}

TEST(StringPool, CopiesArePackedAndNeverSpanTwoChunks) {
  const std::string first(4000, 'f');
  const char* a = StringPool::Intern(first.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(StringPool::FreeCount(), 5000 - 4001);
  const char* b = StringPool::Intern("packed");
  EXPECT_EQ(b, a + 4001) << "the next copy follows directly, without alignment";

  // Leave exactly 10 bytes in the chunk.
  const int32_t filler = StringPool::FreeCount() - 10 - 1;
  const std::string fill(static_cast<size_t>(filler), 'g');
  ASSERT_NE(StringPool::Intern(fill.c_str()), nullptr);
  ASSERT_EQ(StringPool::FreeCount(), 10);
  const void* oldChunk = StringPool::LastChunk();

  const char* twenty = StringPool::Intern("twenty-bytes-string!");
  ASSERT_NE(twenty, nullptr);
  EXPECT_NE(StringPool::LastChunk(), oldChunk);
  EXPECT_EQ(StringPool::FreeCount(), 5000 - 21);
  const char* three = StringPool::Intern("abc");
  EXPECT_EQ(three, twenty + 21) << "the 10 bytes left in the old chunk are never used";
  EXPECT_EQ(StringPool::FreeCount(), 5000 - 25);
}

TEST(StringPool, RefusesStringsOfFiveThousandBytesAndLeavesThePoolAsItWas) {
  ASSERT_NE(StringPool::Intern("before"), nullptr);
  const std::string fits(4999, 'k');
  const std::string tooLong(5000, 'k');
  const char* fill = StringPool::FillPointer();
  const int32_t freeCount = StringPool::FreeCount();
  const uint32_t count = StringPool::Count();

  EXPECT_EQ(StringPool::Intern(tooLong.c_str()), nullptr);
  EXPECT_EQ(StringPool::FillPointer(), fill);
  EXPECT_EQ(StringPool::FreeCount(), freeCount);
  EXPECT_EQ(StringPool::Count(), count);

  const char* pooled = StringPool::Intern(fits.c_str());
  ASSERT_NE(pooled, nullptr);
  EXPECT_EQ(std::strlen(pooled), 4999u);
  EXPECT_EQ(StringPool::FreeCount(), 0) << "4999 bytes and the NUL fill a new chunk";
}

// Lengths of 2^31 bytes and more are told to the pool rather than allocated; it must refuse them
// before it reads a byte past the short text behind them.
TEST(StringPool, RefusesLengthsBeyondThirtyTwoBitsByTheirFullValue) {
  ASSERT_NE(StringPool::Intern("before-huge"), nullptr);
  const char* fill = StringPool::FillPointer();
  const int32_t freeCount = StringPool::FreeCount();
  const size_t lengths[] = {size_t{1} << 31, (size_t{1} << 32) + 1, (size_t{1} << 32) + 4999, SIZE_MAX};
  for (const size_t length : lengths) {
    EXPECT_EQ(StringPool::InternOfLength("h", length), nullptr) << length;
  }
  EXPECT_EQ(StringPool::FillPointer(), fill);
  EXPECT_EQ(StringPool::FreeCount(), freeCount);
  EXPECT_EQ(StringPool::Intern("h"), StringPool::InternOfLength("h", 1)) << "the told length of a short text";
}

TEST(StringPool, MemoryExhaustedGivesNullAndKeepsEverythingPooledBefore) {
  const char* kept = StringPool::Intern("kept-before-failure");
  ASSERT_NE(kept, nullptr);
  const std::string big(4990, 'z');
  {
    qorts_test::FailingAllocations failing;  // a new chunk is needed and cannot be had
    EXPECT_EQ(StringPool::Intern(big.c_str()), nullptr);
  }
  // Without memory the pool goes on in the room it has: the index cannot grow and the chunk
  // fills up, until a string is refused. Nothing pooled before or during that is lost.
  std::vector<std::string> texts;
  std::vector<const char*> pooled;
  {
    qorts_test::FailingAllocations failing;
    for (int i = 0; i < 100000; ++i) {
      texts.push_back("starved-" + std::to_string(i));
      pooled.push_back(StringPool::Intern(texts.back().c_str()));
      if (pooled.back() == nullptr) break;
    }
    ASSERT_EQ(pooled.back(), nullptr) << "some string must need memory";
    EXPECT_EQ(StringPool::Intern("kept-before-failure"), kept);
    for (size_t i = 0; i + 1 < pooled.size(); ++i) ASSERT_EQ(StringPool::Intern(texts[i].c_str()), pooled[i]);
  }
  EXPECT_STREQ(kept, "kept-before-failure");
  EXPECT_NE(StringPool::Intern(big.c_str()), nullptr) << "nothing of the failed call was added";
  const char* refused = StringPool::Intern(texts.back().c_str());
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(std::string(refused), texts.back());
  for (size_t i = 0; i + 1 < pooled.size(); ++i) ASSERT_EQ(StringPool::Intern(texts[i].c_str()), pooled[i]);
}

TEST(StringPool, ConcurrentInternsOfEqualStringsGiveOneAddress) {
  constexpr int kThreads = 16;
  constexpr int kStrings = 200;
  std::vector<std::vector<const char*>> results(kThreads, std::vector<const char*>(kStrings));
  qorts_test::RunTogether(kThreads, [&](int t) {
    for (int i = 0; i < kStrings; ++i) {
      const std::string text = "concurrent-" + std::to_string((i * 7 + t) % kStrings);
      results[t][(i * 7 + t) % kStrings] = StringPool::Intern(text.c_str());
    }
  });
  for (int i = 0; i < kStrings; ++i) {
    ASSERT_NE(results[0][i], nullptr);
    EXPECT_EQ(std::string(results[0][i]), "concurrent-" + std::to_string(i));
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[t][i], results[0][i]);
  }
}

TEST(StringPool, LookupsWithoutTheLockRaceTheIndexGrowing) {
  // Readers look up strings pooled before (the lock-free path) while writers add enough new ones
  // to double the index several times; every reader must get the first address, and the writers'
  // strings one address each. Run under ThreadSanitizer as well.
  constexpr int kReaders = 8;
  constexpr int kWriters = 4;
  constexpr int kHeld = 512;
  constexpr int kNew = 20000;
  std::vector<std::string> held;
  std::vector<const char*> heldPooled;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back("held-" + std::to_string(i));
    heldPooled.push_back(StringPool::Intern(held.back().c_str()));
  }
  std::vector<std::vector<const char*>> written(kWriters, std::vector<const char*>(kNew));
  std::vector<int> wrong(kReaders, 0);
  // The readers go on until the last writer is done, so that they race every doubling.
  std::atomic<int> writing{kWriters};
  qorts_test::RunTogether(kReaders + kWriters, [&](int t) {
    if (t < kWriters) {
      for (int i = 0; i < kNew; ++i) {
        const int k = (i * 7 + t * 5003) % kNew;  // the writers overlap in another order each
        written[t][k] = StringPool::Intern(("grown-" + std::to_string(k)).c_str());
      }
      writing.fetch_sub(1, std::memory_order_release);
      return;
    }
    do {
      for (int i = 0; i < kHeld; ++i) {
        if (StringPool::Intern(held[i].c_str()) != heldPooled[i]) ++wrong[t - kWriters];
      }
    } while (writing.load(std::memory_order_acquire) > 0);
  });
  for (int t = 0; t < kReaders; ++t) EXPECT_EQ(wrong[t], 0) << "reader " << t;
  for (int k = 0; k < kNew; ++k) {
    ASSERT_NE(written[0][k], nullptr);
    EXPECT_EQ(std::string(written[0][k]), "grown-" + std::to_string(k));
    for (int t = 1; t < kWriters; ++t) ASSERT_EQ(written[t][k], written[0][k]) << k;
  }
}

}  // namespace
