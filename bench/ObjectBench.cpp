// Costs of the object model's hot paths, each next to the floor that it is compared with,
// measured in the same run: QueryInterface answered from the cache (a creator and a negative
// answer) against a hand-written QueryInterface with an atomic count, cache hits as the cache
// grows, QueryInterface from several threads on objects of one class and of a class per thread,
// and one object shared by 1 to 8 threads (AddRef+Release, a hit, a hit on an object with a cached
// extension) against a count under std::recursive_mutex.
//
// Each thread times its own calls. The counter ns_per_call is the wall time of one call on one
// thread, averaged over the threads (Google Benchmark's own Time column divides the wall time by
// the calls of all threads); cpu_ns_per_call is the same in the thread's CPU time, which leaves
// out the time that a busy machine gives to other processes. floor_ns and cpu_floor_ns are the
// floor's figures from earlier in the same run; ratio and cpu_ratio divide by them. The hit and the
// negative answer on one thread are measured a second time with their floor's calls in turns
// with theirs (the ...InTurns figures), which a machine whose speed changes cannot tell apart.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSExtensions.h"
#include "meta/ImplementationMetaClass.h"
#include "meta/InterfaceCacheEntry.h"
#include "pools/GuidPool.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"

namespace {

// The class measured answers two interfaces besides the two that every object answers itself.
const GUID kAnsweredIid = {0xBE0C0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kOtherAnsweredIid = {0xBE0C0003, 0x0003, 0x0003, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kRefusedIid = {0xBE0C0002, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// ---- Per-call figures and their floors -------------------------------------------------------

struct Totals {
  double wall = 0;  // the sums of the threads' ns per call
  double cpu = 0;
  int reported = 0;
};

struct Figure {
  double wall;
  double cpu;
};

double ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

std::mutex& FiguresMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
// By figure name and thread count: the last run's ns per call, and the run in progress.
std::map<std::string, Figure>& Figures() {
  static auto* figures = new std::map<std::string, Figure>;
  return *figures;
}
std::map<std::string, Totals>& Running() {
  static auto* running = new std::map<std::string, Totals>;
  return *running;
}

std::string Key(const std::string& name, const benchmark::State& state) {
  return name + "/threads:" + std::to_string(state.threads());
}

// Runs `call` once per iteration on each thread of the benchmark and reports ns_per_call. The
// figure is recorded as `name`; when `floor` names a figure recorded earlier in the run with
// the same thread count, floor_ns and ratio are reported too.
template <typename Call>
void Measure(benchmark::State& state, const std::string& name, const std::string& floor, Call call) {
  const std::string key = Key(name, state);
  if (state.thread_index() == 0) {
    // Before the loop's start barrier: no other thread of this run has finished yet.
    std::lock_guard<std::mutex> lock(FiguresMutex());
    Running()[key] = Totals{};
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point start;
  Clock::time_point end;
  double cpuStart = 0;
  double cpuEnd = 0;
  const benchmark::IterationCount last = state.max_iterations - 1;
  benchmark::IterationCount i = 0;
  for (auto _ : state) {
    if (i == 0) {
      cpuStart = ThreadCpuNs();
      start = Clock::now();
    }
    call();
    if (i == last) {
      end = Clock::now();
      cpuEnd = ThreadCpuNs();
    }
    ++i;
  }
  const double calls = static_cast<double>(i);
  const double wall = std::chrono::duration<double, std::nano>(end - start).count() / calls;
  const double cpu = (cpuEnd - cpuStart) / calls;
  state.counters["ns_per_call"] = benchmark::Counter(wall, benchmark::Counter::kAvgThreads);
  state.counters["cpu_ns_per_call"] = benchmark::Counter(cpu, benchmark::Counter::kAvgThreads);
  std::lock_guard<std::mutex> lock(FiguresMutex());
  Totals& totals = Running()[key];
  totals.wall += wall;
  totals.cpu += cpu;
  if (++totals.reported < state.threads()) return;
  // The last thread of the run: the figure is complete.
  const Figure figure{totals.wall / state.threads(), totals.cpu / state.threads()};
  Figures()[key] = figure;
  if (floor.empty()) return;
  const auto found = Figures().find(Key(floor, state));
  if (found == Figures().end()) return;
  state.counters["floor_ns"] = found->second.wall;
  state.counters["ratio"] = figure.wall / found->second.wall;
  state.counters["cpu_floor_ns"] = found->second.cpu;
  state.counters["cpu_ratio"] = figure.cpu / found->second.cpu;
}

// Runs `floorCall` and `call` in turns, in batches of kPairBatch calls each timed on its own, and
// reports for `call` ns_per_call, and floor_ns and ratio from the floor's batches of the same
// iterations: on a machine whose speed changes from one second to the next, both figures then
// see the same machine. One thread.
constexpr int kPairBatch = 1000;

template <typename Floor, typename Call>
void MeasureInTurns(benchmark::State& state, Floor floorCall, Call call) {
  using Clock = std::chrono::steady_clock;
  double floorNs = 0;
  double callNs = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kPairBatch; ++i) floorCall();
    const Clock::time_point middle = Clock::now();
    for (int i = 0; i < kPairBatch; ++i) call();
    const Clock::time_point end = Clock::now();
    floorNs += std::chrono::duration<double, std::nano>(middle - start).count();
    callNs += std::chrono::duration<double, std::nano>(end - middle).count();
  }
  const double calls = static_cast<double>(state.iterations()) * kPairBatch;
  state.counters["ns_per_call"] = callNs / calls;
  state.counters["floor_ns"] = floorNs / calls;
  state.counters["ratio"] = callNs / floorNs;
}

// ---- The objects measured --------------------------------------------------------------------

IUnknown* AnswerWithObject(QorSysTSBaseUnknown* object, unsigned char) { return object; }

// An identifier of a series, counting in Data1.
GUID SeriesId(uint32_t first, uint32_t n) { return GUID{first + n, 0xBE0C, 0x5E1, {8, 7, 6, 5, 4, 3, 2, 1}}; }

ImplementationMetaClass* MakeClass(const std::string& name, uint32_t clsidData1) {
  const GUID clsid = {clsidData1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  QorSysTSMetaClass* made = QorSysTSFindOrCreateMetaObject(name.c_str(), TypeImplementation, &clsid, nullptr, nullptr);
  return static_cast<ImplementationMetaClass*>(made->AsBasicMetaClass());
}

// A class whose cache answers kAnsweredIid and kOtherAnsweredIid with a creator and kRefusedIid
// with a negative answer, and six more identifiers, filled before any measurement so that no
// dictionary is read.
ImplementationMetaClass* MakeAnsweringClass(const std::string& name, uint32_t clsidData1) {
  ImplementationMetaClass* meta = MakeClass(name, clsidData1);
  meta->AddCachedCreator(kAnsweredIid, &AnswerWithObject);
  meta->AddCachedCreator(kOtherAnsweredIid, &AnswerWithObject);
  meta->AddCachedCreator(kRefusedIid, &qorts::NoInterfaceCreator);
  for (uint32_t i = 0; i < 6; ++i) meta->AddCachedCreator(SeriesId(0xBE0C1000, i), &qorts::NoInterfaceCreator);
  return meta;
}

ImplementationMetaClass* BenchMeta() {
  static ImplementationMetaClass* meta = MakeAnsweringClass("QorBenchImplementation", 0xBE0C0000);
  return meta;
}

// The class of each thread of a class-per-thread run.
constexpr int kMaxThreads = 8;
ImplementationMetaClass* ThreadClass(int thread) {
  static const std::vector<ImplementationMetaClass*> metas = [] {
    std::vector<ImplementationMetaClass*> made;
    for (int i = 0; i < kMaxThreads; ++i) {
      made.push_back(MakeAnsweringClass("QorBenchThreadClass" + std::to_string(i), 0xBE0C0100 + static_cast<uint32_t>(i)));
    }
    return made;
  }();
  return metas[static_cast<size_t>(thread) % metas.size()];
}

// A cache line of its own, so that objects of different threads share nothing but their meta
// object.
class alignas(64) BenchObject : public QorSysTSBaseUnknown {
 public:
  BenchObject(unsigned char fullyThreadSafe, ImplementationMetaClass* meta)
      : QorSysTSBaseUnknown(fullyThreadSafe), meta_(meta) {}
  QorSysTSMetaClass* GetMetaObject() const override { return meta_; }

 private:
  ImplementationMetaClass* meta_;
};

// A QueryInterface as a client writes it by hand for the same class: compare the identifier with
// the four that the class answers (IUnknown, the base object's, its two interfaces) and count
// with an atomic. A miss compares all four.
class HandWritten : public IUnknown {
 public:
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (qorts::GuidEquals(iid, IID_IUnknown) || qorts::GuidEquals(iid, CLSID_QorSysTSBaseUnknown) ||
        qorts::GuidEquals(iid, kAnsweredIid) || qorts::GuidEquals(iid, kOtherAnsweredIid)) {
      count_.fetch_add(1, std::memory_order_relaxed);
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  virtual ~HandWritten() = default;
  std::atomic<uint32_t> count_{1};
};

// A hit: QueryInterface and the Release of its answer, through the IUnknown table.
inline void Hit(IUnknown* object) {
  void* out = nullptr;
  object->QueryInterface(kAnsweredIid, &out);
  static_cast<IUnknown*>(out)->Release();
  benchmark::DoNotOptimize(out);
}

inline void Miss(IUnknown* object) {
  void* out = nullptr;
  benchmark::DoNotOptimize(object->QueryInterface(kRefusedIid, &out));
}

// The object as an IUnknown the compiler cannot see through.
template <typename T>
IUnknown* Opaque(T* object) {
  IUnknown* unknown = object;
  benchmark::DoNotOptimize(unknown);
  return unknown;
}

// ---- A hit and a negative answer against the hand-written floor, one thread ------------------

void BM_HandWrittenHit(benchmark::State& state) {
  IUnknown* object = Opaque(new HandWritten);
  Measure(state, "HandWrittenHit", "", [object] { Hit(object); });
  object->Release();
}
BENCHMARK(BM_HandWrittenHit)->UseRealTime();

// An object without a lock, so that the figure is the cache's and the object's, not a mutex's.
void BM_HitWithoutLock(benchmark::State& state) {
  IUnknown* object = Opaque(new BenchObject(0, BenchMeta()));
  Measure(state, "HitWithoutLock", "HandWrittenHit", [object] { Hit(object); });
  object->Release();
}
BENCHMARK(BM_HitWithoutLock)->UseRealTime();

void BM_HandWrittenMiss(benchmark::State& state) {
  IUnknown* object = Opaque(new HandWritten);
  Measure(state, "HandWrittenMiss", "", [object] { Miss(object); });
  object->Release();
}
BENCHMARK(BM_HandWrittenMiss)->UseRealTime();

void BM_NegativeWithoutLock(benchmark::State& state) {
  IUnknown* object = Opaque(new BenchObject(0, BenchMeta()));
  Measure(state, "NegativeWithoutLock", "HandWrittenMiss", [object] { Miss(object); });
  object->Release();
}
BENCHMARK(BM_NegativeWithoutLock)->UseRealTime();

// The same two comparisons with the floor's calls in turns with the library's (MeasureInTurns).
template <void (*kCall)(IUnknown*)>
void InTurnsWithHandWritten(benchmark::State& state) {
  IUnknown* floor = Opaque(new HandWritten);
  IUnknown* object = Opaque(new BenchObject(0, BenchMeta()));
  MeasureInTurns(state, [floor] { kCall(floor); }, [object] { kCall(object); });
  object->Release();
  floor->Release();
}

void BM_HitWithoutLockInTurns(benchmark::State& state) { InTurnsWithHandWritten<&Hit>(state); }
BENCHMARK(BM_HitWithoutLockInTurns)->UseRealTime();

void BM_NegativeWithoutLockInTurns(benchmark::State& state) { InTurnsWithHandWritten<&Miss>(state); }
BENCHMARK(BM_NegativeWithoutLockInTurns)->UseRealTime();

// ---- Cache hits as the cache grows: 64 identifiers spread over the cached ones, in turn -------

void BM_CacheHit(benchmark::State& state) {
  const auto cached = static_cast<uint32_t>(state.range(0));
  static std::map<uint32_t, BasicMetaClass*>* metas = new std::map<uint32_t, BasicMetaClass*>;
  BasicMetaClass*& meta = (*metas)[cached];
  if (meta == nullptr) {
    ImplementationMetaClass* made = MakeClass("QorBenchCache" + std::to_string(cached), 0xBE0C0200 + cached);
    for (uint32_t n = 0; n < cached; ++n) made->AddCachedCreator(SeriesId(0xBE0D0000, n), &AnswerWithObject);
    meta = made;
  }
  GUID asked[64];
  for (uint32_t k = 0; k < 64; ++k) asked[k] = SeriesId(0xBE0D0000, cached >= 64 ? k * (cached / 64) : k % cached);
  uint32_t k = 0;
  Measure(state, "CacheHit/" + std::to_string(cached), "CacheHit/1", [&] {
    benchmark::DoNotOptimize(meta->GetInterfaceCreator(asked[k]));
    k = (k + 1) & 63;
  });
}
BENCHMARK(BM_CacheHit)->Arg(1)->Arg(8)->Arg(64)->Arg(512)->Arg(4096)->UseRealTime();

// ---- Hits from several threads, each on its own thread-safe object -------------------------

void BM_ClassPerThreadHit(benchmark::State& state) {
  IUnknown* object = Opaque(new BenchObject(1, ThreadClass(state.thread_index())));
  Measure(state, "ClassPerThreadHit", "", [object] { Hit(object); });
  object->Release();
}
BENCHMARK(BM_ClassPerThreadHit)->ThreadRange(1, kMaxThreads)->UseRealTime();

void BM_OneClassHit(benchmark::State& state) {
  IUnknown* object = Opaque(new BenchObject(1, BenchMeta()));
  Measure(state, "OneClassHit", "ClassPerThreadHit", [object] { Hit(object); });
  object->Release();
}
BENCHMARK(BM_OneClassHit)->ThreadRange(1, kMaxThreads)->UseRealTime();

// ---- One object shared by every thread: the figure of its lock -------------------------------
//
// The floor is a count under std::recursive_mutex, locked once by AddRef and once by Release. On
// one thread that is two uncontended lock and unlock pairs (about 8 ns); from two threads on,
// every pair hands the mutex over between cores, and a thread's pair costs tens to hundreds of ns.
// Google Benchmark's Time column divides the wall time by the calls of all threads, so at 2 and
// more threads it shows a fraction of what one thread waits: compare ns_per_call, never Time.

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

// Objects shared by every thread of a run, never ended.
template <typename T>
T* Shared() {
  static T* object = new T;
  return object;
}

class SharedBenchObject : public BenchObject {
 public:
  SharedBenchObject() : BenchObject(1, BenchMeta()) {}
};

class BenchCounter : public QorSysTSRefCounterUnknown {};

template <typename T>
inline void AddRefRelease(T* object) {
  object->AddRef();
  benchmark::DoNotOptimize(object->Release());
}

void BM_FloorRecursiveMutexAddRefRelease(benchmark::State& state) {
  auto* floor = Shared<RecursiveMutexCount>();
  Measure(state, "RecursiveMutex", "", [floor] { AddRefRelease(floor); });
}
BENCHMARK(BM_FloorRecursiveMutexAddRefRelease)->ThreadRange(1, kMaxThreads)->UseRealTime();

void BM_SmartMutexAroundACount(benchmark::State& state) {
  auto* count = Shared<SmartMutexCount>();
  Measure(state, "SmartMutexCount", "RecursiveMutex", [count] { AddRefRelease(count); });
}
BENCHMARK(BM_SmartMutexAroundACount)->ThreadRange(1, kMaxThreads)->UseRealTime();

// Without an extension the object counts outside its lock.
void BM_AddRefReleaseFullyThreadSafe(benchmark::State& state) {
  auto* object = Shared<SharedBenchObject>();
  Measure(state, "SharedAddRefRelease", "RecursiveMutex", [object] { AddRefRelease(object); });
}
BENCHMARK(BM_AddRefReleaseFullyThreadSafe)->ThreadRange(1, kMaxThreads)->UseRealTime();

void BM_QueryInterfaceCachedHitShared(benchmark::State& state) {
  auto* object = Shared<SharedBenchObject>();
  Measure(state, "SharedHit", "RecursiveMutex", [object] { Hit(object); });
}
BENCHMARK(BM_QueryInterfaceCachedHitShared)->ThreadRange(1, kMaxThreads)->UseRealTime();

// The same object with a cached extension: its link heads a list, which its lock and every
// Release of a reference go through.
class BenchExtension : public QorSysTSBaseUnknown {
 public:
  BenchExtension() : QorSysTSBaseUnknown(1) {}
  QorSysTSMetaClass* GetMetaObject() const override { return Meta(); }
  static QorSysTSMetaClass* Meta() {
    static const GUID id = {0xBE0C0200, 0x0200, 0x0200, {1, 2, 3, 4, 5, 6, 7, 8}};
    static QorSysTSMetaClass* meta =
        QorSysTSFindOrCreateMetaObject("QorBenchExtension", TypeCachedExtension, &id, nullptr, "QorBenchImplementation");
    return meta;
  }
  static QorSysTSBaseUnknown* Make() { return new BenchExtension; }
};

class ExtendedBenchObject : public SharedBenchObject {
 public:
  ExtendedBenchObject() { QorSysTSBOAInternal::CreateBOA(this, BenchExtension::Meta(), &BenchExtension::Make); }
};

void BM_QueryInterfaceCachedHitSharedExtended(benchmark::State& state) {
  auto* object = Shared<ExtendedBenchObject>();
  Measure(state, "SharedExtendedHit", "RecursiveMutex", [object] { Hit(object); });
}
BENCHMARK(BM_QueryInterfaceCachedHitSharedExtended)->ThreadRange(1, kMaxThreads)->UseRealTime();

// An object without a lock serves one thread at a time: each thread has its own.
void BM_AddRefReleaseNotThreadSafe(benchmark::State& state) {
  BenchObject* object = new BenchObject(0, BenchMeta());
  Measure(state, "OwnAddRefRelease", "RecursiveMutex", [object] { AddRefRelease(object); });
  object->Release();
}
BENCHMARK(BM_AddRefReleaseNotThreadSafe)->ThreadRange(1, kMaxThreads)->UseRealTime();

void BM_RefCounterAddRefRelease(benchmark::State& state) {
  auto* counter = Shared<BenchCounter>();
  Measure(state, "RefCounter", "RecursiveMutex", [counter] { AddRefRelease(counter); });
}
BENCHMARK(BM_RefCounterAddRefRelease)->ThreadRange(1, kMaxThreads)->UseRealTime();

// ---- Counting and ending against hand-written floors, in turns -------------------------------

// What a client writes by hand for the same work: an atomic count and a virtual destructor, in an
// object of the measured objects' size and alignment.
class alignas(64) HandCounted {
 public:
  virtual ~HandCounted() = default;
  uint32_t AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() {
    const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<uint32_t> count_{1};
};

template <typename T>
T* OpaquePointer(T* object) {
  benchmark::DoNotOptimize(object);
  return object;
}

void InTurnsAddRefRelease(benchmark::State& state, unsigned char fullyThreadSafe) {
  HandCounted* floor = OpaquePointer(new HandCounted);
  QorSysTSBaseUnknown* object = OpaquePointer<QorSysTSBaseUnknown>(new BenchObject(fullyThreadSafe, BenchMeta()));
  MeasureInTurns(state, [floor] { AddRefRelease(floor); }, [object] { AddRefRelease(object); });
  object->Release();
  floor->Release();
}

void BM_AddRefReleaseFullyThreadSafeInTurns(benchmark::State& state) { InTurnsAddRefRelease(state, 1); }
BENCHMARK(BM_AddRefReleaseFullyThreadSafeInTurns)->UseRealTime();

void BM_AddRefReleaseNotThreadSafeInTurns(benchmark::State& state) { InTurnsAddRefRelease(state, 0); }
BENCHMARK(BM_AddRefReleaseNotThreadSafeInTurns)->UseRealTime();

// The floor: the same two sequentially consistent read-modify-writes on a plain atomic.
void BM_RefCounterAddRefReleaseInTurns(benchmark::State& state) {
  auto* floor = OpaquePointer(new std::atomic<int32_t>(1));
  BenchCounter* counter = OpaquePointer(new BenchCounter);
  MeasureInTurns(
      state,
      [floor] {
        floor->fetch_add(1);
        benchmark::DoNotOptimize(floor->fetch_sub(1) - 1);
      },
      [counter] { AddRefRelease(counter); });
  counter->Release();
  delete floor;
}
BENCHMARK(BM_RefCounterAddRefReleaseInTurns)->UseRealTime();

// An object made with new and ended by its one Release, against the hand-written object of the
// same size.
void InTurnsNewAndRelease(benchmark::State& state, unsigned char fullyThreadSafe) {
  ImplementationMetaClass* meta = BenchMeta();
  MeasureInTurns(
      state, [] { OpaquePointer(new HandCounted)->Release(); },
      [meta, fullyThreadSafe] {
        OpaquePointer<QorSysTSBaseUnknown>(new BenchObject(fullyThreadSafe, meta))->Release();
      });
}

void BM_NewAndReleaseNotThreadSafeInTurns(benchmark::State& state) { InTurnsNewAndRelease(state, 0); }
BENCHMARK(BM_NewAndReleaseNotThreadSafeInTurns)->UseRealTime();

void BM_NewAndReleaseFullyThreadSafeInTurns(benchmark::State& state) { InTurnsNewAndRelease(state, 1); }
BENCHMARK(BM_NewAndReleaseFullyThreadSafeInTurns)->UseRealTime();

}  // namespace
