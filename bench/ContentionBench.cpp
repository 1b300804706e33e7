// One fully thread-safe object shared by 1 to 8 threads: AddRef+Release and a QueryInterface
// answered from the cache followed by Release, and a count under one smart mutex, against the
// floor they are measured by, std::recursive_mutex around a count, in the same run.
//
// Each thread times its own calls: the counter ns_per_call is one thread's time for one call
// (one pair), averaged over the threads. Google Benchmark's own Time column is the wall time
// over all threads' calls, that is ns_per_call divided by the number of threads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <mutex>

#include "QorSysTSBaseUnknown.h"
#include "meta/ImplementationMetaClass.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"

namespace {

const GUID kContendedIid = {0xBE0C2001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

IUnknown* AnswerWithObject(QorSysTSBaseUnknown* object, unsigned char) { return object; }

// A class whose cache answers kContendedIid, filled before any measurement.
ImplementationMetaClass* ContentionMeta() {
  static ImplementationMetaClass* meta = [] {
    const GUID clsid = {0xBE0C2000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    QorSysTSMetaClass* made =
        QorSysTSFindOrCreateMetaObject("QorContentionBench", TypeImplementation, &clsid, nullptr, nullptr);
    auto* implementation = static_cast<ImplementationMetaClass*>(made->AsBasicMetaClass());
    implementation->AddCachedCreator(kContendedIid, &AnswerWithObject);
    return implementation;
  }();
  return meta;
}

class ContendedObject : public QorSysTSBaseUnknown {
 public:
  ContendedObject() : QorSysTSBaseUnknown(1) {}
  QorSysTSMetaClass* GetMetaObject() const override { return ContentionMeta(); }
};

ContendedObject* SharedObject() {
  static ContendedObject* object = new ContendedObject;  // never ended
  return object;
}

// The floor: a count under std::recursive_mutex, locked once by AddRef and once by Release.
class RecursiveMutexCount {
 public:
  int AddRef() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return ++count_;
  }
  int Release() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return --count_;
  }

 private:
  std::recursive_mutex mutex_;
  int count_ = 1;
};

// The same count under the library's smart mutex: its contended path alone, against the floor.
class SmartMutexCount {
 public:
  int AddRef() {
    qorts::MutexGuard guard(mutex_);
    return ++count_;
  }
  int Release() {
    qorts::MutexGuard guard(mutex_);
    return --count_;
  }

 private:
  qorts::QorSmartMutex mutex_{0};
  int count_ = 1;
};

SmartMutexCount* SharedSmartMutexCount() {
  static SmartMutexCount* count = new SmartMutexCount;
  return count;
}

RecursiveMutexCount* SharedFloor() {
  static RecursiveMutexCount* floor = new RecursiveMutexCount;
  return floor;
}

// Runs `call` for every iteration and sets ns_per_call to this thread's time per call.
template <typename Call>
void TimePerThread(benchmark::State& state, Call call) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) call();
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  state.counters["ns_per_call"] =
      benchmark::Counter(spent.count() / static_cast<double>(state.iterations()), benchmark::Counter::kAvgThreads);
}

void BM_FloorRecursiveMutexAddRefRelease(benchmark::State& state) {
  RecursiveMutexCount* floor = SharedFloor();
  TimePerThread(state, [floor] {
    floor->AddRef();
    benchmark::DoNotOptimize(floor->Release());
  });
}
BENCHMARK(BM_FloorRecursiveMutexAddRefRelease)->ThreadRange(1, 8)->UseRealTime();

void BM_SmartMutexAroundACount(benchmark::State& state) {
  SmartMutexCount* count = SharedSmartMutexCount();
  TimePerThread(state, [count] {
    count->AddRef();
    benchmark::DoNotOptimize(count->Release());
  });
}
BENCHMARK(BM_SmartMutexAroundACount)->ThreadRange(1, 8)->UseRealTime();

// Without a link the object counts outside its lock.
void BM_SharedAddRefRelease(benchmark::State& state) {
  ContendedObject* object = SharedObject();
  TimePerThread(state, [object] {
    object->AddRef();
    benchmark::DoNotOptimize(object->Release());
  });
}
BENCHMARK(BM_SharedAddRefRelease)->ThreadRange(1, 8)->UseRealTime();

void BM_SharedQueryInterfaceRelease(benchmark::State& state) {
  ContendedObject* object = SharedObject();
  TimePerThread(state, [object] {
    void* out = nullptr;
    object->QueryInterface(kContendedIid, &out);
    benchmark::DoNotOptimize(static_cast<IUnknown*>(out)->Release());
  });
}
BENCHMARK(BM_SharedQueryInterfaceRelease)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
