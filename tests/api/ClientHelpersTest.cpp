// The client helpers: the reference-holding pointer, GUIDs from text at compile time, typed
// QueryInterface, the tie, the object's scoped lock and the macros that make a client library's
// exported names (tried on the plug-in QorTestHelperMacros).
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "QorSysTSObjectModeler.h"
#include "plugins/HelperShapes.h"
#include "support/DictionaryFiles.h"
#include "support/TestSupport.h"

namespace {

using qorts_test::DictionaryFiles;
using qorts_test::GuidText;

// ---- QorSysTSPtr ---------------------------------------------------------------------------

// Counts its references; never destroyed by them, so that a test can read the count at the end.
struct Counted {
  int references = 1;
  int AddRef() { return ++references; }
  int Release() { return --references; }
};
struct DerivedCounted : Counted {};

TEST(QorSysTSPtr, CountsEveryOperation) {
  Counted a;
  Counted b;
  {
    QorSysTSPtr<Counted> p(&a);  // adds one
    EXPECT_EQ(a.references, 2);
    QorSysTSPtr<Counted> copy(p);  // adds one
    EXPECT_EQ(a.references, 3);
    QorSysTSPtr<Counted> moved(std::move(copy));  // hands over
    EXPECT_EQ(a.references, 3);
    EXPECT_FALSE(copy);
    QorSysTSPtr<Counted>& self = p;
    p = self;  // self-assignment keeps the count
    EXPECT_EQ(a.references, 3);
    p = std::move(self);
    EXPECT_EQ(a.references, 3);
    EXPECT_EQ(p.Get(), &a);
    moved = QorSysTSPtr<Counted>(&b);  // drops a, adds b
    EXPECT_EQ(a.references, 2);
    EXPECT_EQ(b.references, 2);
    moved.Reset();
    EXPECT_EQ(b.references, 1);
    EXPECT_FALSE(moved);
  }
  EXPECT_EQ(a.references, 1);
}

TEST(QorSysTSPtr, ComparesWithNullAndWithPlainPointersOfItsType) {
  Counted a;
  Counted b;
  QorSysTSPtr<Counted> empty;
  EXPECT_TRUE(empty == nullptr && nullptr == empty);
  EXPECT_FALSE(empty != nullptr || nullptr != empty);
  QorSysTSPtr<Counted> p(&a);
  const Counted* constA = &a;
  EXPECT_TRUE(p != nullptr && nullptr != p);
  EXPECT_TRUE(p == &a && &a == p && p == constA && constA == p);
  EXPECT_TRUE(p != &b && &b != p);
  EXPECT_FALSE(p == &b || p != &a);
  EXPECT_EQ(a.references, 2) << "comparing counts nothing";
}

TEST(QorSysTSPtr, AttachDetachAndPutHandReferencesOverWithoutCounting) {
  Counted a;
  Counted b;
  QorSysTSPtr<Counted> p;
  p.Attach(&a);  // takes over the caller's reference
  EXPECT_EQ(a.references, 1);
  void** out = nullptr;
  {
    auto put = p.Put();  // releases a
    EXPECT_EQ(a.references, 0);
    out = put;
    *out = &b;  // what a QueryInterface-style call does, with its own reference
    ++b.references;
  }
  EXPECT_EQ(p.Get(), &b);
  EXPECT_EQ(b.references, 2);
  Counted* detached = p.Detach();
  EXPECT_EQ(detached, &b);
  EXPECT_FALSE(p);
  EXPECT_EQ(b.references, 2);  // still the caller's now
  DerivedCounted d;
  QorSysTSPtr<DerivedCounted> derived(&d);
  QorSysTSPtr<Counted> base(derived);  // a derived pointer converts
  EXPECT_EQ(d.references, 3);
  EXPECT_TRUE(base == derived);
}

// ---- GUIDs and HRESULTs --------------------------------------------------------------------

constexpr GUID kParsed = QorSysTSGuid("{748a125f-7C30-4111-a7d1-045BE25A22A5}");
static_assert(kParsed.Data1 == 0x748A125Fu && kParsed.Data2 == 0x7C30 && kParsed.Data3 == 0x4111 &&
                  kParsed.Data4[0] == 0xA7 && kParsed.Data4[7] == 0xA5,
              "the text converts at compile time");

TEST(QorSysTSGuid, AgreesWithTheLibrarysConversionAndTextForm) {
  struct Case {
    const char* text;
    GUID id;
  };
  const Case cases[] = {
      {"{00000000-0000-0000-0000-000000000000}", QorSysTSGuid("{00000000-0000-0000-0000-000000000000}")},
      {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", QorSysTSGuid("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}")},
      {"{00000000-0000-0000-C000-000000000046}", QorSysTSGuid("{00000000-0000-0000-C000-000000000046}")},
      {"{dc9a2804-3801-43de-ad64-971fae3c7f4a}", QorSysTSGuid("{dc9a2804-3801-43de-ad64-971fae3c7f4a}")},
      {"{5C0E7B1A-3D2F-4A69-8B1E-6F0C2D9A7E31}", IID_IHelperShape},
  };
  for (const Case& c : cases) {
    GUID converted{};
    ASSERT_EQ(QorSysTSConvertStringToGUID(c.text, converted), 0) << c.text;
    EXPECT_EQ(std::memcmp(&converted, &c.id, sizeof converted), 0) << c.text;
    EXPECT_EQ(QorSysTSIsEqualGUID(converted, c.id), 1) << c.text;
    // The text form is the case's text in upper case.
    std::string upper = c.text;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    char text[39];
    EXPECT_EQ(std::string(QorSysTSGuidToText(c.id, text)), upper) << c.text;
  }
  EXPECT_TRUE(QorSysTSIsEqualGUID(QorSysTSGuid("{00000000-0000-0000-C000-000000000046}"), IID_IUnknown));
  GUID other = IID_IUnknown;
  other.Data4[7] ^= 1;
  EXPECT_FALSE(QorSysTSIsEqualGUID(other, IID_IUnknown));
  EXPECT_STREQ(QorSysTSNameOf<IHelperShape>(), "IHelperShape");
}

TEST(QorSysTSResultName, NamesTheKnownResultsAndGivesOthersInHex) {
  EXPECT_STREQ(QorSysTSResultName(S_OK).text, "S_OK");
  EXPECT_STREQ(QorSysTSResultName(E_NOINTERFACE).text, "E_NOINTERFACE");
  EXPECT_STREQ(QorSysTSResultName(E_FAIL).text, "E_FAIL");
  EXPECT_STREQ(QorSysTSResultName(E_UNEXPECTED).text, "E_UNEXPECTED");
  EXPECT_STREQ(QorSysTSResultName(static_cast<HRESULT>(0x80070057u)).text, "0x80070057");
  EXPECT_STREQ(QorSysTSResultName(1).text, "0x00000001");
}

// ---- QorSysTSQuery and the object's lock ---------------------------------------------------

class Plain final : public QorSysTSBaseUnknown {
 public:
  explicit Plain(unsigned char fullyThreadSafe) : QorSysTSBaseUnknown(fullyThreadSafe) {}
  // Holds the object's own lock while `during` runs.
  template <typename Call>
  void WhileLocked(Call during) {
    ObjectLock lock(this);
    during();
  }

 private:
  ~Plain() override = default;
};

TEST(QorSysTSQuery, GivesTheInterfaceOrAnEmptyPointerWithTheAnswer) {
  DictionaryFiles files;  // no dictionary declares anything
  Plain* object = new Plain(0);
  HRESULT result = E_FAIL;
  {
    QorSysTSPtr<IUnknown> unknown = QorSysTSQuery<IUnknown>(object, result);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(object));
    EXPECT_EQ(object->AddRef(), 3u);  // the caller's, the pointer's, this one
    object->Release();
    QorSysTSPtr<IHelperShape> shape = QorSysTSQuery<IHelperShape>(unknown, result);
    EXPECT_EQ(result, E_NOINTERFACE);
    EXPECT_FALSE(shape);
    EXPECT_FALSE(QorSysTSQuery<IHelperShape>(static_cast<IUnknown*>(nullptr), result));
    EXPECT_EQ(result, E_UNEXPECTED);
  }
  EXPECT_EQ(object->Release(), 0u);
}

TEST(ObjectLock, KeepsOtherThreadsOutOfTheObjectUntilItEnds) {
  qorts_test::Sleepers sleepers;
  Plain* object = new Plain(1);
  std::atomic<bool> added{false};
  std::thread other;
  object->WhileLocked([&] {
    other = std::thread([&] {
      void* unknown = nullptr;
      object->QueryInterface(IID_IUnknown, &unknown);  // waits for the lock
      added.store(true, std::memory_order_release);
    });
    ASSERT_TRUE(sleepers.WaitFor(1)) << "the other thread waits for the lock";
    EXPECT_FALSE(added.load(std::memory_order_acquire));
    object->WhileLocked([] {});  // the holder may take it again
  });
  other.join();
  EXPECT_TRUE(added.load());
  EXPECT_EQ(object->Release(), 1u);
  Plain* unlocked = new Plain(0);
  unlocked->WhileLocked([&] { EXPECT_EQ(unlocked->AddRef(), 2u); });
  unlocked->Release();
  EXPECT_EQ(unlocked->Release(), 0u);
  EXPECT_EQ(object->Release(), 0u);
}

// ---- Typed creation and the object's identity ----------------------------------------------

// Registered for creation by name in this program; counts the objects alive and keeps the last
// argument it was given.
int gThingsAlive = 0;
void* gThingArgument = nullptr;
class CountingThing final : public QorSysTSBaseUnknown {
 public:
  CountingThing() : QorSysTSBaseUnknown(0) { ++gThingsAlive; }

 private:
  ~CountingThing() override { --gThingsAlive; }
};
QorSysTSBaseUnknown* MakeCountingThing(void* arg) {
  gThingArgument = arg;
  return new CountingThing();
}
const QorSysTSFillDictionary gCountingThing("CountingThing", "CreateInterface",
                                            QorSysTSAsInterfaceCreator(&MakeCountingThing));

// The references that `pointer`'s object holds, read through a new one.
template <class Pointer>
QorSysTSRefCount ObjectReferences(const Pointer& pointer) {
  QorSysTSPtr<IUnknown> unknown = QorSysTSQuery<IUnknown>(pointer);
  const QorSysTSRefCount count = unknown->AddRef();
  unknown->Release();
  return count - 2;  // less this AddRef and the reference that `unknown` holds
}

TEST(TypedCreation, ByNameHandsOutTheOnlyReference) {
  DictionaryFiles files;  // no dictionary declares anything
  int argument = 0;
  QorSysTSPtr<QorSysTSBaseUnknown> object = QorSysTSCreate<QorSysTSBaseUnknown>("CountingThing", nullptr, &argument);
  ASSERT_TRUE(object);
  EXPECT_EQ(gThingArgument, &argument);
  EXPECT_EQ(gThingsAlive, 1);
  EXPECT_EQ(ObjectReferences(object), 1u);
  QorSysTSPtr<IUnknown> unknown = QorSysTSCreate<IUnknown>("CountingThing");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(gThingArgument, nullptr);
  EXPECT_EQ(gThingsAlive, 2);
  EXPECT_EQ(ObjectReferences(unknown), 1u) << "the creation's own reference is released";

  // An object that does not give the interface ends at once.
  EXPECT_EQ(QorSysTSCreate<IHelperShape>("CountingThing"), nullptr);
  EXPECT_EQ(gThingsAlive, 2);
  EXPECT_EQ(QorSysTSCreate<IUnknown>("NoSuchThing"), nullptr);
  EXPECT_EQ(QorSysTSCreate<IUnknown>(nullptr), nullptr);

  object = nullptr;
  unknown = nullptr;
  EXPECT_EQ(gThingsAlive, 0);
}

// The plug-in's square: made by class identifier, its IHelperShape a tie, its IHelperNote a tie
// on its cached extension.
void WriteHelperDictionaries(DictionaryFiles& files) {
  files.Write("HelperMacros.iidts", {GuidText(IID_IHelperShape) + " IHelperShape",
                                     GuidText(IID_IHelperNote) + " IHelperNote"});
  files.Write("HelperMacros.clsidts", {GuidText(CLSID_HelperSquare) + " HelperSquare QorTestHelperMacros"});
  files.Write("HelperMacros.dicts", {"HelperSquare IHelperShape QorTestHelperMacros",
                                     "HelperSquare IHelperNote QorTestHelperMacros EXTENDED_BY HelperSquareNote",
                                     "HelperSquare CreateInterface QorTestHelperMacros"});
}

TEST(TypedCreation, ByClassIdentifierOrNameGivesTheInterfaceWithItsOneReference) {
  DictionaryFiles files;
  WriteHelperDictionaries(files);
  HRESULT result = E_FAIL;
  QorSysTSPtr<IHelperShape> shape = QorSysTSCreateInstance<IHelperShape>(CLSID_HelperSquare, result);
  EXPECT_EQ(result, S_OK);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->Sides(), 4);
  EXPECT_EQ(ObjectReferences(shape), 1u);

  QorSysTSPtr<IHelperShape> byName = QorSysTSCreate<IHelperShape>("HelperSquare", "QorTestHelperMacros");
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->Sides(), 4);
  EXPECT_EQ(ObjectReferences(byName), 1u) << "the creation's own reference is released";

  EXPECT_EQ(QorSysTSCreateInstance<IHelperShape>(CLSID_HelperSquareNote, result), nullptr);
  EXPECT_EQ(result, E_FAIL) << "a class that no dictionary declares";
  EXPECT_EQ(QorSysTSCreateInstance<IUnknown>(CLSID_HelperSquareNote), nullptr);
}

TEST(QorSysTSIsSameObject, TellsWhetherTwoInterfacesReachOneObject) {
  DictionaryFiles files;
  WriteHelperDictionaries(files);
  QorSysTSPtr<IHelperShape> shape = QorSysTSCreateInstance<IHelperShape>(CLSID_HelperSquare);
  QorSysTSPtr<IHelperShape> other = QorSysTSCreateInstance<IHelperShape>(CLSID_HelperSquare);
  ASSERT_TRUE(shape && other);
  QorSysTSPtr<IHelperNote> note = QorSysTSQuery<IHelperNote>(shape);
  ASSERT_TRUE(note);
  QorSysTSPtr<IUnknown> unknown = QorSysTSQuery<IUnknown>(shape);
  const QorSysTSRefCount before = ObjectReferences(shape);

  EXPECT_TRUE(QorSysTSIsSameObject(shape, note)) << "the extension's tie leads to its object";
  EXPECT_TRUE(QorSysTSIsSameObject(note.Get(), unknown));
  EXPECT_TRUE(QorSysTSIsSameObject(shape.Get(), shape.Get()));
  EXPECT_FALSE(QorSysTSIsSameObject(shape, other));
  EXPECT_FALSE(QorSysTSIsSameObject(note, other.Get()));
  EXPECT_FALSE(QorSysTSIsSameObject(shape, QorSysTSPtr<IHelperNote>()));
  EXPECT_FALSE(QorSysTSIsSameObject(static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(nullptr)));
  EXPECT_EQ(ObjectReferences(shape), before) << "asking counts nothing in the end";
}

// ---- The macros, through the library -------------------------------------------------------

TEST(HelperMacros, MakeNamesThatTheLibraryFindsAndCalls) {
  DictionaryFiles files;
  WriteHelperDictionaries(files);

  // The class factory, the tie creator and, through the tie, the extension's tie creator.
  QorSysTSPtr<IHelperShape> shape;
  ASSERT_EQ(QorSysTSCreateInstance(CLSID_HelperSquare, IID_IHelperShape, shape.Put()), S_OK);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->Sides(), 4);
  QorSysTSPtr<IHelperNote> note = QorSysTSQuery<IHelperNote>(shape);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->Note(), 7);

  // The creation function by its exported name, and the one registered when the library loaded.
  for (const char* name : {"HelperSquare", "HelperSquareRegistered"}) {
    QorSysTSPtr<QorSysTSBaseUnknown> made;
    made.Attach(QorSysTSCreateExternalObject(name, "QorTestHelperMacros", nullptr));
    ASSERT_TRUE(made) << name;
    EXPECT_STREQ(made->IsA(), "HelperSquare") << name;
  }
}

}  // namespace
