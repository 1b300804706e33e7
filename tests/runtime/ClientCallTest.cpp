// Client code that throws: each place where the library calls a creator, a creation function or a
// class factory answers as if the function had made nothing, and writes one line naming it.
#include "runtime/ClientCall.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "QorSysTSObjectModeler.h"
#include "meta/ImplementationMetaClass.h"
#include "meta/InterfaceCacheEntry.h"
#include "objects/BaseUnknownAccess.h"
#include "runtime/SysCalls.h"
#include "support/DictionaryFiles.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace {

using qorts_test::CapturedStderr;
using qorts_test::GuidText;

// GuidText writes this same value into throw.iidts beside the name IThrow, so QueryInterface can
// get from the binary id to the name used in creator symbols.
constexpr GUID kIThrow = {0x7E400001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
// The class factory's fault is the last byte: 0 std::exception, 1 int, 2 none (E_FAIL), 3 exit.
constexpr GUID kFactoryStd = {0x7E400002, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}};
constexpr GUID kFactoryInt = {0x7E400002, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kFactoryNull = {0x7E400002, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kFactoryExit = {0x7E400002, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};

// Wrapped in std::string wherever it is joined to a literal, since two character arrays cannot be
// added.
const char kPrefix[] = "QorSysTSObjectModeler: ";

// A non-null address that is compared but never dereferenced. Preloading an output with it tells a
// call that wrote null from one that wrote nothing.
void* const kUntouched = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5A5A));
IUnknown* const kJunkInterface = static_cast<IUnknown*>(kUntouched);
QorSysTSBaseUnknown* const kJunkObject = static_cast<QorSysTSBaseUnknown*>(kUntouched);

// One C++ class plays many library classes: the meta object handed to the constructor decides
// which class name the library sees, and so which dictionary lines and creators apply.
class Thing : public QorSysTSBaseUnknown {
 public:
  // The 1 is the starting reference count, owned by the test that calls new and given back by its
  // last Release.
  explicit Thing(QorSysTSMetaClass* meta) : QorSysTSBaseUnknown(1), meta_(meta) {}
  QorSysTSMetaClass* GetMetaObject() const override { return meta_; }

 protected:
  // Protected, so a test can neither put a Thing on the stack nor delete it; its life ends through
  // Release.
  ~Thing() override = default;

 private:
  QorSysTSMetaClass* meta_;
};

// The defaults give an implementation class. An extension kind also needs the name of the class it
// extends in `extended`.
QorSysTSMetaClass* MakeClass(const char* name, QorSysTSTypeOfClass kind = TypeImplementation,
                             const char* extended = nullptr) {
  return QorSysTSFindOrCreateMetaObject(name, kind, nullptr, nullptr, extended);
}

// The count of a live object, read through AddRef and Release.
uint32_t CountOf(QorSysTSBaseUnknown* object) {
  // AddRef returns the count after its own increment, so an object held once answers 2 and 1 is
  // reported. The Release below undoes the probe; the caller must hold a reference throughout.
  const uint32_t count = object->AddRef() - 1;
  object->Release();
  return count;
}

// The plug-in's classes and interface in a dictionary directory of the test's own.
class ClientCall : public testing::Test {
 protected:
  // The dictionaries are written before the test body runs, so they are in place for its first
  // lookup.
  ClientCall() {
    files_.Write("throw.iidts", {GuidText(kIThrow) + " IThrow"});
    // Class, interface, library: the line that lets QueryInterface on a Thing of that class find
    // its creator in QorTestThrowing.
    files_.Write("throw.dicts", {"ThrowStd IThrow QorTestThrowing", "ThrowInt IThrow QorTestThrowing",
                                 "ThrowNull IThrow QorTestThrowing", "ThrowLines IThrow QorTestThrowing",
                                 "ThrowNullWhat IThrow QorTestThrowing", "ThrowAnon IThrow QorTestThrowing",
                                 "ThrowExit IThrow QorTestThrowing"});
    // Here the GUID comes first, because creation by class id starts from it and needs the library
    // whose class factory to call.
    files_.Write("throw.clsidts", {GuidText(kFactoryStd) + " FactoryStd QorTestThrowing",
                                   GuidText(kFactoryInt) + " FactoryInt QorTestThrowing",
                                   GuidText(kFactoryNull) + " FactoryNull QorTestThrowing",
                                   GuidText(kFactoryExit) + " FactoryExit QorTestThrowing"});
  }
  // Sys() is shared by the whole process and a test below replaces its functionName. Restoring it
  // here also covers a test that an ASSERT leaves early.
  ~ClientCall() override { qorts::Sys() = qorts::DefaultSysCalls(); }

  qorts_test::DictionaryFiles files_;
};

TEST_F(ClientCall, InterfaceCreatorThatThrowsAnswersAsOneThatMakesNothing) {
  // The symbol is QorSysTSCreate, then the interface, then the class: IThrow and ThrowStd give
  // QorSysTSCreateIThrowThrowStd.
  const std::string creator = std::string(kPrefix) + "the interface creator QorSysTSCreateIThrow";
  const struct {
    const char* className;
    bool nameless;  // the loader finds no name for the creator
    std::string line;
  } cases[] = {
      {"ThrowNull", false, ""},
      {"ThrowStd", false, creator + "ThrowStd threw: no shape today\n"},
      {"ThrowInt", false, creator + "ThrowInt threw: unknown exception\n"},
      {"ThrowLines", false, creator + "ThrowLines threw: first line\n"},
      {"ThrowNullWhat", false, creator + "ThrowNullWhat threw: unknown exception\n"},
      {"ThrowAnon", true, std::string(kPrefix) + "an interface creator of the class ThrowAnon threw: no shape today\n"},
  };
  for (const auto& c : cases) {
    // Set on every pass, so a nameless case cannot leak into the next. Without a name for the
    // function, the message falls back to the class, as the ThrowAnon line expects.
    qorts::Sys().functionName = c.nameless ? [](const void*) -> const char* { return nullptr; }
                                           : qorts::DefaultSysCalls().functionName;
    QorSysTSMetaClass* meta = MakeClass(c.className);
    ASSERT_NE(meta, nullptr);
    Thing* object = new Thing(meta);
    // The second request finds the creator cached and calls it again, as it would a null one.
    for (int request = 0; request < 2; ++request) {
      // Both outputs start with values the call must replace: junk here and S_OK below. A
      // QueryInterface that wrote nothing would fail the checks.
      void* out = kUntouched;
      HRESULT result = S_OK;
      EXPECT_EQ(CapturedStderr([&] { result = object->QueryInterface(kIThrow, &out); }), c.line) << c.className;
      EXPECT_EQ(result, static_cast<HRESULT>(E_NOINTERFACE)) << c.className;
      EXPECT_EQ(out, nullptr) << c.className;
      // Still only the test's own reference: a failed request must not leave one behind.
      EXPECT_EQ(CountOf(object), 1u) << c.className;
    }
    // The downcast holds because MakeClass made this class with its default kind,
    // TypeImplementation.
    auto* implementation = static_cast<ImplementationMetaClass*>(meta->AsBasicMetaClass());
    // Two requests for one interface leave one entry, so the second added no duplicate.
    EXPECT_EQ(implementation->CacheCount(), 1) << c.className;
    InterfaceCreator cached = implementation->FindCachedCreator(kIThrow);
    EXPECT_NE(cached, nullptr) << c.className;
    // The throwing creator itself stays cached. Were it replaced by NoInterfaceCreator, the second
    // request would write no line and the loop above would fail.
    EXPECT_NE(cached, &qorts::NoInterfaceCreator) << c.className;
    object->Release();
  }
}

QorSysTSBaseUnknown* ExtensionThrowingStd() { throw std::runtime_error("no extension today"); }
// An int has no what(), so the message can only say "unknown exception".
QorSysTSBaseUnknown* ExtensionThrowingInt() { throw 7; }
// The reference case: the throwing creators must give the same results as this one, apart from the
// line written.
QorSysTSBaseUnknown* ExtensionOfNothing() { return nullptr; }

// Both ways of attaching an extension are tried, CreateBOA and Tie_Construct, each with a cached
// and a transient extension class.
TEST_F(ClientCall, ExtensionCreatorThatThrowsAnswersAsOneThatMakesNothing) {
  QorSysTSMetaClass* host = MakeClass("ThrowHost");
  QorSysTSMetaClass* cached = MakeClass("ThrowCachedExt", TypeCachedExtension, "ThrowHost");
  QorSysTSMetaClass* transient = MakeClass("ThrowTransientExt", TypeTransientExtension, "ThrowHost");
  ASSERT_NE(cached, nullptr);
  ASSERT_NE(transient, nullptr);
  const std::string ofCached = std::string(kPrefix) + "the extension creator of ThrowCachedExt threw: ";
  const std::string ofTransient = std::string(kPrefix) + "the extension creator of ThrowTransientExt threw: ";
  const struct {
    QorSysTSMetaClass* meta;
    ExtensionCreator creator;
    std::string line;
  } cases[] = {
      {cached, &ExtensionOfNothing, ""},
      {cached, &ExtensionThrowingStd, ofCached + "no extension today\n"},
      {cached, &ExtensionThrowingInt, ofCached + "unknown exception\n"},
      {transient, &ExtensionOfNothing, ""},
      {transient, &ExtensionThrowingStd, ofTransient + "no extension today\n"},
      {transient, &ExtensionThrowingInt, ofTransient + "unknown exception\n"},
  };
  for (const auto& c : cases) {
    // The line is part of the label because three cases share each class name.
    const std::string label = c.meta->GetName() + std::string(" ") + c.line;
    Thing* object = new Thing(host);
    // Two lookups of each kind: nothing of a failed one is left behind for the next.
    for (int lookup = 0; lookup < 2; ++lookup) {
      IUnknown* made = kJunkInterface;
      EXPECT_EQ(CapturedStderr([&] { made = QorSysTSBOAInternal::CreateBOA(object, c.meta, c.creator); }), c.line)
          << label;
      EXPECT_EQ(made, nullptr) << label;
      // Starts as the live object, so the null expected below proves that Tie_Construct cleared it
      // on failure.
      QorSysTSBaseUnknown* result = object;
      HRESULT answer = S_OK;
      EXPECT_EQ(CapturedStderr([&] { answer = QorSysTSTIEInternal::Tie_Construct(object, c.meta, c.creator, result); }),
                c.line)
          << label;
      EXPECT_EQ(answer, static_cast<HRESULT>(E_FAIL)) << label;
      EXPECT_EQ(result, nullptr) << label;
    }
    // No half-made extension may stay chained to the object, or later lookups would find it.
    EXPECT_EQ(qorts::BaseUnknownAccess::ListHead(object), nullptr) << label;
    EXPECT_EQ(CountOf(object), 1u) << label;
    object->Release();
  }
}

QorSysTSBaseUnknown* RegisteredThrowingStd(void*) { throw std::logic_error("no object today"); }
QorSysTSBaseUnknown* RegisteredThrowingInt(void*) { throw 7; }
QorSysTSBaseUnknown* RegisteredOfNothing(void*) { return nullptr; }

TEST_F(ClientCall, CreationFunctionThatThrowsGivesNull) {
  // The constructor does the registering. The temporary is gone at the end of the statement, yet
  // the lookups below still find the function by name.
  QorSysTSFillDictionary("RegisteredStd", "CreateInterface", QorSysTSAsInterfaceCreator(&RegisteredThrowingStd));
  QorSysTSFillDictionary("RegisteredInt", "CreateInterface", QorSysTSAsInterfaceCreator(&RegisteredThrowingInt));
  QorSysTSFillDictionary("RegisteredNull", "CreateInterface", QorSysTSAsInterfaceCreator(&RegisteredOfNothing));
  const std::string registered = std::string(kPrefix) + "the creation function for ";
  const std::string bySymbol = std::string(kPrefix) + "the creation function fctQorSysTSCreate";
  // A null library selects a registered function. A named one selects an exported symbol: ThrowStd
  // in QorTestThrowing is reported as fctQorSysTSCreateThrowStd, so the two routes have different
  // wording.
  const struct {
    const char* name;
    const char* library;
    std::string line;
  } cases[] = {
      {"RegisteredNull", nullptr, ""},
      {"RegisteredStd", nullptr, registered + "RegisteredStd threw: no object today\n"},
      {"RegisteredInt", nullptr, registered + "RegisteredInt threw: unknown exception\n"},
      {"ThrowNull", "QorTestThrowing", ""},
      {"ThrowStd", "QorTestThrowing", bySymbol + "ThrowStd in QorTestThrowing threw: no shape today\n"},
      {"ThrowInt", "QorTestThrowing", bySymbol + "ThrowInt in QorTestThrowing threw: unknown exception\n"},
  };
  // Only its address matters, as a non-null argument to pass on; the registered functions above
  // ignore it.
  int arg = 0;
  for (const auto& c : cases) {
    for (int call = 0; call < 2; ++call) {
      QorSysTSBaseUnknown* made = kJunkObject;
      EXPECT_EQ(CapturedStderr([&] { made = QorSysTSCreateExternalObject(c.name, c.library, &arg); }), c.line)
          << c.name;
      EXPECT_EQ(made, nullptr) << c.name;
    }
  }
}

TEST_F(ClientCall, ClassFactoryThatThrowsGivesEFail) {
  // One exported function serves all the class ids of the library, so the line names that function
  // and not the class asked for.
  const std::string factory =
      std::string(kPrefix) + "the class factory QorSysTSDllGetClassObject in QorTestThrowing threw: ";
  const struct {
    const GUID* clsid;
    std::string line;
  } cases[] = {
      {&kFactoryNull, ""},
      {&kFactoryStd, factory + "no shape today\n"},
      {&kFactoryInt, factory + "unknown exception\n"},
  };
  for (const auto& c : cases) {
    for (int call = 0; call < 2; ++call) {
      // Unlike QueryInterface, which nulls its output on failure, QorSysTSCreateInstance is
      // expected to leave it as it was.
      void* out = kUntouched;
      HRESULT result = S_OK;
      EXPECT_EQ(CapturedStderr([&] { result = QorSysTSCreateInstance(*c.clsid, kIThrow, &out); }), c.line)
          << GuidText(*c.clsid);
      EXPECT_EQ(result, static_cast<HRESULT>(E_FAIL)) << GuidText(*c.clsid);
      EXPECT_EQ(out, kUntouched) << GuidText(*c.clsid);
    }
  }
}

#if !defined(_WIN32)
// pthread_exit does not return, so there is nothing to return here. With glibc it unwinds the
// stack much as an exception does, and a catch-all that swallowed that unwinding would abort the
// process.
QorSysTSBaseUnknown* ExtensionEndingItsThread() { pthread_exit(nullptr); }

// Runs `call` on a thread of its own; true when the call returned to it.
bool ReturnedOnItsThread(const std::function<void()>& call) {
  // Lives on this stack frame and is shared with the new thread, which is sound only because the
  // join below comes before the return.
  struct Run {
    const std::function<void()>* call;
    bool returned;
  } run = {&call, false};
  pthread_t thread;
  if (pthread_create(
          &thread, nullptr,
          [](void* context) -> void* {
            // If the call ends the thread, the assignment after it is never reached and `returned`
            // stays false.
            Run* r = static_cast<Run*>(context);
            (*r->call)();
            r->returned = true;
            return nullptr;
          },
          &run) != 0) {
    // No thread ran. Answering true makes the caller's EXPECT_FALSE fail as well, so the case
    // cannot pass unnoticed.
    ADD_FAILURE() << "pthread_create";
    return true;
  }
  // The join also orders the two threads' accesses, so the plain bool can be read afterwards
  // without a race.
  pthread_join(thread, nullptr);
  return run.returned;
}

TEST_F(ClientCall, ClientFunctionEndingItsThreadEndsOnlyThatThread) {
  QorSysTSMetaClass* host = MakeClass("ExitHost");
  QorSysTSMetaClass* extension = MakeClass("ExitCachedExt", TypeCachedExtension, "ExitHost");
  // The class name matters: throw.dicts maps ThrowExit to the creator that ends its thread, while
  // the extension case is given its function directly.
  Thing* asked = new Thing(MakeClass("ThrowExit"));
  Thing* extended = new Thing(host);
  void* out = nullptr;
  const struct {
    const char* site;
    std::function<void()> call;
  } cases[] = {
      {"interface creator", [&] { asked->QueryInterface(kIThrow, &out); }},
      {"extension creator", [&] { QorSysTSBOAInternal::CreateBOA(extended, extension, &ExtensionEndingItsThread); }},
      {"creation function", [&] { QorSysTSCreateExternalObject("ThrowExit", "QorTestThrowing", nullptr); }},
      {"class factory", [&] { QorSysTSCreateInstance(kFactoryExit, kIThrow, &out); }},
  };
  for (const auto& c : cases) {
    // Starts true, so only a thread that really ended early can turn it false.
    bool returned = true;
    // Ending a thread is not a throw to report: the expected output is empty for all four call
    // sites.
    EXPECT_EQ(CapturedStderr([&] { returned = ReturnedOnItsThread(c.call); }), "") << c.site;
    EXPECT_FALSE(returned) << c.site;
  }
  // The ended threads gave back the objects' locks on their way out: another thread takes them.
  for (Thing* object : {asked, extended}) {
    // A lock left held by an ended thread would block this call forever instead of failing it.
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
    // One reference from new and one from the QueryInterface above. A higher count would mean that
    // an ended thread had kept one; the two Releases below give back exactly these.
    EXPECT_EQ(CountOf(object), 2u);
    object->Release();
    object->Release();
  }
}
#endif

}  // namespace
