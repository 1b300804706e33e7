// The census of live objects: what a snapshot holds, the objects born after a checkpoint, the
// report on demand, the report without memory, the switch off, threads making and ending objects meanwhile, and the report at
// exit while another thread ends an object.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSDiagnostics.h"
#include "tests/support/DictionaryFiles.h"
#include "tests/support/TestSupport.h"

namespace {

template <const char* kName>
class Counted : public QorSysTSBaseUnknown {
 public:
  Counted() : QorSysTSBaseUnknown(1) {}
  QorSysTSMetaClass* GetMetaObject() const override {
    static QorSysTSMetaClass* meta =
        QorSysTSFindOrCreateMetaObject(kName, TypeImplementation, nullptr, QorSysTSBaseUnknown::MetaObject(), nullptr);
    return meta;
  }
};

constexpr char kAsked[] = "LcAsked";
constexpr char kNeverAsked[] = "LcNeverAsked";
constexpr char kThreaded[] = "LcThreaded";

struct Seen {
  const void* address;
  std::string className;  // "" for null
  long long birth;
};

void Collect(const QorSysTSDiagLiveObject* object, void* context) {
  static_cast<std::vector<Seen>*>(context)->push_back(
      {object->address, object->className != nullptr ? object->className : "", object->birth});
}

std::vector<Seen> Census(long long since = -1) {
  std::vector<Seen> seen;
  const int count = since < 0 ? QorSysTSDiagForEachLiveObject(&Collect, &seen)
                              : QorSysTSDiagForEachLiveObjectSince(since, &Collect, &seen);
  EXPECT_EQ(count, static_cast<int>(seen.size()));
  return seen;
}

void Ask(QorSysTSBaseUnknown* object) {
  object->AddRef();
  object->Release();
}

TEST(LiveObjectCensus, ListsLiveObjectsInOrderOfBirthWithTheClassAsLearnt) {
  setenv("QorSysTSTrace", "refs", 1);
  auto* asked = new Counted<kAsked>;
  auto* neverAsked = new Counted<kNeverAsked>;
  auto* ended = new Counted<kAsked>;
  Ask(asked);
  Ask(ended);
  ended->Release();

  const std::vector<Seen> seen = Census();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].address, asked);
  EXPECT_EQ(seen[0].className, kAsked);
  EXPECT_EQ(seen[1].address, neverAsked);
  EXPECT_EQ(seen[1].className, "");  // nothing called it, and the census calls nothing
  EXPECT_LT(seen[0].birth, seen[1].birth);

  // Only the objects born after the checkpoint, the one born at a reused address included.
  const long long checkpoint = QorSysTSDiagRefCheckpoint();
  ASSERT_GE(checkpoint, 3);
  auto* later = new Counted<kAsked>;
  std::vector<Seen> since = Census(checkpoint);
  ASSERT_EQ(since.size(), 1u);
  EXPECT_EQ(since[0].address, later);
  EXPECT_GT(since[0].birth, checkpoint);
  later->Release();
  EXPECT_TRUE(Census(checkpoint).empty());
  EXPECT_EQ(Census().size(), 2u);

  // The callback may call the library: here it makes and ends an object of its own.
  int calls = 0;
  EXPECT_EQ(QorSysTSDiagForEachLiveObject(
                [](const QorSysTSDiagLiveObject*, void* context) {
                  ++*static_cast<int*>(context);
                  (new Counted<kAsked>)->Release();
                },
                &calls),
            2);
  EXPECT_EQ(calls, 2);

  // The report on demand: the unknown class last.
  const std::string report = qorts_test::CapturedStderr([] { EXPECT_EQ(QorSysTSDiagWriteRefReport(), 0); });
  EXPECT_EQ(std::regex_replace(report, std::regex("^QorSysTS: \\[[0-9]+\\]", std::regex::multiline), "QorSysTS: [T]"),
            "QorSysTS: [T] refs: objects alive at exit, by class:\n"
            "QorSysTS: [T] refs: class                               alive  destroyed most alive\n"
            "QorSysTS: [T] refs: LcAsked                                 1          4          2\n"
            "QorSysTS: [T] refs: (class not known)                       1          0          3\n");
  asked->Release();
  neverAsked->Release();
}

TEST(LiveObjectCensus, AnswersMinusOneAndCallsNothingWhileTheTraceIsOff) {
  unsetenv("QorSysTSTrace");
  auto* object = new Counted<kAsked>;
  int calls = 0;
  const QorSysTSDiagLiveObjectCallback count = [](const QorSysTSDiagLiveObject*, void* context) {
    ++*static_cast<int*>(context);
  };
  const std::string output = qorts_test::CapturedStderr([&] {
    EXPECT_EQ(QorSysTSDiagForEachLiveObject(count, &calls), -1);
    EXPECT_EQ(QorSysTSDiagRefCheckpoint(), -1);
    EXPECT_EQ(QorSysTSDiagForEachLiveObjectSince(0, count, &calls), -1);
    EXPECT_EQ(QorSysTSDiagWriteRefReport(), -1);
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(output, "");
  object->Release();
}

// Without memory for the copies, the census and the report say so; the report does not claim
// that nothing is alive.
TEST(LiveObjectCensus, WithoutMemoryForTheCopyTheReportSaysSo) {
  setenv("QorSysTSTrace", "refs", 1);
  auto* object = new Counted<kAsked>;
  object->AddRef();
  object->Release();
  std::string output;
  {
    const qorts_test::FailingAllocations failing;
    output = qorts_test::CapturedStderr([] {
      EXPECT_EQ(QorSysTSDiagForEachLiveObject(nullptr, nullptr), -2);
      EXPECT_EQ(QorSysTSDiagWriteRefReport(), -2);
    });
  }
  EXPECT_EQ(std::regex_replace(output, std::regex("^QorSysTS: \\[[0-9]+\\]", std::regex::multiline), "QorSysTS: [T]"),
            "QorSysTS: [T] refs: the objects alive cannot be listed: no memory for the table\n");
  object->Release();
}

// Eight threads make and end objects while the census is taken; at a barrier each holds its own
// kept objects, which a census since the checkpoint lists exactly.
TEST(LiveObjectCensus, SnapshotsWhileEightThreadsMakeAndEndObjects) {
  setenv("QorSysTSTrace", "refs", 1);
  constexpr int kThreads = 8;
  constexpr int kKept = 16;
  constexpr int kChurn = 200;
  const long long checkpoint = QorSysTSDiagRefCheckpoint();
  ASSERT_GE(checkpoint, 0);
  qorts_test::Latch kept(kThreads + 1);
  qorts_test::Latch counted(1);
  std::vector<std::vector<const void*>> keptBy(kThreads);
  std::atomic<bool> churning{true};
  std::thread censusTaker([&] {
    while (churning.load(std::memory_order_acquire)) {
      for (const Seen& s : Census()) EXPECT_TRUE(s.className.empty() || s.className == kThreaded);
    }
  });
  std::vector<std::thread> makers;
  for (int t = 0; t < kThreads; ++t) {
    makers.emplace_back([&, t] {
      std::vector<Counted<kThreaded>*> mine;
      for (int i = 0; i < kChurn; ++i) {
        auto* object = new Counted<kThreaded>;
        if (i % 2 == 0) Ask(object);
        if (i < kKept) {
          mine.push_back(object);
        } else {
          object->Release();
        }
      }
      for (auto* object : mine) keptBy[t].push_back(object);
      kept.ArriveAndWait();
      counted.Wait();
      for (auto* object : mine) object->Release();
    });
  }
  kept.ArriveAndWait();
  std::vector<const void*> expected;
  for (const auto& list : keptBy) expected.insert(expected.end(), list.begin(), list.end());
  std::vector<const void*> listed;
  for (const Seen& s : Census(checkpoint)) listed.push_back(s.address);
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
  counted.CountDown();
  for (std::thread& maker : makers) maker.join();
  churning.store(false, std::memory_order_release);
  censusTaker.join();
  EXPECT_TRUE(Census(checkpoint).empty());
}

// The handshake of the exit test, leaked so that it outlives the process's static destruction.
struct ExitRace {
  qorts_test::Latch asked{1};
  qorts_test::Latch ended{1};
  std::atomic<std::thread::id> exiting{};  // the thread that runs the exit, once it does
};
ExitRace* gExitRace = new ExitRace;

constexpr char kRacing[] = "LcRacing";

// Asked for its class during the exit, it lets another thread end it first, then answers from its
// own field: a report that called it would read the ended object.
class Racing : public QorSysTSBaseUnknown {
 public:
  Racing() : QorSysTSBaseUnknown(1), meta_(QorSysTSFindOrCreateMetaObject(kRacing, TypeImplementation, nullptr,
                                                                          QorSysTSBaseUnknown::MetaObject(), nullptr)) {}
  QorSysTSMetaClass* GetMetaObject() const override {
    if (gExitRace->exiting.load() == std::this_thread::get_id()) {
      gExitRace->asked.CountDown();
      gExitRace->ended.Wait();
    }
    return meta_;
  }

 private:
  QorSysTSMetaClass* const meta_;
};

TEST(LiveObjectCensus, ExitReportCallsNoObjectThatAnotherThreadMayEnd) {
  setenv("QorSysTSTrace", "refs", 1);
  EXPECT_EXIT(
      {
        Racing* object = new Racing;
        std::thread([object] {
          gExitRace->asked.Wait();
          object->Release();
          gExitRace->ended.CountDown();
        }).detach();
        gExitRace->exiting.store(std::this_thread::get_id());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "refs: \\(class not known\\) +1 +0 +1\n");
}

}  // namespace
