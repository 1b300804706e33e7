// Creation by class identifier and by name: which library and function each request reaches,
// what comes back, and that requests racing the first dictionary load all succeed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QorSysTSObjectModeler.h"
#include "dictionary/DicoStore.h"
#include "entry/EntryTestSupport.h"
#include "runtime/QorThrLibraryManager.h"
#include "support/TestSupport.h"

namespace {

using entry_test::DictionaryDirectory;
using entry_test::Made;
using entry_test::PluginFunction;
using entry_test::SeamSpy;

// PluginFunction casts a bare address to these types, so the compiler cannot notice a signature
// that differs from the plug-in's function; change both together.
typedef void (*SetResultFunction)(HRESULT);
// Returns how many class object calls the plug-in has received and hands back the argument
// addresses of the last one, so a test can check identity and not just equal values.
typedef int (*LastCallFunction)(const GUID**, const GUID**, void***);

// Class identifiers of the tests' own classes.
constexpr GUID kFactoryClass = {0x5E1A0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr GUID kFactoryClassWithLibPrefix = {0x5E1A0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
// Its line in kClsidLines ends after the class name, so the class is declared but has no library.
constexpr GUID kClassWithoutLibrary = {0x5E1A0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
constexpr GUID kClassOfMissingLibrary = {0x5E1A0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x04}};
constexpr GUID kClassOfLibraryWithoutFunction = {0x5E1A0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};
// Must stay without a line in kClsidLines: the identifier ending in 06 is the case of a class that
// no dictionary declares.
constexpr GUID kUndeclaredClass = {0x5E1A0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x06}};
constexpr GUID kSomeInterface = {0x5E1A0002, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

// Each line holds identifier, class name and optional library. The identifiers repeat the
// constants above in text form: the last two groups, 8000-000000000001, are the bytes {0x80, 0, 0,
// 0, 0, 0, 0, 0x01}.
const char kClsidLines[] =
    "{5E1A0001-0001-4000-8000-000000000001} EntryFactoryClass QorTestClassFactory\n"
    "{5E1A0001-0001-4000-8000-000000000002} EntryFactoryClassLib libQorTestClassFactory\n"
    "{5E1A0001-0001-4000-8000-000000000003} EntryClassWithoutLibrary\n"
    "{5E1A0001-0001-4000-8000-000000000004} EntryClassOfMissingLibrary QorTestNoSuchLibrary\n"
    "{5E1A0001-0001-4000-8000-000000000005} EntryClassWithoutFunction QorTestCounter\n";

// A non-null marker that is compared but never dereferenced. Starting from null would hide a
// callee that writes null into out on failure.
void* const kUntouched = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5A5A));

// The four cases stop at successive stages: no class, no library name, no loadable library, no
// function in a loaded library. All give the same E_FAIL, so the caller cannot tell them apart by
// the result.
TEST(QorSysTSCreateInstance, FailsWithoutClassLibraryOrFunctionAndLeavesOutAlone) {
  DictionaryDirectory dir;
  ASSERT_TRUE(dir.Write("entry.clsidts", kClsidLines));
  const struct {
    const char* what;
    const GUID* clsid;
  } cases[] = {
      {"undeclared class", &kUndeclaredClass},
      {"class without a library", &kClassWithoutLibrary},
      {"library that cannot be loaded", &kClassOfMissingLibrary},
      {"library without QorSysTSDllGetClassObject", &kClassOfLibraryWithoutFunction},
  };
  // The capture spans all cases, because a failed creation must report through its result only and
  // print nothing.
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    void* out = kUntouched;
    EXPECT_EQ(QorSysTSCreateInstance(*c.clsid, kSomeInterface, &out), static_cast<HRESULT>(E_FAIL)) << c.what;
    EXPECT_EQ(out, kUntouched) << c.what;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(QorSysTSCreateInstance, PassesArgumentsAndResultThroughUnchanged) {
  DictionaryDirectory dir;
  ASSERT_TRUE(dir.Write("entry.clsidts", kClsidLines));
  // Goes through the library manager under the same base name as the dictionary line, so the
  // result set here is seen by the copy of the plug-in that the creation calls.
  auto setResult = PluginFunction<SetResultFunction>("QorTestClassFactory", "QorTestSetClassObjectResult");
  auto lastCall = PluginFunction<LastCallFunction>("QorTestClassFactory", "QorTestLastClassObjectCall");
  ASSERT_NE(setResult, nullptr);
  ASSERT_NE(lastCall, nullptr);

  // The library is named as the dictionary gave it: with and without a leading "lib".
#if defined(_WIN32)
  // A base name is the file name without ".dll", so there "lib" is part of the name.
  const GUID* classes[] = {&kFactoryClass};
#else
  const GUID* classes[] = {&kFactoryClass, &kFactoryClassWithLibPrefix};
#endif
  // Two failures, a non-negative success code other than S_OK, and a value with the top bit set
  // that needs the cast to become an HRESULT. Each must come back as it is, so a wrapper that
  // folds results into S_OK or E_FAIL fails here.
  const HRESULT results[] = {static_cast<HRESULT>(E_NOINTERFACE), static_cast<HRESULT>(E_UNEXPECTED), 1,
                             static_cast<HRESULT>(0x80070057)};
  // Counts from zero, so the test needs a process in which nothing has called this plug-in's class
  // object function yet. It reaches 2 * 4 = 8 with both classes and 4 on Windows.
  int expectedCalls = 0;
  for (const GUID* clsid : classes) {
    for (HRESULT result : results) {
      setResult(result);
      void* out = kUntouched;
      EXPECT_EQ(QorSysTSCreateInstance(*clsid, kSomeInterface, &out), result);
      ++expectedCalls;
      const GUID* seenClsid = nullptr;
      const GUID* seenIid = nullptr;
      void** seenOut = nullptr;
      EXPECT_EQ(lastCall(&seenClsid, &seenIid, &seenOut), expectedCalls);
      // These checks compare addresses: the class library must receive the caller's own references
      // and out pointer, not copies with equal contents.
      EXPECT_EQ(seenClsid, clsid);
      EXPECT_EQ(seenIid, &kSomeInterface);
      EXPECT_EQ(seenOut, &out);
      EXPECT_EQ(out, kUntouched) << "only the class library writes out";
    }
  }

  setResult(S_OK);
  void* out = nullptr;
  ASSERT_EQ(QorSysTSCreateInstance(kFactoryClass, kSomeInterface, &out), S_OK);
  ASSERT_NE(out, nullptr);
  // A void pointer must be cast back to the base type it was stored as before the downcast in
  // Made; casting it straight to EntryMadeObject could give a wrong address.
  EntryMadeObject* made = Made(static_cast<QorSysTSBaseUnknown*>(out));
  EXPECT_STREQ(made->maker, "QorTestClassFactory");
  // A count of zero shows that creation left exactly one reference, the caller's.
  EXPECT_EQ(made->Release(), 0u);
}

TEST(QorSysTSCreateExternalObject, NullNameReadsNoDictionaryAndSearchesNothing) {
  DictionaryDirectory dir;
  ASSERT_TRUE(dir.Write("entry.dicts", "EntryNullName CreateInterface QorTestNamedCreator\n"));
  int arg = 0;
  SeamSpy spy(dir.Path());
  testing::internal::CaptureStderr();
  // The library given here is a real one, so only the null class name can be what ends the
  // request.
  EXPECT_EQ(QorSysTSCreateExternalObject(nullptr, "QorTestNamedCreator", &arg), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(qorts::DictionariesLoaded());
  EXPECT_EQ(spy.Listings(), 0);
  EXPECT_EQ(spy.Opens() + spy.Lookups(), 0);
}

// The maker text records which route made the object, and the kept arg shows that the caller's
// pointer arrived. The caller owns the returned reference.
QorSysTSBaseUnknown* CreateRegistered(void* arg) { return new EntryMadeObject(arg, "registered"); }

TEST(QorSysTSCreateExternalObject, RegisteredFunctionIsCalledAndNoLibrarySearched) {
  DictionaryDirectory dir;
  // The dictionary names a library for the class too; the registered function still wins.
  ASSERT_TRUE(dir.Write("entry.dicts", "EntryRegistered CreateInterface QorTestNamedCreator\n"));
  // Registering does not load the dictionaries, so the first request below reads the file while
  // the function is already registered for the same class.
  QorSysTSFillDictionary registration("EntryRegistered", "CreateInterface", QorSysTSAsInterfaceCreator(CreateRegistered));
  int arg = 0;
  SeamSpy spy;
  // No library, a real one and one that cannot be loaded: none of them may change the outcome once
  // a function is registered.
  const char* libraries[] = {nullptr, "QorTestNamedCreator", "QorTestNoSuchLibrary"};
  for (const char* library : libraries) {
    QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject("EntryRegistered", library, &arg);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(Made(object)->maker, "registered");
    EXPECT_EQ(Made(object)->arg, &arg);
    object->Release();
  }
  EXPECT_EQ(spy.Opens() + spy.Lookups(), 0);
  // The requests load the dictionaries even though the registered function needed nothing from
  // them.
  EXPECT_TRUE(qorts::DictionariesLoaded());
}

TEST(QorSysTSCreateExternalObject, WithoutEntryOnlyTheCallersLibraryIsSearched) {
  DictionaryDirectory dir;
  ASSERT_TRUE(dir.Write("entry.dicts", "EntryOther CreateInterface QorTestNamedCreator\n"));
  int arg = 0;
  SeamSpy spy;
  // With neither a dictionary entry nor a library from the caller there is nowhere to look, so the
  // request gives null without opening anything.
  EXPECT_EQ(QorSysTSCreateExternalObject("EntryByLibrary", nullptr, &arg), nullptr);
  EXPECT_EQ(spy.Opens() + spy.Lookups(), 0);

  QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject("EntryByLibrary", "QorTestNamedCreator", &arg);
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(Made(object)->maker, "QorTestNamedCreator");
  EXPECT_EQ(Made(object)->arg, &arg);
  object->Release();
  // The symbol is the fixed prefix fctQorSysTSCreate followed by the class name. This is checked
  // before the calls below, which may add lookups of their own to the list.
  EXPECT_EQ(spy.Symbols(), std::vector<std::string>{"fctQorSysTSCreateEntryByLibrary"});

  // A library that lacks the function, and one that does not exist.
  EXPECT_EQ(QorSysTSCreateExternalObject("EntryByLibrary", "QorTestCounter", &arg), nullptr);
  EXPECT_EQ(QorSysTSCreateExternalObject("EntryByLibrary", "QorTestNoSuchLibrary", &arg), nullptr);
}

TEST(QorSysTSCreateExternalObject, DictsEntryNamesTheLibraryAndTheCallersLibraryWins) {
  DictionaryDirectory dir;
  // The first entry's leading "lib" must not stop the library from being found. The second names a
  // library different from the one its request passes, so the maker shows which of the two was
  // used.
  ASSERT_TRUE(dir.Write("entry.dicts",
                        "EntryByDicts CreateInterface libQorTestNamedCreator\n"
                        "EntryCallerLibraryWins CreateInterface QorTestNamedCreator\n"));
  int arg = 0;
  QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject("EntryByDicts", nullptr, &arg);
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(Made(object)->maker, "QorTestNamedCreator");
  EXPECT_EQ(Made(object)->arg, &arg);
  object->Release();

  object = QorSysTSCreateExternalObject("EntryCallerLibraryWins", "QorTestNamedCreatorOther", &arg);
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(Made(object)->maker, "QorTestNamedCreatorOther");
  object->Release();
}

// The library that the line names exports no creation function and only registers one as it
// loads: the first creation, which loads it, already creates through that registration.
TEST(QorSysTSCreateExternalObject, FirstCreationReachesARegistrationThatItsLoadMade) {
  DictionaryDirectory dir;
  ASSERT_TRUE(dir.Write("entry.dicts", "EntryOnlyRegistered CreateInterface QorTestRegistering\n"));
  ASSERT_FALSE(qorts::QorThrLibraryManager::IsLoaded("QorTestRegistering"));
  int arg = 0;
  for (int call = 0; call < 2; ++call) {
    QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject("EntryOnlyRegistered", nullptr, &arg);
    ASSERT_NE(object, nullptr) << "call " << call;
    EXPECT_STREQ(Made(object)->maker, "QorTestRegistering first");
    EXPECT_EQ(Made(object)->arg, &arg);
    object->Release();
  }
}

TEST(QorSysTSCreateExternalObject, LooksTheSymbolUpOnEveryCall) {
  DictionaryDirectory dir;
  ASSERT_TRUE(dir.Write("entry.dicts", "EntryLookedUpEachTime CreateInterface QorTestNamedCreator\n"));
  int arg = 0;
  SeamSpy spy;
  for (int i = 0; i < 3; ++i) {
    QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject("EntryLookedUpEachTime", nullptr, &arg);
    ASSERT_NE(object, nullptr);
    object->Release();
  }
  // Three requests give three equal lookups but a single open: the loaded library is kept between
  // calls, the function's address is not.
  EXPECT_EQ(spy.Symbols(), std::vector<std::string>(3, "fctQorSysTSCreateEntryLookedUpEachTime"));
  EXPECT_EQ(spy.Opens(), 1);
}

TEST(QorSysTSCreateExternalObject, ComposesSymbolsOfAnyLength) {
  DictionaryDirectory dir;
  ASSERT_TRUE(dir.Write("entry.dicts", "EntryUnrelated CreateInterface QorTestNamedCreator\n"));
  // The name has 9 + 3000 characters and the prefix 17, so the symbol is 3026 long. Comparing it
  // whole exposes any cut at a fixed buffer size.
  const std::string name = "EntryLong" + std::string(3000, 'x');
  SeamSpy spy;
  EXPECT_EQ(QorSysTSCreateExternalObject(name.c_str(), "QorTestNamedCreator", nullptr), nullptr);
  EXPECT_EQ(spy.Symbols(), std::vector<std::string>{"fctQorSysTSCreate" + name});

  // Without memory for the symbol nothing is looked up, and the request gives null.
  {
    // The request above has already loaded the dictionaries and the library, which leaves
    // composing the symbol as the step that runs out of memory. The inner scope ends the failures
    // before the checks that follow.
    qorts_test::FailingAllocations failing;
    EXPECT_EQ(QorSysTSCreateExternalObject("EntryByLibrary", "QorTestNamedCreator", nullptr), nullptr);
  }
  // Still the one lookup of the long name; the request without memory added none.
  EXPECT_EQ(spy.Lookups(), 1);
}

// While a creation function runs, a second thread uses the library: it finds or creates a meta
// object (the dictionary mutex and the pools), opens a library (the library table) and creates by a
// registered name. Were any of these locks held across the creation function, the join would
// never return.
void UseTheLibraryFromAnotherThread(const char* className) {
  // The work needs a thread of its own, since a recursive lock would let the thread that already
  // holds it pass and prove nothing.
  std::thread other([className] {
    // Each creation function passes a different class name, so its first call here has to create a
    // meta object and not merely find one.
    EXPECT_NE(QorSysTSFindOrCreateMetaObject(className, TypeImplementation, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(qorts::QorThrLibraryManager::LoadLibraryW("QorTestCounter"), nullptr);
    // This name must be registered with a creator that does not call this helper again; otherwise
    // each creation would start another thread without end.
    QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject("EntryUnlockedPlain", nullptr, nullptr);
    EXPECT_NE(object, nullptr);
    if (object != nullptr) object->Release();
  });
  other.join();
}

QorSysTSBaseUnknown* CreateRegisteredUnlocked(void* arg) {
  UseTheLibraryFromAnotherThread("EntryUnlockedMetaRegistered");
  return new EntryMadeObject(arg, "registered unlocked");
}
QorSysTSBaseUnknown* CreateBySymbolUnlocked(void* arg) {
  UseTheLibraryFromAnotherThread("EntryUnlockedMetaBySymbol");
  return new EntryMadeObject(arg, "symbol unlocked");
}
// Stands in for the plug-in's QorSysTSDllGetClassObject, so it stores the object as a base
// pointer, the type the test casts out back to.
HRESULT ClassObjectUnlocked(const GUID&, const GUID&, void** out) {
  UseTheLibraryFromAnotherThread("EntryUnlockedMetaByClassId");
  *out = static_cast<QorSysTSBaseUnknown*>(new EntryMadeObject(out, "class object unlocked"));
  return S_OK;
}

// The loaded library is real; its two creation functions are the test's own.
void* FindUnlockedSymbol(void* library, const char* symbol) {
  if (std::strcmp(symbol, "QorSysTSDllGetClassObject") == 0)
    return reinterpret_cast<void*>(reinterpret_cast<void (*)()>(&ClassObjectUnlocked));
  if (std::strcmp(symbol, "fctQorSysTSCreateEntryUnlockedBySymbol") == 0)
    return reinterpret_cast<void*>(reinterpret_cast<void (*)()>(&CreateBySymbolUnlocked));
  // All other symbols still resolve in the real library, so the rest of the process is unaffected
  // by the replacement.
  return qorts::DefaultSysCalls().findSymbol(library, symbol);
}

TEST(QorSysTSCreation, CreationFunctionsRunWithNoLockOfTheLibraryHeld) {
  DictionaryDirectory dir;
  // QorTestCounter can be loaded but has no QorSysTSDllGetClassObject of its own, so success here
  // can only come from the function that FindUnlockedSymbol supplies.
  ASSERT_TRUE(dir.Write("entry.clsidts", "{5E1A0001-0001-4000-8000-000000000007} EntryUnlockedClass QorTestCounter\n"));
  ASSERT_TRUE(dir.Write("entry.dicts", "EntryUnlockedBySymbol CreateInterface QorTestCounter\n"));
  // Must be registered before the first creation below, because the second thread creates by this
  // name inside every creation function.
  QorSysTSFillDictionary plain("EntryUnlockedPlain", "CreateInterface", QorSysTSAsInterfaceCreator(CreateRegistered));
  QorSysTSFillDictionary unlocked("EntryUnlockedRegistered", "CreateInterface",
                                  QorSysTSAsInterfaceCreator(CreateRegisteredUnlocked));
  const qorts::SysCalls saved = qorts::Sys();
  // Only the symbol lookup is replaced; libraries are still opened for real, so the library table
  // is exercised as usual.
  qorts::Sys().findSymbol = &FindUnlockedSymbol;

  const GUID unlockedClass = {0x5E1A0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x07}};
  void* out = nullptr;
  ASSERT_EQ(QorSysTSCreateInstance(unlockedClass, kSomeInterface, &out), S_OK);
  EXPECT_STREQ(Made(static_cast<QorSysTSBaseUnknown*>(out))->maker, "class object unlocked");
  static_cast<QorSysTSBaseUnknown*>(out)->Release();

  const struct {
    const char* name;
    const char* maker;
  } byName[] = {
      {"EntryUnlockedRegistered", "registered unlocked"},
      {"EntryUnlockedBySymbol", "symbol unlocked"},
  };
  for (const auto& c : byName) {
    // The null library leaves the choice to the store: the first name has a registered function,
    // the second only a dictionary line.
    QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject(c.name, nullptr, nullptr);
    ASSERT_NE(object, nullptr) << c.name;
    EXPECT_STREQ(Made(object)->maker, c.maker);
    object->Release();
  }
  qorts::Sys() = saved;
}

// Threads that create by class identifier, by registered name and by a dictionary's library race
// the first load of the dictionaries: every request succeeds and the directory is listed once.
TEST(QorSysTSCreation, ConcurrentFirstRequestsAllSucceedAndLoadOnce) {
  DictionaryDirectory dir;
  ASSERT_TRUE(dir.Write("entry.clsidts", kClsidLines));
  ASSERT_TRUE(dir.Write("entry.dicts", "EntryThreadsByDicts CreateInterface QorTestNamedCreator\n"));
  QorSysTSFillDictionary registration("EntryThreadsRegistered", "CreateInterface",
                                      QorSysTSAsInterfaceCreator(CreateRegistered));
  // The race means something only if no earlier request in this process has loaded the
  // dictionaries.
  ASSERT_FALSE(qorts::DictionariesLoaded());

  // Keep this a multiple of 3: the thread number modulo 3 picks the route, giving 12 / 3 = 4
  // threads each, and the call count at the end relies on it.
  constexpr int kThreads = 12;
  constexpr int kRounds = 20;
  // Sized before the threads start, so each thread appends only to its own element and no lock is
  // needed.
  std::vector<std::vector<QorSysTSBaseUnknown*>> made(kThreads);
  SeamSpy spy(dir.Path());
  qorts_test::RunTogether(kThreads, [&](int i) {
    for (int round = 0; round < kRounds; ++round) {
      // A failed request is recorded as null, and the main thread finds it when it checks the
      // results after the race.
      QorSysTSBaseUnknown* object = nullptr;
      switch (i % 3) {
        case 0: {
          void* out = nullptr;
          if (QorSysTSCreateInstance(kFactoryClass, kSomeInterface, &out) == S_OK)
            object = static_cast<QorSysTSBaseUnknown*>(out);
          break;
        }
        case 1:
          object = QorSysTSCreateExternalObject("EntryThreadsRegistered", nullptr, &made);
          break;
        default:
          object = QorSysTSCreateExternalObject("EntryThreadsByDicts", nullptr, &made);
          break;
      }
      made[i].push_back(object);
    }
  });

  EXPECT_EQ(spy.Listings(), 1);
  // The order follows the switch above: thread 4, for example, has 4 % 3 = 1 and must have got
  // "registered" objects.
  const char* expectedMaker[] = {"QorTestClassFactory", "registered", "QorTestNamedCreator"};
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(made[i].size(), static_cast<size_t>(kRounds));
    for (QorSysTSBaseUnknown* object : made[i]) {
      ASSERT_NE(object, nullptr) << "thread " << i;
      EXPECT_STREQ(Made(object)->maker, expectedMaker[i % 3]);
      EXPECT_EQ(object->Release(), 0u);
    }
  }
  // The class library was loaded by the racing requests themselves.
  auto lastCall = PluginFunction<LastCallFunction>("QorTestClassFactory", "QorTestLastClassObjectCall");
  ASSERT_NE(lastCall, nullptr);
  const GUID* clsid = nullptr;
  const GUID* iid = nullptr;
  void** out = nullptr;
  // Four threads times 20 rounds make 80 calls: every creation by class identifier reached the
  // class library exactly once, with none repeated or lost in the race.
  EXPECT_EQ(lastCall(&clsid, &iid, &out), (kThreads / 3) * kRounds);
}

}  // namespace
