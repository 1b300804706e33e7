// The wait watchdog: a thread that sleeps on a lock longer than QorSysTSTraceWaitMs writes one
// line naming the lock, the holder and what the holder is doing; a shorter wait writes nothing;
// the line is written while another thread is inside a library's initialiser.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dictionary/Dictionary.h"
#include "objects/ObjectFixtures.h"
#include "support/DictionaryFiles.h"
#include "runtime/SysCalls.h"
#include "support/TestExport.h"
#include "support/TestSupport.h"

namespace {

using qorts_test::CreatorMetaClass;
using qorts_test::Latch;
using qorts_test::TestGuid;
using qorts_test::TestObject;

// The holder's creator: it says that it runs, then waits until it is let go.
struct Holding {
  Latch inCreator{1};
  Latch release{1};
};
Holding* gHolding = new Holding;

}  // namespace

extern "C" QORTS_TEST_EXPORT IUnknown* QorSysTSCreateIWtShapeWtCircle(QorSysTSBaseUnknown* object, unsigned char) {
  gHolding->inCreator.CountDown();
  gHolding->release.Wait();
  return object;
}

namespace {

// The lines that the trace writes, kept instead of written, through the seam; the first line of
// the watchdog lets the holder go.
struct Written {
  std::mutex mutex;
  std::vector<std::string> lines;
};
Written* gWritten = new Written;

void KeepLine(intptr_t, const char* data, size_t size) {
  const std::string line(data, size);
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(gWritten->mutex);
    gWritten->lines.push_back(line);
    first = line.find("] waits: ") != std::string::npos;
  }
  if (first) gHolding->release.CountDown();
}

std::string Hex(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

// The watchdog's lines kept so far.
std::vector<std::string> WaitLines() {
  std::vector<std::string> waits;
  std::lock_guard<std::mutex> lock(gWritten->mutex);
  for (const std::string& line : gWritten->lines) {
    if (line.find("] waits: ") != std::string::npos) waits.push_back(line);
  }
  return waits;
}

// A thread that asks `object` for `shape` and stays in the creator (holding the object's lock)
// until let go; once it is there, another that asks for `other` and sleeps on that lock.
struct HolderAndWaiter {
  HolderAndWaiter(TestObject* object, const GUID& shape, const GUID& other) {
    holder = std::thread([this, object, shape] {
      holderId = qorts::Sys().threadId();
      void* out = nullptr;
      EXPECT_EQ(object->QueryInterface(shape, &out), S_OK);
      static_cast<IUnknown*>(out)->Release();
    });
    gHolding->inCreator.Wait();
    waiter = std::thread([this, object, other] {
      waiterId = qorts::Sys().threadId();
      void* out = nullptr;
      EXPECT_EQ(object->QueryInterface(other, &out), E_NOINTERFACE);
    });
  }
  void Join() {
    holder.join();
    waiter.join();
  }
  unsigned long holderId = 0;  // read after Join
  unsigned long waiterId = 0;
  std::thread holder;
  std::thread waiter;
};

struct Case {
  const char* label;
  const char* trace;  // QorSysTSTrace
  bool longWait;      // false: the holder lets go as soon as the waiter sleeps
  // The line expected ("" for none): WAITER and HOLDER stand for the threads, OBJECT for the
  // object's address.
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class WaitWatch : public ::testing::TestWithParam<Case> {};

// A thread in the creator holds the object's lock; another asks the object for an interface and
// sleeps on that lock.
TEST_P(WaitWatch, NamesTheLockItsHolderAndTheCreatorOnlyPastTheThreshold) {
  const Case& c = GetParam();
  setenv("QorSysTSTrace", c.trace, 1);
  setenv("QorSysTSTraceWaitMs", "200", 1);
  const GUID shape = TestGuid(0x901);
  CreatorMetaClass meta(0x900, "WtCircle");
  meta.Add(shape, &QorSysTSCreateIWtShapeWtCircle);
  auto* object = new TestObject(&meta, 1);
  object->AddRef();  // asked once, so that the reference trace learns its class
  object->Release();
  qorts::Sys().writeAll = &KeepLine;
  qorts_test::Sleepers sleepers;
  HolderAndWaiter pair(object, shape, TestGuid(0x902));
  if (!c.longWait) {
    ASSERT_TRUE(sleepers.WaitFor(1));
    gHolding->release.CountDown();
  }
  pair.Join();
  qorts::Sys().writeAll = qorts::DefaultSysCalls().writeAll;
  object->Release();

  const std::vector<std::string> waits = WaitLines();
  if (c.expected[0] == '\0') {
    EXPECT_TRUE(waits.empty()) << waits[0];
    return;
  }
  std::string expected = Replace(c.expected, "WAITER", std::to_string(pair.waiterId));
  expected = Replace(expected, "HOLDER", std::to_string(pair.holderId));
  expected = Replace(expected, "OBJECT", Hex(object));
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], expected + "\n");
}

const Case kCases[] = {
    {"ClassKnownToTheReferenceTrace", "waits,refs", true,
     "QorSysTS: [WAITER] waits: waited 200 ms for the object lock of an object of class WtCircle at OBJECT, held by "
     "thread HOLDER, in the creator QorSysTSCreateIWtShapeWtCircle"},
    {"ObjectByItsAddress", "waits", true,
     "QorSysTS: [WAITER] waits: waited 200 ms for the object lock of the object at OBJECT, held by thread HOLDER, in "
     "the creator QorSysTSCreateIWtShapeWtCircle"},
    {"ShortWaitSaysNothing", "waits", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Watchdog, WaitWatch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

#if !defined(_WIN32)
// The loader runs a library's initialiser with its own lock held: here until the watchdog has
// spoken. The line still names the holder's creator: a lookup of its name that waited for the
// loader's lock would wait for the initialiser, which waits for the line.
Latch* gInInitialiser = new Latch(1);
Latch* gLetInitialiserGo = new Latch(1);

}  // namespace

extern "C" QORTS_TEST_EXPORT void QorTestInInitialiser() {
  gInInitialiser->CountDown();
  gLetInitialiserGo->Wait();
}

namespace {

TEST(WaitWatchLoader, NamesTheCreatorWhileALibraryIsBeingInitialised) {
  setenv("QorSysTSTrace", "waits", 1);
  setenv("QorSysTSTraceWaitMs", "200", 1);
  const GUID shape = TestGuid(0x911);
  CreatorMetaClass meta(0x910, "WtLoading");
  meta.Add(shape, &QorSysTSCreateIWtShapeWtCircle);
  auto* object = new TestObject(&meta, 1);
  qorts::Sys().writeAll = &KeepLine;
  std::thread loader([] { EXPECT_NE(dlopen(QORTS_PLUGIN_DIR "/libQorTestInitialiserWaits.so", RTLD_NOW), nullptr); });
  gInInitialiser->Wait();
  HolderAndWaiter pair(object, shape, TestGuid(0x912));
  // The line comes 200 ms after the waiter sleeps; ten seconds without it is a watchdog stuck.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool spoke = false;
  while (!(spoke = !WaitLines().empty()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  gLetInitialiserGo->CountDown();
  loader.join();
  pair.Join();
  qorts::Sys().writeAll = qorts::DefaultSysCalls().writeAll;
  object->Release();
  ASSERT_TRUE(spoke) << "no line while the library was being initialised";
  const std::vector<std::string> waits = WaitLines();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], "QorSysTS: [" + std::to_string(pair.waiterId) +
                          "] waits: waited 200 ms for the object lock of the object at " + Hex(object) +
                          ", held by thread " + std::to_string(pair.holderId) +
                          ", in the creator QorSysTSCreateIWtShapeWtCircle\n");
}
#endif

// A thread that reads a dictionary file holds the dictionary's lock; the open of the file waits
// until the watchdog has spoken.
qorts::TextFile OpenWhenLetGo(const char* path, int64_t* size) {
  gHolding->inCreator.CountDown();
  gHolding->release.Wait();
  return qorts::DefaultSysCalls().openTextFile(path, size);
}

TEST(WaitWatchDictionary, NamesTheDictionaryAndTheFileItsHolderReads) {
  setenv("QorSysTSTrace", "waits", 1);
  setenv("QorSysTSTraceWaitMs", "200", 1);
  qorts_test::DictionaryFiles files;
  files.Write("a.dicts", {"WtSquare IWtShape WtShapes"});
  qorts::Sys().openTextFile = &OpenWhenLetGo;
  qorts::Sys().writeAll = &KeepLine;
  unsigned long holderId = 0;
  unsigned long waiterId = 0;
  std::thread holder([&] {
    holderId = qorts::Sys().threadId();
    qorts::LoadDictionaries();
  });
  gHolding->inCreator.Wait();
  std::thread waiter([&] {
    waiterId = qorts::Sys().threadId();
    EXPECT_NE(qorts::FindByNames("WtSquare", "IWtShape", 0), nullptr);
  });
  holder.join();
  waiter.join();
  qorts::Sys().writeAll = qorts::DefaultSysCalls().writeAll;
  qorts::Sys().openTextFile = qorts::DefaultSysCalls().openTextFile;
  const std::vector<std::string> waits = WaitLines();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], "QorSysTS: [" + std::to_string(waiterId) + "] waits: waited 200 ms for the dictionary, held by thread " +
                          std::to_string(holderId) + ", reading dictionary file " + files.Directory() + "/a.dicts\n");
}

}  // namespace
