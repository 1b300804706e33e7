// The recursive smart mutex: recursion, exclusion, destruction by its holder, no-mutex words.
#include "runtime/QorSmartMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/QorMutex.h"
#include "support/TestSupport.h"

namespace {

using qorts::QorMutex;
using qorts::QorSmartMutex;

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

TEST(QorSmartMutex, HolderLocksAgainAndOtherThreadsWaitForTheLastUnlock) {
  QorSmartMutex mutex(0);
  (mutex.*QorMutex::LockF)();
  (mutex.*QorMutex::LockF)();  // a non-recursive mutex deadlocks here
  EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));
  (mutex.*QorMutex::UnlockF)();
  EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));

  bool otherHeld = false;
  std::thread other([&] {
    EXPECT_FALSE(qorts::HeldByCurrentThread(mutex));
    qorts::MutexGuard guard(mutex);
    otherHeld = true;  // ordered after the main thread's last unlock by the mutex
  });
  (mutex.*QorMutex::UnlockF)();
  other.join();
  EXPECT_TRUE(otherHeld);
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

TEST(QorSmartMutex, ThreadsThatFoundItHeldAllGetInOneAtATime) {
  // The waiters arrive while the mutex is held and spin or sleep until it is let go; each then
  // gets in alone, and the last unlock leaves it free.
  QorSmartMutex mutex(0);
  constexpr int kWaiters = 6;
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  int entered = 0;  // plain: only the mutex keeps the increments apart
  qorts_test::Latch waiting(kWaiters);
  (mutex.*QorMutex::LockF)();
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      waiting.CountDown();
      qorts::MutexGuard guard(mutex);
      if (inside.exchange(true)) overlaps.fetch_add(1);
      ++entered;
      EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));
      inside.store(false);
    });
  }
  waiting.Wait();
  ++entered;
  (mutex.*QorMutex::UnlockF)();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(entered, kWaiters + 1);
  // Free again: this thread takes it at once.
  qorts::MutexGuard guard(mutex);
  EXPECT_TRUE(qorts::HeldByCurrentThread(mutex));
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

TEST(QorSmartMutex, DestroyedAfterAnotherThreadReleasedIt) {
  auto* mutex = new QorSmartMutex(0);
  qorts_test::Latch held(1);
  qorts_test::Latch release(1);
  std::thread other([&] {
    qorts::MutexGuard guard(*mutex);
    held.CountDown();
    release.Wait();
  });
  held.Wait();
  release.CountDown();
  other.join();
  (mutex->*QorMutex::LockF)();
  delete mutex;
}

TEST(QorSmartMutexDeathTest, MutexThatCannotBeAllocatedStopsTheProcess) {
  EXPECT_DEATH(
      {
        qorts_test::FailingAllocations failing;
        QorSmartMutex mutex(0);
      },
      "out of memory for a mutex");
  // A word without a mutex allocates nothing.
  qorts_test::FailingAllocations failing;
  QorSmartMutex without(1);
  EXPECT_FALSE(without.HasMutex());
}

}  // namespace
