// The string pool: one address per distinct string, the chain order, the chunks and their limits.
#include "pools/StringPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using qorts::StringPool;
using qorts::StringPoolNode;

TEST(StringPool, HashAndBucketFollowTheWeightedByteSum) {
  struct Case {
    const char* text;
    uint32_t sum;
    unsigned bucket;
  };
  const Case cases[] = {
      {"abc", 296, 296},
      {"ab", 98, 98},
      {"a", 0, 0},
      {"\xff", 0, 0},
      {"", 0, 0},
      {"A\xE9", 233, 233},  // the byte 0xE9 weighs 233, not -23
  };
  for (const Case& c : cases) {
    size_t length = 1;
    EXPECT_EQ(StringPool::Hash(c.text, length), c.sum) << c.text;
    EXPECT_EQ(length, std::strlen(c.text));
    EXPECT_EQ(StringPool::Bucket(c.text), c.bucket) << c.text;
  }
  // The sum wraps and the bucket is its low 12 bits: 'x' * (0 + 1 + ... + 1023) = 62853120.
  const std::string longText(1024, 'x');
  size_t length;
  EXPECT_EQ(StringPool::Hash(longText.c_str(), length), 62853120u);
  EXPECT_EQ(StringPool::Bucket(longText.c_str()), 0u);
}

TEST(StringPool, HashOfEveryLengthMatchesTheBytewiseSum) {
  // The sum is taken several bytes at a time: check it against the definition for every length
  // around the block boundaries, with high bytes, and past the 32-bit wrap (8000 bytes of 0xFF
  // weigh 255 * 31996000, which exceeds 2^32).
  auto reference = [](const std::string& text) {
    uint32_t sum = 0;
    for (size_t p = 0; p < text.size(); ++p) sum += static_cast<uint32_t>(static_cast<unsigned char>(text[p])) * static_cast<uint32_t>(p);
    return sum;
  };
  std::vector<std::string> texts;
  std::string mixed;
  for (int i = 0; i < 40; ++i) {
    texts.push_back(mixed);
    mixed.push_back(static_cast<char>(i % 3 == 0 ? 0xFF : 0x80 + i));
  }
  texts.emplace_back(8000, '\xFF');
  texts.emplace_back(8003, '\x01');
  for (const std::string& text : texts) {
    size_t length = 1;
    EXPECT_EQ(StringPool::Hash(text.c_str(), length), reference(text)) << "length " << text.size();
    EXPECT_EQ(length, text.size());
  }
  EXPECT_EQ(reference(std::string(8000, '\xFF')), 3864012704u) << "the case wraps";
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

TEST(StringPool, ChainsAreOrderedLongestFirstThenByBytes) {
  // All of these land in bucket 0: every one-byte string, the empty string, 1024 times 'x'.
  const std::string longText(1024, 'x');
  const char* texts[] = {"b", "", "\xE9", "a", longText.c_str(), "c", "a"};
  for (const char* text : texts) ASSERT_NE(StringPool::Intern(text), nullptr);

  std::vector<std::string> chain;
  for (const StringPoolNode* node = StringPool::ChainHead(0); node != nullptr; node = node->next) {
    EXPECT_EQ(node->length, static_cast<int32_t>(std::strlen(node->text)));
    chain.emplace_back(node->text);
  }
  const std::vector<std::string> expected = {longText, "a", "b", "c", "\xE9", ""};
  EXPECT_EQ(chain, expected);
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
  const unsigned bucket = StringPool::Bucket(tooLong.c_str());
  const StringPoolNode* head = StringPool::ChainHead(bucket);

  EXPECT_EQ(StringPool::Intern(tooLong.c_str()), nullptr);
  EXPECT_EQ(StringPool::FillPointer(), fill);
  EXPECT_EQ(StringPool::FreeCount(), freeCount);
  EXPECT_EQ(StringPool::ChainHead(bucket), head);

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
  {
    qorts_test::FailingAllocations failing;  // the node
    EXPECT_EQ(StringPool::Intern("no-node"), nullptr);
  }
  const std::string big(4990, 'z');
  {
    qorts_test::FailingAllocations failing(2);  // the node passes, the new chunk fails
    EXPECT_EQ(StringPool::Intern(big.c_str()), nullptr);
  }
  EXPECT_EQ(StringPool::Intern("kept-before-failure"), kept);
  EXPECT_STREQ(kept, "kept-before-failure");
  EXPECT_NE(StringPool::Intern(big.c_str()), nullptr) << "nothing of the failed call was added";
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

TEST(StringPool, ThreadsInterningNewStringsOfOneChainKeepItOrderedAndUnique) {
  // Strings whose first byte varies share a bucket (the first byte weighs 0), and two tails of
  // equal weight mix two lengths in it: nodes go in before, between and after the nodes that
  // other threads walk at the same time without the lock.
  constexpr int kThreads = 16;
  const char kShortTail[] = {'q', 'r'};                  // 113 + 2 * 114 = 341
  const char kLongTail[] = {16, 1, 1, 80};               // 16 + 2 + 3 + 320 = 341
  std::vector<std::string> texts;
  for (int first = 1; first < 256; first += 2) {
    texts.push_back(std::string(1, static_cast<char>(first)) + std::string(kShortTail, 2));
    texts.push_back(std::string(1, static_cast<char>(first)) + std::string(kLongTail, 4));
  }
  const unsigned bucket = StringPool::Bucket(texts[0].c_str());
  for (const std::string& text : texts) ASSERT_EQ(StringPool::Bucket(text.c_str()), bucket);
  const size_t count = texts.size();

  std::vector<std::vector<const char*>> results(kThreads, std::vector<const char*>(count));
  qorts_test::RunTogether(kThreads, [&](int t) {
    for (size_t k = 0; k < count; ++k) {
      const size_t i = (k * 37 + static_cast<size_t>(t) * 11) % count;  // a different order per thread
      results[t][i] = StringPool::Intern(texts[i].c_str());
    }
  });
  for (size_t i = 0; i < count; ++i) {
    ASSERT_NE(results[0][i], nullptr);
    EXPECT_EQ(results[0][i], texts[i]);
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[t][i], results[0][i]) << texts[i];
  }
  std::vector<std::string> chain;
  for (const StringPoolNode* node = StringPool::ChainHead(bucket); node != nullptr; node = node->next) {
    chain.emplace_back(node->text, static_cast<size_t>(node->length));
  }
  std::vector<std::string> expected = texts;
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;  // std::string compares bytes unsigned
  });
  EXPECT_EQ(chain, expected);
}

}  // namespace
