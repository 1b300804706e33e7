// The list of the classes that an extension extends: order, uniqueness, growth and its failure.
#include "meta/ExtensionMetaClass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/MetaObjectFactory.h"
#include "pools/StringPool.h"
#include "support/TestSupport.h"

namespace {

// Makes extension classes through the factory and checks the list of class names each one holds.
// Names enter the list as pooled strings and are compared by address, so the tests intern a name
// themselves when they query by pointer or must keep the pool from allocating. Names are appended
// once, in order of first arrival, and room is added three at a time. The last test runs additions
// and lookups in parallel on one list.
ExtensionMetaClass* MakeExtension(const char* name, const char* extended) {
  QorSysTSMetaClass* meta = QorSysTSFindOrCreateMetaObject(name, TypeCachedExtension, nullptr, nullptr, extended);
  return meta != nullptr ? meta->AsBasicMetaClass()->AsExtensionMetaClass() : nullptr;
}

std::vector<std::string> Names(ExtensionMetaClass* e) {
  std::vector<std::string> names;
  // Copying into std::string lets the tests compare by content, whatever the pooled addresses are.
  for (int32_t i = 0; i < e->ExtendedCount(); ++i) names.emplace_back(e->ExtendedClass(i));
  return names;
}

TEST(ExtensionMetaClass, ListKeepsFirstOrderAndGrowsByThree) {
  QorSysTSMetaClass* a = QorSysTSFindOrCreateMetaObject("ListA", TypeImplementation, nullptr, nullptr, nullptr);
  QorSysTSMetaClass* b = QorSysTSFindOrCreateMetaObject("ListB", TypeImplementation, nullptr, nullptr, nullptr);
  QorSysTSMetaClass* other = QorSysTSFindOrCreateMetaObject("ListOther", TypeImplementation, nullptr, nullptr, nullptr);
  ExtensionMetaClass* e = MakeExtension("ListExt", "ListA");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ExtendedCapacity(), 3);
  e->AddExtendedClass("ListB");
  // ListA is already listed: the repeat is dropped and the name keeps its first place.
  e->AddExtendedClass("ListA");
  EXPECT_EQ(Names(e), (std::vector<std::string>{"ListA", "ListB"}));
  EXPECT_TRUE(e->ExtendsClass(a));
  EXPECT_TRUE(e->ExtendsClass(b));
  EXPECT_FALSE(e->ExtendsClass(other));
  EXPECT_FALSE(e->ExtendsClass(e));
  EXPECT_FALSE(e->ExtendsClass(nullptr));

  // The third name fills the room for three exactly; only the fourth, ListD, makes the list grow,
  // from 3 to 6.
  e->AddExtendedClass("ListC");
  EXPECT_EQ(e->ExtendedCount(), 3);
  EXPECT_EQ(e->ExtendedCapacity(), 3);
  e->AddExtendedClass("ListD");
  EXPECT_EQ(e->ExtendedCapacity(), 6);
  EXPECT_EQ(Names(e), (std::vector<std::string>{"ListA", "ListB", "ListC", "ListD"}));
}

TEST(ExtensionMetaClass, ComparesPooledNamesByAddress) {
  ExtensionMetaClass* e = MakeExtension("AddrExt", "AddrA");
  ASSERT_NE(e, nullptr);
  const char copy[] = "AddrA";
  // The bytes match the listed name, but the local array has another address than the pooled
  // string.
  EXPECT_FALSE(e->ContainsExtendedClass(copy));
  EXPECT_TRUE(e->ContainsExtendedClass(qorts::StringPool::Intern(copy)));
  EXPECT_FALSE(e->ContainsExtendedClass(nullptr));
  // A name that cannot be pooled is not added.
  e->AddExtendedClass(std::string(5000, 'x').c_str());
  e->AddExtendedClass(nullptr);
  EXPECT_EQ(e->ExtendedCount(), 1);
}

TEST(ExtensionMetaClass, FailedGrowthLeavesTheListAsItWas) {
  ExtensionMetaClass* e = MakeExtension("GrowExt", "GrowA");
  ASSERT_NE(e, nullptr);
  e->AddExtendedClass("GrowB");
  e->AddExtendedClass("GrowC");
  // Pooled beforehand, so that the allocation that fails below is the one for the bigger list and
  // not one for the string.
  ASSERT_NE(qorts::StringPool::Intern("GrowD"), nullptr);
  {
    qorts_test::FailingAllocations failing(1);
    e->AddExtendedClass("GrowD");
  }
  EXPECT_EQ(e->ExtendedCapacity(), 3);
  EXPECT_EQ(Names(e), (std::vector<std::string>{"GrowA", "GrowB", "GrowC"}));
  // The same call succeeds once memory is back, so the failed attempt left nothing behind that
  // would make the name count as listed.
  e->AddExtendedClass("GrowD");
  EXPECT_EQ(e->ExtendedCapacity(), 6);
  EXPECT_EQ(Names(e), (std::vector<std::string>{"GrowA", "GrowB", "GrowC", "GrowD"}));
}

TEST(ExtensionMetaClass, ReadersAndWritersOfTheListRunTogether) {
  // No class to extend is given, so the list starts empty and the final count comes from the
  // writers alone.
  ExtensionMetaClass* e = MakeExtension("ConcExt", nullptr);
  ASSERT_NE(e, nullptr);
  constexpr int kWriters = 8;
  constexpr int kNamesEach = 20;
  std::vector<std::vector<const char*>> pooled(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    for (int n = 0; n < kNamesEach; ++n) {
      // Interning before the threads start gives readers the very addresses that the writers add.
      pooled[w].push_back(qorts::StringPool::Intern(("Conc" + std::to_string(w) + "_" + std::to_string(n)).c_str()));
    }
  }
  qorts_test::RunTogether(2 * kWriters, [&](int i) {
    // Threads 0 to 7 write and 8 to 15 read, each reader following one writer: thread 11 gives 11
    // % 8 = 3 and looks for the names of writer 3.
    const int w = i % kWriters;
    for (int n = 0; n < kNamesEach; ++n) {
      if (i < kWriters) {
        e->AddExtendedClass(pooled[w][n]);
      } else {
        // Each writer adds in order: once a later name is listed, every earlier one is too.
        if (e->ContainsExtendedClass(pooled[w][n])) {
          for (int m = 0; m < n; ++m) {
            EXPECT_TRUE(e->ContainsExtendedClass(pooled[w][m]));
          }
        }
      }
    }
  });
  // All 8 * 20 = 160 names are distinct, so a smaller count would mean that an addition was lost,
  // for instance while the list grew.
  EXPECT_EQ(e->ExtendedCount(), kWriters * kNamesEach);
}

}  // namespace
