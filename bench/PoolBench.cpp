// Costs of interning a string and a GUID that the pools already hold, the common case.
#include <benchmark/benchmark.h>

#include "pools/GuidPool.h"
#include "pools/StringPool.h"

namespace {

void BM_InternString(benchmark::State& state) {
  const char* text = "QorSysTSCreateIBenchInterfaceBenchClass";
  qorts::StringPool::Intern(text);
  for (auto _ : state) benchmark::DoNotOptimize(qorts::StringPool::Intern(text));
}
BENCHMARK(BM_InternString)->ThreadRange(1, 8)->UseRealTime();

void BM_InternGuid(benchmark::State& state) {
  const GUID guid = {0x6DADD843, 0xBCD7, 0x4107, {0xB9, 0xE9, 0x72, 0x34, 0x2D, 0x73, 0x87, 0x84}};
  qorts::GuidPool::Intern(&guid);
  for (auto _ : state) benchmark::DoNotOptimize(qorts::GuidPool::Intern(&guid));
}
BENCHMARK(BM_InternGuid)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
