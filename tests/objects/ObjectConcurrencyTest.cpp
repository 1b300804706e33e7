// Objects shared between threads: exact counts, one end, one cached extension per class.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSExtensions.h"
#include "meta/ExtensionMetaClass.h"
#include "objects/BaseUnknownAccess.h"
#include "objects/ObjectFixtures.h"
#include "support/TestSupport.h"

namespace {

using qorts_test::CountOf;
using qorts_test::CreatorMetaClass;
using qorts_test::Held;
using qorts_test::Latch;
using qorts_test::Listed;
using qorts_test::Make;
using qorts_test::Recipe;
using qorts_test::RunTogether;
using qorts_test::Sleepers;
using qorts_test::TestGuid;
using qorts_test::TestObject;

constexpr int kThreads = 8;

IUnknown* AnswerWithObject(QorSysTSBaseUnknown* object, unsigned char) { return object; }

TEST(SharedObject, ManyThreadsLeaveTheCountExactAndTheObjectEndsOnce) {
  const GUID iid = TestGuid(0x800);
  CreatorMetaClass implMeta(0x801, "SharedImplClass");
  implMeta.Add(iid, &AnswerWithObject);
  ExtensionMetaClass cached(qorts_test::ExtensionId(0x802), "SharedCachedClass", nullptr, TypeCachedExtension);
  ExtensionMetaClass transient(qorts_test::ExtensionId(0x803), "SharedTransientClass", nullptr, TypeTransientExtension);
  Recipe<1>().meta = &cached;
  Recipe<1>().fullyThreadSafe = 1;
  Recipe<2>().meta = &transient;
  Recipe<2>().fullyThreadSafe = 1;
  std::atomic<int> ends{0};
  TestObject* implementation = new TestObject(&implMeta, 1, "", &ends);

  constexpr int kRounds = 2000;
  RunTogether(kThreads, [&](int) {
    int32_t tieCount = 1;
    for (int i = 0; i < kRounds; ++i) {
      void* out = nullptr;
      ASSERT_EQ(implementation->QueryInterface(IID_IUnknown, &out), S_OK);
      static_cast<IUnknown*>(out)->Release();
      ASSERT_EQ(implementation->QueryInterface(iid, &out), S_OK);
      implementation->AddRef();
      static_cast<IUnknown*>(out)->Release();
      implementation->Release();

      QorSysTSBaseUnknown* extension = static_cast<QorSysTSBaseUnknown*>(QorSysTSBOAInternal::CreateBOA(implementation, &cached, &Make<1>));
      ASSERT_NE(extension, nullptr);
      extension->AddRef();
      ASSERT_EQ(extension->QueryInterface(IID_IUnknown, &out), S_OK);
      extension->Release();
      static_cast<IUnknown*>(out)->Release();

      QorSysTSBaseUnknown* tied = nullptr;
      ASSERT_EQ(QorSysTSTIEInternal::Tie_Construct(implementation, &transient, &Make<2>, tied), S_OK);
      implementation->AddRef();  // the reference that the transient extension gives back
      QorSysTSTIEInternal::Tie_AddRef(tieCount, tied);
      unsigned char destroyed = 0;
      QorSysTSTIEInternal::Tie_Release(tieCount, tied, destroyed);
      ASSERT_EQ(destroyed, 0);
      tied->Release();
    }
    EXPECT_EQ(tieCount, 1);
  });
  EXPECT_EQ(CountOf(implementation), 1u);
  EXPECT_EQ(ends.load(), 0);
  EXPECT_EQ(Recipe<1>().made.load(), 1);
  EXPECT_EQ(Listed(implementation).size(), 1u);
  EXPECT_EQ(Recipe<2>().made.load(), kThreads * kRounds);
  EXPECT_EQ(Recipe<2>().ends.load(), kThreads * kRounds);

  // Every thread holds one reference and gives it back at the same moment: one of them ends the
  // object, with its cached extension, exactly once.
  for (int i = 0; i < kThreads; ++i) implementation->AddRef();
  implementation->Release();
  std::atomic<int> zeros{0};
  RunTogether(kThreads, [&](int) {
    if (implementation->Release() == 0) zeros.fetch_add(1);
  });
  EXPECT_EQ(zeros.load(), 1);
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(Recipe<1>().ends.load(), 1);
}

TEST(SharedObject, WithoutALinkOnlyTheReleaseThatEndsTheObjectWaitsForItsLock) {
  // AddRef, and a Release that leaves references, count outside a fully thread-safe object's
  // lock; the Release that ends the object takes the lock, so a thread that holds it keeps the
  // object alive until it lets go.
  Sleepers sleepers;
  CreatorMetaClass meta(0x810, "SharedUnlinkedClass");
  std::atomic<int> ends{0};
  TestObject* object = new TestObject(&meta, 1, "", &ends);
  std::atomic<bool> counted{false};
  qorts::BaseUnknownAccess::Lock(object);
  std::thread other([&] {
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->AddRef(), 3u);
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    counted.store(true);
    EXPECT_EQ(object->Release(), 0u);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!counted.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const bool countedWhileLocked = counted.load();
  const bool lastReleaseSlept = sleepers.WaitFor(1);
  const int endsWhileLocked = ends.load();
  qorts::BaseUnknownAccess::Unlock(object);
  other.join();
  EXPECT_TRUE(countedWhileLocked);
  EXPECT_TRUE(lastReleaseSlept);
  EXPECT_EQ(endsWhileLocked, 0);
  EXPECT_EQ(ends.load(), 1);
}

// An implementation whose Release, when called on behalf of its cached extension, does not return
// until the other thread's Release is asleep on a lock or done, so that it meets the extension's
// Release at its most exposed, however busy the machine is.
struct Exposure {
  const Sleepers* sleepers = nullptr;
  int sleptBefore = 0;
  std::atomic<bool> otherDone{false};
};

class YieldingObject : public TestObject {
 public:
  using TestObject::TestObject;
  QorSysTSRefCount Release() override {
    const bool yield = yielder.load() == std::this_thread::get_id();
    const uint32_t n = TestObject::Release();
    if (n != 0 && yield) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (exposure->sleepers->Count() == exposure->sleptBefore && !exposure->otherDone.load() &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    }
    return n;
  }
  std::atomic<std::thread::id> yielder{};
  Exposure* exposure = nullptr;
};

TEST(SharedObject, LastReleasesThroughACachedExtensionAndItsImplementationEndBothOnce) {
  // One thread gives its reference back through the cached extension while another gives the
  // last one back directly: whichever comes second ends both, and neither touches them after
  // (AddressSanitizer watches).
  CreatorMetaClass implMeta(0x820, "LastReleaseImplClass");
  ExtensionMetaClass cached(qorts_test::ExtensionId(0x821), "LastReleaseCachedClass", nullptr, TypeCachedExtension);
  Recipe<4>().meta = &cached;
  Recipe<4>().fullyThreadSafe = 1;
  std::atomic<int> ends{0};
  Sleepers sleepers;
  constexpr int kRounds = 500;
  for (int round = 0; round < kRounds; ++round) {
    YieldingObject* implementation = new YieldingObject(&implMeta, 1, "", &ends);
    QorSysTSBaseUnknown* extension =
        static_cast<QorSysTSBaseUnknown*>(QorSysTSBOAInternal::CreateBOA(implementation, &cached, &Make<4>));
    ASSERT_NE(extension, nullptr);
    implementation->AddRef();
    Exposure exposure;
    exposure.sleepers = &sleepers;
    exposure.sleptBefore = sleepers.Count();
    implementation->exposure = &exposure;
    std::atomic<int> zeros{0};
    RunTogether(2, [&](int i) {
      if (i == 0) implementation->yielder.store(std::this_thread::get_id());
      const uint32_t n = i == 0 ? extension->Release() : implementation->Release();
      if (i == 1) exposure.otherDone.store(true);
      if (n == 0) zeros.fetch_add(1);
    });
    ASSERT_EQ(zeros.load(), 1);
  }
  EXPECT_EQ(ends.load(), kRounds);
  EXPECT_EQ(Recipe<4>().ends.load(), kRounds);
}

// An extension class that lets a chosen thread announce that its lookup has begun: the lookup
// asks the wanted meta object for its basic view just before it locks the implementation.
class AnnouncingExtensionMetaClass : public ExtensionMetaClass {
 public:
  using ExtensionMetaClass::ExtensionMetaClass;
  BasicMetaClass* AsBasicMetaClass() override {
    if (announcer.load() == std::this_thread::get_id()) {
      announcer.store(std::thread::id());
      announced->CountDown();
    }
    return ExtensionMetaClass::AsBasicMetaClass();
  }
  std::atomic<std::thread::id> announcer{};
  Latch* announced = nullptr;
};

Latch* gInCreator = nullptr;
Latch* gOtherLookupStarted = nullptr;

// The first creator call waits inside the implementation's lock until the other thread's lookup
// for the same class has begun.
void HoldTheCreator() {
  if (Recipe<3>().made.load() != 1) return;
  gInCreator->CountDown();
  gOtherLookupStarted->Wait();
}

TEST(SharedObject, TwoThreadsAskingForOneCachedExtensionReceiveOneListedObject) {
  CreatorMetaClass implMeta(0x810, "RaceImplClass");
  AnnouncingExtensionMetaClass cached(qorts_test::ExtensionId(0x811), "RaceCachedClass", nullptr, TypeCachedExtension);
  Recipe<3>().meta = &cached;
  Recipe<3>().during = &HoldTheCreator;
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    Latch inCreator(1);
    Latch otherStarted(1);
    gInCreator = &inCreator;
    gOtherLookupStarted = &otherStarted;
    cached.announced = &otherStarted;
    Recipe<3>().made.store(0);
    TestObject* implementation = new TestObject(&implMeta, 1);
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    std::thread a([&] { first = QorSysTSBOAInternal::CreateBOA(implementation, &cached, &Make<3>); });
    std::thread b([&] {
      inCreator.Wait();
      cached.announcer.store(std::this_thread::get_id());
      second = QorSysTSBOAInternal::CreateBOA(implementation, &cached, &Make<3>);
    });
    a.join();
    b.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Recipe<3>().made.load(), 1);
    EXPECT_EQ(Listed(implementation).size(), 1u);
    EXPECT_EQ(implementation->Release(), 0u);
  }
  EXPECT_EQ(Recipe<3>().ends.load(), kRounds);
}

// A thread-safe implementation and a thread-safe extension of it, one thread asking the
// implementation for an interface whose creator uses the extension (inside the implementation's
// lock), the other counting a tie's references on the extension. Were the two locks taken in
// different orders, the threads would deadlock within moments and the test would time out.
struct LockOrderCase {
  const char* name;
  QorSysTSTypeOfClass kind;
  bool creatorUsesTie;  // else the creator asks the extension for IUnknown
};

void PrintTo(const LockOrderCase& c, std::ostream* os) { *os << c.name; }

QorSysTSBaseUnknown* gUsedExtension = nullptr;

IUnknown* UseTheExtensionThroughATie(QorSysTSBaseUnknown* object, unsigned char) {
  int32_t tieCount = 1;
  QorSysTSBaseUnknown* held = gUsedExtension;
  unsigned char destroyed = 0;
  QorSysTSTIEInternal::Tie_AddRef(tieCount, held);
  QorSysTSTIEInternal::Tie_Release(tieCount, held, destroyed);
  return object;
}

IUnknown* AskTheExtension(QorSysTSBaseUnknown* object, unsigned char) {
  void* out = nullptr;
  if (gUsedExtension->QueryInterface(IID_IUnknown, &out) == S_OK) static_cast<IUnknown*>(out)->Release();
  return object;
}

class TieLockOrder : public testing::TestWithParam<LockOrderCase> {};

TEST_P(TieLockOrder, CreatorUsingAnExtensionAndTieCountsOnItGoOnTogether) {
  const LockOrderCase& c = GetParam();
  const GUID iid = TestGuid(0x830);
  CreatorMetaClass implMeta(0x831, "LockOrderImplClass");
  implMeta.Add(iid, c.creatorUsesTie ? &UseTheExtensionThroughATie : &AskTheExtension);
  ExtensionMetaClass extensionMeta(qorts_test::ExtensionId(0x832), "LockOrderExtensionClass", nullptr, c.kind);
  Recipe<5>().meta = &extensionMeta;
  Recipe<5>().fullyThreadSafe = 1;
  const int extensionEndsBefore = Recipe<5>().ends.load();
  std::atomic<int> ends{0};
  TestObject* implementation = new TestObject(&implMeta, 1, "", &ends);
  QorSysTSBaseUnknown* extension = nullptr;
  ASSERT_EQ(QorSysTSTIEInternal::Tie_Construct(implementation, &extensionMeta, &Make<5>, extension), S_OK);
  const bool transient = c.kind == TypeTransientExtension;
  if (transient) implementation->AddRef();  // the reference that the transient extension gives back
  gUsedExtension = extension;

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds[2] = {0, 0};
  RunTogether(2, [&](int i) {
    while (std::chrono::steady_clock::now() < until) {
      if (i == 0) {
        void* out = nullptr;
        ASSERT_EQ(implementation->QueryInterface(iid, &out), S_OK);
        static_cast<IUnknown*>(out)->Release();
      } else {
        int32_t tieCount = 1;
        QorSysTSBaseUnknown* held = extension;
        unsigned char destroyed = 0;
        ASSERT_EQ(QorSysTSTIEInternal::Tie_AddRef(tieCount, held), 2u);
        ASSERT_EQ(QorSysTSTIEInternal::Tie_Release(tieCount, held, destroyed), 1u);
        ASSERT_EQ(destroyed, 0);
      }
      ++rounds[i];
    }
  });
  EXPECT_GT(rounds[0], 0);
  EXPECT_GT(rounds[1], 0);
  EXPECT_EQ(CountOf(implementation), transient ? 2u : 1u);
  if (transient) {
    EXPECT_EQ(CountOf(extension), 1u);
    EXPECT_EQ(extension->Release(), 0u);
  }
  EXPECT_EQ(implementation->Release(), 0u);
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(Recipe<5>().ends.load(), extensionEndsBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TieLockOrder,
                         testing::Values(LockOrderCase{"CachedTie", TypeCachedExtension, true},
                                         LockOrderCase{"CachedQuery", TypeCachedExtension, false},
                                         LockOrderCase{"TransientTie", TypeTransientExtension, true},
                                         LockOrderCase{"TransientQuery", TypeTransientExtension, false}),
                         [](const testing::TestParamInfo<LockOrderCase>& info) { return std::string(info.param.name); });

// An extension whose own code holds its own lock while it counts its references and asks for an
// interface, in the three ways a client's code takes that lock: ObjectLock, the protected Lock and
// Unlock, and a Lock taken in its creator (before the lookup links it) and given back afterwards.
enum class SelfLock { kObjectLock, kLockUnlock, kInCreator };

class SelfLockingExtension : public TestObject {
 public:
  using TestObject::TestObject;
  // Runs `meanwhile`, then counts and asks, all under the object's own lock. With kInCreator the
  // lock was taken by the creator and is given back here.
  void UseUnderLock(SelfLock way, const std::function<void()>& meanwhile) {
    if (way == SelfLock::kObjectLock) {
      ObjectLock lock(this);
      meanwhile();
      CountAndAsk();
      return;
    }
    if (way == SelfLock::kLockUnlock) Lock();
    meanwhile();
    CountAndAsk();
    Unlock();
  }
  void TakeLock() { Lock(); }

 private:
  void CountAndAsk() {
    AddRef();
    Release();
    void* out = nullptr;
    ASSERT_EQ(QueryInterface(IID_IUnknown, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
  }
};

QorSysTSMetaClass* gSelfLockingMeta = nullptr;
bool gLockInCreator = false;

QorSysTSBaseUnknown* MakeSelfLocking() {
  auto* extension = new SelfLockingExtension(gSelfLockingMeta, 1);
  if (gLockInCreator) extension->TakeLock();
  return extension;
}

void CountATie(QorSysTSBaseUnknown* extension) {
  int32_t tieCount = 1;
  QorSysTSBaseUnknown* held = extension;
  unsigned char destroyed = 0;
  ASSERT_EQ(QorSysTSTIEInternal::Tie_AddRef(tieCount, held), 2u);
  ASSERT_EQ(QorSysTSTIEInternal::Tie_Release(tieCount, held, destroyed), 1u);
  ASSERT_EQ(destroyed, 0);
}

struct SelfLockCase {
  const char* name;
  QorSysTSTypeOfClass kind;
  SelfLock way;
};

void PrintTo(const SelfLockCase& c, std::ostream* os) { *os << c.name; }

class ExtensionSelfLock : public testing::TestWithParam<SelfLockCase> {};

// First in a forced order: the extension's code holds its lock until the other thread, counting
// a tie on the extension, waits for a lock; then it counts and asks. Were the extension's lock
// taken before its implementation's anywhere, the two threads would deadlock and the test would
// time out. Then both go on freely for a while. Afterwards the thread holds neither lock.
TEST_P(ExtensionSelfLock, OwnCodeUnderItsLockAndTieCountsOnItGoOnTogether) {
  const SelfLockCase& c = GetParam();
  CreatorMetaClass implMeta(0x841, "SelfLockImplClass");
  ExtensionMetaClass extensionMeta(qorts_test::ExtensionId(0x842), "SelfLockExtensionClass", nullptr, c.kind);
  gSelfLockingMeta = &extensionMeta;
  gLockInCreator = c.way == SelfLock::kInCreator;
  std::atomic<int> ends{0};
  TestObject* implementation = new TestObject(&implMeta, 1, "", &ends);
  auto* extension = static_cast<SelfLockingExtension*>(
      static_cast<QorSysTSBaseUnknown*>(QorSysTSBOAInternal::CreateBOA(implementation, &extensionMeta, &MakeSelfLocking)));
  ASSERT_NE(extension, nullptr);
  const bool transient = c.kind == TypeTransientExtension;
  if (transient) implementation->AddRef();  // the reference that the transient extension gives back

  {
    Sleepers sleepers;
    std::thread tie;
    extension->UseUnderLock(c.way, [&] {
      tie = std::thread([&] { CountATie(extension); });
      EXPECT_TRUE(sleepers.WaitFor(1));
    });
    tie.join();
  }
  EXPECT_FALSE(Held(extension));
  EXPECT_FALSE(Held(implementation));

  const SelfLock way = c.way == SelfLock::kInCreator ? SelfLock::kObjectLock : c.way;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  RunTogether(2, [&](int i) {
    while (std::chrono::steady_clock::now() < until) {
      if (i == 0) {
        extension->UseUnderLock(way, [] {});
      } else {
        CountATie(extension);
      }
    }
  });
  EXPECT_EQ(CountOf(implementation), transient ? 2u : 1u);
  if (transient) {
    EXPECT_EQ(CountOf(extension), 1u);
    EXPECT_EQ(extension->Release(), 0u);
  }
  EXPECT_EQ(implementation->Release(), 0u);
  EXPECT_EQ(ends.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndWays, ExtensionSelfLock,
    testing::Values(SelfLockCase{"CachedObjectLock", TypeCachedExtension, SelfLock::kObjectLock},
                    SelfLockCase{"CachedLockUnlock", TypeCachedExtension, SelfLock::kLockUnlock},
                    SelfLockCase{"CachedLockedInCreator", TypeCachedExtension, SelfLock::kInCreator},
                    SelfLockCase{"TransientObjectLock", TypeTransientExtension, SelfLock::kObjectLock},
                    SelfLockCase{"TransientLockUnlock", TypeTransientExtension, SelfLock::kLockUnlock},
                    SelfLockCase{"TransientLockedInCreator", TypeTransientExtension, SelfLock::kInCreator}),
    [](const testing::TestParamInfo<SelfLockCase>& info) { return std::string(info.param.name); });

TEST(SharedObject, FirstCallsForTheBaseMetaObjectAgree) {
  QorSysTSMetaClass* seen[kThreads] = {};
  RunTogether(kThreads, [&](int i) { seen[i] = QorSysTSBaseUnknown::MetaObject(); });
  ASSERT_NE(seen[0], nullptr);
  for (QorSysTSMetaClass* meta : seen) EXPECT_EQ(meta, seen[0]);
  EXPECT_STREQ(seen[0]->GetName(), "QorSysTSBaseUnknown");
}

class Counted : public QorSysTSRefCounterUnknown {
 public:
  explicit Counted(std::atomic<int>& ends) : ends_(ends) {}

 protected:
  ~Counted() override { ends_.fetch_add(1); }

 private:
  std::atomic<int>& ends_;
};

TEST(SharedObject, RefCounterEndsOnceUnderConcurrentReleases) {
  std::atomic<int> ends{0};
  Counted* counted = new Counted(ends);
  RunTogether(kThreads, [&](int) {
    for (int i = 0; i < 10000; ++i) {
      counted->AddRef();
      counted->Release();
    }
    counted->AddRef();
  });
  EXPECT_EQ(ends.load(), 0);
  counted->Release();
  std::atomic<int> zeros{0};
  RunTogether(kThreads, [&](int) {
    if (counted->Release() == 0) zeros.fetch_add(1);
  });
  EXPECT_EQ(zeros.load(), 1);
  EXPECT_EQ(ends.load(), 1);
}

}  // namespace
