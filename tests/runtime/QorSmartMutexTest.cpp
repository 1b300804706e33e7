// The recursive smart mutex: recursion, exclusion, destruction by its holder, no-mutex words.
#include "runtime/QorSmartMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "runtime/QorMutex.h"
#include "support/TestSupport.h"

namespace {

using qorts::QorMutex;
using qorts::QorSmartMutex;

using qorts_test::Sleepers;

TEST(QorSmartMutex, ArgumentSelectsWhetherThereIsAMutex) {
  QorSmartMutex with(0);
  QorSmartMutex without(1);
  QorSmartMutex withoutNegative(-7);
  EXPECT_TRUE(with.HasMutex());
  EXPECT_FALSE(without.HasMutex());
  EXPECT_FALSE(withoutNegative.HasMutex());
  static_assert(sizeof(QorSmartMutex) == sizeof(void*), "one pointer-sized word");
  // Locking a word without a mutex does nothing.
  (without.*QorMutex::LockF)();
  (without.*QorMutex::UnlockF)();
  EXPECT_FALSE(qorts::HeldByCurrentThread(without));
}

TEST(QorSmartMutex, HolderLocksAgainAndAnotherThreadSleepsUntilTheLastUnlock) {
  Sleepers sleepers;
  QorSmartMutex mutex(0);
  (mutex.*QorMutex::LockF)();
  (mutex.*QorMutex::LockF)();  // a non-recursive mutex deadlocks here
  EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));
  (mutex.*QorMutex::UnlockF)();
  EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));

  std::atomic<bool> mainHolds{true};
  std::atomic<bool> enteredWhileHeld{false};
  std::thread other([&] {
    EXPECT_FALSE(qorts::HeldByCurrentThread(mutex));
    qorts::MutexGuard guard(mutex);
    enteredWhileHeld.store(mainHolds.load());
    EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));
  });
  // Held once more, the mutex keeps the other thread out until it has gone to sleep.
  const bool slept = sleepers.WaitFor(1);
  mainHolds.store(false);
  (mutex.*QorMutex::UnlockF)();
  other.join();
  EXPECT_TRUE(slept);
  EXPECT_FALSE(enteredWhileHeld.load());
  EXPECT_FALSE(qorts::HeldByCurrentThread(mutex));
}

TEST(QorSmartMutex, ExcludesOtherThreads) {
  QorSmartMutex mutex(0);
  long counter = 0;  // plain: only the mutex keeps the increments apart
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  qorts_test::RunTogether(kThreads, [&](int) {
    for (int i = 0; i < kRounds; ++i) {
      qorts::MutexGuard outer(mutex);
      qorts::MutexGuard inner(mutex);
      ++counter;
    }
  });
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(QorSmartMutex, SleepingThreadsAllGetInOneAtATime) {
  // The waiters arrive while the mutex is held and go to sleep; each unlock lets one in, alone,
  // and the last unlock leaves it free.
  Sleepers sleepers;
  QorSmartMutex mutex(0);
  constexpr int kWaiters = 6;
  std::atomic<bool> inside{true};  // true while a thread holds the mutex
  std::atomic<int> overlaps{0};
  int entered = 0;  // plain: only the mutex keeps the increments apart
  (mutex.*QorMutex::LockF)();
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      qorts::MutexGuard guard(mutex);
      if (inside.exchange(true)) overlaps.fetch_add(1);
      ++entered;
      EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));
      std::this_thread::yield();  // room for another thread that got in too
      inside.store(false);
    });
  }
  const bool slept = sleepers.WaitFor(kWaiters);
  ++entered;
  inside.store(false);
  (mutex.*QorMutex::UnlockF)();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_TRUE(slept);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(entered, kWaiters + 1);
  // Free again: this thread takes it at once.
  qorts::MutexGuard guard(mutex);
  EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));
}

TEST(QorSmartMutex, TryLockTakesOnlyAFreeOrOwnMutex) {
  Sleepers sleepers;
  QorSmartMutex mutex(0);
  const auto tryFromAnotherThread = [&mutex] {
    bool took = false;
    std::thread other([&] {
      took = qorts::TryLock(mutex);
      if (took) (mutex.*QorMutex::UnlockF)();
    });
    other.join();
    return took;
  };
  ASSERT_TRUE(qorts::TryLock(mutex));
  EXPECT_TRUE(qorts::TryLock(mutex));  // its holder's, again
  EXPECT_EQ(qorts::DepthHeldByCurrentThread(mutex), 2u);
  EXPECT_FALSE(tryFromAnotherThread());
  (mutex.*QorMutex::UnlockF)();
  EXPECT_FALSE(tryFromAnotherThread());
  // With a thread asleep on it, the holder's last unlock still wakes that thread.
  std::thread sleeper([&] { qorts::MutexGuard guard(mutex); });
  EXPECT_TRUE(sleepers.WaitFor(1));
  EXPECT_FALSE(tryFromAnotherThread());
  (mutex.*QorMutex::UnlockF)();
  sleeper.join();
  EXPECT_EQ(qorts::DepthHeldByCurrentThread(mutex), 0u);
  EXPECT_TRUE(tryFromAnotherThread());
  QorSmartMutex without(1);
  EXPECT_TRUE(qorts::TryLock(without));  // nothing to take, as Lock does nothing
}

TEST(QorSmartMutex, HolderMayDestroyIt) {
  auto* mutex = new QorSmartMutex(0);
  (mutex->*QorMutex::LockF)();
  (mutex->*QorMutex::LockF)();
  delete mutex;  // still held twice
  // The same thread can go on using mutexes afterwards.
  QorSmartMutex next(0);
  qorts::MutexGuard guard(next);
  EXPECT_TRUE(qorts::HeldByCurrentThread(next));
}

TEST(QorSmartMutex, UnlockLeavesAloneTheMutexThatTheWokenThreadDestroys) {
  // A thread sleeps on a mutex, is woken by the unlock, takes the mutex and destroys it at once;
  // the unlock must not touch it afterwards. A write shows in the bytes that the destroyer
  // leaves behind; a read is reported by AddressSanitizer and ThreadSanitizer.
  constexpr int kRounds = 100;
  Sleepers sleepers;
  for (int round = 0; round < kRounds; ++round) {
    alignas(QorSmartMutex) unsigned char storage[sizeof(QorSmartMutex)];
    auto* mutex = new (storage) QorSmartMutex(0);
    qorts_test::Latch held(1);
    std::atomic<bool> otherHolds{true};
    std::thread other([&] {
      (mutex->*QorMutex::LockF)();
      held.CountDown();
      sleepers.WaitFor(round + 1);
      otherHolds.store(false);
      (mutex->*QorMutex::UnlockF)();
    });
    held.Wait();
    (mutex->*QorMutex::LockF)();
    const bool tookItAfterTheUnlock = !otherHolds.load() && qorts::HeldByCurrentThread(*mutex);
    mutex->~QorSmartMutex();
    std::memset(storage, 0xA5, sizeof storage);
    other.join();
    ASSERT_TRUE(tookItAfterTheUnlock) << "round " << round;
    for (unsigned char byte : storage) ASSERT_EQ(byte, 0xA5) << "round " << round;
  }
  EXPECT_GE(sleepers.Count(), kRounds);
}

TEST(QorSmartMutex, NeedsNoMemory) {
  // Built, locked, slept on and woken with every allocation failing.
  Sleepers sleepers;
  qorts_test::FailingAllocations failing;
  QorSmartMutex mutex(0);
  EXPECT_TRUE(mutex.HasMutex());
  std::atomic<bool> mainHolds{true};
  std::atomic<bool> enteredWhileHeld{false};
  (mutex.*QorMutex::LockF)();
  std::thread other([&] {
    qorts::MutexGuard guard(mutex);
    enteredWhileHeld.store(mainHolds.load());
  });
  const bool slept = sleepers.WaitFor(1);
  mainHolds.store(false);
  (mutex.*QorMutex::UnlockF)();
  other.join();
  EXPECT_TRUE(slept);
  EXPECT_FALSE(enteredWhileHeld.load());
}

TEST(QorSmartMutexDeathTest, DepthBeyondItsBitsStopsTheProcess) {
  // 2^20 - 1 nested locks are held and undone; one more would spill into the owner bits.
  constexpr int kMaxDepth = (1 << 20) - 1;
  QorSmartMutex mutex(0);
  for (int i = 0; i < kMaxDepth; ++i) (mutex.*QorMutex::LockF)();
  EXPECT_DEATH((mutex.*QorMutex::LockF)(), "^QorSysTSObjectModeler: a mutex locked again too many times by one thread\n$");
  for (int i = 1; i < kMaxDepth; ++i) (mutex.*QorMutex::UnlockF)();
  EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));
  (mutex.*QorMutex::UnlockF)();
  EXPECT_FALSE(qorts::HeldByCurrentThread(mutex));
  std::thread other([&] {
    qorts::MutexGuard guard(mutex);
    EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));
  });
  other.join();
}

}  // namespace
