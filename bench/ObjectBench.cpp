// Costs of the object model's hot paths: QueryInterface answered from the cache (a creator and a
// negative answer), AddRef+Release with and without the object's lock, and the plain counter.
// Run with several threads on one shared object to show contention.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "QorSysTSBaseUnknown.h"
#include "meta/ImplementationMetaClass.h"
#include "meta/InterfaceCacheEntry.h"

namespace {

const GUID kAnsweredIid = {0xBE0C0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kRefusedIid = {0xBE0C0002, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

IUnknown* AnswerWithObject(QorSysTSBaseUnknown* object, unsigned char) { return object; }

// One implementation class whose cache answers kAnsweredIid with a creator and kRefusedIid with
// a negative answer, filled before any measurement so that no dictionary is read.
ImplementationMetaClass* BenchMeta() {
  static ImplementationMetaClass* meta = [] {
    const GUID clsid = {0xBE0C0000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    QorSysTSMetaClass* made = QorSysTSFindOrCreateMetaObject("QorBenchImplementation", TypeImplementation, &clsid, nullptr, nullptr);
    ImplementationMetaClass* implementation = static_cast<ImplementationMetaClass*>(made->AsBasicMetaClass());
    implementation->AddCachedCreator(kAnsweredIid, &AnswerWithObject);
    implementation->AddCachedCreator(kRefusedIid, &qorts::NoInterfaceCreator);
    // A few more answers, so that the binary search has something to do.
    for (uint32_t i = 0; i < 6; ++i) {
      const GUID other = {0xBE0C1000 + i, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
      implementation->AddCachedCreator(other, &qorts::NoInterfaceCreator);
    }
    return implementation;
  }();
  return meta;
}

class BenchObject : public QorSysTSBaseUnknown {
 public:
  explicit BenchObject(unsigned char fullyThreadSafe) : QorSysTSBaseUnknown(fullyThreadSafe) {}
  QorSysTSMetaClass* GetMetaObject() const override { return BenchMeta(); }
};

// Objects shared by every thread of a run, never ended.
BenchObject* SharedObject() {
  static BenchObject* object = new BenchObject(1);
  return object;
}

class BenchCounter : public QorSysTSRefCounterUnknown {};

BenchCounter* SharedCounter() {
  static BenchCounter* counter = new BenchCounter;
  return counter;
}

void BM_QueryInterfaceCachedHit(benchmark::State& state) {
  BenchObject* object = SharedObject();
  for (auto _ : state) {
    void* out = nullptr;
    object->QueryInterface(kAnsweredIid, &out);
    static_cast<IUnknown*>(out)->Release();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_QueryInterfaceCachedHit)->ThreadRange(1, 8)->UseRealTime();

void BM_QueryInterfaceCachedMiss(benchmark::State& state) {
  BenchObject* object = SharedObject();
  for (auto _ : state) {
    void* out = nullptr;
    benchmark::DoNotOptimize(object->QueryInterface(kRefusedIid, &out));
  }
}
BENCHMARK(BM_QueryInterfaceCachedMiss)->ThreadRange(1, 8)->UseRealTime();

void BM_AddRefReleaseFullyThreadSafe(benchmark::State& state) {
  BenchObject* object = SharedObject();
  for (auto _ : state) {
    object->AddRef();
    benchmark::DoNotOptimize(object->Release());
  }
}
BENCHMARK(BM_AddRefReleaseFullyThreadSafe)->ThreadRange(1, 8)->UseRealTime();

// An object without a lock serves one thread at a time: each thread has its own.
void BM_AddRefReleaseNotThreadSafe(benchmark::State& state) {
  BenchObject* object = new BenchObject(0);
  for (auto _ : state) {
    object->AddRef();
    benchmark::DoNotOptimize(object->Release());
  }
  object->Release();
}
BENCHMARK(BM_AddRefReleaseNotThreadSafe)->ThreadRange(1, 8)->UseRealTime();

void BM_RefCounterAddRefRelease(benchmark::State& state) {
  BenchCounter* counter = SharedCounter();
  for (auto _ : state) {
    counter->AddRef();
    benchmark::DoNotOptimize(counter->Release());
  }
}
BENCHMARK(BM_RefCounterAddRefRelease)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
