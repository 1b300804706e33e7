// The CLSID and IID tables: the conflict rules, many records and their order, failures of the
// allocator, and the sources of FindInterfaceName.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestMetaClass.h"
#include "dictionary/ClsidTable.h"
#include "dictionary/DicoStore.h"
#include "dictionary/IidTable.h"
#include "dictionary/Dictionary.h"
#include "pools/GuidPool.h"
#include "pools/StringPool.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"
#include "support/TestSupport.h"

namespace {

using qorts::ClsidRecord;
using qorts::ClsidTable;
using qorts::IidTable;

// These tests fill the CLSID and IID tables directly through Add, without dictionary files, and
// check what lookups and listings return. Results are often compared as pointers with what
// StringPool and GuidPool hand out, because equal values are pooled to one address.
// ClsidTable::Find and FindInterfaceName ask for the dictionaries first, so a test that expects
// silence defines a path without directories before calling them. As in the loader tests, the
// tables are shared by the process and are expected to start empty. The three identifiers differ
// in their first field alone.
const GUID kFirst = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};
const GUID kSecond = {0x21111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};
const GUID kThird = {0x31111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}};

// A path that names no directory: the dictionaries count as read, and nothing is in them.
void DefineEmptyDictionaryPath() { setenv("QorDictionaryPath", ";", 1); }

// Add returns the record that is in force, new or old, and null when the declaration contradicts
// it.
TEST(IdentifierTables, ClsidTableKeepsTheFirstDeclaration) {
  const ClsidRecord* withLibrary = ClsidTable::Add(kFirst, "First", "libFirst");
  ASSERT_NE(withLibrary, nullptr);
  EXPECT_EQ(withLibrary->classId, qorts::GuidPool::Intern(&kFirst));
  EXPECT_EQ(withLibrary->className, qorts::StringPool::Intern("First"));
  // The "lib" prefix stays here, unlike in DicoEntry::LibraryName.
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
  // The class name must match exactly, case included. A library conflicts only when both sides
  // give one and they differ, so a null library agrees with libFirst, and libSecond agrees with a
  // record that has none. In both cases the old record comes back unchanged.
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
  // Read through the pointers obtained at the start, so a refused or repeated Add that altered the
  // record in place would show.
  EXPECT_STREQ(withLibrary->className, "First");
  EXPECT_STREQ(withLibrary->libraryName, "libFirst");
  EXPECT_EQ(withoutLibrary->libraryName, nullptr) << "a later library is not filled in";

  // Needed from here on because Find tries to load, while the Add calls above did not need a path.
  DefineEmptyDictionaryPath();
  EXPECT_EQ(ClsidTable::Find(kFirst), withLibrary);
  EXPECT_EQ(ClsidTable::Find(kSecond), withoutLibrary);
  EXPECT_EQ(ClsidTable::Find(kThird), nullptr);
  EXPECT_TRUE(qorts::DictionariesLoaded());
}

// Add returns 1 when the pair is stored or was already there, and 0 when either half is tied to
// something else.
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
  // A refusal must leave neither direction half filled: kSecond has gained no name, and ISecond no
  // identifier.
  EXPECT_EQ(IidTable::FindName(kSecond), nullptr);
  EXPECT_EQ(IidTable::FindIid("ISecond"), nullptr);

  // The same two values are accepted once they are paired with each other, so the earlier refusals
  // did not block them.
  EXPECT_EQ(IidTable::Add(kSecond, "ISecond"), 1);
  EXPECT_EQ(IidTable::FindIid("ISecond"), qorts::GuidPool::Intern(&kSecond));
  EXPECT_EQ(IidTable::FindIid("IFirst"), qorts::GuidPool::Intern(&kFirst));
}

// The context is cast back without a check, so the caller must pass a vector of exactly this
// element type. The address of the record is kept, which lets the test compare it with what Add
// returned.
void CollectClass(const ClsidRecord& record, void* context) {
  static_cast<std::vector<const ClsidRecord*>*>(context)->push_back(&record);
}
// Keeps the pooled identifier instead of the record, since IidTable::Add returns no record to
// compare with.
void CollectInterface(const qorts::IidRecord& record, void* context) {
  static_cast<std::vector<const GUID*>*>(context)->push_back(record.interfaceId);
}

TEST(IdentifierTables, ManyRecordsAreFoundAgainAndListedInDeclarationOrder) {
  // Identifiers that differ in one byte only, enough of them to grow the indexes several times.
  constexpr uint32_t kCount = 3000;
  std::vector<GUID> ids(kCount, kThird);
  std::vector<std::string> names;
  std::vector<const ClsidRecord*> records;
  std::vector<const GUID*> interned;
  for (uint32_t i = 0; i < kCount; ++i) {
    // 7919 and 3000 have no common factor, so the remainders are a permutation of 0 to 2999 and no
    // identifier repeats. The first ones are 0, 1919 and 838, which keeps declaration order apart
    // from numeric order. The largest product is below 24 million and fits in 32 bits.
    ids[i].Data1 = 0x31111100u + (i * 7919u) % kCount;  // not in numeric order
    names.push_back("Shared" + std::to_string(i));
    // The name is the same in both tables but the records are separate, so a class and an
    // interface may share an identifier and a name.
    records.push_back(ClsidTable::Add(ids[i], names[i].c_str(), nullptr));
    ASSERT_NE(records.back(), nullptr);
    ASSERT_EQ(IidTable::Add(ids[i], names[i].c_str()), 1);
    interned.push_back(qorts::GuidPool::Intern(&ids[i]));
  }
  ASSERT_EQ(ClsidTable::Add(ids[7], names[7].c_str(), nullptr), records[7]) << "a repeat adds no record";
  ASSERT_EQ(IidTable::Add(ids[7], names[7].c_str()), 1);
  DefineEmptyDictionaryPath();
  for (uint32_t i = 0; i < kCount; ++i) {
    // Pointer equality with the value returned at insertion shows that growing the indexes does
    // not move the records.
    EXPECT_EQ(ClsidTable::Find(ids[i]), records[i]);
    EXPECT_STREQ(IidTable::FindName(ids[i]), names[i].c_str());
    EXPECT_EQ(IidTable::FindIid(names[i].c_str()), interned[i]);
  }
  std::vector<const ClsidRecord*> listedClasses;
  // ForEach returns the number of records visited. It is exactly kCount, so the repeated Add above
  // left no second record.
  EXPECT_EQ(ClsidTable::ForEach(&CollectClass, &listedClasses), static_cast<int>(kCount));
  EXPECT_EQ(listedClasses, records);
  std::vector<const GUID*> listedInterfaces;
  EXPECT_EQ(IidTable::ForEach(&CollectInterface, &listedInterfaces), static_cast<int>(kCount));
  EXPECT_EQ(listedInterfaces, interned);
}

TEST(IdentifierTables, AddsThatRunOutOfMemoryAddNothing) {
  // Pool the values first so that the only allocations are the tables' own.
  ASSERT_NE(qorts::GuidPool::Intern(&kFirst), nullptr);
  for (const char* name : {"OomClass", "libOom", "IOom"}) ASSERT_NE(qorts::StringPool::Intern(name), nullptr);

  // Fail the first allocation of the first add, then the second, and so on until the add needs
  // no more than it is given; every refused add leaves the tables as they were.
  int failures = 0;
  for (int nth = 1;; ++nth) {
    const ClsidRecord* record;
    {
      // The inner block ends the failures before the tables are inspected and before the next
      // round.
      qorts_test::FailingAllocations failing(nth);
      record = ClsidTable::Add(kFirst, "OomClass", "libOom");
    }
    // Success means that the add made fewer than nth allocations, so every one it needs has been
    // refused once.
    if (record != nullptr) break;
    ++failures;
    EXPECT_EQ(ClsidTable::ForEach([](const ClsidRecord&, void*) {}, nullptr), 0) << nth;
  }
  // Guards against a loop that passes because no allocation went through the failing hook.
  EXPECT_GT(failures, 0);
  failures = 0;
  for (int nth = 1;; ++nth) {
    int added;
    {
      qorts_test::FailingAllocations failing(nth);
      added = IidTable::Add(kFirst, "IOom");
    }
    if (added == 1) break;
    ++failures;
    // Both directions are checked, because an add that failed between two index updates could
    // leave one of them filled.
    EXPECT_EQ(IidTable::FindName(kFirst), nullptr) << nth;
    EXPECT_EQ(IidTable::FindIid("IOom"), nullptr) << nth;
  }
  EXPECT_GT(failures, 0);
  DefineEmptyDictionaryPath();
  EXPECT_EQ(ClsidTable::Find(kFirst)->className, qorts::StringPool::Intern("OomClass"));
  EXPECT_STREQ(IidTable::FindName(kFirst), "IOom");
  EXPECT_EQ(IidTable::FindIid("IOom"), qorts::GuidPool::Intern(&kFirst));
}

TEST(IdentifierTables, FindInterfaceNameAsksTheMetaObjectsFirst) {
  // Declared as a local whose address goes into the store, so it has to stay alive until the last
  // lookup below.
  qorts_test::TestMetaClass meta("IByMetaObject", kFirst);
  ASSERT_NE(qorts::AddBoth(&kFirst, &CLSID_QorSysTSMetaClass, "IByMetaObject", "MetaObject", nullptr, &meta, 0),
            nullptr);
  // kFirst now has a different name in each source, so the returned text tells which one was asked
  // first.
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
  // The unknown kThird is not an error: the lookup returns null without writing a message.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(qorts::DictionariesLoaded());
}

// A registry that names kThird only, and what it was asked.
int gRegistryAsked = 0;
// Kept as a counter and checked after the lookups, so the hook itself needs no test assertions.
int gRegistryAskedUnderDicoMutex = 0;
// The name parameter is a reference to an array, so sizeof gives its full size and snprintf cannot
// write past it. Calls are counted before the comparison, so a question that is answered with
// false counts too.
bool NamesTheThird(const void* interfaceId, char (&name)[qorts::kRegistryNameSize]) {
  ++gRegistryAsked;
  if (qorts::HeldByCurrentThread(qorts::DicoMutex())) ++gRegistryAskedUnderDicoMutex;
  if (std::memcmp(interfaceId, &kThird, sizeof(kThird)) != 0) return false;
  std::snprintf(name, sizeof(name), "IByRegistry");
  return true;
}

TEST(IdentifierTables, FindInterfaceNameAsksTheRegistryLastWithoutALockAndPoolsItsName) {
  ASSERT_EQ(IidTable::Add(kFirst, "IFirstByTable"), 1);
  DefineEmptyDictionaryPath();
  qorts::Sys().registryInterfaceName = NamesTheThird;
  qorts::InterfaceNameSource source = qorts::kNameUnknown;
  // The optional second argument receives the source of the answer.
  EXPECT_STREQ(qorts::FindInterfaceName(kFirst, &source), "IFirstByTable");
  EXPECT_EQ(source, qorts::kNameFromIidTable);
  EXPECT_EQ(gRegistryAsked, 0) << "the table answered first";
  // The hook wrote into a buffer supplied by its caller. Equality with the pooled pointer shows
  // that the name was interned and does not depend on that buffer.
  EXPECT_EQ(qorts::FindInterfaceName(kThird, &source), qorts::StringPool::Intern("IByRegistry"));
  EXPECT_EQ(source, qorts::kNameFromRegistry);
  EXPECT_EQ(qorts::FindInterfaceName(kSecond, &source), nullptr);
  // The previous call left kNameFromRegistry in the variable, so this also checks that a miss
  // resets it.
  EXPECT_EQ(source, qorts::kNameUnknown);
  qorts::Sys() = qorts::DefaultSysCalls();
  // One question for kThird and one for kSecond; kFirst was settled by the table.
  EXPECT_EQ(gRegistryAsked, 2);
  EXPECT_EQ(gRegistryAskedUnderDicoMutex, 0);
}

// Both lookups try to load and fail, so the message appears twice. The first failure is not
// remembered, and the flag stays unset.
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
