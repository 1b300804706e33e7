// The reference trace: the table of live objects by class, and the AddRef and Release lines of
// the classes that QorSysTSTraceClasses names.
#include "objects/RefTrace.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "QorSysTSBaseUnknown.h"
#include "dictionary/Dictionary.h"
#include "tests/support/DictionaryFiles.h"

namespace {

// Creates objects that start with one reference, drives their AddRef, Release and QueryInterface,
// and compares what the trace writes to stderr with exact text. Each instantiation of Leaky is a
// separate class whose metaobject carries the template argument as its name, so one test can hold
// objects of two classes. The tests set the environment variables that choose the trace before
// they create an object. Captured text passes through Normalised first, because thread ids and
// addresses change from run to run.
template <const char* kName>
class Leaky : public QorSysTSBaseUnknown {
 public:
  Leaky() : QorSysTSBaseUnknown(1) {}
  QorSysTSMetaClass* GetMetaObject() const override {
    static QorSysTSMetaClass* meta =
        QorSysTSFindOrCreateMetaObject(kName, TypeImplementation, nullptr, QorSysTSBaseUnknown::MetaObject(), nullptr);
    return meta;
  }
};

// Named arrays with static storage, because a string literal cannot be a template argument.
constexpr char kKept[] = "RtKept";
constexpr char kFreed[] = "RtFreed";

std::string Normalised(const std::string& text) {
  // With multiline, ^ matches at the start of each line; without it only the first line of a
  // report would lose its id.
  const std::string withoutIds =
      std::regex_replace(text, std::regex("^QorSysTS: \\[[0-9]+\\]", std::regex::multiline), "QorSysTS: [T]");
  return std::regex_replace(withoutIds, std::regex("0x[0-9a-f]+"), "ADDR");
}

// Its class is learnt at its calls.
void Ask(QorSysTSBaseUnknown* object) {
  // The count goes from 1 to 2 and back, so the object outlives the call.
  object->AddRef();
  object->Release();
}

TEST(RefTrace, ReportListsOnlyClassesWithLiveObjects) {
  setenv("QorSysTSTrace", "refs", 1);
  auto* first = new Leaky<kKept>;
  auto* second = new Leaky<kKept>;
  auto* third = new Leaky<kKept>;
  // Each asked for its class while the three are alive.
  for (Leaky<kKept>* object : {first, second, third}) {
    object->AddRef();
    object->Release();
  }
  // Drops the last reference: of three RtKept objects two stay alive and one is destroyed, hence
  // the row 2, 1, 3.
  third->Release();
  auto* freed = new Leaky<kFreed>;
  freed->Release();
  const std::string output = qorts_test::CapturedStderr([] { qorts::WriteRefReport(); });
  EXPECT_EQ(Normalised(output),
            "QorSysTS: [T] refs: objects alive at exit, by class:\n"
            "QorSysTS: [T] refs: class                               alive  destroyed most alive\n"
            "QorSysTS: [T] refs: RtKept                                  2          1          3\n");
  first->Release();
  second->Release();
  EXPECT_EQ(Normalised(qorts_test::CapturedStderr([] { qorts::WriteRefReport(); })),
            "QorSysTS: [T] refs: no object is alive at exit\n");
}

TEST(RefTrace, NamedClassesTraceEachAddRefAndRelease) {
  setenv("QorSysTSTrace", "refs", 1);
  // RtKept stands second, after a comma and a space; RtFreed is not listed, so its calls below
  // must leave no line.
  setenv("QorSysTSTraceClasses", "Other, RtKept", 1);
  auto* kept = new Leaky<kKept>;
  auto* freed = new Leaky<kFreed>;
  const std::string output = qorts_test::CapturedStderr([&] {
    kept->AddRef();
    freed->AddRef();
    freed->Release();
    kept->Release();
    kept->Release();
    freed->Release();
  });
  EXPECT_EQ(Normalised(output),
            "QorSysTS: [T] refs: RtKept ADDR AddRef 2\n"
            "QorSysTS: [T] refs: RtKept ADDR Release 1\n"
            "QorSysTS: [T] refs: RtKept ADDR Release 0\n");
}

// A QueryInterface line names the interface once the dictionaries already read know it; a trace
// line never reads them itself.
TEST(RefTrace, QueryInterfaceLineNamesTheInterfaceOnlyFromWhatIsRead) {
  setenv("QorSysTSTrace", "refs", 1);
  setenv("QorSysTSTraceClasses", "RtKept", 1);
  qorts_test::DictionaryFiles files;
  files.Write("a.iidts", {"{00000000-0000-0000-C000-000000000046} IUnknown"});
  auto* kept = new Leaky<kKept>;
  void* out = nullptr;
  // Leaves the count at 1 again, so the same object serves both captures.
  const auto query = [&] {
    ASSERT_EQ(kept->QueryInterface(IID_IUnknown, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
  };
  const std::string before = qorts_test::CapturedStderr(query);
  EXPECT_FALSE(qorts::DictionariesLoaded());
  qorts::LoadDictionaries();
  const std::string after = qorts_test::CapturedStderr(query);
  EXPECT_EQ(Normalised(before + after),
            "QorSysTS: [T] refs: RtKept ADDR QueryInterface {00000000-0000-0000-C000-000000000046} 2\n"
            "QorSysTS: [T] refs: RtKept ADDR Release 1\n"
            "QorSysTS: [T] refs: RtKept ADDR QueryInterface IUnknown {00000000-0000-0000-C000-000000000046} 2\n"
            "QorSysTS: [T] refs: RtKept ADDR Release 1\n");
  kept->Release();
}

TEST(RefTrace, ReportIsWrittenAtExit) {
  setenv("QorSysTSTrace", "refs", 1);
  // The statement runs in a child process, so std::exit ends only that child, whose stderr must
  // match the pattern: one alive, none destroyed, at most one.
  EXPECT_EXIT(
      {
        Ask(new Leaky<kKept>);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "refs: RtKept +1 +0 +1\n");
}

}  // namespace
