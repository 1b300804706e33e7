// Diagnostics calls while other threads use the library.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>

#include <cstring>
#include <thread>

#include "QorSysTSObjectModeler.h"
#include "dictionary/DictionaryLoader.h"
#include "meta/BasicMetaClass.h"
#include "support/DictionaryFiles.h"
#include "runtime/SysCalls.h"
#include "support/TestSupport.h"

namespace {

using qorts_test::DictionaryFiles;
using qorts_test::Latch;

Latch* gOtherInLoader = nullptr;    // the other thread's resolution is loading its library
Latch* gExplanationOver = nullptr;  // the explaining thread is gone and its stack unreadable

// Holds the other thread's library load until the explanation is over; the load then fails.
void* HeldLibraryOpen(const char* fileName) {
  if (std::strstr(fileName, "QorDiagRaceLibrary") != nullptr) {
    gOtherInLoader->CountDown();
    gExplanationOver->Wait();
    return nullptr;
  }
  return qorts::DefaultSysCalls().openLibrary(fileName);
}

struct Race {
  QorSysTSMetaClass* other = nullptr;
  GUID otherIid = {0xD1A9A002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
  GUID widgetIid = {0xD1A9A003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
  std::thread resolver;
  bool started = false;
  int otherThreadSteps = 0;
  int result = -9;
};

// On the explanation's first step, starts a resolution of another class on another thread and
// lets the explanation go on once that resolution is inside its library load.
void StartOtherResolution(const QorSysTSDiagResolutionEvent* event, void* context) {
  auto& race = *static_cast<Race*>(context);
  if (event->className != nullptr && std::strcmp(event->className, "DiagRaceOther") == 0) ++race.otherThreadSteps;
  if (race.started) return;
  race.started = true;
  race.resolver = std::thread([&race] { race.other->AsBasicMetaClass()->GetInterfaceCreator(race.otherIid); });
  gOtherInLoader->Wait();
}

void* Explain(void* context) {
  auto& race = *static_cast<Race*>(context);
  race.result = QorSysTSDiagExplainResolution("DiagRaceWidget", &race.widgetIid, &StartOtherResolution, &race);
  return nullptr;
}

// A resolution that started while an explanation was registered reports its later steps after
// the explanation has returned; what it reports to must still be there, and it is not the
// explanation's callback.
TEST(DiagExplainConcurrency, ResolutionOnAnotherThreadOutlastsTheExplanation) {
  DictionaryFiles files;
  files.Write("DiagRace.dicts", {"DiagRaceOther IDiagRaceOther QorDiagRaceLibrary"});
  files.Write("DiagRace.iidts", {"{D1A9A002-0000-0000-0000-000000000002} IDiagRaceOther"});
  const GUID widgetId = {0xD1A9A004, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}};
  const GUID otherId = {0xD1A9A005, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};
  ASSERT_NE(QorSysTSFindOrCreateMetaObject("DiagRaceWidget", TypeImplementation, &widgetId, nullptr, nullptr), nullptr);
  Race race;
  race.other = QorSysTSFindOrCreateMetaObject("DiagRaceOther", TypeImplementation, &otherId, nullptr, nullptr);
  ASSERT_NE(race.other, nullptr);
  qorts::LoadDictionaries();

  Latch inLoader(1);
  Latch over(1);
  gOtherInLoader = &inLoader;
  gExplanationOver = &over;
  void* (*const savedOpen)(const char*) = qorts::Sys().openLibrary;
  qorts::Sys().openLibrary = &HeldLibraryOpen;

  // The explanation runs on a stack of the test's own, made unreadable once its thread is gone:
  // anything of the explanation that the other thread still used would fault there.
  const size_t stackSize = 8u << 20;
  void* stack = mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(stack, MAP_FAILED);
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstack(&attributes, stack, stackSize), 0);
  pthread_t explainer;
  ASSERT_EQ(pthread_create(&explainer, &attributes, &Explain, &race), 0);
  ASSERT_EQ(pthread_join(explainer, nullptr), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(mprotect(stack, stackSize, PROT_NONE), 0);

  over.CountDown();
  if (race.resolver.joinable()) race.resolver.join();
  qorts::Sys().openLibrary = savedOpen;
  munmap(stack, stackSize);

  EXPECT_TRUE(race.started);
  EXPECT_EQ(race.result, 0);
  EXPECT_EQ(race.otherThreadSteps, 0);
}

}  // namespace
