// The guard (QorSysTSTrace=guard): each mistake of a client is one line naming the class and the
// threads, then a backtrace, then abort; with QorSysTSGuard=report the call fails instead and the
// process goes on. Each case runs in a process of its own and writes to a trace file of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#endif

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSExtensions.h"
#include "meta/ExtensionMetaClass.h"
#include "meta/ImplementationMetaClass.h"
#include "runtime/Trace.h"

// The mistaken clients call members of ended objects on purpose: the sanitizer's test of the
// dynamic type would stop them before the library sees the call. They call the base class's own
// operation, where a virtual call on an ended object lands (its destructor left the base class's
// table), since that sanitizer also clears an ended object's table pointer.
#if defined(__GNUC__) || defined(__clang__)
#define CALLS_ENDED_OBJECTS __attribute__((no_sanitize("vptr")))
#else
#define CALLS_ENDED_OBJECTS
#endif

namespace {

const GUID kWaitingIid = {0x6D0A0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kReenteringIid = {0x6D0A0002, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// A one-way gate between two threads.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

Gate gCreatorInside;
Gate gCreatorMayReturn;

IUnknown* WaitingCreator(QorSysTSBaseUnknown* object, unsigned char) {
  gCreatorInside.Open();
  gCreatorMayReturn.Wait();
  return object;
}

// A creator that uses its own object, as creators do.
IUnknown* ReenteringCreator(QorSysTSBaseUnknown* object, unsigned char) {
  object->AddRef();
  void* itself = nullptr;
  if (object->QueryInterface(IID_IUnknown, &itself) == S_OK) static_cast<IUnknown*>(itself)->Release();
  object->Release();
  return object;
}

template <const char* kName>
QorSysTSMetaClass* MetaOf() {
  static QorSysTSMetaClass* meta = [] {
    QorSysTSMetaClass* made =
        QorSysTSFindOrCreateMetaObject(kName, TypeImplementation, nullptr, QorSysTSBaseUnknown::MetaObject(), nullptr);
    auto* implementation = static_cast<ImplementationMetaClass*>(made->AsBasicMetaClass());
    implementation->AddCachedCreator(kWaitingIid, &WaitingCreator);
    implementation->AddCachedCreator(kReenteringIid, &ReenteringCreator);
    return made;
  }();
  return meta;
}

// An object of class kName; its destructor is public so that it may live on a stack or in
// static data, as the mistaken clients' objects do.
template <const char* kName>
class Guarded : public QorSysTSBaseUnknown {
 public:
  explicit Guarded(unsigned char fullyThreadSafe) : QorSysTSBaseUnknown(fullyThreadSafe) {}
  ~Guarded() override = default;
  QorSysTSMetaClass* GetMetaObject() const override { return MetaOf<kName>(); }
};

constexpr char kShared[] = "GdShared";
constexpr char kEnded[] = "GdEnded";
constexpr char kTied[] = "GdTied";
constexpr char kStatic[] = "GdStatic";
constexpr char kStack[] = "GdStack";
constexpr char kLoose[] = "GdLoose";
constexpr char kReentered[] = "GdReentered";
constexpr char kHanded[] = "GdHanded";
constexpr char kReported[] = "GdReported";
constexpr char kReused[] = "GdReused";
constexpr char kTiedStatic[] = "GdTiedStatic";
constexpr char kTiedLoose[] = "GdTiedLoose";
constexpr char kSparedCached[] = "GdSparedCached";
constexpr char kSparedTransient[] = "GdSparedTransient";

// A creator that hands out its one shared object without AddRef: the first client's Release
// ends it, the second client asks it for an interface.
CALLS_ENDED_OBJECTS void CreatorWithoutAddRef() {
  static QorSysTSBaseUnknown* shared = new Guarded<kShared>(1);
  auto create = [] { return shared; };
  create()->Release();
  void* out = nullptr;
  create()->QorSysTSBaseUnknown::QueryInterface(IID_IUnknown, &out);
}

// One Release too many while a tie still holds the object: the tie's Release is caught, with
// nothing of the object touched, its lock included (it used to wait on the freed lock).
void ReleaseTooManyWhileATieHolds() {
  QorSysTSBaseUnknown* object = new Guarded<kTied>(1);
  int32_t tieCount = 0;
  QorSysTSTIEInternal::Tie_AddRef(tieCount, object);
  object->Release();
  object->Release();
  unsigned char destroyed = 0;
  QorSysTSTIEInternal::Tie_Release(tieCount, object, destroyed);
}

QorSysTSBaseUnknown* EndedObject() {
  QorSysTSBaseUnknown* object = new Guarded<kEnded>(1);
  object->AddRef();
  object->Release();
  object->Release();
  return object;
}

CALLS_ENDED_OBJECTS void AddRefAfterTheEnd() { EndedObject()->QorSysTSBaseUnknown::AddRef(); }
CALLS_ENDED_OBJECTS void ReleaseAfterTheEnd() { EndedObject()->QorSysTSBaseUnknown::Release(); }
void TieAddRefAfterTheEnd() {
  int32_t tieCount = 1;
  QorSysTSTIEInternal::Tie_AddRef(tieCount, EndedObject());
}
void TieQueryAfterTheEnd() {
  void* out = nullptr;
  QorSysTSTIEInternal::Tie_Query(EndedObject(), IID_IUnknown, &out);
}
void CreateBOAAfterTheEnd() {
  QorSysTSBOAInternal::CreateBOA(EndedObject(), MetaOf<kEnded>(), nullptr);
}

// In the program's static data; made on first use, after the switch is set.
void StaticObjectsFinalRelease() {
  static Guarded<kStatic> object(1);
  object.Release();
}

void StackObjectsFinalRelease() {
  Guarded<kStack> onStack(1);
  onStack.Release();
}

// Thread 2 calls AddRef while thread 1 waits in the creator of its QueryInterface.
void TwoThreadsInAnObjectThatIsNotThreadSafe() {
  QorSysTSBaseUnknown* object = new Guarded<kLoose>(0);
  std::thread first([object] {
    void* out = nullptr;
    object->QueryInterface(kWaitingIid, &out);
  });
  gCreatorInside.Wait();
  object->AddRef();
  // Not reached: the AddRef aborts.
  gCreatorMayReturn.Open();
  first.join();
}

void CreatorReenteringItsObject() {
  QorSysTSBaseUnknown* object = new Guarded<kReentered>(0);
  void* out = nullptr;
  ASSERT_EQ(object->QueryInterface(kReenteringIid, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  object->Release();
}

void ObjectHandedBetweenThreads() {
  QorSysTSBaseUnknown* object = nullptr;
  std::thread maker([&object] {
    object = new Guarded<kHanded>(0);
    object->AddRef();
    object->Release();
  });
  maker.join();
  std::thread user([object] {
    object->AddRef();
    object->Release();
    object->Release();
  });
  user.join();
}

// An object ended by its destructor alone and a new one made in its memory: the new one is no
// ended object.
void NewObjectAtAnEndedOnesAddress() {
  void* memory = ::operator new(sizeof(Guarded<kReused>));
  auto* first = ::new (memory) Guarded<kReused>(1);
  first->AddRef();
  first->~Guarded();
  auto* second = ::new (memory) Guarded<kReused>(1);
  EXPECT_EQ(second->AddRef(), 2u);
  second->~Guarded();
  ::operator delete(memory);
}

CALLS_ENDED_OBJECTS void ReportedCallsFail() {
  QorSysTSBaseUnknown* object = new Guarded<kReported>(1);
  object->Release();
  EXPECT_EQ(object->QorSysTSBaseUnknown::AddRef(), 0u);
  EXPECT_EQ(object->QorSysTSBaseUnknown::Release(), 0u);
  void* out = &out;
  EXPECT_EQ(object->QorSysTSBaseUnknown::QueryInterface(IID_IUnknown, &out), E_UNEXPECTED);
  EXPECT_EQ(out, nullptr);
  Guarded<kStack> onStack(0);
  EXPECT_EQ(onStack.Release(), 0u);
}

// A tie's Release whose object's final Release the guard refuses: the object lives on, and the
// tie lets its lock go, so that another thread may still use it.
void StaticObjectReleasedThroughATie() {
  static Guarded<kTiedStatic> object(1);
  QorSysTSBaseUnknown* held = &object;
  int32_t tieCount = 1;
  unsigned char destroyed = 0;
  EXPECT_EQ(QorSysTSTIEInternal::Tie_Release(tieCount, held, destroyed), 0u);
  EXPECT_EQ(destroyed, 1);
  HRESULT answer = E_FAIL;
  std::thread other([&answer] {
    void* out = nullptr;
    answer = object.QueryInterface(IID_IUnknown, &out);
    if (answer == S_OK) static_cast<IUnknown*>(out)->Release();
  });
  other.join();
  EXPECT_EQ(answer, S_OK);
}

// A tie's AddRef while another thread is inside the object's QueryInterface: the guard refuses the
// object's AddRef, and the tie counts nothing either.
void TieAddRefOverlappingInAnObjectThatIsNotThreadSafe() {
  QorSysTSBaseUnknown* object = new Guarded<kTiedLoose>(0);
  void* out = nullptr;
  std::thread first([object, &out] { object->QueryInterface(kWaitingIid, &out); });
  gCreatorInside.Wait();
  int32_t tieCount = 1;
  EXPECT_EQ(QorSysTSTIEInternal::Tie_AddRef(tieCount, object), 0u);
  EXPECT_EQ(tieCount, 1);
  gCreatorMayReturn.Open();
  first.join();
  ASSERT_EQ(out, object);
  object->Release();
  object->Release();
}

// An extension of kind kKind, made by MakeExtension<kKind>.
template <QorSysTSTypeOfClass kKind>
class GuardedExtension : public QorSysTSBaseUnknown {
 public:
  GuardedExtension() : QorSysTSBaseUnknown(1) {}
  static QorSysTSMetaClass* Meta() {
    static const GUID id = {0x6D0A0100u + static_cast<uint32_t>(kKind), 0x0003, 0x0003, {1, 2, 3, 4, 5, 6, 7, 8}};
    static ExtensionMetaClass meta(&id, kKind == TypeCachedExtension ? "GdCachedOfStatic" : "GdTransientOfStatic",
                                   nullptr, kKind);
    return &meta;
  }
  QorSysTSMetaClass* GetMetaObject() const override { return Meta(); }
};

template <QorSysTSTypeOfClass kKind>
QorSysTSBaseUnknown* MakeExtension() {
  return new GuardedExtension<kKind>;
}

// The same through a tie of an extension: the extension's last Release makes the final Release of
// its static implementation, which the guard refuses; the implementation's lock is let go too.
template <QorSysTSTypeOfClass kKind, const char* kName>
void StaticImplementationReleasedThroughAnExtensionsTie() {
  // Never destroyed, so that its list of extensions, which its refused final Release keeps, is
  // not lost at exit (the leak checker looks then).
  alignas(Guarded<kName>) static unsigned char storage[sizeof(Guarded<kName>)];
  static Guarded<kName>& implementation = *::new (storage) Guarded<kName>(1);
  QorSysTSBaseUnknown* extension = nullptr;
  ASSERT_EQ(QorSysTSTIEInternal::Tie_Construct(&implementation, GuardedExtension<kKind>::Meta(),
                                               &MakeExtension<kKind>, extension),
            S_OK);
  // The tie holds the extension and, through it, the implementation's one reference.
  int32_t tieCount = 1;
  unsigned char destroyed = 0;
  EXPECT_EQ(QorSysTSTIEInternal::Tie_Release(tieCount, extension, destroyed), 0u);
  HRESULT answer = E_FAIL;
  std::thread other([&answer] {
    void* out = nullptr;
    answer = implementation.QueryInterface(IID_IUnknown, &out);
    if (answer == S_OK) static_cast<IUnknown*>(out)->Release();
  });
  other.join();
  EXPECT_EQ(answer, S_OK);
}

struct GuardCase {
  const char* label;
  void (*run)();
  bool aborts;  // false: the process goes on (QorSysTSGuard=report, or no mistake)
  bool report;  // QorSysTSGuard=report
  // The guard's lines, "[T]" for the writing thread, "N" for another thread's number, "ADDR" for an
  // object's address and "MODULE" for a module's file; empty: no line at all. Each is followed by
  // a backtrace.
  std::vector<std::string> lines;
};

void PrintTo(const GuardCase& guardCase, std::ostream* out) { *out << guardCase.label; }

std::vector<GuardCase> Cases() {
  return {
      {"CreatorWithoutAddRef", &CreatorWithoutAddRef, true, false,
       {"QorSysTS: [T] guard: QueryInterface on an ended object of class GdShared at ADDR (ended by thread N)"}},
      {"ReleaseTooManyWhileATieHolds", &ReleaseTooManyWhileATieHolds, true, false,
       {"QorSysTS: [T] guard: Tie_Release on an ended object of class GdTied at ADDR (ended by thread N)"}},
      {"AddRefAfterTheEnd", &AddRefAfterTheEnd, true, false,
       {"QorSysTS: [T] guard: AddRef on an ended object of class GdEnded at ADDR (ended by thread N)"}},
      {"ReleaseAfterTheEnd", &ReleaseAfterTheEnd, true, false,
       {"QorSysTS: [T] guard: Release on an ended object of class GdEnded at ADDR (ended by thread N)"}},
      {"TieAddRefAfterTheEnd", &TieAddRefAfterTheEnd, true, false,
       {"QorSysTS: [T] guard: Tie_AddRef on an ended object of class GdEnded at ADDR (ended by thread N)"}},
      {"TieQueryAfterTheEnd", &TieQueryAfterTheEnd, true, false,
       {"QorSysTS: [T] guard: Tie_Query on an ended object of class GdEnded at ADDR (ended by thread N)"}},
      {"CreateBOAAfterTheEnd", &CreateBOAAfterTheEnd, true, false,
       {"QorSysTS: [T] guard: CreateBOA on an ended object of class GdEnded at ADDR (ended by thread N)"}},
      {"StaticObjectsFinalRelease", &StaticObjectsFinalRelease, true, false,
       {"QorSysTS: [T] guard: final Release of an object of class GdStatic at ADDR in the static data of MODULE: "
        "new did not make it"}},
      {"StackObjectsFinalRelease", &StackObjectsFinalRelease, true, false,
       {"QorSysTS: [T] guard: final Release of an object of class GdStack at ADDR in the stack of this thread: new "
        "did not make it"}},
      {"TwoThreadsInAnObjectThatIsNotThreadSafe", &TwoThreadsInAnObjectThatIsNotThreadSafe, true, false,
       {"QorSysTS: [T] guard: AddRef on an object of class GdLoose at ADDR that is not thread safe, while thread N "
        "is in its QueryInterface"}},
      {"CreatorReenteringItsObject", &CreatorReenteringItsObject, false, false, {}},
      {"ObjectHandedBetweenThreads", &ObjectHandedBetweenThreads, false, false, {}},
      {"NewObjectAtAnEndedOnesAddress", &NewObjectAtAnEndedOnesAddress, false, false, {}},
      {"ReportedCallsFail", &ReportedCallsFail, false, true,
       {"QorSysTS: [T] guard: AddRef on an ended object of class GdReported at ADDR (ended by thread N)",
        "QorSysTS: [T] guard: Release on an ended object of class GdReported at ADDR (ended by thread N)",
        "QorSysTS: [T] guard: QueryInterface on an ended object of class GdReported at ADDR (ended by thread N)",
        "QorSysTS: [T] guard: final Release of an object of class GdStack at ADDR in the stack of this thread: new "
        "did not make it"}},
      {"StaticObjectReleasedThroughATie", &StaticObjectReleasedThroughATie, false, true,
       {"QorSysTS: [T] guard: final Release of an object of class GdTiedStatic at ADDR in the static data of MODULE: "
        "new did not make it"}},
      {"TieAddRefOverlappingInAnObjectThatIsNotThreadSafe", &TieAddRefOverlappingInAnObjectThatIsNotThreadSafe, false,
       true,
       {"QorSysTS: [T] guard: AddRef on an object of class GdTiedLoose at ADDR that is not thread safe, while thread "
        "N is in its QueryInterface"}},
      {"StaticImplementationReleasedThroughACachedExtensionsTie",
       &StaticImplementationReleasedThroughAnExtensionsTie<TypeCachedExtension, kSparedCached>, false, true,
       {"QorSysTS: [T] guard: final Release of an object of class GdSparedCached at ADDR in the static data of MODULE: "
        "new did not make it"}},
      {"StaticImplementationReleasedThroughATransientExtensionsTie",
       &StaticImplementationReleasedThroughAnExtensionsTie<TypeTransientExtension, kSparedTransient>, false, true,
       {"QorSysTS: [T] guard: final Release of an object of class GdSparedTransient at ADDR in the static data of "
        "MODULE: new did not make it"}},
  };
}

bool Aborted(int status) {
#if defined(_WIN32)
  return status == 3;
#else
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
#endif
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The guard's lines of `output`, normalised, each with the count of the backtrace lines after it.
std::vector<std::pair<std::string, int>> GuardLines(const std::string& output) {
  std::vector<std::pair<std::string, int>> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("QorSysTS: ", 0) == 0) {
      line = std::regex_replace(line, std::regex("^QorSysTS: \\[[0-9]+\\]"), "QorSysTS: [T]");
      line = std::regex_replace(line, std::regex("0x[0-9a-f]+"), "ADDR");
      line = std::regex_replace(line, std::regex("thread [0-9]+"), "thread N");
      line = std::regex_replace(line, std::regex("static data of .*: new"), "static data of MODULE: new");
      lines.emplace_back(line, 0);
    } else if (!lines.empty() && std::regex_search(line, std::regex("0x[0-9a-fA-F]+"))) {
      ++lines.back().second;
    }
  }
  return lines;
}

class Guard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guard, NamesTheMistakeInOneLineWithABacktrace) {
  const GuardCase& guardCase = GetParam();
  // Named after the case alone: where a death test's child runs the test again from its start
  // (Windows), it writes where the parent reads. In the working directory, the build's own, so that
  // builds whose tests run at once do not share the file.
  const std::string trace = std::string("qorts-guard-") + guardCase.label + ".trace";
  std::remove(trace.c_str());
  setenv("QorSysTSTrace", "guard", 1);
  setenv("QorSysTSTraceFile", trace.c_str(), 1);
  if (guardCase.report) setenv("QorSysTSGuard", "report", 1);
  if (guardCase.aborts) {
    EXPECT_EXIT(guardCase.run(), Aborted, "");
  } else {
    guardCase.run();
  }
  const std::vector<std::pair<std::string, int>> lines = GuardLines(ReadFile(trace));
  ASSERT_EQ(lines.size(), guardCase.lines.size()) << ReadFile(trace);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].first, guardCase.lines[i]);
    EXPECT_GE(lines[i].second, 2) << "no backtrace after " << lines[i].first;
  }
}

INSTANTIATE_TEST_SUITE_P(Mistakes, Guard, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GuardCase>& info) { return info.param.label; });

// The README's recipe QorSysTSTrace=all must not start aborting processes.
TEST(Guard, IsNotPartOfAll) {
  setenv("QorSysTSTrace", "all", 1);
  EXPECT_TRUE(qorts::TraceSwitchOn(qorts::kTraceRefs));
  EXPECT_FALSE(qorts::TraceSwitchOn(qorts::kTraceGuard));
}

}  // namespace
