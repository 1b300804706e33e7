// Meta-object creation: one meta object per name, its kind, its identifier, its registration in
// the dictionary, and its failures.
#include "meta/MetaObjectFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dictionary/DicoStore.h"
#include "meta/BasicMetaClass.h"
#include "meta/ExtensionMetaClass.h"
#include "meta/ImplementationMetaClass.h"
#include "pools/GuidPool.h"
#include "pools/StringPool.h"
#include "runtime/QorMutex.h"
#include "support/TestSupport.h"

namespace {

// Exercises the path from a class name to its single meta object: ask for it by name and kind,
// then look it up in the dictionary by name and by identifier and compare addresses. The
// dictionary, the pools and the sequence of generated identifiers outlive a single call, so the
// tests use class names of their own and explicit identifiers that differ in their first field.
// Later tests drive the failure paths, with allocations refused or a name too long to pool, and
// then the concurrent ones, where threads race for one class or queue behind the dictionary's
// mutex.
GUID Id(uint32_t data1) { return GUID{data1, 0x4D45, 0x5441, {0x9A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}}; }

// Comparing raw bytes is exact here because a GUID's fields, 4 + 2 + 2 + 8 bytes, leave no padding
// between them.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

TEST(MetaObjectFactory, NullAndQorNullGiveNoMetaObject) {
  EXPECT_EQ(QorSysTSFindOrCreateMetaObject(nullptr, TypeImplementation, nullptr, nullptr, nullptr), nullptr);
  const GUID id = Id(0x100);
  // A real identifier and an extended name come along, so the two lookups below can show that the
  // refused call registered nothing under either key.
  EXPECT_EQ(QorSysTSFindOrCreateMetaObject("QorNull", TypeImplementation, &id, nullptr, "Other"), nullptr);
  EXPECT_EQ(qorts::FindByNames("QorNull", "MetaObject", 0), nullptr);
  EXPECT_EQ(qorts::FindByIds(&id, &CLSID_QorSysTSMetaClass, 0), nullptr);

  // Names that only resemble it are ordinary class names.
  std::vector<QorSysTSMetaClass*> made;
  // One name is longer, one shorter and one differs only in case, so a prefix match or a
  // comparison that ignores case would be caught.
  for (const char* name : {"QorNullX", "QorNul", "qornull"}) {
    QorSysTSMetaClass* meta = QorSysTSFindOrCreateMetaObject(name, static_cast<QorSysTSTypeOfClass>(0), nullptr,
                                                             nullptr, nullptr);
    ASSERT_NE(meta, nullptr) << name;
    EXPECT_STREQ(meta->GetName(), name);
    EXPECT_EQ(qorts::FindMetaObject(name), meta);
    for (QorSysTSMetaClass* other : made) {
      EXPECT_NE(other, meta);
    }
    made.push_back(meta);
  }
}

TEST(MetaObjectFactory, FirstMetaObjectKeepsItsKindAndGeneratedIdentifier) {
  QorSysTSMetaClass* meta = QorSysTSFindOrCreateMetaObject("GenA", static_cast<QorSysTSTypeOfClass>(0), nullptr,
                                                           nullptr, nullptr);
  ASSERT_NE(meta, nullptr);
  // A generated identifier carries its sequence number in Data1 and zeros elsewhere. Expecting 1
  // here, and 2 for GenB below, holds only if nothing has drawn an identifier before this test in
  // the same process.
  const GUID first = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_TRUE(SameGuid(meta->GetClassId(), first));
  // Addresses are compared, not contents: the meta object refers to the pooled identifier, and its
  // name is likewise the pooled string.
  EXPECT_EQ(&meta->GetClassId(), qorts::GuidPool::Intern(&first));
  EXPECT_STREQ(meta->GetName(), "GenA");
  EXPECT_EQ(meta->GetName(), qorts::StringPool::Intern("GenA"));

  const GUID explicitId = Id(0x101);
  // The name alone decides. A later call with another kind and an explicit identifier gets the
  // existing object back unchanged, and the identifier it offered is not registered.
  EXPECT_EQ(QorSysTSFindOrCreateMetaObject("GenA", TypeImplementation, &explicitId, nullptr, nullptr), meta);
  EXPECT_EQ(dynamic_cast<ImplementationMetaClass*>(meta), nullptr);
  EXPECT_TRUE(SameGuid(meta->GetClassId(), first));
  EXPECT_EQ(qorts::FindByIds(&explicitId, &CLSID_QorSysTSMetaClass, 0), nullptr);

  // One entry under both keys, holding the meta object.
  qorts::DicoEntry* byName = qorts::FindByNames("GenA", "MetaObject", 0);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->Function(), static_cast<void*>(meta));
  EXPECT_EQ(qorts::FindByIds(&first, &CLSID_QorSysTSMetaClass, 0), byName);

  QorSysTSMetaClass* second = QorSysTSFindOrCreateMetaObject("GenB", TypeImplementation, nullptr, nullptr, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetClassId().Data1, 2u);
}

TEST(MetaObjectFactory, KindSelectsTheMetaClass) {
  struct Case {
    // An int rather than the enum, so that the table can also hold values that name no kind, such
    // as 6 and -1.
    int kind;
    bool implementation;
    bool extension;
  };
  // Kind 1 gives an implementation that is no extension; 4 and 5 give extensions, which pass the
  // cast to implementation too. The other values, out-of-range ones included, fall back to the
  // basic meta class instead of failing.
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, false}, {3, false, false},
                        {4, true, true},   {5, true, true},  {6, false, false}, {-1, false, false}};
  const GUID asked[] = {IID_IUnknown, CLSID_QorSysTSMetaClass, Id(0x102)};
  for (const Case& c : cases) {
    const std::string name = "Kind" + std::to_string(c.kind);
    QorSysTSMetaClass* meta = QorSysTSFindOrCreateMetaObject(name.c_str(), static_cast<QorSysTSTypeOfClass>(c.kind),
                                                             nullptr, nullptr, nullptr);
    ASSERT_NE(meta, nullptr) << name;
    BasicMetaClass* basic = meta->AsBasicMetaClass();
    ASSERT_EQ(basic, meta) << name;
    EXPECT_EQ(dynamic_cast<ImplementationMetaClass*>(meta) != nullptr, c.implementation) << name;
    ExtensionMetaClass* extension = basic->AsExtensionMetaClass();
    EXPECT_EQ(extension != nullptr, c.extension) << name;
    if (extension != nullptr) {
      EXPECT_EQ(extension, meta) << name;
      // Kinds 4 and 5 share one class, so the stored kind is what still tells them apart.
      EXPECT_EQ(extension->GetKind(), c.kind) << name;
    }
    // A basic meta class has no interface creator to offer, not even for IUnknown.
    if (!c.implementation) {
      for (const GUID& iid : asked) {
        EXPECT_EQ(basic->GetInterfaceCreator(iid), nullptr) << name;
      }
    }
  }
}

TEST(MetaObjectFactory, ExtendedNameOnlyAddsToExtensions) {
  QorSysTSMetaClass* impl = QorSysTSFindOrCreateMetaObject("XnImpl", TypeImplementation, nullptr, nullptr, "XnA");
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->AsBasicMetaClass()->AsExtensionMetaClass(), nullptr);
  // Asking again with an extension kind does not turn the existing implementation into an
  // extension, so XnB has nowhere to go.
  EXPECT_EQ(QorSysTSFindOrCreateMetaObject("XnImpl", TypeCachedExtension, nullptr, nullptr, "XnB"), impl);

  // An extension found again still takes the names of later calls, once each, in order.
  QorSysTSMetaClass* ext = QorSysTSFindOrCreateMetaObject("XnExt", TypeTransientExtension, nullptr, nullptr, "XnA");
  ASSERT_NE(ext, nullptr);
  // The kind passed here is ignored because the class exists, yet XnB is still added. The next
  // call repeats XnA, which leaves the count at 2.
  EXPECT_EQ(QorSysTSFindOrCreateMetaObject("XnExt", TypeImplementation, nullptr, nullptr, "XnB"), ext);
  EXPECT_EQ(QorSysTSFindOrCreateMetaObject("XnExt", TypeCachedExtension, nullptr, nullptr, "XnA"), ext);
  ExtensionMetaClass* e = ext->AsBasicMetaClass()->AsExtensionMetaClass();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetKind(), TypeTransientExtension);
  ASSERT_EQ(e->ExtendedCount(), 2);
  // Extended names are held as pooled strings, so the same name means the same address.
  EXPECT_EQ(e->ExtendedClass(0), qorts::StringPool::Intern("XnA"));
  EXPECT_EQ(e->ExtendedClass(1), qorts::StringPool::Intern("XnB"));

  // Nothing to add to: no meta object, no name, or a meta class that is not the library's.
  qorts::AddExtendedName(nullptr, "XnC");
  qorts::AddExtendedName(ext, nullptr);
  EXPECT_EQ(e->ExtendedCount(), 2);
}

TEST(MetaObjectFactory, SecondClassWithTheSameIdentifierIsMadeButNotLinkedByIt) {
  const GUID id = Id(0x103);
  QorSysTSMetaClass* first = QorSysTSFindOrCreateMetaObject("DupFirst", TypeImplementation, &id, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  // Capturing starts only now, so that the expected text can come from the second creation alone.
  testing::internal::CaptureStderr();
  QorSysTSMetaClass* second = QorSysTSFindOrCreateMetaObject("DupSecond", TypeImplementation, &id, nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Problem allocating structure dico\n");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(qorts::FindMetaObject("DupFirst"), first);
  EXPECT_EQ(qorts::FindMetaObject("DupSecond"), second);
  // The identifier key stays with whoever registered it first. The second object still reports the
  // same identifier, so looking it up by its own identifier leads to DupFirst; only its name leads
  // to it.
  qorts::DicoEntry* byId = qorts::FindByIds(&id, &CLSID_QorSysTSMetaClass, 0);
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(byId->Function(), static_cast<void*>(first));
  EXPECT_TRUE(SameGuid(second->GetClassId(), id));
}

TEST(MetaObjectFactory, NoMemoryGivesNullAndRegistersNothing) {
  const GUID id = Id(0x104);
  // Pooled beforehand, and the store's mutex made, so that the meta object's own memory is the
  // first thing asked for.
  ASSERT_EQ(qorts::FindMetaObject("NoMemory"), nullptr);
  ASSERT_NE(qorts::StringPool::Intern("NoMemory"), nullptr);
  ASSERT_NE(qorts::GuidPool::Intern(&id), nullptr);
  {
    // The failure is confined to this block, so the lookups after it run with memory available
    // again.
    qorts_test::FailingAllocations failing(1);
    EXPECT_EQ(QorSysTSFindOrCreateMetaObject("NoMemory", TypeCachedExtension, &id, nullptr, "Other"), nullptr);
  }
  EXPECT_EQ(qorts::FindMetaObject("NoMemory"), nullptr);
  EXPECT_EQ(qorts::FindByIds(&id, &CLSID_QorSysTSMetaClass, 0), nullptr);
  {
    // No identifier can be generated, and no name pooled: still nothing.
    qorts_test::FailingAllocations failing;
    EXPECT_EQ(QorSysTSFindOrCreateMetaObject("NoMemoryGenerated", TypeImplementation, nullptr, nullptr, nullptr),
              nullptr);
  }
  EXPECT_EQ(qorts::FindMetaObject("NoMemoryGenerated"), nullptr);

  // The same name and identifier work once memory is back, which shows that the failed attempt
  // left no half-made entry in the way.
  QorSysTSMetaClass* meta = QorSysTSFindOrCreateMetaObject("NoMemory", TypeCachedExtension, &id, nullptr, nullptr);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(qorts::FindByIds(&id, &CLSID_QorSysTSMetaClass, 0)->Function(), static_cast<void*>(meta));
}

TEST(MetaObjectFactory, NameThatCannotBePooledGivesNoMetaObject) {
  const std::string longName(5000, 'n');
  EXPECT_EQ(QorSysTSFindOrCreateMetaObject(longName.c_str(), TypeImplementation, nullptr, nullptr, nullptr), nullptr);
}

TEST(MetaObjectFactory, ThreadsCreatingOneClassShareOneMetaObject) {
  constexpr int kThreads = 16;
  // Each thread writes only its own slot, so the array needs no lock; it is read after RunTogether
  // has returned.
  QorSysTSMetaClass* seen[kThreads] = {};
  const char* extended[] = {"RaceA", "RaceB", "RaceC"};
  qorts_test::RunTogether(kThreads, [&](int i) {
    // With 16 threads, i % 3 gives RaceA to six of them and RaceB and RaceC to five each. Every
    // name is therefore added several times, and three must remain.
    seen[i] = QorSysTSFindOrCreateMetaObject("Racer", TypeCachedExtension, nullptr, nullptr, extended[i % 3]);
  });
  // Checked first, because sixteen null results would also pass the equality loop.
  ASSERT_NE(seen[0], nullptr);
  for (QorSysTSMetaClass* meta : seen) {
    EXPECT_EQ(meta, seen[0]);
  }
  ExtensionMetaClass* e = seen[0]->AsBasicMetaClass()->AsExtensionMetaClass();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ExtendedCount(), 3);
  for (const char* name : extended) {
    EXPECT_TRUE(e->ContainsExtendedClass(qorts::StringPool::Intern(name))) << name;
  }
  // The identifiers that the losers drew and gave back are drawn again, never twice: the next
  // classes get new ones, one after the other, each found under its own.
  const GUID racer = seen[0]->GetClassId();
  QorSysTSMetaClass* first = QorSysTSFindOrCreateMetaObject("AfterRace1", TypeImplementation, nullptr, nullptr, nullptr);
  QorSysTSMetaClass* second = QorSysTSFindOrCreateMetaObject("AfterRace2", TypeImplementation, nullptr, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Only greater, not exactly one more: the race may leave a gap after the winner's number. With
  // no race running, the second class must then follow the first directly.
  EXPECT_GT(first->GetClassId().Data1, racer.Data1);
  EXPECT_EQ(second->GetClassId().Data1, first->GetClassId().Data1 + 1);
  for (QorSysTSMetaClass* meta : {seen[0], first, second}) {
    qorts::DicoEntry* entry = qorts::FindByIds(&meta->GetClassId(), &CLSID_QorSysTSMetaClass, 0);
    ASSERT_NE(entry, nullptr) << meta->GetName();
    EXPECT_EQ(entry->Function(), static_cast<void*>(meta)) << meta->GetName();
  }
}

TEST(MetaObjectFactory, CreationsThatWaitedForTheDictionaryAreEachMadeOnce) {
  // New classes asked for while the dictionary is held wait for it (here until they sleep);
  // whoever holds it next makes them all.
  struct Ask {
    const char* name;
    QorSysTSTypeOfClass kind;
    const char* extendedName;
  };
  // The first two ask for the same class with different extended names, so the waiting requests
  // contain a duplicate that must end as one object holding both names.
  const Ask asks[] = {{"Waiter", TypeCachedExtension, "WaiterA"},
                      {"Waiter", TypeCachedExtension, "WaiterB"},
                      {"WaiterOne", TypeImplementation, nullptr},
                      {"WaiterTwo", static_cast<QorSysTSTypeOfClass>(0), nullptr}};
  constexpr int kAsks = 4;
  QorSysTSMetaClass* made[kAsks] = {};
  std::vector<std::thread> threads;
  bool slept = false;
  {
    // Declared before the guard and so destroyed after it: the mutex is released first when the
    // block ends.
    qorts_test::Sleepers sleepers;
    qorts::MutexGuard guard(qorts::DicoMutex());
    for (int i = 0; i < kAsks; ++i) {
      // The index is captured by value because the loop goes on changing it while the thread runs.
      // The rest is captured by reference and outlives the threads, which are joined below.
      threads.emplace_back([&, i] {
        made[i] = QorSysTSFindOrCreateMetaObject(asks[i].name, asks[i].kind, nullptr, nullptr, asks[i].extendedName);
      });
    }
    // The result is kept and checked after the joins. A fatal assertion here would leave the test
    // with joinable threads, and destroying those terminates the process.
    slept = sleepers.WaitFor(kAsks);
  }
  // Joined only after the block has released the mutex; joining while holding it would deadlock,
  // since the threads need it to finish.
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(slept);
  ASSERT_NE(made[0], nullptr);
  EXPECT_EQ(made[1], made[0]);
  ExtensionMetaClass* waiter = made[0]->AsBasicMetaClass()->AsExtensionMetaClass();
  ASSERT_NE(waiter, nullptr);
  EXPECT_EQ(waiter->ExtendedCount(), 2);
  EXPECT_TRUE(waiter->ContainsExtendedClass(qorts::StringPool::Intern("WaiterA")));
  EXPECT_TRUE(waiter->ContainsExtendedClass(qorts::StringPool::Intern("WaiterB")));
  ASSERT_NE(made[2], nullptr);
  ASSERT_NE(made[3], nullptr);
  EXPECT_EQ(made[2]->AsBasicMetaClass()->AsExtensionMetaClass(), nullptr);
  EXPECT_EQ(made[3]->AsBasicMetaClass()->GetInterfaceCreator(Id(0x105)), nullptr);
  // Three classes, three identifiers drawn one after the other, each found under its own.
  std::vector<uint32_t> numbers;
  // Index 1 is left out because it is the same object as index 0 and would put its number in the
  // list twice.
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(qorts::FindMetaObject(asks[i].name), made[i]) << asks[i].name;
    qorts::DicoEntry* entry = qorts::FindByIds(&made[i]->GetClassId(), &CLSID_QorSysTSMetaClass, 0);
    ASSERT_NE(entry, nullptr) << asks[i].name;
    EXPECT_EQ(entry->Function(), static_cast<void*>(made[i])) << asks[i].name;
    numbers.push_back(made[i]->GetClassId().Data1);
  }
  // Which class is made first is not fixed, so the numbers are sorted before the check: 5, 3, 4
  // becomes 3, 4, 5 and passes. A number lost to the duplicate request between two of the classes
  // would show as a gap.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers[1], numbers[0] + 1);
  EXPECT_EQ(numbers[2], numbers[0] + 2);
}

}  // namespace
