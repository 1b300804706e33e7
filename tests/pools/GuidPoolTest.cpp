// The GUID pool: one address per distinct GUID, its hash and buckets, concurrency and failure.
#include "pools/GuidPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/TestSupport.h"

namespace {

using qorts::GuidPool;

constexpr GUID kMetaClass = {0xDC9A2804, 0x3801, 0x43DE, {0xAD, 0x64, 0x97, 0x1F, 0xAE, 0x3C, 0x7F, 0x4A}};
constexpr GUID kBaseUnknown = {0x6DADD843, 0xBCD7, 0x4107, {0xB9, 0xE9, 0x72, 0x34, 0x2D, 0x73, 0x87, 0x84}};

TEST(GuidPool, BucketsFollowTheWeightedByteSum) {
  EXPECT_EQ(GuidPool::Bucket(kMetaClass), 2748u);
  EXPECT_EQ(GuidPool::Bucket(kBaseUnknown), 111u);
  EXPECT_EQ(GuidPool::Bucket(GUID{}), 0u);
  // Data1 counts whole, and its low byte has weight 0 otherwise: b[0] changes only Data1.
  EXPECT_EQ(GuidPool::Hash(GUID{5, 0, 0, {}}), 5u);
  EXPECT_EQ(GuidPool::Hash(GUID{0x100, 0, 0, {}}), 0x100u + 1u);
  EXPECT_EQ(GuidPool::Hash(GUID{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}}), 30u);
}

TEST(GuidPool, EqualGuidsShareOneAddressThatIsNeitherVariable) {
  EXPECT_EQ(GuidPool::Intern(nullptr), nullptr);
  GUID first = kMetaClass;
  GUID second = kMetaClass;
  const GUID* interned = GuidPool::Intern(&first);
  ASSERT_NE(interned, nullptr);
  EXPECT_NE(interned, &first);
  EXPECT_NE(interned, &second);
  EXPECT_EQ(GuidPool::Intern(&second), interned);
  EXPECT_EQ(std::memcmp(interned, &kMetaClass, sizeof(GUID)), 0);
  first.Data1 = 1;  // the caller's GUID is its own again
  EXPECT_EQ(std::memcmp(interned, &kMetaClass, sizeof(GUID)), 0);
  EXPECT_NE(GuidPool::Intern(&first), interned);
}

TEST(GuidPool, ChainsKeepInsertionOrder) {
  // Three GUIDs of one bucket, found by search.
  std::vector<GUID> same;
  const unsigned bucket = GuidPool::Bucket(GUID{0x77, 0, 0, {}});
  for (uint32_t data1 = 0x77; same.size() < 3; ++data1) {
    const GUID guid = {data1, 0, 0, {}};
    if (GuidPool::Bucket(guid) == bucket) same.push_back(guid);
  }
  const GUID* ia = GuidPool::Intern(&same[0]);
  const GUID* ic = GuidPool::Intern(&same[2]);
  const GUID* ib = GuidPool::Intern(&same[1]);
  std::vector<const GUID*> chain;
  for (const qorts::GuidPoolNode* node = GuidPool::ChainHead(bucket); node != nullptr; node = node->next) {
    chain.push_back(&node->guid);
  }
  EXPECT_EQ(chain, (std::vector<const GUID*>{ia, ic, ib}));
}

TEST(GuidPool, MemoryExhaustedGivesNullAndAddsNothing) {
  const GUID kept = {0x42, 1, 2, {3}};
  const GUID* interned = GuidPool::Intern(&kept);
  const GUID fresh = {0x43, 1, 2, {3}};
  {
    qorts_test::FailingAllocations failing;
    EXPECT_EQ(GuidPool::Intern(&fresh), nullptr);
    EXPECT_EQ(GuidPool::Intern(&kept), interned) << "a known GUID needs no memory";
  }
  EXPECT_NE(GuidPool::Intern(&fresh), nullptr);
}

TEST(GuidPool, ConcurrentInternsOfEqualGuidsGiveOneAddress) {
  constexpr int kThreads = 16;
  constexpr int kGuids = 300;
  std::vector<std::vector<const GUID*>> results(kThreads, std::vector<const GUID*>(kGuids));
  qorts_test::RunTogether(kThreads, [&](int t) {
    for (int k = 0; k < kGuids; ++k) {
      const int i = (k * 11 + t) % kGuids;
      const GUID guid = {static_cast<uint32_t>(i * 4096), 7, 7, {static_cast<uint8_t>(i)}};
      results[t][i] = GuidPool::Intern(&guid);
    }
  });
  for (int i = 0; i < kGuids; ++i) {
    ASSERT_NE(results[0][i], nullptr);
    EXPECT_EQ(results[0][i]->Data1, static_cast<uint32_t>(i * 4096));
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[t][i], results[0][i]);
  }
}

TEST(GuidPool, ThreadsInterningNewGuidsOfOneChainAppendEachOnce) {
  // New GUIDs of one bucket, asked for by every thread in its own order: walks without the lock
  // meet nodes that other threads are appending.
  constexpr int kThreads = 16;
  constexpr size_t kGuids = 64;
  std::vector<GUID> same;
  const unsigned bucket = GuidPool::Bucket(GUID{0x5100, 0x33, 0x44, {9}});
  for (uint32_t data1 = 0x5100; same.size() < kGuids; ++data1) {
    const GUID guid = {data1, 0x33, 0x44, {9}};
    if (GuidPool::Bucket(guid) == bucket) same.push_back(guid);
  }
  std::vector<std::vector<const GUID*>> results(kThreads, std::vector<const GUID*>(kGuids));
  qorts_test::RunTogether(kThreads, [&](int t) {
    for (size_t k = 0; k < kGuids; ++k) {
      const size_t i = (k * 5 + static_cast<size_t>(t) * 3) % kGuids;
      results[t][i] = GuidPool::Intern(&same[i]);
    }
  });
  for (size_t i = 0; i < kGuids; ++i) {
    ASSERT_NE(results[0][i], nullptr);
    EXPECT_EQ(std::memcmp(results[0][i], &same[i], sizeof(GUID)), 0);
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[t][i], results[0][i]);
  }
  size_t listed = 0;
  for (const qorts::GuidPoolNode* node = GuidPool::ChainHead(bucket); node != nullptr; node = node->next) {
    ++listed;
    EXPECT_EQ(std::count(results[0].begin(), results[0].end(), &node->guid), 1);
  }
  EXPECT_EQ(listed, kGuids);
}

}  // namespace
