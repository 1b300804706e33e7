// The extension lookup of CreateBOA and Tie_Construct, and the tie operations.
#include "QorSysTSExtensions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "meta/ExtensionMetaClass.h"
#include "objects/ObjectFixtures.h"
#include "support/TestSupport.h"

namespace {

using qorts_test::CountOf;
using qorts_test::CreatorMetaClass;
using qorts_test::EventLog;
using qorts_test::Held;
using qorts_test::Listed;
using qorts_test::Make;
using qorts_test::Recipe;
using qorts_test::TestGuid;
using qorts_test::TestObject;

using Objects = std::vector<QorSysTSBaseUnknown*>;
using Strings = std::vector<std::string>;

// A non-null value put into out-parameters before a call, so that a null afterwards proves the
// call itself wrote it. It is compared and overwritten, never dereferenced.
QorSysTSBaseUnknown* const kJunkObject = reinterpret_cast<QorSysTSBaseUnknown*>(0x5A5A5A5A);

// Reset to false before the lookup in each pass, or a true left by an earlier pass could hide a
// creator that never ran.
bool gHeldInCreator = false;
QorSysTSBaseUnknown* gLockedImplementation = nullptr;
// The creator hook takes no argument, so the object to look at travels through
// `gLockedImplementation`, which must be set before the lookup starts. It runs inside the creator
// and thus sees the lock as it is in the middle of the lookup.
void NoteLock() { gHeldInCreator = Held(gLockedImplementation); }

// The class objects shared by the lookup tests: an implementation class with one base, an
// unrelated class, three cached extension classes and one transient one. The constructor ties each
// recipe number to an extension class and a tag, so `Make<1>` makes an "A" whose end is logged as
// "~A". The recipes keep pointers to the fixture's members, so they must be set again for each
// test's own fixture.
class ExtensionLookupTest : public testing::Test {
 protected:
  ExtensionLookupTest()
      : baseMeta(0x600, "LookupBaseClass"),
        implMeta(0x601, "LookupImplClass", &baseMeta),
        otherMeta(0x602, "LookupOtherClass"),
        cachedA(qorts_test::ExtensionId(0x610), "LookupCachedA", nullptr, TypeCachedExtension),
        cachedB(qorts_test::ExtensionId(0x611), "LookupCachedB", nullptr, TypeCachedExtension),
        cachedC(qorts_test::ExtensionId(0x612), "LookupCachedC", nullptr, TypeCachedExtension),
        transient(qorts_test::ExtensionId(0x613), "LookupTransient", nullptr, TypeTransientExtension) {
    Recipe<1>().meta = &cachedA;
    Recipe<1>().tag = "A";
    Recipe<2>().meta = &cachedB;
    Recipe<2>().tag = "B";
    Recipe<3>().meta = &cachedC;
    Recipe<3>().tag = "C";
    Recipe<4>().meta = &transient;
    Recipe<4>().tag = "T";
  }

  // Members are initialised in declaration order, so this one must stay before `implMeta`, whose
  // constructor receives its address.
  CreatorMetaClass baseMeta;
  CreatorMetaClass implMeta;
  CreatorMetaClass otherMeta;
  ExtensionMetaClass cachedA;
  ExtensionMetaClass cachedB;
  ExtensionMetaClass cachedC;
  ExtensionMetaClass transient;
};

// Three lookups through both entry points must give one object. The first makes it and the other
// two find it, whether or not the implementation is thread safe.
TEST_F(ExtensionLookupTest, CachedExtensionIsMadeOnceListedOnceAndLinked) {
  for (unsigned char threadSafe : {0, 1}) {
    TestObject* implementation = new TestObject(&implMeta, threadSafe, "impl");
    gLockedImplementation = implementation;
    Recipe<1>().during = &NoteLock;
    gHeldInCreator = false;
    IUnknown* first = QorSysTSBOAInternal::CreateBOA(implementation, &cachedA, &Make<1>);
    ASSERT_NE(first, nullptr);
    // The lock is held while the creator runs for a thread-safe implementation, and not at all for
    // the other kind. The next check shows that it is given back before the lookup returns.
    EXPECT_EQ(gHeldInCreator, threadSafe == 1);
    EXPECT_FALSE(Held(implementation));
    QorSysTSBaseUnknown* second = kJunkObject;
    EXPECT_EQ(QorSysTSTIEInternal::Tie_Construct(implementation, &cachedA, &Make<1>, second), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(second), first);
    EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(implementation, &cachedA, &Make<1>), first);
    // The counter runs on across the passes: 1 after the first pass and 2 after the second. A
    // higher number would mean that a later lookup made a second extension.
    EXPECT_EQ(Recipe<1>().made.load(), 1 + threadSafe);
    EXPECT_EQ(Listed(implementation), (Objects{second}));
    EXPECT_EQ(qorts::BaseUnknownAccess::Implementation(second), implementation);
    // No count changes: the found extension comes back as it is.
    EXPECT_EQ(CountOf(second), 1u);
    EXPECT_EQ(CountOf(implementation), 1u);
    EXPECT_FALSE(Held(implementation));
    // The list's extension needs no Release of its own: ending the implementation ends it too,
    // first the extension and then the implementation, as the log shows.
    EXPECT_EQ(implementation->Release(), 0u);
    // Take also empties the log; otherwise the second pass would still find the first pass's
    // entries here.
    EXPECT_EQ(EventLog::Take(), (Strings{"~A", "~impl"}));
  }
}

// Lookups that find something are mixed in between those that append, so that a find which moved
// or repeated an entry would show in the order A, B, C.
TEST_F(ExtensionLookupTest, NewCachedExtensionsAreAppendedInOrder) {
  TestObject* implementation = new TestObject(&implMeta, 1, "impl");
  IUnknown* a = QorSysTSBOAInternal::CreateBOA(implementation, &cachedA, &Make<1>);
  IUnknown* b = QorSysTSBOAInternal::CreateBOA(implementation, &cachedB, &Make<2>);
  EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(implementation, &cachedA, &Make<1>), a);
  IUnknown* c = QorSysTSBOAInternal::CreateBOA(implementation, &cachedC, &Make<3>);
  ASSERT_NE(c, nullptr);
  // B is now in the middle of the list, so the search has to go past the head and stop before the
  // tail.
  EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(implementation, &cachedB, &Make<2>), b);
  Objects listed = Listed(implementation);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(static_cast<IUnknown*>(listed[0]), a);
  EXPECT_EQ(static_cast<IUnknown*>(listed[1]), b);
  EXPECT_EQ(static_cast<IUnknown*>(listed[2]), c);
  EXPECT_EQ(implementation->Release(), 0u);
  // The extensions end in list order, and the implementation last.
  EXPECT_EQ(EventLog::Take(), (Strings{"~A", "~B", "~C", "~impl"}));
}

// The counterpart of the cached case: one call through each entry point gives two different
// objects, both linked to the implementation but absent from its list.
TEST_F(ExtensionLookupTest, TransientExtensionsAreNewEachTimeAndNeverListed) {
  for (unsigned char threadSafe : {0, 1}) {
    TestObject* implementation = new TestObject(&implMeta, threadSafe, "impl");
    QorSysTSBaseUnknown* first = nullptr;
    QorSysTSBaseUnknown* second = nullptr;
    EXPECT_EQ(QorSysTSTIEInternal::Tie_Construct(implementation, &transient, &Make<4>, first), S_OK);
    IUnknown* boa = QorSysTSBOAInternal::CreateBOA(implementation, &transient, &Make<4>);
    // The cast comes before the null checks, which is fine because a static_cast of a null pointer
    // stays null.
    second = static_cast<QorSysTSBaseUnknown*>(boa);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(Listed(implementation).empty());
    EXPECT_EQ(qorts::BaseUnknownAccess::Implementation(first), implementation);
    EXPECT_EQ(qorts::BaseUnknownAccess::Implementation(second), implementation);
    EXPECT_EQ(CountOf(first), 1u);
    // Making a transient extension takes no reference of the implementation, although its end
    // gives one back. The caller has to supply that reference.
    EXPECT_EQ(CountOf(implementation), 1u);
    EXPECT_FALSE(Held(implementation));
    // Each ends with its own count and gives back one reference of the implementation.
    implementation->AddRef();
    implementation->AddRef();
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
    // The two AddRefs raised the count from 1 to 3 and the two ended extensions brought it back to
    // 1, so this Release is the last one.
    EXPECT_EQ(implementation->Release(), 0u);
    EXPECT_EQ(EventLog::Take(), (Strings{"~T", "~T", "~impl"}));
  }
}

// With a class that is not an extension, the lookup becomes a question about kind: the object
// itself comes back if it is of that class, and null otherwise. Neither outcome may run the
// creator or change a count.
TEST_F(ExtensionLookupTest, NonExtensionClassGivesTheImplementationOfThatKindOrNothing) {
  qorts_test::ClientMetaClass clientMeta;
  // Completes the chain from the client class through `implMeta` to `baseMeta`, which the row that
  // asks `byClient` for `implMeta` relies on.
  clientMeta.base_ = &implMeta;
  TestObject* implementation = new TestObject(&implMeta, 1, "impl");
  TestObject* byClient = new TestObject(&clientMeta, 1, "client");
  TestObject* noMeta = new TestObject(nullptr, 1, "nometa");
  const struct {
    QorSysTSBaseUnknown* object;
    const QorSysTSMetaClass* meta;
    bool answered;
  } cases[] = {
      {implementation, &implMeta, true},   // its own class
      {implementation, &baseMeta, true},   // a base class
      {implementation, &otherMeta, false},
      {implementation, &clientMeta, false},  // a derived class's meta object, outside the family
      {byClient, &clientMeta, true},         // no basic view, but its own meta object
      {byClient, &implMeta, true},           // a base by the client's own chain
      {byClient, &otherMeta, false},
      {noMeta, &implMeta, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object->IsA() == nullptr ? "(null)" : c.object->IsA());
    QorSysTSBaseUnknown* result = kJunkObject;
    EXPECT_EQ(QorSysTSTIEInternal::Tie_Construct(c.object, c.meta, &Make<1>, result), c.answered ? S_OK : E_FAIL);
    // On refusal the junk value must have been replaced by null, so a caller that ignores the
    // E_FAIL is not left with a stale pointer.
    EXPECT_EQ(result, c.answered ? c.object : nullptr);
    EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(c.object, c.meta, &Make<1>), c.answered ? c.object : nullptr);
    // The object comes back without an added reference, so the caller must not release it for the
    // lookup.
    EXPECT_EQ(CountOf(c.object), 1u);
  }
  EXPECT_EQ(Recipe<1>().made.load(), 0);
  EXPECT_TRUE(Listed(implementation).empty());
  for (TestObject* object : {implementation, byClient, noMeta}) EXPECT_EQ(object->Release(), 0u);
}

// Each row lacks something: the object, the class, the creator or the creator's result. Both entry
// points must refuse it, clear the result and leave the lock free.
TEST_F(ExtensionLookupTest, MissingArgumentsAndNullCreationsGiveNothing) {
  TestObject* implementation = new TestObject(&implMeta, 1, "impl");
  // Puts one extension on the list beforehand, so that the size check at the end shows that the
  // refused lookups neither added to the list nor emptied it.
  ASSERT_NE(QorSysTSBOAInternal::CreateBOA(implementation, &cachedA, &Make<1>), nullptr);
  Recipe<2>().makeNull = true;
  Recipe<4>().makeNull = true;
  const struct {
    QorSysTSBaseUnknown* object;
    const QorSysTSMetaClass* meta;
    ExtensionCreator creator;
  } cases[] = {
      {nullptr, &cachedB, &Make<2>},
      {implementation, nullptr, &Make<2>},
      {implementation, &cachedB, &Make<2>},    // the creator gives nothing
      {implementation, &transient, &Make<4>},  // the creator gives nothing
      {implementation, &cachedB, nullptr},
      {implementation, &transient, nullptr},
  };
  for (const auto& c : cases) {
    QorSysTSBaseUnknown* result = kJunkObject;
    EXPECT_EQ(QorSysTSTIEInternal::Tie_Construct(c.object, c.meta, c.creator, result), E_FAIL);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(c.object, c.meta, c.creator), nullptr);
    EXPECT_FALSE(Held(implementation));
  }
  // Only the third row gets as far as `Make<2>`, once through each entry point, hence 2; a null
  // object or class is refused before the creator runs. The fourth row does the same for
  // `Make<4>`.
  EXPECT_EQ(Recipe<2>().made.load(), 2);
  EXPECT_EQ(Recipe<4>().made.load(), 2);
  EXPECT_EQ(Listed(implementation).size(), 1u);
  EXPECT_EQ(CountOf(implementation), 1u);
  EXPECT_EQ(implementation->Release(), 0u);
  EXPECT_EQ(EventLog::Take(), (Strings{"~A", "~impl"}));
}

TEST_F(ExtensionLookupTest, AListedExtensionIsFoundWithoutACreator) {
  // The creator is needed only to make a missing extension (the table above refuses a null one
  // then).
  TestObject* implementation = new TestObject(&implMeta, 1, "impl");
  IUnknown* a = QorSysTSBOAInternal::CreateBOA(implementation, &cachedA, &Make<1>);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(implementation, &cachedA, nullptr), a);
  QorSysTSBaseUnknown* result = kJunkObject;
  EXPECT_EQ(QorSysTSTIEInternal::Tie_Construct(implementation, &cachedA, nullptr, result), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(result), a);
  // Both lookups with a null creator were answered from the list, so the count stays at the one
  // extension made at the start.
  EXPECT_EQ(Recipe<1>().made.load(), 1);
  EXPECT_EQ(Listed(implementation).size(), 1u);
  EXPECT_FALSE(Held(implementation));
  EXPECT_EQ(implementation->Release(), 0u);
  EXPECT_EQ(EventLog::Take(), (Strings{"~A", "~impl"}));
}

// An extension passed as the object is refused for cached and transient classes alike, before any
// creator runs.
TEST_F(ExtensionLookupTest, AnExtensionHasNoExtensionsOfItsOwn) {
  TestObject* implementation = new TestObject(&implMeta, 0, "impl");
  QorSysTSBaseUnknown* a = static_cast<QorSysTSBaseUnknown*>(QorSysTSBOAInternal::CreateBOA(implementation, &cachedA, &Make<1>));
  ASSERT_NE(a, nullptr);
  // `a`'s link names its implementation; treating it as a list head would corrupt both.
  EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(a, &cachedB, &Make<2>), nullptr);
  EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(a, &transient, &Make<4>), nullptr);
  EXPECT_EQ(Recipe<2>().made.load() + Recipe<4>().made.load(), 0);
  // The link must still name the implementation after the refused lookups, since the Release below
  // relies on it to end both objects.
  EXPECT_EQ(qorts::BaseUnknownAccess::Implementation(a), implementation);
  EXPECT_EQ(implementation->Release(), 0u);
  EXPECT_EQ(EventLog::Take(), (Strings{"~A", "~impl"}));
}

// When the list node can't be allocated, the extension already exists and must be ended again, or
// it would leak. The list must stay as it was and the lock must be given back.
TEST_F(ExtensionLookupTest, NoMemoryForTheNodeEndsTheNewExtensionAndListsNothing) {
  for (unsigned char threadSafe : {0, 1}) {
    TestObject* implementation = new TestObject(&implMeta, threadSafe, "impl");
    ASSERT_NE(QorSysTSBOAInternal::CreateBOA(implementation, &cachedA, &Make<1>), nullptr);
    // Each pass ends three of these extensions, two after a failed node and one with its
    // implementation, so the check compares with the count at this point rather than with a fixed
    // number.
    const int endsBefore = Recipe<2>().ends.load();
    {
      // The extension itself is made without the seam; the node is the first block asked for.
      qorts_test::FailingAllocations failing(1);
      QorSysTSBaseUnknown* result = kJunkObject;
      EXPECT_EQ(QorSysTSTIEInternal::Tie_Construct(implementation, &cachedB, &Make<2>, result), E_FAIL);
      EXPECT_EQ(result, nullptr);
    }
    EXPECT_EQ(Recipe<2>().ends.load(), endsBefore + 1);
    EXPECT_EQ(EventLog::Take(), (Strings{"~B"}));
    EXPECT_EQ(Listed(implementation).size(), 1u);
    EXPECT_FALSE(Held(implementation));
    {
      // The first guard ended with its block, so CreateBOA needs a new one. Each guard must go out
      // of scope before the lookup that is meant to succeed.
      qorts_test::FailingAllocations failing(1);
      EXPECT_EQ(QorSysTSBOAInternal::CreateBOA(implementation, &cachedB, &Make<2>), nullptr);
    }
    EXPECT_EQ(EventLog::Take(), (Strings{"~B"}));
    // Memory is back: the lookup succeeds and appends.
    IUnknown* b = QorSysTSBOAInternal::CreateBOA(implementation, &cachedB, &Make<2>);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Listed(implementation).size(), 2u);
    EXPECT_EQ(implementation->Release(), 0u);
    EXPECT_EQ(EventLog::Take(), (Strings{"~A", "~B", "~impl"}));
  }
}

// --- Ties.

TEST(Tie, QueryForwardsToTheObjectAndRefusesWithoutOne) {
  CreatorMetaClass meta(0x700, "TieQueryClass");
  TestObject* object = new TestObject(&meta, 1);
  void* out = reinterpret_cast<void*>(0x5A5A5A5A);
  EXPECT_EQ(QorSysTSTIEInternal::Tie_Query(nullptr, IID_IUnknown, &out), E_UNEXPECTED);
  EXPECT_EQ(out, nullptr);
  // The junk value is set again because the previous call left null, which would make the next
  // null check pass by itself.
  out = reinterpret_cast<void*>(0x5A5A5A5A);
  EXPECT_EQ(QorSysTSTIEInternal::Tie_Query(object, TestGuid(0x701), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(QorSysTSTIEInternal::Tie_Query(object, IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(object));
  // Of the two queries on the object, only the successful one added a reference, taking the count
  // from 1 to 2. The first Release below gives it back.
  EXPECT_EQ(CountOf(object), 2u);
  object->Release();
  EXPECT_EQ(object->Release(), 0u);
}

TEST(Tie, AddRefCountsTheTieAndTheObjectTogether) {
  CreatorMetaClass meta(0x702, "TieAddRefClass");
  for (unsigned char threadSafe : {0, 1}) {
    int32_t count = 1;
    // With no object there is nothing to count: the result is 0 and the tie's own count stays at
    // 1.
    EXPECT_EQ(QorSysTSTIEInternal::Tie_AddRef(count, nullptr), 0u);
    EXPECT_EQ(count, 1);
    TestObject* object = new TestObject(&meta, threadSafe);
    EXPECT_EQ(QorSysTSTIEInternal::Tie_AddRef(count, object), 2u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(CountOf(object), 2u);
    EXPECT_FALSE(Held(object));
    // Gives back the reference that Tie_AddRef took on the object; the next Release is for the
    // creation. The tie's count is a plain local and needs no undoing.
    object->Release();
    EXPECT_EQ(object->Release(), 0u);
  }
}

// Runs Tie_Release through the combinations of surviving and ending counts. Where there is an
// object, the result is the tie's new count, so a tie count of 2 gives 1. Without one the result
// is 0 and the count is left alone.
TEST(Tie, ReleaseCases) {
  CreatorMetaClass meta(0x703, "TieReleaseClass");
  const struct {
    const char* name;
    int32_t tieCount;
    uint32_t objectCount;  // before the call; 0 means no object
    uint32_t result;
    int32_t tieCountAfter;
    // Kept apart from `destroyed`, which reports the end of the tie: in the last row the object
    // ends while `destroyed` is 0.
    bool objectEnds;
    unsigned char destroyed;
  } cases[] = {
      {"no object", 1, 0, 0, 1, false, 0},
      {"tie and object survive", 2, 3, 1, 1, false, 0},
      {"tie ends, object survives", 1, 2, 0, 0, false, 1},
      {"both end", 1, 1, 0, 0, true, 1},
      // The object ends on a tie count that does not: its lock is left alone, and the tie keeps
      // its (now dangling) pointer, which tells its owner nothing went wrong on this side.
      {"object ends, tie survives", 2, 1, 1, 1, true, 0},
  };
  for (unsigned char threadSafe : {0, 1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (threadSafe ? " (thread safe)" : ""));
      std::atomic<int> ends{0};
      // The object reports its end through `ends`, which outlives it, so the checks below need not
      // touch an ended object.
      TestObject* created = c.objectCount == 0 ? nullptr : new TestObject(&meta, threadSafe, "", &ends);
      // Starts at 1 because a new object already has one reference; a wanted count of 3 takes two
      // AddRefs.
      for (uint32_t i = 1; i < c.objectCount; ++i) created->AddRef();
      // Tie_Release may set its pointer argument to null, so it gets a copy and `created` keeps
      // the address for the checks.
      QorSysTSBaseUnknown* object = created;
      int32_t count = c.tieCount;
      // Neither 0 nor 1, so the check below also fails if the call leaves the value unwritten.
      unsigned char destroyed = 7;
      EXPECT_EQ(QorSysTSTIEInternal::Tie_Release(count, object, destroyed), c.result);
      EXPECT_EQ(count, c.tieCountAfter);
      EXPECT_EQ(destroyed, c.destroyed);
      // Compares addresses only. In the last row the pointer still names the ended object and must
      // not be followed.
      EXPECT_EQ(object, c.destroyed ? nullptr : created);
      EXPECT_EQ(ends.load(), c.objectEnds ? 1 : 0);
      if (created != nullptr && !c.objectEnds) {
        EXPECT_EQ(CountOf(created), c.objectCount - 1);
        EXPECT_FALSE(Held(created));
        // Drops the references that the case left over. With an object count of 3, Tie_Release
        // leaves 2 and this loop releases twice.
        while (created->Release() != 0) {
        }
      }
    }
  }
}

// Covers both extension kinds with different pairs of thread-safety settings, because the tie's
// Release has to cope with the locks of two objects that may both end during the call.
TEST(Tie, LastReleaseThroughAnExtensionEndsImplementationAndExtension) {
  CreatorMetaClass implMeta(0x704, "TieImplClass");
  ExtensionMetaClass cached(qorts_test::ExtensionId(0x705), "TieCachedClass", nullptr, TypeCachedExtension);
  ExtensionMetaClass transient(qorts_test::ExtensionId(0x706), "TieTransientClass", nullptr, TypeTransientExtension);
  const struct {
    ExtensionMetaClass* meta;
    unsigned char implementationThreadSafe;
    unsigned char extensionThreadSafe;
  } cases[] = {
      {&cached, 1, 1}, {&cached, 1, 0}, {&cached, 0, 1}, {&transient, 1, 1}, {&transient, 1, 0}, {&transient, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.meta->GetName()) + " " + std::to_string(c.implementationThreadSafe) +
                 std::to_string(c.extensionThreadSafe));
    // One recipe serves all rows, so it must be filled in before Tie_Construct runs the creator.
    Recipe<5>().meta = c.meta;
    Recipe<5>().fullyThreadSafe = c.extensionThreadSafe;
    Recipe<5>().tag = "ext";
    TestObject* implementation = new TestObject(&implMeta, c.implementationThreadSafe, "impl");
    QorSysTSBaseUnknown* extension = nullptr;
    ASSERT_EQ(QorSysTSTIEInternal::Tie_Construct(implementation, c.meta, &Make<5>, extension), S_OK);
    // The tie holds the extension and, through it, the one reference of the implementation.
    int32_t count = 1;
    unsigned char destroyed = 0;
    EXPECT_EQ(QorSysTSTIEInternal::Tie_AddRef(count, extension), 2u);
    // AddRef on the extension reaches the implementation, whose count goes from 1 to 2; the
    // Tie_Release below takes it back to 1.
    EXPECT_EQ(CountOf(implementation), 2u);
    EXPECT_FALSE(Held(implementation));
    EXPECT_FALSE(Held(extension));
    EXPECT_EQ(QorSysTSTIEInternal::Tie_Release(count, extension, destroyed), 1u);
    EXPECT_FALSE(Held(implementation));
    EXPECT_FALSE(Held(extension));
    EXPECT_EQ(CountOf(implementation), 1u);
    // Both locks are held while the last Release ends the two objects: neither is touched after
    // (AddressSanitizer watches).
    EXPECT_EQ(QorSysTSTIEInternal::Tie_Release(count, extension, destroyed), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(extension, nullptr);
    EXPECT_EQ(EventLog::Take(), (Strings{"~ext", "~impl"}));
  }
}

// Another holder of the implementation lets its reference go while a tie's last Release of a
// transient extension holds the implementation's lock: that Release then ends the implementation,
// and the tie must not give back the lock of the ended object (AddressSanitizer watches).
std::thread gOtherHolder;
// Atomic because the other thread sets it while the hook polls it.
std::atomic<bool> gOtherReleased{false};
// Set before the other thread starts, so that thread can read it without further synchronisation.
QorSysTSBaseUnknown* gOtherImplementation = nullptr;
// Runs as the extension's end hook, inside Tie_Release. It doesn't join the thread: if the other
// Release ever waited for the lock that the tie holds, a join here would hang. The wait is bounded
// at 2000 sleeps of at least 1 ms instead, and the test joins once Tie_Release has returned.
void LetTheOtherReferenceGo(TestObject*) {
  gOtherHolder = std::thread([] {
    gOtherImplementation->Release();
    gOtherReleased.store(true);
  });
  // The other thread's Release leaves a reference, which needs no lock; give it time all the same.
  for (int i = 0; i < 2000 && !gOtherReleased.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The implementation starts with 1 reference and gets a second for the other holder. The other
// thread's Release takes it from 2 to 1 while the extension is ending, and the reference the
// extension gives back takes it to 0.
TEST(Tie, ReferenceLetGoDuringTheLastTransientReleaseEndsTheImplementationOnce) {
  CreatorMetaClass implMeta(0x707, "TieRaceImplClass");
  ExtensionMetaClass transient(qorts_test::ExtensionId(0x708), "TieRaceTransientClass", nullptr,
                               TypeTransientExtension);
  for (unsigned char extensionThreadSafe : {1, 0}) {
    SCOPED_TRACE(std::to_string(extensionThreadSafe));
    // Without this reset the second pass would find the flag still true and stop waiting before
    // its own thread had released.
    gOtherReleased.store(false);
    Recipe<6>().meta = &transient;
    Recipe<6>().fullyThreadSafe = extensionThreadSafe;
    Recipe<6>().tag = "ext";
    TestObject* implementation = new TestObject(&implMeta, 1, "impl");
    QorSysTSBaseUnknown* extension = nullptr;
    ASSERT_EQ(QorSysTSTIEInternal::Tie_Construct(implementation, &transient, &Make<6>, extension), S_OK);
    implementation->AddRef();  // the other holder's
    gOtherImplementation = implementation;
    // The hook must be in place before Tie_Release, which ends the extension and so triggers it.
    static_cast<TestObject*>(extension)->onEnd = &LetTheOtherReferenceGo;
    int32_t count = 1;
    unsigned char destroyed = 0;
    EXPECT_EQ(QorSysTSTIEInternal::Tie_Release(count, extension, destroyed), 0u);
    // Must come before the next pass, because assigning to a std::thread that is still joinable
    // terminates the program.
    gOtherHolder.join();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(EventLog::Take(), (Strings{"~ext", "~impl"}));
  }
}

}  // namespace
