// The GUID pool: one address per distinct GUID, concurrency, lookups racing growth and failure.
#include "pools/GuidPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "support/TestSupport.h"

namespace {

using qorts::GuidPool;

constexpr GUID kMetaClass = {0xDC9A2804, 0x3801, 0x43DE, {0xAD, 0x64, 0x97, 0x1F, 0xAE, 0x3C, 0x7F, 0x4A}};
constexpr GUID kBaseUnknown = {0x6DADD843, 0xBCD7, 0x4107, {0xB9, 0xE9, 0x72, 0x34, 0x2D, 0x73, 0x87, 0x84}};

TEST(GuidPool, GuidsThatDifferInAnyOneByteStayApart) {
  // Each of the 16 bytes, and each bit of it, makes a GUID of its own; equal ones come back.
  std::vector<const GUID*> interned = {GuidPool::Intern(&kBaseUnknown)};
  for (size_t byte = 0; byte < sizeof(GUID); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      GUID changed = kBaseUnknown;
      reinterpret_cast<unsigned char*>(&changed)[byte] ^= static_cast<unsigned char>(1u << bit);
      interned.push_back(GuidPool::Intern(&changed));
      ASSERT_NE(interned.back(), nullptr);
      EXPECT_EQ(std::memcmp(interned.back(), &changed, sizeof(GUID)), 0);
      GUID again = changed;
      EXPECT_EQ(GuidPool::Intern(&again), interned.back());
    }
  }
  std::vector<const GUID*> sorted = interned;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "129 GUIDs, 129 addresses";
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

TEST(GuidPool, MemoryExhaustedGivesNullAndAddsNothing) {
  const GUID kept = {0x42, 1, 2, {3}};
  const GUID* interned = GuidPool::Intern(&kept);
  // Without memory the pool goes on in the room it has (the index cannot grow) until a GUID is
  // refused; nothing interned before or during that is lost.
  std::vector<GUID> guids;
  std::vector<const GUID*> results;
  {
    qorts_test::FailingAllocations failing;
    for (uint32_t i = 0; i < 100000; ++i) {
      guids.push_back(GUID{0x43, 1, 2, {3, 0, 0, 0, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                        static_cast<uint8_t>(i >> 16)}});
      results.push_back(GuidPool::Intern(&guids.back()));
      if (results.back() == nullptr) break;
    }
    ASSERT_EQ(results.back(), nullptr) << "some GUID must need memory";
    EXPECT_EQ(GuidPool::Intern(&kept), interned) << "a known GUID needs no memory";
    for (size_t i = 0; i + 1 < results.size(); ++i) ASSERT_EQ(GuidPool::Intern(&guids[i]), results[i]);
  }
  const GUID* late = GuidPool::Intern(&guids.back());
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(std::memcmp(late, &guids.back(), sizeof(GUID)), 0);
  for (size_t i = 0; i + 1 < results.size(); ++i) ASSERT_EQ(GuidPool::Intern(&guids[i]), results[i]);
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

TEST(GuidPool, LookupsWithoutTheLockRaceTheIndexGrowing) {
  // Readers look up GUIDs interned before (the lock-free path) while writers add generated
  // identifiers enough to double the index several times. Run under ThreadSanitizer as well.
  constexpr int kReaders = 8;
  constexpr int kWriters = 4;
  constexpr uint32_t kHeld = 256;
  constexpr uint32_t kNew = 20000;
  std::vector<GUID> held;
  std::vector<const GUID*> heldInterned;
  for (uint32_t i = 0; i < kHeld; ++i) {
    held.push_back(GUID{i, 0x99, 0x99, {1}});
    heldInterned.push_back(GuidPool::Intern(&held.back()));
  }
  std::vector<std::vector<const GUID*>> written(kWriters, std::vector<const GUID*>(kNew));
  std::vector<int> wrong(kReaders, 0);
  // The readers go on until the last writer is done, so that they race every doubling.
  std::atomic<int> writing{kWriters};
  qorts_test::RunTogether(kReaders + kWriters, [&](int t) {
    if (t < kWriters) {
      for (uint32_t i = 0; i < kNew; ++i) {
        const uint32_t k = (i * 7 + static_cast<uint32_t>(t) * 5003) % kNew;
        const GUID guid = {k + 1, 0, 0, {0x51}};
        written[t][k] = GuidPool::Intern(&guid);
      }
      writing.fetch_sub(1, std::memory_order_release);
      return;
    }
    do {
      for (uint32_t i = 0; i < kHeld; ++i) {
        if (GuidPool::Intern(&held[i]) != heldInterned[i]) ++wrong[t - kWriters];
      }
    } while (writing.load(std::memory_order_acquire) > 0);
  });
  for (int t = 0; t < kReaders; ++t) EXPECT_EQ(wrong[t], 0) << "reader " << t;
  for (uint32_t k = 0; k < kNew; ++k) {
    ASSERT_NE(written[0][k], nullptr);
    EXPECT_EQ(written[0][k]->Data1, k + 1);
    for (int t = 1; t < kWriters; ++t) ASSERT_EQ(written[t][k], written[0][k]) << k;
  }
}

}  // namespace
