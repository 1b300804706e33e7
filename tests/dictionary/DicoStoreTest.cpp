// The dictionary entry store: the pair hashes, the checks and fills of the adds, the chains,
// the lookups, failures of the allocator and of the pools, and concurrent adds.
#include "dictionary/DicoStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "TestMetaClass.h"
#include "pools/GuidPool.h"
#include "pools/StringPool.h"
#include "support/TestSupport.h"

namespace {

using qorts::AddBoth;
using qorts::AddByIds;
using qorts::AddByNames;
using qorts::DicoEntry;
using qorts::DicoNode;
using qorts::FindByIds;
using qorts::FindByNames;

constexpr char kMessage[] = "Problem allocating structure dico\n";

const GUID kBaseUnknownId = {0x6DADD843, 0xBCD7, 0x4107, {0xB9, 0xE9, 0x72, 0x34, 0x2D, 0x73, 0x87, 0x84}};
const GUID kClassA = {0xA0000001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kClassB = {0xB0000002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kInterfaceX = {0xC0000003, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};

void* FunctionPointer(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + 16 * n)); }

// Runs `add` with stderr captured and returns what it wrote.
template <typename Add>
std::string Stderr(Add add) {
  testing::internal::CaptureStderr();
  add();
  return testing::internal::GetCapturedStderr();
}

TEST(DicoStore, NamePairHashSumsSignedBytesByPositionFromOne) {
  struct Case {
    const char* className;
    const char* interfaceName;
    unsigned bucket;
  };
  const Case cases[] = {
      {"A", "MetaObject", 1438},
      {"a", "b", 3},
      {"ab", "", 293},
      {"\xE9", "", 23},  // the byte counts as -23
      {"", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(qorts::NamePairHash(c.className, c.interfaceName), c.bucket) << c.className;
  // A negative XOR gives the magnitude of its truncated remainder: -23 % 4096 is -23.
  EXPECT_EQ(qorts::NamePairHash("\xE9", "\xE9"), 0u);
  const std::string negative(40, '\x80');  // -128 * (1 + ... + 40) = -104960 = -(25 * 4096 + 2560)
  EXPECT_EQ(qorts::NamePairHash(negative.c_str(), ""), 2560u);
}

TEST(DicoStore, IdPairHashReadsTheLittleEndianBytes) {
  const GUID zero = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  const GUID one = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_EQ(qorts::IdPairHash(&kBaseUnknownId, &CLSID_QorSysTSMetaClass), 3071u);
  EXPECT_EQ(qorts::IdPairHash(&one, &CLSID_QorSysTSMetaClass), 2607u);
  EXPECT_EQ(qorts::IdPairHash(&zero, &zero), 0u);
}

TEST(DicoStore, LibraryNamesLoseOnlyALeadingLowerCaseLib) {
  struct Case {
    const char* className;
    const char* libraryName;
    const char* stored;
  };
  const Case cases[] = {
      {"LibCase1", "libFoo", "Foo"}, {"LibCase2", "lib", ""},   {"LibCase3", "Lib", "Lib"},
      {"LibCase4", "LIBX", "LIBX"},  {"LibCase5", "li", "li"}, {"LibCase6", "Foo", "Foo"},
  };
  for (const Case& c : cases) {
    DicoEntry* entry = AddByNames(c.className, "I", c.libraryName, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(entry, nullptr) << c.libraryName;
    EXPECT_STREQ(entry->libraryName.load(), c.stored) << c.libraryName;
    EXPECT_EQ(entry->libraryName.load(), qorts::StringPool::Intern(c.stored)) << "the name is pooled";
  }
}

TEST(DicoStore, AddByNamesFillsOnceAndAcceptsAgreeingRepeats) {
  DicoEntry* entry = AddByNames("C", "I", "libX", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->className.load(), qorts::StringPool::Intern("C"));
  EXPECT_EQ(entry->interfaceName.load(), qorts::StringPool::Intern("I"));
  EXPECT_EQ(entry->classId.load(), nullptr);
  EXPECT_EQ(entry->interfaceId.load(), nullptr);

  const std::string out = Stderr([&] {
    EXPECT_EQ(AddByNames("C", "I", "libX", nullptr, nullptr, nullptr, nullptr), entry);
    EXPECT_EQ(AddByNames("C", "I", "X", nullptr, nullptr, nullptr, nullptr), entry);
    EXPECT_EQ(AddByNames("C", "I", nullptr, nullptr, nullptr, nullptr, entry), entry);
    // Fields the entry lacks are filled in by a later add.
    EXPECT_EQ(AddByNames("C", "I", nullptr, "Leaf", nullptr, nullptr, nullptr), entry);
    EXPECT_EQ(AddByNames("C", "I", "X", nullptr, "Ext", FunctionPointer(1), nullptr), entry);
    // A later add without the leaf interface leaves it as it was.
    EXPECT_EQ(AddByNames("C", "I", "X", nullptr, nullptr, nullptr, nullptr), entry);
  });
  EXPECT_EQ(out, "");
  EXPECT_STREQ(entry->libraryName.load(), "X");
  EXPECT_STREQ(entry->leafInterface.load(), "Leaf");
  EXPECT_STREQ(entry->extendedBy.load(), "Ext");
  EXPECT_EQ(entry->function.load(), FunctionPointer(1));
  EXPECT_EQ(FindByNames("C", "I", 0), entry);
}

TEST(DicoStore, AddByNamesRefusesADisagreeingValueAndKeepsTheFirst) {
  DicoEntry* entry = AddByNames("Conflicted", "I", "libX", "Leaf", "Ext", FunctionPointer(1), nullptr);
  ASSERT_NE(entry, nullptr);
  DicoEntry* other = AddByNames("Other", "I", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);

  struct Case {
    const char* what;
    const char* libraryName;
    const char* leafInterface;
    const char* extendedBy;
    void* function;
    DicoEntry* existing;
  };
  const Case cases[] = {
      {"library", "Y", nullptr, nullptr, nullptr, nullptr},
      {"library with prefix", "libY", nullptr, nullptr, nullptr, nullptr},
      {"leaf interface", nullptr, "OtherLeaf", nullptr, nullptr, nullptr},
      {"extending class", nullptr, nullptr, "OtherExt", nullptr, nullptr},
      {"function", nullptr, nullptr, nullptr, FunctionPointer(2), nullptr},
      {"another existing entry", nullptr, nullptr, nullptr, nullptr, other},
  };
  for (const Case& c : cases) {
    DicoEntry* result = entry;
    const std::string out = Stderr([&] {
      result = AddByNames("Conflicted", "I", c.libraryName, c.leafInterface, c.extendedBy, c.function, c.existing);
    });
    EXPECT_EQ(result, nullptr) << c.what;
    EXPECT_EQ(out, kMessage) << c.what;
  }
  EXPECT_STREQ(entry->libraryName.load(), "X");
  EXPECT_STREQ(entry->leafInterface.load(), "Leaf");
  EXPECT_STREQ(entry->extendedBy.load(), "Ext");
  EXPECT_EQ(entry->function.load(), FunctionPointer(1));
  EXPECT_EQ(FindByNames("Conflicted", "I", 0), entry);

  // An existing entry whose own names differ from the key is refused and stays off the chain.
  const std::string out = Stderr([&] { EXPECT_EQ(AddByNames("Fresh", "I", nullptr, nullptr, nullptr, nullptr, other), nullptr); });
  EXPECT_EQ(out, kMessage);
  EXPECT_EQ(FindByNames("Fresh", "I", 0), nullptr);
  EXPECT_STREQ(other->className.load(), "Other");
}

TEST(DicoStore, AddsWithoutAKeyOrFunctionAreSilentNoOps) {
  const std::string out = Stderr([] {
    EXPECT_EQ(AddByNames(nullptr, "I", "L", nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(AddByNames("C", nullptr, "L", nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(AddByIds(&kClassA, &kInterfaceX, nullptr, nullptr), nullptr);
    EXPECT_EQ(FindByNames(nullptr, "I", 0), nullptr);
    EXPECT_EQ(FindByNames("C", nullptr, 1), nullptr);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(FindByIds(&kClassA, &kInterfaceX, 0), nullptr);
}

TEST(DicoStore, AddByIdsLinksAnEntryFoundByNamesUnderItsIdentifiers) {
  DicoEntry* entry = AddByNames("Linked", "ItfX", "libL", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(FindByIds(&kClassA, &kInterfaceX, 0), nullptr) << "added by names only";

  GUID classCopy = kClassA;
  EXPECT_EQ(AddByIds(&classCopy, &kInterfaceX, FunctionPointer(3), entry), entry);
  EXPECT_EQ(FindByIds(&kClassA, &kInterfaceX, 0), entry);
  EXPECT_EQ(entry->classId.load(), qorts::GuidPool::Intern(&kClassA));
  EXPECT_NE(entry->classId.load(), &classCopy) << "the identifier is interned";
  EXPECT_EQ(entry->interfaceId.load(), qorts::GuidPool::Intern(&kInterfaceX));
  EXPECT_EQ(entry->function.load(), FunctionPointer(3));

  // Repeats with the same function return the entry; the key gets no second node.
  EXPECT_EQ(AddByIds(&kClassA, &kInterfaceX, FunctionPointer(3), nullptr), entry);
  EXPECT_EQ(AddByIds(&kClassA, &kInterfaceX, FunctionPointer(3), entry), entry);
  int links = 0;
  for (const DicoNode* n = qorts::IdIndexHead(qorts::IdPairHash(&kClassA, &kInterfaceX)); n != nullptr; n = n->next) {
    links += n->entry == entry;
  }
  EXPECT_EQ(links, 1);
}

TEST(DicoStore, AddByIdsRefusesAnotherEntryOrFunctionForAKnownKey) {
  DicoEntry* first = AddByIds(&kClassB, &kInterfaceX, FunctionPointer(4), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->className.load(), nullptr);
  DicoEntry* other = AddByNames("Bystander", "I", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  DicoEntry* mismatched = AddByIds(&kClassA, &kBaseUnknownId, FunctionPointer(6), nullptr);
  ASSERT_NE(mismatched, nullptr);
  DicoEntry* functionHolder = AddByNames("FunctionHolder", "I", nullptr, nullptr, nullptr, FunctionPointer(12), nullptr);
  ASSERT_NE(functionHolder, nullptr);

  struct Case {
    const char* what;
    const GUID* classId;
    const GUID* interfaceId;
    void* function;
    DicoEntry* existing;
  };
  const Case cases[] = {
      {"another existing entry", &kClassB, &kInterfaceX, FunctionPointer(4), other},
      {"another function", &kClassB, &kInterfaceX, FunctionPointer(5), nullptr},
      {"existing holds another class identifier", &kClassB, &kBaseUnknownId, FunctionPointer(6), mismatched},
      {"existing holds another function", &kClassA, &kClassB, FunctionPointer(7), functionHolder},
  };
  for (const Case& c : cases) {
    DicoEntry* result = first;
    const std::string out = Stderr([&] { result = AddByIds(c.classId, c.interfaceId, c.function, c.existing); });
    EXPECT_EQ(result, nullptr) << c.what;
    EXPECT_EQ(out, kMessage) << c.what;
  }
  EXPECT_EQ(FindByIds(&kClassB, &kInterfaceX, 0), first);
  EXPECT_EQ(first->function.load(), FunctionPointer(4));
  EXPECT_EQ(FindByIds(&kClassB, &kBaseUnknownId, 0), nullptr);
  EXPECT_EQ(FindByIds(&kClassA, &kClassB, 0), nullptr);
  EXPECT_EQ(other->classId.load(), nullptr);
  // The identifiers are filled in before the function is checked; they stay, unlinked.
  EXPECT_EQ(functionHolder->classId.load(), qorts::GuidPool::Intern(&kClassA));
  EXPECT_EQ(functionHolder->interfaceId.load(), qorts::GuidPool::Intern(&kClassB));
  EXPECT_EQ(functionHolder->function.load(), FunctionPointer(12));
  EXPECT_EQ(mismatched->classId.load(), qorts::GuidPool::Intern(&kClassA));
  EXPECT_EQ(mismatched->interfaceId.load(), qorts::GuidPool::Intern(&kBaseUnknownId));
}

TEST(DicoStore, AddBothLinksOneEntryUnderBothKeys) {
  qorts_test::TestMetaClass meta("BothClass", kClassA);
  DicoEntry* entry = AddBoth(&kClassA, &CLSID_QorSysTSMetaClass, "BothClass", "MetaObject", nullptr, &meta, 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(FindByNames("BothClass", "MetaObject", 0), entry);
  EXPECT_EQ(FindByIds(&kClassA, &CLSID_QorSysTSMetaClass, 0), entry);
  EXPECT_NE(entry->classId.load(), nullptr);
  EXPECT_NE(entry->interfaceId.load(), nullptr);
  EXPECT_NE(entry->className.load(), nullptr);
  EXPECT_NE(entry->interfaceName.load(), nullptr);
  EXPECT_EQ(qorts::FindMetaObject("BothClass"), &meta);

  // An entry already linked under the names becomes the one linked under the identifiers.
  DicoEntry* byNames = AddByNames("Prior", "MetaObject", "libP", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(byNames, nullptr);
  EXPECT_EQ(AddBoth(&kClassB, &CLSID_QorSysTSMetaClass, "Prior", "MetaObject", nullptr, FunctionPointer(8), 0), byNames);
  EXPECT_EQ(FindByIds(&kClassB, &CLSID_QorSysTSMetaClass, 0), byNames);
  EXPECT_STREQ(byNames->libraryName.load(), "P");

  // Without names only the identifiers are linked.
  DicoEntry* idsOnly = AddBoth(&kClassB, &kClassA, nullptr, "MetaObject", nullptr, FunctionPointer(9), 0);
  ASSERT_NE(idsOnly, nullptr);
  EXPECT_EQ(idsOnly->interfaceName.load(), nullptr);

  // A refused identifier add writes its message; the names are still added on their own.
  DicoEntry* namesSide = nullptr;
  const std::string out = Stderr([&] {
    namesSide = AddBoth(&kClassB, &kClassA, "Late", "MetaObject", nullptr, FunctionPointer(10), 0);
  });
  EXPECT_EQ(out, kMessage);
  ASSERT_NE(namesSide, nullptr);
  EXPECT_NE(namesSide, idsOnly);
  EXPECT_EQ(namesSide->classId.load(), nullptr);
  EXPECT_EQ(FindByNames("Late", "MetaObject", 0), namesSide);
}

TEST(DicoStore, FindMetaObjectWithoutAnEntryIsNullAndNeverLoads) {
  unsetenv("QorDictionaryPath");
  const std::string out = Stderr([] {
    EXPECT_EQ(qorts::FindMetaObject("NoSuchMetaClass"), nullptr);
    EXPECT_EQ(FindByNames("NoSuchMetaClass", "I", 0), nullptr);
    EXPECT_EQ(FindByIds(&kClassA, &kClassB, 0), nullptr);
  });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(qorts::DictionariesLoaded());
}

TEST(DicoStore, ChainsKeepInsertionOrder) {
  // All three pairs hash to bucket 3: 97 ^ 98, 98 ^ 97 and 99 ^ 96.
  const char* pairs[][2] = {{"b", "a"}, {"c", "`"}, {"a", "b"}};
  std::vector<DicoEntry*> added;
  for (const auto& pair : pairs) {
    ASSERT_EQ(qorts::NamePairHash(pair[0], pair[1]), 3u);
    added.push_back(AddByNames(pair[0], pair[1], nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(added.back(), nullptr);
  }
  std::vector<DicoEntry*> chain;
  for (const DicoNode* n = qorts::NameIndexHead(3); n != nullptr; n = n->next) chain.push_back(n->entry);
  EXPECT_EQ(chain, added);
  for (size_t i = 0; i < added.size(); ++i) EXPECT_EQ(FindByNames(pairs[i][0], pairs[i][1], 0), added[i]);
}

TEST(DicoStore, AllocationFailuresLinkNothingAndLeaveNothingBehind) {
  // Pool the values first, so the only allocations of the adds are the node and the entry.
  for (const char* name : {"OomClass", "OomItf", "Lib"}) ASSERT_NE(qorts::StringPool::Intern(name), nullptr);
  ASSERT_NE(qorts::GuidPool::Intern(&kClassA), nullptr);
  ASSERT_NE(qorts::GuidPool::Intern(&kClassB), nullptr);
  qorts::InitTables();

  struct Case {
    const char* what;
    int failingAllocation;  // 1: the node, 2: the entry
  };
  for (const Case& c : {Case{"node", 1}, Case{"entry", 2}}) {
    DicoEntry* byNames = nullptr;
    DicoEntry* byIds = nullptr;
    std::string out = Stderr([&] {
      qorts_test::FailingAllocations failing(c.failingAllocation);
      byNames = AddByNames("OomClass", "OomItf", "Lib", nullptr, nullptr, nullptr, nullptr);
    });
    out += Stderr([&] {
      qorts_test::FailingAllocations failing(c.failingAllocation);
      byIds = AddByIds(&kClassA, &kClassB, FunctionPointer(11), nullptr);
    });
    EXPECT_EQ(byNames, nullptr) << c.what;
    EXPECT_EQ(byIds, nullptr) << c.what;
    EXPECT_EQ(out, std::string(kMessage) + kMessage) << c.what;
    EXPECT_EQ(FindByNames("OomClass", "OomItf", 0), nullptr) << c.what;
    EXPECT_EQ(FindByIds(&kClassA, &kClassB, 0), nullptr) << c.what;
  }
  // Once memory is back the same adds succeed (the leak checker sees whether the failed ones
  // released what they had taken).
  EXPECT_NE(AddByNames("OomClass", "OomItf", "Lib", nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_NE(AddByIds(&kClassA, &kClassB, FunctionPointer(11), nullptr), nullptr);
}

TEST(DicoStore, AStringThePoolRefusesFailsTheAddButKeepsWhatWasFilled) {
  const std::string huge(5000, 'h');  // the string pool refuses 5000 bytes and more
  DicoEntry* entry = AddByNames("Partial", "I", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(entry, nullptr);
  DicoEntry* result = entry;
  std::string out = Stderr([&] { result = AddByNames("Partial", "I", "libKept", huge.c_str(), nullptr, nullptr, nullptr); });
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(out, kMessage);
  EXPECT_STREQ(entry->libraryName.load(), "Kept");
  EXPECT_EQ(entry->leafInterface.load(), nullptr);

  // A new entry refused that way is not linked.
  out = Stderr([&] { result = AddByNames("Unlinked", "I", "libL", nullptr, huge.c_str(), nullptr, nullptr); });
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(out, kMessage);
  EXPECT_EQ(FindByNames("Unlinked", "I", 0), nullptr);
}

TEST(DicoStore, ConcurrentAddsOfOneKeyMakeOneEntry) {
  constexpr int kThreads = 16;
  std::vector<DicoEntry*> byNames(kThreads);
  std::vector<DicoEntry*> both(kThreads);
  qorts_test::TestMetaClass meta("RacedClass", kClassB);
  qorts_test::RunTogether(kThreads, [&](int i) {
    byNames[i] = AddByNames("Raced", "I", "libR", nullptr, nullptr, nullptr, nullptr);
    both[i] = AddBoth(&kClassB, &CLSID_QorSysTSMetaClass, "RacedClass", "MetaObject", nullptr, &meta, 0);
    // The fields of an entry are read without the lock.
    EXPECT_STREQ(byNames[i]->libraryName.load(), "R");
    EXPECT_EQ(qorts::FindMetaObject("RacedClass"), &meta);
  });
  EXPECT_EQ(std::set<DicoEntry*>(byNames.begin(), byNames.end()).size(), 1u);
  EXPECT_EQ(std::set<DicoEntry*>(both.begin(), both.end()).size(), 1u);
  EXPECT_EQ(FindByIds(&kClassB, &CLSID_QorSysTSMetaClass, 0), both[0]);
}

}  // namespace
