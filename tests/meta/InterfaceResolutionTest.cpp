// Interface resolution through dictionary files and plug-in libraries: the cache, the leaf and
// extension tests, the base-class fallback, the composed symbol, and concurrent first requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dictionary/DicoStore.h"
#include "QorSysTSBaseUnknown.h"
#include "meta/ExtensionMetaClass.h"
#include "meta/ImplementationMetaClass.h"
#include "meta/InterfaceCacheEntry.h"
#include "meta/ResolutionObserver.h"
#include "plugins/NamedUnknown.h"
#include "pools/GuidPool.h"
#include "runtime/QorThrLibraryManager.h"
#include "runtime/SysCalls.h"
#include "support/DictionaryFiles.h"
#include "support/LoadedLibrary.h"
#include "support/TestSupport.h"

namespace {

using qorts_test::GuidText;

constexpr GUID kIBar = {0x1BA70001, 0x1111, 0x2222, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}};
constexpr GUID kIUnnamed = {0x1BA70002, 0x1111, 0x2222, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}};

// Counts the symbol lookups and directory listings that reach the platform, and keeps the
// symbols asked for. Installed for a whole test, before any thread calls into the library.
class SysCallLog {
 public:
  SysCallLog() : saved_(qorts::Sys()) {
    Symbols().clear();
    Listings() = 0;
    qorts::Sys().findSymbol = &FindSymbol;
    qorts::Sys().listDirectory = &ListDirectory;
  }
  ~SysCallLog() { qorts::Sys() = saved_; }
  SysCallLog(const SysCallLog&) = delete;
  SysCallLog& operator=(const SysCallLog&) = delete;

  std::vector<std::string> SymbolsLookedUp() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Symbols();
  }
  int DirectoryListings() const { return Listings().load(); }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Symbols() {
    static std::vector<std::string> symbols;
    return symbols;
  }
  static std::atomic<int>& Listings() {
    static std::atomic<int> listings{0};
    return listings;
  }
  static void* FindSymbol(void* library, const char* symbol) {
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Symbols().emplace_back(symbol);
    }
    return qorts::DefaultSysCalls().findSymbol(library, symbol);
  }
  static bool ListDirectory(const char* directory, qorts::DirectoryEntryCallback onEntry, void* context) {
    Listings().fetch_add(1);
    return qorts::DefaultSysCalls().listDirectory(directory, onEntry, context);
  }
  qorts::SysCalls saved_;
};

// Records every step reported while it is registered.
class StepLog : public qorts::ResolutionObserver {
 public:
  StepLog() { previous_ = qorts::SetResolutionObserver(this); }
  ~StepLog() { qorts::SetResolutionObserver(previous_); }
  StepLog(const StepLog&) = delete;
  StepLog& operator=(const StepLog&) = delete;

  struct Step {
    qorts::ResolutionStep step;
    std::string meta;
    std::string text;
    int outcome;
    bool address;
    bool creator;
    bool dicoMutexHeld;
  };
  void OnStep(const qorts::ResolutionEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(Step{event.step, event.meta->GetName(), event.text != nullptr ? event.text : "(null)",
                          event.outcome, event.address != nullptr, event.creator != nullptr,
                          qorts::HeldByCurrentThread(qorts::DicoMutex())});
  }
  std::vector<Step> Steps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
  }
  int Count(qorts::ResolutionStep step) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(steps_.begin(), steps_.end(), [step](const Step& s) { return s.step == step; }));
  }

 private:
  qorts::ResolutionObserver* previous_;
  std::mutex mutex_;
  std::vector<Step> steps_;
};

// The name of the creator's object, "(null)" without a creator.
std::string Made(InterfaceCreator creator) {
  if (creator == nullptr) return "(null)";
  return static_cast<NamedUnknown*>(creator(nullptr, 0))->Name();
}

ImplementationMetaClass* MakeClass(const char* name, QorSysTSMetaClass* base = nullptr) {
  QorSysTSMetaClass* meta = QorSysTSFindOrCreateMetaObject(name, TypeImplementation, nullptr, base, nullptr);
  return static_cast<ImplementationMetaClass*>(meta->AsBasicMetaClass());
}

class Resolution : public testing::Test {
 protected:
  // The interface IBar, named by an ".iidts" file, and the ".dicts" lines of a test.
  void WriteDictionaries(const std::vector<std::string>& dicts) {
    files_.Write("interfaces.iidts", {GuidText(kIBar) + " IBar"});
    files_.Write("entries.dicts", dicts);
  }
  // The meta objects of IBar (its identifier as class identifier) and of a leaf derived from it.
  void MakeLeafInterface(const char* leaf) {
    QorSysTSMetaClass* bar = QorSysTSFindOrCreateMetaObject("IBar", static_cast<QorSysTSTypeOfClass>(0), &kIBar,
                                                            nullptr, nullptr);
    ASSERT_NE(QorSysTSFindOrCreateMetaObject(leaf, static_cast<QorSysTSTypeOfClass>(0), nullptr, bar, nullptr),
              nullptr);
  }

  qorts_test::DictionaryFiles files_;
  SysCallLog sys_;
};

TEST_F(Resolution, SecondRequestIsServedFromTheCacheAndTheEntryIsLinkedByIds) {
  WriteDictionaries({"Foo IBar libQorTestCreators"});
  ImplementationMetaClass* foo = MakeClass("Foo");
  EXPECT_EQ(qorts::FindByIds(&foo->GetClassId(), &kIBar, 0), nullptr);

  InterfaceCreator first = foo->GetInterfaceCreator(kIBar);
  EXPECT_EQ(Made(first), "IBarFoo");
  EXPECT_EQ(sys_.SymbolsLookedUp(), std::vector<std::string>{"QorSysTSCreateIBarFoo"});
  EXPECT_EQ(foo->FindCachedCreator(kIBar), first);

  EXPECT_EQ(foo->GetInterfaceCreator(kIBar), first);
  EXPECT_EQ(sys_.SymbolsLookedUp().size(), 1u);
  EXPECT_EQ(foo->CacheCount(), 1);

  // The names' entry is now reached by the identifiers too, holding the creator; a resolution
  // that bypasses the cache stops there.
  qorts::DicoEntry* byName = qorts::FindByNames("Foo", "IBar", 0);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(qorts::FindByIds(&foo->GetClassId(), &kIBar, 0), byName);
  EXPECT_EQ(byName->Function(), reinterpret_cast<void*>(first));
  EXPECT_EQ(foo->ResolveInterfaceCreator(kIBar), first);
  EXPECT_EQ(sys_.SymbolsLookedUp().size(), 1u);
}

TEST_F(Resolution, NegativeAnswersAreCachedAndFinal) {
  WriteDictionaries({"NoSym IBar QorTestCounter"});
  ImplementationMetaClass* noSym = MakeClass("NoSym");
  // The library is there but lacks the creator.
  EXPECT_EQ(noSym->GetInterfaceCreator(kIBar), nullptr);
  EXPECT_EQ(sys_.SymbolsLookedUp(), std::vector<std::string>{"QorSysTSCreateIBarNoSym"});
  EXPECT_EQ(noSym->FindCachedCreator(kIBar), &qorts::NoInterfaceCreator);
  EXPECT_EQ(noSym->GetInterfaceCreator(kIBar), nullptr);
  EXPECT_EQ(sys_.SymbolsLookedUp().size(), 1u);
  EXPECT_EQ(noSym->CacheCount(), 1);

  // An identifier that nothing names: null, cached, and still null once it is named and has
  // an entry whose creator exists.
  EXPECT_EQ(noSym->GetInterfaceCreator(kIUnnamed), nullptr);
  EXPECT_EQ(noSym->FindCachedCreator(kIUnnamed), &qorts::NoInterfaceCreator);
  ASSERT_NE(QorSysTSFindOrCreateMetaObject("IBarLate", static_cast<QorSysTSTypeOfClass>(0), &kIUnnamed, nullptr,
                                           nullptr),
            nullptr);
  ASSERT_NE(qorts::AddByNames("NoSym", "IBarLate", "QorTestCreators", nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(noSym->GetInterfaceCreator(kIUnnamed), nullptr);
  EXPECT_EQ(sys_.SymbolsLookedUp().size(), 1u);
  // Bypassing the cache shows that the dictionary would now answer.
  EXPECT_EQ(Made(noSym->ResolveInterfaceCreator(kIUnnamed)), "IBarLateNoSym");
}

TEST_F(Resolution, LeafInterfaceNamesTheCreatorOnlyWhenItDerivesFromTheInterface) {
  WriteDictionaries({
      "LeafOk IBar QorTestCreators ITFLEAF IBarLeaf",
      "LeafMissing IBar QorTestCreators ITFLEAF IBarLeafMissing",
      "LeafUnrelated IBar QorTestCreators ITFLEAF IBarLeafOther",
  });
  MakeLeafInterface("IBarLeaf");
  ASSERT_NE(QorSysTSFindOrCreateMetaObject("IBarLeafOther", static_cast<QorSysTSTypeOfClass>(0), nullptr, nullptr,
                                           nullptr),
            nullptr);
  struct Case {
    const char* className;
    const char* expected;
  };
  const Case cases[] = {{"LeafOk", "IBarLeafLeafOk"}, {"LeafMissing", "(null)"}, {"LeafUnrelated", "(null)"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Made(MakeClass(c.className)->GetInterfaceCreator(kIBar)), c.expected) << c.className;
  }
  // Only the accepted leaf got as far as a symbol.
  EXPECT_EQ(sys_.SymbolsLookedUp(), std::vector<std::string>{"QorSysTSCreateIBarLeafLeafOk"});
  // The leaf's meta object made too late does not change the cached answer.
  MakeLeafInterface("IBarLeafMissing");
  EXPECT_EQ(MakeClass("LeafMissing")->GetInterfaceCreator(kIBar), nullptr);
}

TEST_F(Resolution, ExtendingClassIsMadeByLoadingTheLibrary) {
  WriteDictionaries({
      "ExtFoo IBar QorTestExtension EXTENDED_BY ExtFooExt",
      "ExtImpl IBar QorTestExtension EXTENDED_BY ExtImplExt",
      "ExtOther IBar QorTestExtension EXTENDED_BY ExtOtherExt",
      "ExtMissing IBar QorTestExtension EXTENDED_BY NobodyMakesThis",
      "ExtNoLib IBar QorTestNoSuchLibrary EXTENDED_BY NobodyMakesThis",
  });
  EXPECT_EQ(qorts::FindMetaObject("ExtFooExt"), nullptr);
  struct Case {
    const char* className;
    const char* expected;
  };
  const Case cases[] = {
      {"ExtFoo", "IBarExtFooExt"},  // lists ExtFoo: its name makes the symbol
      {"ExtImpl", "(null)"},        // an implementation class, not an extension
      {"ExtOther", "(null)"},       // lists another class only
      {"ExtMissing", "(null)"},     // the library makes no such class
      {"ExtNoLib", "(null)"},       // the library cannot be loaded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Made(MakeClass(c.className)->GetInterfaceCreator(kIBar)), c.expected) << c.className;
  }
  EXPECT_EQ(sys_.SymbolsLookedUp(), std::vector<std::string>{"QorSysTSCreateIBarExtFooExt"});
  QorSysTSMetaClass* made = qorts::FindMetaObject("ExtFooExt");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->AsBasicMetaClass()->AsExtensionMetaClass(), nullptr);

  auto initRuns = qorts::QorThrLibraryManager::GetFunctionAddress("QorTestExtension", "QorTestExtensionInitRuns");
  auto locksHeld = qorts::QorThrLibraryManager::GetFunctionAddress("QorTestExtension", "QorTestExtensionLocksHeld");
  ASSERT_NE(initRuns.address, nullptr);
  ASSERT_NE(locksHeld.address, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(initRuns.address)(), 1);
  // The library's initialisation ran with neither dicoMutex nor the asking class's cacheMutex held.
  EXPECT_EQ(reinterpret_cast<int (*)()>(locksHeld.address)(), 0);
}

TEST_F(Resolution, BothKeywordsOnOneEntryComposeLeafAndExtendingClass) {
  WriteDictionaries({
      "Both IBar QorTestExtension ITFLEAF IBarLeaf",
      "Both IBar QorTestExtension EXTENDED_BY BothExt",
  });
  MakeLeafInterface("IBarLeaf");
  EXPECT_EQ(Made(MakeClass("Both")->GetInterfaceCreator(kIBar)), "IBarLeafBothExt");
  EXPECT_EQ(sys_.SymbolsLookedUp(), std::vector<std::string>{"QorSysTSCreateIBarLeafBothExt"});
}

TEST_F(Resolution, LongNamesComposeTheWholeSymbol) {
  WriteDictionaries({});
  // Together longer than any buffer of a fixed size would hold, each short enough to be pooled;
  // the interface is named by its meta object.
  const std::string interfaceName = "ILong" + std::string(2000, 'i');
  const std::string className = "Long" + std::string(2500, 'c');
  const GUID iid = {0x1BA70003, 0x1111, 0x2222, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}};
  ASSERT_NE(QorSysTSFindOrCreateMetaObject(interfaceName.c_str(), static_cast<QorSysTSTypeOfClass>(0), &iid, nullptr,
                                           nullptr),
            nullptr);
  ImplementationMetaClass* meta = MakeClass(className.c_str());
  ASSERT_EQ(qorts::FindByNames(className.c_str(), interfaceName.c_str(), 1), nullptr);
  ASSERT_NE(qorts::AddByNames(className.c_str(), interfaceName.c_str(), "QorTestCounter", nullptr, nullptr, nullptr,
                              nullptr),
            nullptr);
  EXPECT_EQ(meta->GetInterfaceCreator(iid), nullptr);
  EXPECT_EQ(sys_.SymbolsLookedUp(), std::vector<std::string>{"QorSysTSCreate" + interfaceName + className});
}

TEST_F(Resolution, BaseClassAnswerIsCachedByBoth) {
  WriteDictionaries({"FallA IBar QorTestCreators"});
  ImplementationMetaClass* a = MakeClass("FallA");
  ImplementationMetaClass* b = MakeClass("FallB", a);
  InterfaceCreator creator = b->GetInterfaceCreator(kIBar);
  EXPECT_EQ(Made(creator), "IBarFallA");
  EXPECT_EQ(b->FindCachedCreator(kIBar), creator);
  EXPECT_EQ(a->FindCachedCreator(kIBar), creator);
  EXPECT_EQ(a->GetInterfaceCreator(kIBar), creator);
  EXPECT_EQ(sys_.SymbolsLookedUp().size(), 1u);
}

TEST_F(Resolution, MetaClassIdentifierStopsAtTheMetaObjectEntries) {
  WriteDictionaries({});
  ImplementationMetaClass* base = MakeClass("MetaBase");
  ImplementationMetaClass* derived = MakeClass("MetaDerived", base);
  StepLog log;
  EXPECT_EQ(derived->GetInterfaceCreator(CLSID_QorSysTSMetaClass), nullptr);
  // Each class stopped on its own meta-object entry; nothing was named or looked up.
  EXPECT_EQ(log.Count(qorts::ResolutionStep::kEntryById), 2);
  EXPECT_EQ(log.Count(qorts::ResolutionStep::kInterfaceName), 0);
  for (const StepLog::Step& step : log.Steps()) {
    if (step.step == qorts::ResolutionStep::kEntryById) {
      EXPECT_EQ(step.outcome, 1) << step.meta;
    }
  }
  EXPECT_EQ(derived->FindCachedCreator(CLSID_QorSysTSMetaClass), &qorts::NoInterfaceCreator);
  EXPECT_EQ(base->FindCachedCreator(CLSID_QorSysTSMetaClass), &qorts::NoInterfaceCreator);
  EXPECT_TRUE(sys_.SymbolsLookedUp().empty());
}

// A creator of the tests' own, told apart from NoInterfaceCreator by its address.
IUnknown* CachedMark(QorSysTSBaseUnknown*, unsigned char) { return nullptr; }

// Identifier n of a test's series, counting in Data1 from `first`.
GUID SeriesId(uint32_t first, uint32_t n) { return GUID{first + n, 0x5E51, 0x1E5, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// Answer n of a series: alternately a creator and a negative answer.
InterfaceCreator SeriesAnswer(uint32_t n) { return n % 2 == 0 ? &CachedMark : &qorts::NoInterfaceCreator; }

TEST_F(Resolution, CacheTellsApartIdentifiersThatDifferInOneWordAndKeepsTheFirstAnswer) {
  WriteDictionaries({});
  ImplementationMetaClass* meta = MakeClass("Sixteen");
  // Each differs from another in one word only: Data1, Data2 or Data3, or one byte of Data4.
  const GUID nearby[16] = {
      {0x00000001, 0, 0, {}},
      {0x00000001, 0, 0, {0, 0, 0, 0, 1, 0, 0, 0}},
      {0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}},
      {0x00000001, 0, 0, {1, 0, 0, 0}},
      {0x00000001, 0, 0, {0, 0, 0, 1}},
      {0x00000001, 0, 0, {0, 0, 0, 0x80}},
      {0x00000001, 2, 1, {}},
      {0x00000001, 1, 2, {}},
      {0x00000002, 0, 0, {}},
      {0x000000FF, 0, 0, {}},
      {0x00000100, 0, 0, {}},
      {0x7FFFFFFF, 0, 0, {}},
      {0x80000000, 0, 0, {}},
      {0x80000000, 0x8000, 0, {}},
      {0xFFFFFFFF, 0, 0, {}},
      {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  const int askOrder[16] = {9, 3, 15, 0, 12, 6, 1, 14, 4, 11, 7, 2, 13, 10, 8, 5};
  for (int n = 0; n < 16; ++n) {
    const int i = askOrder[n];
    if (i % 2 == 0) {
      meta->AddCachedCreator(nearby[i], &CachedMark);
    } else {
      // Nothing implements it: the negative answer is cached.
      EXPECT_EQ(meta->GetInterfaceCreator(nearby[i]), nullptr);
    }
    EXPECT_EQ(meta->CacheCount(), n + 1);
    // A second answer for a cached identifier is dropped.
    meta->AddCachedCreator(nearby[i], i % 2 == 0 ? &qorts::NoInterfaceCreator : &CachedMark);
    EXPECT_EQ(meta->CacheCount(), n + 1);
  }
  EXPECT_EQ(meta->CacheCapacity() % 4, 0);
  EXPECT_GE(meta->CacheCapacity(), 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(meta->FindCachedCreator(nearby[i]), i % 2 == 0 ? &CachedMark : &qorts::NoInterfaceCreator) << i;
  }
  EXPECT_EQ(meta->FindCachedCreator(kIBar), nullptr);
}

// The cache is replaced by a bigger one only when it doubles, so that the tables it leaves behind
// for readers that may still look at them stay smaller than the live one.
TEST_F(Resolution, CacheGrowsGeometrically) {
  ImplementationMetaClass* meta = MakeClass("Grows");
  constexpr uint32_t kAnswers = 4096;
  std::vector<int> capacities;
  for (uint32_t n = 0; n < kAnswers; ++n) {
    meta->AddCachedCreator(SeriesId(0x47000000, n), SeriesAnswer(n));
    const int capacity = meta->CacheCapacity();
    if (capacities.empty() || capacities.back() != capacity) capacities.push_back(capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096}));
  EXPECT_EQ(meta->CacheCount(), kAnswers);
  for (uint32_t n = 0; n < kAnswers; ++n) ASSERT_EQ(meta->FindCachedCreator(SeriesId(0x47000000, n)), SeriesAnswer(n)) << n;
  EXPECT_EQ(meta->FindCachedCreator(SeriesId(0x47000000, kAnswers)), nullptr);
}

// The meta object whose cache grows in the next test, and the lookup that another thread makes
// while the growing thread holds cacheMutex.
ImplementationMetaClass* gGrowing = nullptr;
std::thread gLookup;
std::atomic<bool> gLookupDone{false};
std::atomic<bool> gLookupWaited{false};
InterfaceCreator gLookupAnswer = nullptr;

void* AllocateWhileAnotherThreadLooksUp(size_t size) {
  if (gGrowing != nullptr && gGrowing->CacheMutexHeldByCurrentThread() && !gLookup.joinable()) {
    gLookup = std::thread([] {
      gLookupAnswer = gGrowing->FindCachedCreator(SeriesId(0x4C000000, 0));
      gLookupDone.store(true);
    });
    // A lookup that took the lock would wait for this thread: give up waiting after a while, so
    // that the test fails rather than hangs.
    for (int i = 0; i < 2000 && !gLookupDone.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    gLookupWaited.store(gLookupDone.load());
  }
  return qorts::DefaultSysCalls().allocate(size);
}

TEST_F(Resolution, LookupsDoNotWaitForAnAdditionInProgress) {
  gGrowing = MakeClass("LockFree");
  for (uint32_t n = 0; n < 4; ++n) gGrowing->AddCachedCreator(SeriesId(0x4C000000, n), SeriesAnswer(n));
  ASSERT_EQ(gGrowing->CacheCapacity(), 4);
  // The fifth answer needs a bigger array, allocated under cacheMutex.
  qorts::Sys().allocate = &AllocateWhileAnotherThreadLooksUp;
  gGrowing->AddCachedCreator(SeriesId(0x4C000000, 4), SeriesAnswer(4));
  qorts::Sys().allocate = qorts::DefaultSysCalls().allocate;
  ASSERT_TRUE(gLookup.joinable());
  gLookup.join();
  EXPECT_TRUE(gLookupWaited.load());
  EXPECT_EQ(gLookupAnswer, SeriesAnswer(0));
  EXPECT_EQ(gGrowing->FindCachedCreator(SeriesId(0x4C000000, 4)), SeriesAnswer(4));
}

// Readers look up without a lock while one thread adds answers and the cache is replaced ten
// times: each reader finds every answer added before it looked, whole, and never a wrong one.
TEST_F(Resolution, ReadersRacingGrowthFindEveryPublishedAnswer) {
  ImplementationMetaClass* meta = MakeClass("Racing");
  constexpr uint32_t kAnswers = 4096;
  constexpr uint32_t kFirst = 0x52000000;
  constexpr int kReaders = 4;
  std::atomic<uint32_t> published{0};
  std::atomic<uint32_t> looked{0};
  std::atomic<int> wrong{0};
  qorts_test::RunTogether(kReaders + 1, [&](int i) {
    if (i == kReaders) {
      for (uint32_t n = 0; n < kAnswers; ++n) {
        meta->AddCachedCreator(SeriesId(kFirst, n), SeriesAnswer(n));
        published.store(n + 1, std::memory_order_release);
        // Some reader looks at every state of the cache, each replacement included.
        while (looked.load(std::memory_order_acquire) < n + 1) std::this_thread::yield();
      }
      return;
    }
    uint32_t seen = 0;
    for (uint32_t round = 0; seen < kAnswers; ++round) {
      seen = published.load(std::memory_order_acquire);
      if (seen == 0) continue;
      // The newest answer, the oldest, one in between, and one that may be being added.
      const uint32_t found[3] = {seen - 1, 0, (round * 7919u) % seen};
      for (uint32_t n : found) {
        if (meta->FindCachedCreator(SeriesId(kFirst, n)) != SeriesAnswer(n)) wrong.fetch_add(1);
      }
      const InterfaceCreator next = meta->FindCachedCreator(SeriesId(kFirst, seen));
      if (next != nullptr && next != SeriesAnswer(seen)) wrong.fetch_add(1);
      uint32_t before = looked.load(std::memory_order_relaxed);
      while (before < seen && !looked.compare_exchange_weak(before, seen, std::memory_order_release)) {
      }
    }
    for (uint32_t n = 0; n < kAnswers; ++n) {
      if (meta->FindCachedCreator(SeriesId(kFirst, n)) != SeriesAnswer(n)) wrong.fetch_add(1);
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(meta->CacheCount(), kAnswers);
}

TEST_F(Resolution, FullCacheKeepsAnsweringWithoutCaching) {
  WriteDictionaries({"FullFoo IBar QorTestCreators"});
  ImplementationMetaClass* meta = MakeClass("FullFoo");
  constexpr uint32_t kLimit = 65532;
  for (uint32_t n = 0; n < kLimit; ++n) meta->AddCachedCreator(SeriesId(0x46000000, n), &qorts::NoInterfaceCreator);
  ASSERT_EQ(meta->CacheCount(), kLimit);
  ASSERT_EQ(meta->CacheCapacity(), kLimit);

  InterfaceCreator creator = meta->GetInterfaceCreator(kIBar);
  EXPECT_EQ(Made(creator), "IBarFullFoo");
  EXPECT_EQ(meta->CacheCount(), kLimit);
  EXPECT_EQ(meta->CacheCapacity(), kLimit);
  EXPECT_EQ(meta->FindCachedCreator(kIBar), nullptr);
  // Asked again, it resolves again, now through the identifiers' entry.
  EXPECT_EQ(meta->GetInterfaceCreator(kIBar), creator);
  EXPECT_EQ(sys_.SymbolsLookedUp().size(), 1u);
  // The answers it holds are still found.
  EXPECT_EQ(meta->FindCachedCreator(SeriesId(0x46000000, kLimit - 1)), &qorts::NoInterfaceCreator);
}

TEST_F(Resolution, NoMemoryLeavesTheAnswerUncached) {
  WriteDictionaries({"MemFoo IBar QorTestCreators"});
  ImplementationMetaClass* meta = MakeClass("MemFoo");
  // Read the dictionaries now, so that the only memory a request asks for is its own.
  ASSERT_NE(qorts::FindByNames("MemFoo", "IBar", 1), nullptr);

  StepLog log;
  {
    // The meta-class identifier resolves without memory; only its caching needs some.
    qorts_test::FailingAllocations failing;
    EXPECT_EQ(meta->GetInterfaceCreator(CLSID_QorSysTSMetaClass), nullptr);
  }
  EXPECT_EQ(meta->CacheCount(), 0);
  EXPECT_EQ(meta->CacheCapacity(), 0);
  ASSERT_EQ(log.Count(qorts::ResolutionStep::kCached), 1);
  EXPECT_EQ(log.Steps().back().outcome, 0);
  {
    // Without memory for the symbol there is no answer to keep, negative or not.
    qorts_test::FailingAllocations failing;
    EXPECT_EQ(meta->GetInterfaceCreator(kIBar), nullptr);
  }
  EXPECT_EQ(meta->FindCachedCreator(kIBar), nullptr);
  EXPECT_TRUE(sys_.SymbolsLookedUp().empty());
  EXPECT_EQ(Made(meta->GetInterfaceCreator(kIBar)), "IBarMemFoo");
  EXPECT_EQ(meta->CacheCount(), 1);
}

TEST_F(Resolution, BaseWithoutMemoryLeavesTheDerivedClassUncachedToo) {
  WriteDictionaries({"MemBaseA IBar QorTestCreators"});
  ImplementationMetaClass* a = MakeClass("MemBaseA");
  ImplementationMetaClass* b = MakeClass("MemBaseB", a);
  ASSERT_NE(qorts::FindByNames("MemBaseA", "IBar", 1), nullptr);
  {
    // B's own resolution needs no memory; the first block asked for is A's symbol.
    qorts_test::FailingAllocations failing(1);
    EXPECT_EQ(b->GetInterfaceCreator(kIBar), nullptr);
  }
  EXPECT_EQ(a->FindCachedCreator(kIBar), nullptr);
  EXPECT_EQ(b->FindCachedCreator(kIBar), nullptr);
  EXPECT_EQ(Made(b->GetInterfaceCreator(kIBar)), "IBarMemBaseA");
}

// Opens the platform library as usual, but first resolves an interface of NestInner on the same
// thread with no memory at all: what a library whose initialisation resolves interfaces does
// while it is loaded.
ImplementationMetaClass* gNestInner = nullptr;
void* OpenAfterNestedResolution(const char* fileName) {
  if (gNestInner != nullptr && std::strstr(fileName, "QorTestCreators") != nullptr) {
    qorts_test::FailingAllocations failing;
    EXPECT_EQ(gNestInner->GetInterfaceCreator(kIBar), nullptr);
  }
  return qorts::DefaultSysCalls().openLibrary(fileName);
}

TEST_F(Resolution, NestedRequestWithoutMemoryDoesNotTakeTheBaseAnswerAway) {
  WriteDictionaries({"NestBaseA IBar QorTestCreators", "NestInner IBar QorTestCreators"});
  ImplementationMetaClass* a = MakeClass("NestBaseA");
  ImplementationMetaClass* b = MakeClass("NestB", a);
  gNestInner = MakeClass("NestInner");
  ASSERT_NE(qorts::FindByNames("NestInner", "IBar", 1), nullptr);
  // The fixture puts the platform calls back at the end.
  qorts::Sys().openLibrary = &OpenAfterNestedResolution;
  const InterfaceCreator creator = b->GetInterfaceCreator(kIBar);
  qorts::Sys().openLibrary = qorts::DefaultSysCalls().openLibrary;
  gNestInner = nullptr;
  EXPECT_EQ(Made(creator), "IBarNestBaseA");
  EXPECT_EQ(a->FindCachedCreator(kIBar), creator);
  EXPECT_EQ(b->FindCachedCreator(kIBar), creator);
  // The nested request had no answer to keep.
  EXPECT_EQ(MakeClass("NestInner")->FindCachedCreator(kIBar), nullptr);
}

TEST_F(Resolution, RefusedLinkByIdentifiersStillGivesTheCreator) {
  WriteDictionaries({"LinkFoo IBar QorTestCreators"});
  ImplementationMetaClass* meta = MakeClass("LinkFoo");
  ASSERT_NE(qorts::FindByNames("LinkFoo", "IBar", 1), nullptr);
  ASSERT_NE(qorts::QorThrLibraryManager::LoadLibraryW("QorTestCreators"), nullptr);
  // Without memory the identifier index takes new keys until it is full: fill it so far (with
  // entries, identifiers and strings made beforehand), so that the next link needs memory.
  static int filled;
  testing::internal::CaptureStderr();
  ASSERT_NE(qorts::GuidPool::Intern(&kIBar), nullptr);
  for (uint32_t i = 1;; ++i) {
    const GUID filler = {0xF1770000u + i, 0, 0, {0}};
    ASSERT_NE(qorts::GuidPool::Intern(&filler), nullptr);
    const std::string name = "Filler" + std::to_string(i);
    qorts::DicoEntry* entry = qorts::AddByNames(name.c_str(), "IBar", nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(entry, nullptr);
    qorts_test::FailingAllocations failing;
    if (qorts::AddByIds(&filler, &kIBar, &filled, entry) == nullptr) break;
  }
  ASSERT_EQ(testing::internal::GetCapturedStderr(), "Problem allocating structure dico\n");
  // The first block of the request is the symbol, the second the room to link the entry under
  // the identifiers.
  testing::internal::CaptureStderr();
  InterfaceCreator creator;
  {
    qorts_test::FailingAllocations failing(2);
    creator = meta->GetInterfaceCreator(kIBar);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Problem allocating structure dico\n");
  EXPECT_EQ(Made(creator), "IBarLinkFoo");
  EXPECT_EQ(qorts::FindByIds(&meta->GetClassId(), &kIBar, 0), nullptr);
  EXPECT_EQ(meta->FindCachedCreator(kIBar), creator);
}

TEST_F(Resolution, ClassesSharingAClassIdentifierEachGetTheirOwnCreator) {
  WriteDictionaries({"ShareOwnerA IBar QorTestCreators", "ShareOtherA IBar QorTestCreators",
                     "ShareOwnerB IBar QorTestCreators", "ShareOtherB IBar QorTestCreators"});
  ASSERT_NE(qorts::FindByNames("ShareOwnerA", "IBar", 1), nullptr);
  StepLog log;
  struct Case {
    const char* owner;  // made first: the identifier is registered for it
    const char* other;  // made second with the same identifier
    GUID clsid;
    bool otherAsksFirst;
  };
  const Case cases[] = {
      {"ShareOwnerA", "ShareOtherA", {0x1BA70010, 0x1111, 0x2222, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}}, false},
      {"ShareOwnerB", "ShareOtherB", {0x1BA70011, 0x1111, 0x2222, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}}, true},
  };
  for (const Case& c : cases) {
    InterfaceCreator ownerCreator = nullptr;
    InterfaceCreator otherCreator = nullptr;
    const std::string messages = qorts_test::CapturedStderr([&] {
      auto make = [&c](const char* name) {
        QorSysTSMetaClass* meta = QorSysTSFindOrCreateMetaObject(name, TypeImplementation, &c.clsid, nullptr, nullptr);
        return static_cast<ImplementationMetaClass*>(meta->AsBasicMetaClass());
      };
      ImplementationMetaClass* owner = make(c.owner);
      ImplementationMetaClass* other = make(c.other);
      if (c.otherAsksFirst) otherCreator = other->GetInterfaceCreator(kIBar);
      ownerCreator = owner->GetInterfaceCreator(kIBar);
      if (!c.otherAsksFirst) otherCreator = other->GetInterfaceCreator(kIBar);
      // Resolved again past the cache, neither answer changes and nothing more is refused.
      EXPECT_EQ(other->ResolveInterfaceCreator(kIBar), otherCreator) << c.other;
      EXPECT_EQ(owner->ResolveInterfaceCreator(kIBar), ownerCreator) << c.owner;
    });
    // Only the second class's registration was refused.
    EXPECT_EQ(messages, "Problem allocating structure dico\n") << c.other;
    EXPECT_EQ(Made(ownerCreator), std::string("IBar") + c.owner);
    EXPECT_EQ(Made(otherCreator), std::string("IBar") + c.other);
    // The identifiers lead to the entry of the class they were registered for.
    const qorts::DicoEntry* linked = qorts::FindByIds(&c.clsid, &kIBar, 0);
    ASSERT_NE(linked, nullptr) << c.owner;
    EXPECT_STREQ(linked->ClassName(), c.owner);
  }
  // The observer hears of the other class's entry found and passed over.
  std::vector<int> outcomes;
  for (const StepLog::Step& step : log.Steps()) {
    if (step.step == qorts::ResolutionStep::kEntryById && step.meta == "ShareOtherA") outcomes.push_back(step.outcome);
  }
  EXPECT_EQ(outcomes, std::vector<int>(2, qorts::kEntryByIdOtherClass));
}

TEST_F(Resolution, SixteenFirstRequestsAtOnceShareOneLoadAndOneAnswer) {
  WriteDictionaries({"RaceFoo IBar QorTestExtension EXTENDED_BY RaceFooExt"});
  ImplementationMetaClass* meta = MakeClass("RaceFoo");
  ASSERT_FALSE(qorts::DictionariesLoaded());
  constexpr int kThreads = 16;
  InterfaceCreator seen[kThreads] = {};
  qorts_test::RunTogether(kThreads, [&](int i) { seen[i] = meta->GetInterfaceCreator(kIBar); });
  EXPECT_EQ(Made(seen[0]), "IBarRaceFooExt");
  for (InterfaceCreator creator : seen) EXPECT_EQ(creator, seen[0]);
  EXPECT_EQ(sys_.DirectoryListings(), 1);
  EXPECT_EQ(meta->CacheCount(), 1);
  auto initRuns = qorts::QorThrLibraryManager::GetFunctionAddress("QorTestExtension", "QorTestExtensionInitRuns");
  ASSERT_NE(initRuns.address, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(initRuns.address)(), 1);
}

constexpr GUID kIObsRefused = {0x1BA70002, 0x1111, 0x2222, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}};

// An object of a given class.
class ObjectOf : public QorSysTSBaseUnknown {
 public:
  explicit ObjectOf(QorSysTSMetaClass* meta) : QorSysTSBaseUnknown(0), meta_(meta) {}
  QorSysTSMetaClass* GetMetaObject() const override { return meta_; }

 private:
  QorSysTSMetaClass* meta_;
};

TEST_F(Resolution, ObserverSeesEveryStep) {
  EXPECT_EQ(qorts::CurrentResolutionObserver(), nullptr);
  WriteDictionaries({
      "ObsBoth IBar QorTestExtension ITFLEAF IBarLeaf",
      "ObsBoth IBar QorTestExtension EXTENDED_BY ObsBothExt",
  });
  MakeLeafInterface("IBarLeaf");
  ImplementationMetaClass* meta = MakeClass("ObsBoth");
  StepLog log;
  ASSERT_EQ(Made(meta->GetInterfaceCreator(kIBar)), "IBarLeafObsBothExt");
  ASSERT_NE(meta->GetInterfaceCreator(kIBar), nullptr);
  // QueryInterface's own way to the cache gives way to the observer, which is told of the hit:
  // a negative answer cached beforehand, asked through an object of the class.
  meta->AddCachedCreator(kIObsRefused, &qorts::NoInterfaceCreator);
  ObjectOf* object = new ObjectOf(meta);
  void* out = &out;
  EXPECT_EQ(object->QueryInterface(kIObsRefused, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  object->Release();

  using S = qorts::ResolutionStep;
  struct Expected {
    S step;
    const char* text;
    int outcome;
  };
  const Expected expected[] = {
      {S::kCacheMiss, "(null)", 0},
      {S::kEntryById, "(null)", 0},
      {S::kInterfaceName, "IBar", qorts::kNameFromMetaObject},
      {S::kEntryByName, "IBar", 0},
      {S::kLeafTest, "IBarLeaf", qorts::kLeafPassed},
      {S::kExtensionTest, "ObsBothExt", qorts::kExtensionPassedAfterLoad},
      {S::kLibrary, QORTS_TEST_PLUGIN_FILE("QorTestExtension"), 0},
      {S::kSymbol, "QorSysTSCreateIBarLeafObsBothExt", 0},
      {S::kResult, "(null)", 0},
      {S::kCached, "(null)", 1},
      {S::kCacheHit, "(null)", 0},
      {S::kCacheHit, "(null)", 0},
  };
  const std::vector<StepLog::Step> steps = log.Steps();
  ASSERT_EQ(steps.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].step, expected[i].step) << i;
    EXPECT_EQ(steps[i].text, expected[i].text) << i;
    EXPECT_EQ(steps[i].outcome, expected[i].outcome) << i;
    EXPECT_EQ(steps[i].meta, "ObsBoth") << i;
    EXPECT_FALSE(steps[i].dicoMutexHeld) << i;
  }
  EXPECT_TRUE(steps[7].address);
  EXPECT_TRUE(steps[8].creator);
  EXPECT_TRUE(steps[10].creator);
  EXPECT_FALSE(steps[11].creator) << "the negative answer";
}

}  // namespace
