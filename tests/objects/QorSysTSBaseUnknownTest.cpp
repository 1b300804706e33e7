// The base object: counting, the two fixed identifiers, creators under the object's lock, the
// views that make an object an extension, and the end of an implementation with its extensions.
#include "QorSysTSBaseUnknown.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QorSysTSExtensions.h"
#include "meta/ExtensionMetaClass.h"
#include "meta/ImplementationMetaClass.h"
#include "objects/ObjectFixtures.h"

namespace {

using qorts_test::CountOf;
using qorts_test::CreatorMetaClass;
using qorts_test::EventLog;
using qorts_test::Held;
using qorts_test::Make;
using qorts_test::Recipe;
using qorts_test::TestGuid;
using qorts_test::TestObject;

using Strings = std::vector<std::string>;

// A recognisable non-null value that the tests put into an out parameter before a call. If the
// call fails and the test then finds nullptr, the call itself wrote the null; a variable that
// began as nullptr could not show this.
void* const kJunk = reinterpret_cast<void*>(0x5A5A5A5A);

TEST(QorSysTSBaseUnknown, NewObjectHasCountOneNoListAndTheLockItWasAskedFor) {
  // The flag is normalised: zero stays 0 and the other values tried, 1, 2 and 255, are all read
  // back as 1. A class that stored the byte as given would fail on 2 and 255.
  const struct {
    unsigned char flag;
    unsigned char threadSafe;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {255, 1}};
  CreatorMetaClass meta(0x100, "NewObjectClass");
  for (const auto& c : cases) {
    std::atomic<int> ends{0};
    TestObject* object = new TestObject(&meta, c.flag, "", &ends);
    EXPECT_EQ(CountOf(object), 1u) << int(c.flag);
    EXPECT_EQ(object->IsFullyThreadSafe(), c.threadSafe) << int(c.flag);
    EXPECT_EQ(qorts::BaseUnknownAccess::ListHead(object), nullptr);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    // The count has gone from 1 to 2 and back to 1, so the destructor must not have run yet. The
    // next Release brings it to 0 and must run the destructor exactly once; the counter lives
    // outside the object so that it can be read afterwards.
    EXPECT_EQ(ends.load(), 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(ends.load(), 1) << int(c.flag);
  }
}

TEST(QorSysTSBaseUnknown, FixedIdentifiersReturnTheObjectItself) {
  CreatorMetaClass meta(0x101, "FixedIdClass");
  for (unsigned char threadSafe : {0, 1}) {
    for (const GUID* iid : {&IID_IUnknown, &CLSID_QorSysTSBaseUnknown}) {
      TestObject* object = new TestObject(&meta, threadSafe);
      void* out = kJunk;
      EXPECT_EQ(object->QueryInterface(*iid, &out), S_OK);
      EXPECT_EQ(out, static_cast<IUnknown*>(object));
      EXPECT_EQ(CountOf(object), 2u);
      EXPECT_FALSE(Held(object));
      // Two references are to be given back: the one QueryInterface added for the caller and the
      // one the object was created with.
      object->Release();
      object->Release();
    }
  }
}

TEST(QorSysTSBaseUnknown, WithoutMetaObjectOrBasicViewNothingIsAnswered) {
  qorts_test::ClientMetaClass clientMeta;
  // Two ways of having no class to ask: no meta object at all, and a meta object that offers no
  // basic view. Even IID_IUnknown fails then, so the fixed identifiers depend on the class being
  // found first, and the out parameter must still be set to null and the count left at 1.
  for (QorSysTSMetaClass* meta : {static_cast<QorSysTSMetaClass*>(nullptr), static_cast<QorSysTSMetaClass*>(&clientMeta)}) {
    for (unsigned char threadSafe : {0, 1}) {
      TestObject* object = new TestObject(meta, threadSafe);
      void* out = kJunk;
      EXPECT_EQ(object->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(CountOf(object), 1u);
      EXPECT_FALSE(Held(object));
      if (meta == nullptr) {
        EXPECT_EQ(object->IsA(), nullptr);
        EXPECT_EQ(object->IsAKindOf("ClientMetaClass"), 0);
      } else {
        EXPECT_STREQ(object->IsA(), "ClientMetaClass");
      }
      EXPECT_EQ(object->Release(), 0u);
    }
  }
}

TEST(QorSysTSBaseUnknown, NullOutParameterIsRefused) {
  CreatorMetaClass meta(0x102, "NullOutClass");
  TestObject* object = new TestObject(&meta, 1);
  // With nowhere to store the answer the call must fail before it counts anything: a reference
  // added here could be given back by nobody. The lock must not stay held on this early way out
  // either.
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_UNEXPECTED);
  EXPECT_EQ(CountOf(object), 1u);
  EXPECT_FALSE(Held(object));
  object->Release();
}

// What a creator saw during its call. The thread-safety byte starts at 0xFF, which is neither 0
// nor 1, so a creator that was not run cannot pass for one that was given a valid flag.
struct CreatorCall {
  int calls = 0;
  unsigned char threadSafe = 0xFF;
  bool heldDuringCall = false;
  uint32_t countDuringCall = 0;
};
// Global because a creator is a plain function pointer and can carry no state of its own. Each
// case resets it before its query, or the calls of earlier cases would be counted too.
CreatorCall gCall;

// Returns the object without AddRef, as a creator must: QueryInterface adds the caller's reference
// itself. A creator that added one as well would leave the count at 3 where the test expects 2,
// and the object would never end.
IUnknown* AnswerWithObject(QorSysTSBaseUnknown* object, unsigned char fullyThreadSafe) {
  ++gCall.calls;
  gCall.threadSafe = fullyThreadSafe;
  gCall.heldDuringCall = Held(object);
  gCall.countDuringCall = CountOf(object);
  return object;
}

IUnknown* AnswerNothing(QorSysTSBaseUnknown* object, unsigned char fullyThreadSafe) {
  ++gCall.calls;
  gCall.threadSafe = fullyThreadSafe;
  gCall.heldDuringCall = Held(object);
  return nullptr;
}

TEST(QorSysTSBaseUnknown, OtherIdentifiersGoToTheCreatorUnderTheObjectsLock) {
  const GUID answered = TestGuid(0x201);
  const GUID refused = TestGuid(0x202);
  const GUID unknown = TestGuid(0x203);
  CreatorMetaClass meta(0x103, "CreatorClass");
  meta.Add(answered, &AnswerWithObject);
  meta.Add(refused, &AnswerNothing);
  // The three outcomes: a creator that answers, a creator that runs but returns null, and an
  // identifier the class has no creator for. The last two give the same result to the caller and
  // differ only in the number of calls, 1 against 0.
  const struct {
    const GUID* iid;
    HRESULT result;
    int calls;
  } cases[] = {{&answered, S_OK, 1}, {&refused, E_NOINTERFACE, 1}, {&unknown, E_NOINTERFACE, 0}};
  for (unsigned char threadSafe : {0, 1}) {
    for (const auto& c : cases) {
      gCall = CreatorCall();
      TestObject* object = new TestObject(&meta, threadSafe);
      void* out = kJunk;
      EXPECT_EQ(object->QueryInterface(*c.iid, &out), c.result);
      EXPECT_EQ(gCall.calls, c.calls);
      if (c.calls != 0) {
        EXPECT_EQ(gCall.threadSafe, threadSafe);
        // The lock is held across the creator exactly when the object has one.
        EXPECT_EQ(gCall.heldDuringCall, threadSafe == 1);
      }
      if (c.result == S_OK) {
        EXPECT_EQ(out, static_cast<IUnknown*>(object));
        // The count rises after the creator returns, not before.
        EXPECT_EQ(gCall.countDuringCall, 1u);
        EXPECT_EQ(CountOf(object), 2u);
        object->Release();
      } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(CountOf(object), 1u);
      }
      EXPECT_FALSE(Held(object));
      EXPECT_EQ(object->Release(), 0u);
    }
  }
}

// An implementation class whose cache holds answers for the two fixed identifiers too (asked of
// its GetInterfaceCreator directly): QueryInterface reads the cache first, and still answers those
// two with the object, calling nothing; the cache keeps and counts what it was given for them.
TEST(QorSysTSBaseUnknown, FixedIdentifiersStayTheObjectsWhateverTheClassCached) {
  const GUID answered = TestGuid(0x205);
  const GUID refused = TestGuid(0x206);
  const GUID clsid = TestGuid(0x105);
  auto* meta = static_cast<ImplementationMetaClass*>(
      QorSysTSFindOrCreateMetaObject("FixedCachedClass", TypeImplementation, &clsid, nullptr, nullptr)->AsBasicMetaClass());
  meta->AddCachedCreator(IID_IUnknown, &AnswerNothing);
  meta->AddCachedCreator(answered, &AnswerWithObject);
  meta->AddCachedCreator(CLSID_QorSysTSBaseUnknown, &qorts::NoInterfaceCreator);
  meta->AddCachedCreator(refused, &qorts::NoInterfaceCreator);
  // Checks that the misleading answers for the two fixed identifiers really are in the cache.
  // Without this, the S_OK with no creator call further down could just mean that the cache never
  // held them.
  EXPECT_EQ(meta->FindCachedCreator(IID_IUnknown), &AnswerNothing);
  EXPECT_EQ(meta->FindCachedCreator(CLSID_QorSysTSBaseUnknown), &qorts::NoInterfaceCreator);
  EXPECT_EQ(meta->CacheCount(), 4u);
  EXPECT_EQ(meta->CacheCapacity(), 4u);
  // Only AnswerWithObject and AnswerNothing raise the call count. A count of 0 for IID_IUnknown
  // therefore shows that its cached AnswerNothing was passed over, while for the refused
  // identifier it shows only that neither of these two creators ran.
  const struct {
    const GUID* iid;
    HRESULT result;
    int calls;
  } cases[] = {{&IID_IUnknown, S_OK, 0}, {&CLSID_QorSysTSBaseUnknown, S_OK, 0}, {&answered, S_OK, 1},
               {&refused, E_NOINTERFACE, 0}};
  for (unsigned char threadSafe : {0, 1}) {
    for (const auto& c : cases) {
      gCall = CreatorCall();
      TestObject* object = new TestObject(meta, threadSafe);
      void* out = kJunk;
      EXPECT_EQ(object->QueryInterface(*c.iid, &out), c.result);
      EXPECT_EQ(gCall.calls, c.calls);
      EXPECT_EQ(out, c.result == S_OK ? static_cast<void*>(static_cast<IUnknown*>(object)) : nullptr);
      EXPECT_EQ(CountOf(object), c.result == S_OK ? 2u : 1u);
      if (c.result == S_OK) object->Release();
      EXPECT_EQ(object->Release(), 0u);
    }
  }
  // Nothing of the above went through the resolution: the cache holds what it held.
  EXPECT_EQ(meta->CacheCount(), 4u);
}

// A cache of many answers, in which many identifiers lie after the first entry that their hash
// picks (taken by another): QueryInterface finds each where it lies, a creator or a negative
// answer, and asks nothing of the resolution (which would add to the cache).
TEST(QorSysTSBaseUnknown, EveryCachedAnswerIsFoundWhereverItLies) {
  const GUID clsid = TestGuid(0x106);
  auto* meta = static_cast<ImplementationMetaClass*>(
      QorSysTSFindOrCreateMetaObject("ManyCachedClass", TypeImplementation, &clsid, nullptr, nullptr)->AsBasicMetaClass());
  // Three series: counting in Data1, in Data2 and in the last byte of Data4.
  std::vector<GUID> ids;
  // Each round adds one identifier to each series, 300 in all. Data3 is 1, 2 or 3 by series, so no
  // two series share an identifier, and within a series n stays below 100 and fits the field it
  // counts in. The cache count checked below relies on all of them being distinct.
  for (uint32_t n = 0; n < 100; ++n) {
    ids.push_back(GUID{0xCAC0E000 + n, 0xCAC0, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}});
    ids.push_back(GUID{0xCAC0E001, static_cast<uint16_t>(0xCA00 + n), 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}});
    ids.push_back(GUID{0xCAC0E002, 0xCAC0, 0x0003, {1, 2, 3, 4, 5, 6, 7, static_cast<unsigned char>(n)}});
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    // Even positions get a creator, odd ones a negative answer. Because a round adds three
    // identifiers, both kinds occur in every series: the first series has positions 0, 3, 6, 9,
    // which alternate between the two.
    meta->AddCachedCreator(ids[i], i % 2 == 0 ? &AnswerWithObject : &qorts::NoInterfaceCreator);
  }
  ASSERT_EQ(meta->CacheCount(), ids.size());
  for (unsigned char threadSafe : {0, 1}) {
    TestObject* object = new TestObject(meta, threadSafe);
    for (size_t i = 0; i < ids.size(); ++i) {
      gCall = CreatorCall();
      void* out = kJunk;
      const bool answered = i % 2 == 0;
      EXPECT_EQ(object->QueryInterface(ids[i], &out), answered ? S_OK : E_NOINTERFACE) << i;
      EXPECT_EQ(gCall.calls, answered ? 1 : 0) << i;
      EXPECT_EQ(out, answered ? static_cast<void*>(static_cast<IUnknown*>(object)) : nullptr) << i;
      if (answered) object->Release();
      EXPECT_EQ(CountOf(object), 1u) << i;
    }
    EXPECT_EQ(object->Release(), 0u);
  }
  EXPECT_EQ(meta->CacheCount(), ids.size());
}

TEST(QorSysTSBaseUnknown, AssignmentCopiesNeitherCountNorLock) {
  CreatorMetaClass meta(0x104, "AssignClass");
  TestObject* a = new TestObject(&meta, 0);
  TestObject* b = new TestObject(&meta, 1);
  b->AddRef();
  b->AddRef();
  // The casts select the base class's own assignment, which is what is tested. Here b has count 3
  // and a lock while a has count 1 and none. Were the count copied, the single Release of a below
  // would return 2 instead of 0 and the object would be left over.
  static_cast<QorSysTSBaseUnknown&>(*a) = *b;
  EXPECT_EQ(CountOf(a), 1u);
  EXPECT_EQ(a->IsFullyThreadSafe(), 0);
  EXPECT_EQ(CountOf(b), 3u);
  EXPECT_EQ(a->Release(), 0u);
  b->Release();
  b->Release();
  EXPECT_EQ(b->Release(), 0u);
}

// The base class's own meta object: kind 0, the fixed identifier, made once.
TEST(QorSysTSBaseUnknown, OwnMetaObjectIsABasicClassWithTheFixedIdentifier) {
  QorSysTSMetaClass* meta = QorSysTSBaseUnknown::MetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(QorSysTSBaseUnknown::MetaObject(), meta);
  EXPECT_STREQ(meta->GetName(), "QorSysTSBaseUnknown");
  EXPECT_STREQ(QorSysTSBaseUnknown::ClassName(), "QorSysTSBaseUnknown");
  // Compares addresses, not contents: ClassId hands out the identifier stored in the meta object,
  // not a copy. The next check compares the bytes with the published constant.
  EXPECT_EQ(&QorSysTSBaseUnknown::ClassId(), &meta->GetClassId());
  EXPECT_EQ(0, std::memcmp(&QorSysTSBaseUnknown::ClassId(), &CLSID_QorSysTSBaseUnknown, sizeof(GUID)));
  EXPECT_EQ(meta->GetBaseMetaObject(), nullptr);
  BasicMetaClass* basic = meta->AsBasicMetaClass();
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(basic->AsExtensionMetaClass(), nullptr);
  // Asking the registry for the same name must find the existing meta object. A second one would
  // break code that compares classes by pointer.
  EXPECT_EQ(QorSysTSFindOrCreateMetaObject("QorSysTSBaseUnknown", TypeImplementation, nullptr, nullptr, nullptr), meta);
}

// Does not override GetMetaObject, so it takes the base class's meta object and has no creators of
// its own. Identifiers other than the two fixed ones therefore find nothing.
class PlainObject : public QorSysTSBaseUnknown {
 public:
  explicit PlainObject(unsigned char fullyThreadSafe) : QorSysTSBaseUnknown(fullyThreadSafe) {}
};

TEST(QorSysTSBaseUnknown, PlainObjectAnswersOnlyTheFixedIdentifiers) {
  PlainObject* object = new PlainObject(1);
  EXPECT_EQ(object->GetMetaObject(), QorSysTSBaseUnknown::MetaObject());
  EXPECT_STREQ(object->IsA(), "QorSysTSBaseUnknown");
  EXPECT_EQ(object->IsAKindOf("QorSysTSBaseUnknown"), 1);
  EXPECT_EQ(object->IsAKindOf("SomethingElse"), 0);
  EXPECT_EQ(object->IsAKindOf(nullptr), 0);
  for (uint32_t data1 : {0x301u, 0x302u}) {
    void* out = kJunk;
    EXPECT_EQ(object->QueryInterface(TestGuid(data1), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(CLSID_QorSysTSBaseUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(object));
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
}

// --- Extension objects: their counts and their end.

class ExtensionObjectTest : public testing::Test {
 protected:
  ExtensionObjectTest()
      : implMeta(0x400, "ExtImplClass"),
        cachedMeta(qorts_test::ExtensionId(0x401), "ExtCachedClass", nullptr, TypeCachedExtension),
        cachedMeta2(qorts_test::ExtensionId(0x402), "ExtCachedClass2", nullptr, TypeCachedExtension),
        cachedMeta3(qorts_test::ExtensionId(0x403), "ExtCachedClass3", nullptr, TypeCachedExtension),
        transientMeta(qorts_test::ExtensionId(0x404), "ExtTransientClass", nullptr, TypeTransientExtension) {
    // An extension creator takes no arguments, so the class and the tag for each extension are
    // passed through these recipes. They are set again for every test because the meta objects are
    // members of the fixture: a pointer left from an earlier test would refer to an ended one.
    Recipe<1>().meta = &cachedMeta;
    Recipe<1>().tag = "cached1";
    Recipe<2>().meta = &cachedMeta2;
    Recipe<2>().tag = "cached2";
    Recipe<3>().meta = &cachedMeta3;
    Recipe<3>().tag = "cached3";
    Recipe<4>().meta = &transientMeta;
    Recipe<4>().tag = "transient";
  }
  // Gets the extension of the given class for an implementation, through the same entry point that
  // ties use. It changes no count, so the result is borrowed: a caller who wants a reference of
  // his own must add it. The check is EXPECT and not ASSERT because a fatal assertion cannot be
  // used in a function that returns a value; on failure the result is null.
  QorSysTSBaseUnknown* Extend(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta, ExtensionCreator creator) {
    QorSysTSBaseUnknown* extension = nullptr;
    EXPECT_EQ(QorSysTSTIEInternal::Tie_Construct(implementation, meta, creator, extension), S_OK);
    return extension;
  }

  CreatorMetaClass implMeta;
  ExtensionMetaClass cachedMeta;
  ExtensionMetaClass cachedMeta2;
  ExtensionMetaClass cachedMeta3;
  ExtensionMetaClass transientMeta;
};

TEST_F(ExtensionObjectTest, ForwardsQueryInterfaceToItsImplementation) {
  for (unsigned char threadSafe : {0, 1}) {
    TestObject* implementation = new TestObject(&implMeta, threadSafe, "impl");
    QorSysTSBaseUnknown* cached = Extend(implementation, &cachedMeta, &Make<1>);
    QorSysTSBaseUnknown* transient = Extend(implementation, &transientMeta, &Make<4>);
    for (QorSysTSBaseUnknown* extension : {cached, transient}) {
      for (const GUID* iid : {&IID_IUnknown, &CLSID_QorSysTSBaseUnknown}) {
        void* out = kJunk;
        EXPECT_EQ(extension->QueryInterface(*iid, &out), S_OK);
        // The implementation answers; an extension is never its own IUnknown.
        EXPECT_EQ(out, static_cast<IUnknown*>(implementation));
        // The reference for the answer is added to the implementation, so that is where it must be
        // given back, and the extension's own count does not move.
        EXPECT_EQ(CountOf(extension), 1u);
        EXPECT_EQ(CountOf(implementation), 2u);
        EXPECT_FALSE(Held(implementation));
        implementation->Release();
      }
      void* out = kJunk;
      EXPECT_EQ(extension->QueryInterface(TestGuid(0x499), &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
    implementation->AddRef();  // the reference the transient extension gives back at its end
    EXPECT_EQ(transient->Release(), 0u);
    EXPECT_EQ(implementation->Release(), 0u);
    // The transient extension is ended by its own last Release, the cached one only when its
    // implementation ends, just before the implementation itself.
    EXPECT_EQ(EventLog::Take(), (Strings{"~transient", "~cached1", "~impl"}));
  }
}

TEST_F(ExtensionObjectTest, WithoutImplementationAnExtensionAnswersUnexpectedAndCountsForItself) {
  for (unsigned char threadSafe : {0, 1}) {
    Recipe<1>().fullyThreadSafe = threadSafe;
    Recipe<4>().fullyThreadSafe = threadSafe;
    for (ExtensionCreator make : {&Make<1>, &Make<4>}) {
      // Made directly and never linked to an implementation. There is nobody to forward a query
      // to, and the counting of both kinds falls back on the extension's own count, which ends the
      // object at 0 as for a plain object.
      QorSysTSBaseUnknown* extension = make();
      void* out = kJunk;
      EXPECT_EQ(extension->QueryInterface(IID_IUnknown, &out), E_UNEXPECTED);
      EXPECT_EQ(out, nullptr);
      EXPECT_FALSE(Held(extension));
      EXPECT_EQ(extension->AddRef(), 2u);
      EXPECT_EQ(extension->Release(), 1u);
      EXPECT_EQ(extension->Release(), 0u);
    }
    EXPECT_EQ(EventLog::Take(), (Strings{"~cached1", "~transient"}));
  }
}

TEST_F(ExtensionObjectTest, CachedExtensionCountsOnItsImplementation) {
  for (unsigned char threadSafe : {0, 1}) {
    TestObject* implementation = new TestObject(&implMeta, threadSafe, "impl");
    QorSysTSBaseUnknown* cached = Extend(implementation, &cachedMeta, &Make<1>);
    EXPECT_EQ(CountOf(cached), 1u);
    EXPECT_EQ(cached->AddRef(), 2u);
    EXPECT_EQ(CountOf(implementation), 2u);
    EXPECT_EQ(CountOf(cached), 2u);
    EXPECT_EQ(implementation->AddRef(), 3u);
    EXPECT_EQ(cached->AddRef(), 4u);
    // The stored count is a copy of the implementation's, refreshed only by calls through the
    // extension. The implementation's own AddRef brought the total to 3 without the extension
    // noticing; this AddRef makes it 4 and stores 4. Likewise, after the implementation's direct
    // Release below, the extension still says 3 until its next Release returns 1.
    EXPECT_EQ(CountOf(cached), 4u);
    EXPECT_EQ(cached->Release(), 3u);
    EXPECT_EQ(CountOf(cached), 3u);
    EXPECT_EQ(implementation->Release(), 2u);
    EXPECT_EQ(cached->Release(), 1u);
    EXPECT_EQ(CountOf(implementation), 1u);
    EXPECT_TRUE(EventLog::Take().empty());
    // The last reference given back through the extension ends both, the extension first.
    EXPECT_EQ(cached->Release(), 0u);
    EXPECT_EQ(EventLog::Take(), (Strings{"~cached1", "~impl"}));
  }
}

// An implementation that notes, each time its Release returns with references left, whether the
// calling thread still holds its lock.
class ReleaseWatchingObject : public TestObject {
 public:
  using TestObject::TestObject;
  QorSysTSRefCount Release() override {
    const uint32_t n = TestObject::Release();
    // The lock is tested after the base Release has returned, so if it is still held, a caller
    // further out took it. At 0 the object has ended and none of its members may be touched, so
    // nothing is noted then.
    if (n != 0) heldAfterRelease.push_back(Held(this));
    return n;
  }
  std::vector<bool> heldAfterRelease;
};

TEST_F(ExtensionObjectTest, CachedExtensionHoldsItsImplementationUntilItsCountIsStored) {
  // Another thread's Release of a fully thread-safe implementation must not end it (and the
  // extension with it) between the delegated Release and the store of its result.
  for (unsigned char threadSafe : {0, 1}) {
    ReleaseWatchingObject* implementation = new ReleaseWatchingObject(&implMeta, threadSafe, "impl");
    QorSysTSBaseUnknown* cached = Extend(implementation, &cachedMeta, &Make<1>);
    implementation->AddRef();
    implementation->AddRef();
    EXPECT_EQ(implementation->Release(), 2u);  // directly: nothing holds the lock afterwards
    EXPECT_EQ(cached->Release(), 1u);          // through the extension
    // One entry for each Release that left references, in order: the direct one (3 to 2), then the
    // one through the extension (2 to 1). Only the second may find the lock held, and only if the
    // implementation has a lock. The final Release, to 0, adds no entry.
    EXPECT_EQ(implementation->heldAfterRelease, (std::vector<bool>{false, threadSafe == 1}));
    EXPECT_FALSE(Held(implementation));
    EXPECT_EQ(CountOf(cached), 1u);
    EXPECT_EQ(cached->Release(), 0u);
    EXPECT_EQ(EventLog::Take(), (Strings{"~cached1", "~impl"}));
  }
}

TEST_F(ExtensionObjectTest, TransientExtensionCountsItselfAndItsImplementation) {
  for (unsigned char threadSafe : {0, 1}) {
    qorts_test::ReleaseLoggingObject* implementation = new qorts_test::ReleaseLoggingObject(&implMeta, threadSafe, "impl");
    Recipe<4>().fullyThreadSafe = threadSafe;
    QorSysTSBaseUnknown* transient = Extend(implementation, &transientMeta, &Make<4>);
    EXPECT_EQ(CountOf(transient), 1u);
    EXPECT_EQ(CountOf(implementation), 1u);  // a lookup changes no count
    implementation->AddRef();                // as QueryInterface does for the interface it hands out
    // Each AddRef and Release of a transient extension is passed on to the implementation as well.
    // With the interface's reference the counts stand at 1 and 2; this AddRef makes them 2 and 3,
    // and the two Releases that follow take them to 1 and 2, then to 0 and 1.
    EXPECT_EQ(transient->AddRef(), 2u);
    EXPECT_EQ(CountOf(implementation), 3u);
    EXPECT_EQ(transient->Release(), 1u);
    EXPECT_EQ(CountOf(implementation), 2u);
    EXPECT_EQ(EventLog::Take(), (Strings{"Release impl"}));
    // The extension ends first, then gives its implementation back exactly once.
    EXPECT_EQ(transient->Release(), 0u);
    EXPECT_EQ(EventLog::Take(), (Strings{"~transient", "Release impl"}));
    EXPECT_EQ(CountOf(implementation), 1u);
    EXPECT_EQ(implementation->Release(), 0u);
    EXPECT_EQ(EventLog::Take(), (Strings{"Release impl", "~impl"}));
  }
}

TEST_F(ExtensionObjectTest, ImplementationEndsItsCachedExtensionsInListOrderThenItself) {
  TestObject* implementation = new TestObject(&implMeta, 1, "impl");
  Extend(implementation, &cachedMeta, &Make<1>);
  Extend(implementation, &cachedMeta2, &Make<2>);
  QorSysTSBaseUnknown* third = Extend(implementation, &cachedMeta3, &Make<3>);
  // A cached extension counts on its implementation, so these two calls raise the implementation
  // from 1 to 3. That is why three Releases are needed below, and why the extension needs none of
  // its own.
  third->AddRef();  // an extension's own count plays no part in its end
  third->AddRef();
  std::vector<qorts::ExtensionNode*> nodes = qorts_test::Nodes(implementation);
  ASSERT_EQ(nodes.size(), 3u);
  qorts_test::FreeRecorder frees;
  // The nodes must be read and watched while the implementation still lives, since its end frees
  // them. The expected log then shows each node freed directly after its own extension and before
  // the next extension ends.
  frees.Watch(nodes[0], "node1");
  frees.Watch(nodes[1], "node2");
  frees.Watch(nodes[2], "node3");
  EXPECT_EQ(implementation->Release(), 2u);
  EXPECT_EQ(implementation->Release(), 1u);
  EXPECT_EQ(implementation->Release(), 0u);
  EXPECT_EQ(EventLog::Take(),
            (Strings{"~cached1", "free node1", "~cached2", "free node2", "~cached3", "free node3", "~impl"}));
}

// An extension that asks its implementation for an interface while the implementation ends finds
// it at count 0.
void AskImplementationAtItsEnd(TestObject* self) {
  QorSysTSBaseUnknown* implementation = qorts::BaseUnknownAccess::Implementation(self);
  void* out = kJunk;
  const HRESULT result = implementation->QueryInterface(IID_IUnknown, &out);
  EventLog::Add(std::string(result == E_UNEXPECTED ? "E_UNEXPECTED" : "other") + (out == nullptr ? " null" : " set") +
                (Held(implementation) ? " held" : " free") + " count " + std::to_string(CountOf(implementation)));
}

// Attaches a cached extension to the object as a side effect and sets its end hook, then returns
// the object itself. The caller's reference thus lies on the implementation. The cast relies on
// Make<1> making a TestObject.
IUnknown* AnswerWithCachedExtension(QorSysTSBaseUnknown* object, unsigned char) {
  TestObject* extension = static_cast<TestObject*>(QorSysTSBOAInternal::CreateBOA(object, Recipe<1>().meta, &Make<1>));
  extension->onEnd = &AskImplementationAtItsEnd;
  return object;
}

TEST_F(ExtensionObjectTest, ObjectAtCountZeroAnswersUnexpected) {
  const GUID iid = TestGuid(0x4A0);
  implMeta.Add(iid, &AnswerWithCachedExtension);
  for (unsigned char threadSafe : {0, 1}) {
    TestObject* implementation = new TestObject(&implMeta, threadSafe, "impl");
    void* out = nullptr;
    ASSERT_EQ(implementation->QueryInterface(iid, &out), S_OK);
    implementation->Release();
    EXPECT_EQ(implementation->Release(), 0u);
    // The lock reads as free even for the thread-safe implementation: the thread that ends it does
    // not hold its lock while the extensions are being ended. The hook's entry comes before the
    // extension's own, and the implementation's comes last.
    EXPECT_EQ(EventLog::Take(), (Strings{"E_UNEXPECTED null free count 0", "~cached1", "~impl"}));
  }
}

// A class that reads its meta object under its own lock: the object's lock is taken while the
// object is asked for its meta object, and asking the meta object takes the lock again, which
// the recursive lock allows, also for an implementation with a cached extension and for a linked
// extension, whose lock goes with their implementation's.
class MetaUnderLockObject : public TestObject {
 public:
  using TestObject::TestObject;
  QorSysTSMetaClass* GetMetaObject() const override {
    ObjectLock lock(const_cast<MetaUnderLockObject*>(this));
    return TestObject::GetMetaObject();
  }
  // Calls AddRef and Release with the lock already held by this thread, so any lock they take must
  // be one that the same thread can take twice. The pair leaves the count as it was.
  void CountUnderLock() {
    ObjectLock lock(this);
    AddRef();
    Release();
  }
};

// The class for the next extension. It is global because the creator below takes no arguments, and
// the test sets it before each Extend.
QorSysTSMetaClass* gMetaUnderLockExtensionMeta = nullptr;
QorSysTSBaseUnknown* MakeMetaUnderLock() { return new MetaUnderLockObject(gMetaUnderLockExtensionMeta, 1, "ext"); }

TEST_F(ExtensionObjectTest, MetaObjectAskedUnderTheObjectsOwnLock) {
  for (ExtensionMetaClass* meta : {&cachedMeta, &transientMeta}) {
    SCOPED_TRACE(meta->GetName());
    gMetaUnderLockExtensionMeta = meta;
    auto* implementation = new MetaUnderLockObject(&implMeta, 1, "impl");
    auto* extension = static_cast<MetaUnderLockObject*>(Extend(implementation, meta, &MakeMetaUnderLock));
    implementation->AddRef();  // the interface's reference, which a transient extension gives back
    extension->CountUnderLock();
    void* out = nullptr;
    ASSERT_EQ(extension->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(implementation));
    implementation->Release();
    // Stands for a tie that already holds the extension once. The results 2 and 1 are the tie's
    // count, not the object's: for the cached extension the implementation is already at 2 here,
    // so the object's count would have been 3 after the AddRef.
    int32_t tieCount = 1;
    QorSysTSBaseUnknown* held = extension;
    unsigned char destroyed = 0;
    EXPECT_EQ(QorSysTSTIEInternal::Tie_AddRef(tieCount, held), 2u);
    EXPECT_EQ(QorSysTSTIEInternal::Tie_Release(tieCount, held, destroyed), 1u);
    EXPECT_FALSE(Held(extension));
    EXPECT_FALSE(Held(implementation));
    EXPECT_EQ(CountOf(implementation), 2u);
    // The implementation is at 2 in both cases and must lose one reference here. The transient
    // extension gives it back as it ends; the cached one stays linked, so the reference is
    // released directly. The last Release then ends what is left, and both cases log the same
    // order.
    if (meta == &transientMeta) {
      EXPECT_EQ(extension->Release(), 0u);
    } else {
      implementation->Release();
    }
    EXPECT_EQ(implementation->Release(), 0u);
    EXPECT_EQ(EventLog::Take(), (Strings{"~ext", "~impl"}));
  }
}

// --- The list node.

TEST(ExtensionNode, HoldsOneExtensionAndJoinsOnlyFreeEnds) {
  CreatorMetaClass meta(0x500, "NodeClass");
  TestObject* extension = new TestObject(&meta, 0);
  qorts::ExtensionNode* empty = new (std::nothrow) qorts::ExtensionNode(nullptr);
  qorts::ExtensionNode* a = new (std::nothrow) qorts::ExtensionNode(extension);
  qorts::ExtensionNode* b = new (std::nothrow) qorts::ExtensionNode(extension);
  qorts::ExtensionNode* c = new (std::nothrow) qorts::ExtensionNode(extension);
  // Starts as a valid pointer so that the null found after the failed call is known to have been
  // written by it. The node without an extension reports E_FAIL, not success with a null result.
  QorSysTSBaseUnknown* out = extension;
  EXPECT_EQ(empty->GetExtension(out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(a->GetExtension(out), S_OK);
  EXPECT_EQ(out, extension);
  EXPECT_EQ(a->GetNext(), nullptr);

  EXPECT_EQ(a->SetNext(nullptr), E_FAIL);
  EXPECT_EQ(a->SetNext(a), E_FAIL);  // no cycle
  EXPECT_EQ(b->SetNext(c), S_OK);
  EXPECT_EQ(a->SetNext(b), E_FAIL);  // b has a successor: c would be cut off from its list
  EXPECT_EQ(b->SetNext(empty), E_FAIL);  // b already has one
  // A node without an extension may still be linked as a successor. The list is now b, c, empty,
  // and the checks below show that the refused calls changed nothing: a is still alone, and b
  // still leads to c.
  EXPECT_EQ(c->SetNext(empty), S_OK);
  EXPECT_EQ(b->GetNext(), c);
  EXPECT_EQ(c->GetNext(), empty);
  EXPECT_EQ(a->GetNext(), nullptr);
  // Three nodes refer to the same extension, yet none holds a reference. Deleting them leaves its
  // count at 1, so the single Release that follows returns 0 and ends it.
  for (qorts::ExtensionNode* node : {empty, a, b, c}) delete node;  // leaves the extension alone
  EXPECT_EQ(extension->Release(), 0u);
}

// --- The plain reference counter.

int gCounterEnds = 0;

// The destructor is protected, so outside code can neither delete such an object nor put one on
// the stack; it ends through Release alone. The destructor counts the ends, since the object
// cannot be asked once it is gone.
class Counted : public QorSysTSRefCounterUnknown {
 protected:
  ~Counted() override { ++gCounterEnds; }
};

TEST(QorSysTSRefCounterUnknown, CountsFromOneAndEndsAtZero) {
  Counted* counted = new Counted;
  EXPECT_EQ(counted->AddRef(), 2);
  EXPECT_EQ(counted->Release(), 1);
  EXPECT_EQ(gCounterEnds, 0);
  EXPECT_EQ(counted->Release(), 0);
  EXPECT_EQ(gCounterEnds, 1);

  Counted* fresh = new Counted;
  // A new object holds one reference without any AddRef, so one Release is enough to end it.
  EXPECT_EQ(fresh->Release(), 0);
  EXPECT_EQ(gCounterEnds, 2);
}

TEST(QorSysTSRefCounterUnknown, AssignmentKeepsEachObjectsOwnCount) {
  // The counter is global and keeps what earlier tests added to it, so this test compares with its
  // value at the start instead of a fixed number.
  const int endsBefore = gCounterEnds;
  Counted* a = new Counted;
  Counted* b = new Counted;
  b->AddRef();
  b->AddRef();
  static_cast<QorSysTSRefCounterUnknown&>(*a) = *b;
  // Here a has its own count of 1 and b has 3. If the assignment had copied the count, this
  // Release would return 2 and a would not end; b must still need all three of its Releases.
  EXPECT_EQ(a->Release(), 0);
  EXPECT_EQ(b->Release(), 2);
  b->Release();
  EXPECT_EQ(b->Release(), 0);
  EXPECT_EQ(gCounterEnds, endsBefore + 2);
}

}  // namespace
