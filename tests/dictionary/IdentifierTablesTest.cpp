// The CLSID and IID tables: their hashes, the conflict rules, failures of the allocator, and the
// sources of FindInterfaceName.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestMetaClass.h"
#include "dictionary/ClsidTable.h"
#include "dictionary/DicoStore.h"
#include "dictionary/IidTable.h"
#include "dictionary/InterfaceName.h"
#include "pools/GuidPool.h"
#include "pools/StringPool.h"
#include "support/TestSupport.h"

namespace {

using qorts::ClsidRecord;
using qorts::ClsidTable;
using qorts::IidTable;

const GUID kBaseUnknownId = {0x6DADD843, 0xBCD7, 0x4107, {0xB9, 0xE9, 0x72, 0x34, 0x2D, 0x73, 0x87, 0x84}};
const GUID kFirst = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};
const GUID kSecond = {0x21111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};
const GUID kThird = {0x31111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};

// A path that names no directory: the dictionaries count as read, and nothing is in them.
void DefineEmptyDictionaryPath() { setenv("QorDictionaryPath", ";", 1); }

TEST(IdentifierTables, HashesTakeSignedBytesWeightedFromZero) {
  EXPECT_EQ(ClsidTable::Bucket(CLSID_QorSysTSMetaClass), 440u);
  EXPECT_EQ(ClsidTable::Bucket(kBaseUnknownId), 556u);
  EXPECT_EQ(IidTable::IdBucket(kBaseUnknownId), 556u);
  struct Case {
    const char* name;
    unsigned bucket;
  };
  const Case cases[] = {{"MetaObject", 513}, {"abc", 296}, {"\x41\xE9", 1001}, {"a", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(IidTable::NameBucket(c.name), c.bucket) << c.name;
}

TEST(IdentifierTables, ClsidTableKeepsTheFirstDeclaration) {
  const ClsidRecord* withLibrary = ClsidTable::Add(kFirst, "First", "libFirst");
  ASSERT_NE(withLibrary, nullptr);
  EXPECT_EQ(withLibrary->classId, qorts::GuidPool::Intern(&kFirst));
  EXPECT_EQ(withLibrary->className, qorts::StringPool::Intern("First"));
  EXPECT_EQ(withLibrary->libraryName, qorts::StringPool::Intern("libFirst")) << "kept whole";

  const ClsidRecord* withoutLibrary = ClsidTable::Add(kSecond, "Second", nullptr);
  ASSERT_NE(withoutLibrary, nullptr);
  EXPECT_EQ(withoutLibrary->libraryName, nullptr);

  struct Case {
    const GUID* classId;
    const char* className;
    const char* libraryName;
    const ClsidRecord* result;
  };
  const Case cases[] = {
      {&kFirst, "First", "libFirst", withLibrary},
      {&kFirst, "First", nullptr, withLibrary},
      {&kFirst, "Other", "libFirst", nullptr},
      {&kFirst, "First", "libOther", nullptr},
      {&kFirst, "first", nullptr, nullptr},
      {&kSecond, "Second", "libSecond", withoutLibrary},
      {&kSecond, "Second", nullptr, withoutLibrary},
      {&kSecond, "Other", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClsidTable::Add(*c.classId, c.className, c.libraryName), c.result)
        << c.className << " " << (c.libraryName ? c.libraryName : "(null)");
  }
  EXPECT_STREQ(withLibrary->className, "First");
  EXPECT_STREQ(withLibrary->libraryName, "libFirst");
  EXPECT_EQ(withoutLibrary->libraryName, nullptr) << "a later library is not filled in";

  DefineEmptyDictionaryPath();
  EXPECT_EQ(ClsidTable::Find(kFirst), withLibrary);
  EXPECT_EQ(ClsidTable::Find(kSecond), withoutLibrary);
  EXPECT_EQ(ClsidTable::Find(kThird), nullptr);
  EXPECT_TRUE(qorts::DictionariesLoaded());
}

TEST(IdentifierTables, IidTableIsOneToOne) {
  EXPECT_EQ(IidTable::FindName(kFirst), nullptr);
  EXPECT_EQ(IidTable::FindIid("IFirst"), nullptr);

  EXPECT_EQ(IidTable::Add(kFirst, "IFirst"), 1);
  EXPECT_EQ(IidTable::Add(kFirst, "IFirst"), 1);
  EXPECT_EQ(IidTable::FindName(kFirst), qorts::StringPool::Intern("IFirst"));
  EXPECT_EQ(IidTable::FindIid("IFirst"), qorts::GuidPool::Intern(&kFirst));

  EXPECT_EQ(IidTable::Add(kSecond, "IFirst"), 0) << "the name is held with another IID";
  EXPECT_EQ(IidTable::Add(kFirst, "ISecond"), 0) << "the IID is held under another name";
  EXPECT_EQ(IidTable::FindName(kFirst), qorts::StringPool::Intern("IFirst"));
  EXPECT_EQ(IidTable::FindName(kSecond), nullptr);
  EXPECT_EQ(IidTable::FindIid("ISecond"), nullptr);

  EXPECT_EQ(IidTable::Add(kSecond, "ISecond"), 1);
  EXPECT_EQ(IidTable::FindIid("ISecond"), qorts::GuidPool::Intern(&kSecond));
  EXPECT_EQ(IidTable::FindIid("IFirst"), qorts::GuidPool::Intern(&kFirst));
}

TEST(IdentifierTables, ABucketHoldsSeveralRecordsInBothTables) {
  // The low byte of Data1 weighs 0, so identifiers that differ only there share a bucket.
  GUID ids[4];
  for (int i = 0; i < 4; ++i) {
    ids[i] = kThird;
    ids[i].Data1 = 0x31111100u + static_cast<uint32_t>(i);
    ASSERT_EQ(ClsidTable::Bucket(ids[i]), ClsidTable::Bucket(ids[0]));
  }
  const std::string names[4] = {"Shared0", "Shared1", "Shared2", "Shared3"};
  const ClsidRecord* records[4];
  for (int i = 0; i < 4; ++i) {
    records[i] = ClsidTable::Add(ids[i], names[i].c_str(), nullptr);
    ASSERT_NE(records[i], nullptr);
    ASSERT_EQ(IidTable::Add(ids[i], names[i].c_str()), 1);
  }
  DefineEmptyDictionaryPath();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ClsidTable::Find(ids[i]), records[i]);
    EXPECT_STREQ(IidTable::FindName(ids[i]), names[i].c_str());
    EXPECT_EQ(IidTable::FindIid(names[i].c_str()), qorts::GuidPool::Intern(&ids[i]));
  }
}

TEST(IdentifierTables, AddsThatRunOutOfMemoryAddNothing) {
  // Pool the values first so that the only allocations are the tables' own.
  ASSERT_NE(qorts::GuidPool::Intern(&kFirst), nullptr);
  for (const char* name : {"OomClass", "libOom", "IOom"}) ASSERT_NE(qorts::StringPool::Intern(name), nullptr);
  ASSERT_NE(ClsidTable::Add(kSecond, "Warmup", nullptr), nullptr);  // the clearing happens outside
  ASSERT_EQ(IidTable::Add(kSecond, "IWarmup"), 1);

  for (int nth = 1; nth <= 2; ++nth) {
    qorts_test::FailingAllocations failing(nth);
    EXPECT_EQ(ClsidTable::Add(kFirst, "OomClass", "libOom"), nullptr) << nth;
  }
  for (int nth = 1; nth <= 3; ++nth) {
    qorts_test::FailingAllocations failing(nth);
    EXPECT_EQ(IidTable::Add(kFirst, "IOom"), 0) << nth;
  }
  EXPECT_EQ(IidTable::FindName(kFirst), nullptr);
  EXPECT_EQ(IidTable::FindIid("IOom"), nullptr);
  DefineEmptyDictionaryPath();
  EXPECT_EQ(ClsidTable::Find(kFirst), nullptr);

  EXPECT_NE(ClsidTable::Add(kFirst, "OomClass", "libOom"), nullptr);
  EXPECT_EQ(IidTable::Add(kFirst, "IOom"), 1);
  EXPECT_EQ(ClsidTable::Find(kFirst)->className, qorts::StringPool::Intern("OomClass"));
  EXPECT_STREQ(IidTable::FindName(kFirst), "IOom");
}

TEST(IdentifierTables, FindInterfaceNameAsksTheMetaObjectsFirst) {
  qorts_test::TestMetaClass meta("IByMetaObject", kFirst);
  ASSERT_NE(qorts::AddBoth(&kFirst, &CLSID_QorSysTSMetaClass, "IByMetaObject", "MetaObject", nullptr, &meta, 0),
            nullptr);
  ASSERT_EQ(IidTable::Add(kFirst, "IByIidTable"), 1);
  ASSERT_EQ(IidTable::Add(kSecond, "ISecondByTable"), 1);
  // A meta object whose name is null gives way to the IID table.
  qorts_test::TestMetaClass unnamed(nullptr, kSecond);
  ASSERT_NE(qorts::AddBoth(&kSecond, &CLSID_QorSysTSMetaClass, nullptr, "MetaObject", nullptr, &unnamed, 0), nullptr);

  DefineEmptyDictionaryPath();
  testing::internal::CaptureStderr();
  EXPECT_STREQ(qorts::FindInterfaceName(kFirst), "IByMetaObject");
  EXPECT_EQ(qorts::FindInterfaceName(kSecond), qorts::StringPool::Intern("ISecondByTable"));
  EXPECT_EQ(qorts::FindInterfaceName(kThird), nullptr) << "no registry on this platform";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(qorts::DictionariesLoaded());
}

TEST(IdentifierTables, FindInterfaceNameReadsTheDictionariesFirst) {
  unsetenv("QorDictionaryPath");
  testing::internal::CaptureStderr();
  EXPECT_EQ(qorts::FindInterfaceName(kThird), nullptr);
  EXPECT_EQ(ClsidTable::Find(kThird), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error in reading dictionaries : QorDictionaryPath is not defined.\n"
            "Error in reading dictionaries : QorDictionaryPath is not defined.\n");
  EXPECT_FALSE(qorts::DictionariesLoaded());
}

}  // namespace
