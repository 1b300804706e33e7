// Costs of the smart mutex alone: one lock and unlock, taken again by its holder, and shared by
// several threads.
#include <benchmark/benchmark.h>

#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"

namespace {

qorts::QorSmartMutex& SharedMutex() {
  static qorts::QorSmartMutex* mutex = new qorts::QorSmartMutex(0);
  return *mutex;
}

// With several threads, all of them take the one mutex: the figure is the cost of a hand-over.
void BM_SmartMutexLockUnlock(benchmark::State& state) {
  qorts::QorSmartMutex& mutex = SharedMutex();
  for (auto _ : state) {
    qorts::MutexGuard guard(mutex);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SmartMutexLockUnlock)->ThreadRange(1, 8)->UseRealTime();

void BM_SmartMutexRelock(benchmark::State& state) {
  qorts::QorSmartMutex mutex(0);
  qorts::MutexGuard outer(mutex);
  for (auto _ : state) {
    qorts::MutexGuard inner(mutex);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SmartMutexRelock);

}  // namespace
