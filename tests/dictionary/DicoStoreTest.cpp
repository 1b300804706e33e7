// The dictionary entry store: distinct keys, the checks and fills of the adds, the linking order,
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
#include "runtime/QorMutex.h"
#include "support/TestSupport.h"

namespace {

using qorts::AddBoth;
using qorts::AddByIds;
using qorts::AddByNames;
using qorts::DicoEntry;
using qorts::FindByIds;
using qorts::FindByNames;

// The complete stderr text of one refused add. Tests compare it for equality, so a second message,
// or any other output next to it, fails them as well.
constexpr char kMessage[] = "Problem allocating structure dico\n";

const GUID kBaseUnknownId = {0x6DADD843, 0xBCD7, 0x4107, {0xB9, 0xE9, 0x72, 0x34, 0x2D, 0x73, 0x87, 0x84}};
const GUID kClassA = {0xA0000001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kClassB = {0xB0000002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kInterfaceX = {0xC0000003, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};

// Makes distinct addresses that are stored and compared here but never called: 1 gives 0x1010, 2
// gives 0x1020. Even 0 gives 0x1000, which is not null and so still counts as a function being
// given.
void* FunctionPointer(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + 16 * n)); }

// Runs `add` with stderr captured and returns what it wrote.
template <typename Add>
std::string Stderr(Add add) {
  // GoogleTest allows one stderr capture at a time, so `add` must not call Stderr itself. An
  // ASSERT inside the lambda leaves the lambda, not the test around it.
  testing::internal::CaptureStderr();
  add();
  return testing::internal::GetCapturedStderr();
}

// How many times the identifier index links `entry`.
int IdLinks(const DicoEntry* entry) {
  // The guard covers both the count and the reads, so the index is walked as one consistent state.
  qorts::MutexGuard guard(qorts::DicoMutex());
  int links = 0;
  // Each comparison adds 0 or 1. The walk goes on after a match, because a second link of the same
  // entry is exactly what callers want to rule out.
  for (uint32_t i = 0; i < qorts::IdIndexCountLocked(); ++i) links += qorts::IdIndexEntryLocked(i) == entry;
  return links;
}

// Looks for keys that get mixed up. "ab"/"c" and "a"/"bc" both read "abc" when joined, so a key
// that ignores where the first name ends would merge them. The bytes 0xE9 and 0x69 differ in the
// top bit alone, which catches a comparison that drops it.
TEST(DicoStore, KeysThatDifferAnywhereAreDifferentEntries) {
  // Pairs that differ in one byte, in where the two names split, or by a swap of the two.
  const char* pairs[][2] = {{"ab", "c"}, {"a", "bc"}, {"abc", ""}, {"", "abc"}, {"c", "ab"},
                            {"ab", "d"}, {"\xE9", ""}, {"\x69", ""}, {"Klass", "Itf"}, {"Itf", "Klass"}};
  // A wrongly merged key returns a pointer that is already in the set, so the set would end up
  // smaller than the ten pairs.
  std::set<DicoEntry*> entries;
  for (const auto& pair : pairs) {
    DicoEntry* entry = AddByNames(pair[0], pair[1], nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(entry, nullptr) << pair[0] << "/" << pair[1];
    entries.insert(entry);
  }
  EXPECT_EQ(entries.size(), sizeof pairs / sizeof pairs[0]);
  // Looks the pairs up again once all are linked, so a later add that disturbed an earlier entry
  // would show here.
  for (const auto& pair : pairs) {
    const std::string className = pair[0];  // other buffers than the adds'
    const std::string interfaceName = pair[1];
    DicoEntry* found = FindByNames(className.c_str(), interfaceName.c_str(), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->ClassName(), pair[0]);
    EXPECT_STREQ(found->InterfaceName(), pair[1]);
  }
  // Identifier pairs likewise: swapped, and differing in one byte.
  GUID classOneByteOff = kClassA;
  // Turns the last byte from 8 into 9, so this identifier differs from kClassA in a single bit at
  // its very end.
  classOneByteOff.Data4[7] ^= 1;
  const GUID* ids[][2] = {{&kClassA, &kClassB}, {&kClassB, &kClassA}, {&classOneByteOff, &kClassB}};
  std::set<DicoEntry*> byIds;
  // Each entry gets its own function, 40 to 42, which lets the lookups below tell which entry they
  // were given.
  for (int i = 0; i < 3; ++i) byIds.insert(AddByIds(ids[i][0], ids[i][1], FunctionPointer(40 + i), nullptr));
  EXPECT_EQ(byIds.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FindByIds(ids[i][0], ids[i][1], 0)->Function(), FunctionPointer(40 + i));
}

// The prefix test is case-sensitive and needs all three letters: "libFoo" becomes "Foo" and a bare
// "lib" becomes the empty string, while "Lib", "LIBX" and "li" are stored unchanged.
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
  // Every case has its own class name. Under a shared key the second library would disagree with
  // the first one and the add would be refused.
  for (const Case& c : cases) {
    DicoEntry* entry = AddByNames(c.className, "I", c.libraryName, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(entry, nullptr) << c.libraryName;
    EXPECT_STREQ(entry->LibraryName(), c.stored) << c.libraryName;
    // Compares pointers, not text. Interning equal text gives the same pointer, so this fails if
    // the entry kept a pointer into the caller's string just behind the prefix.
    EXPECT_EQ(entry->LibraryName(), qorts::StringPool::Intern(c.stored)) << "the name is pooled";
  }
}

// A null argument means that the caller says nothing about that field. It neither conflicts with a
// stored value nor clears it, so one entry can be completed by several adds.
TEST(DicoStore, AddByNamesFillsOnceAndAcceptsAgreeingRepeats) {
  DicoEntry* entry = AddByNames("C", "I", "libX", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->ClassName(), qorts::StringPool::Intern("C"));
  EXPECT_EQ(entry->InterfaceName(), qorts::StringPool::Intern("I"));
  // Adding by names leaves both identifiers null; they are set when the entry goes through an add
  // by identifiers.
  EXPECT_EQ(entry->ClassId(), nullptr);
  EXPECT_EQ(entry->InterfaceId(), nullptr);

  const std::string out = Stderr([&] {
    // "libX" here and "X" in the next line both agree with the stored "X", because the prefix is
    // removed before the values are compared.
    EXPECT_EQ(AddByNames("C", "I", "libX", nullptr, nullptr, nullptr, nullptr), entry);
    EXPECT_EQ(AddByNames("C", "I", "X", nullptr, nullptr, nullptr, nullptr), entry);
    // Passing the entry that the key already has as the existing one is accepted. A different
    // entry in that place is refused, as the next test shows.
    EXPECT_EQ(AddByNames("C", "I", nullptr, nullptr, nullptr, nullptr, entry), entry);
    // Fields the entry lacks are filled in by a later add.
    EXPECT_EQ(AddByNames("C", "I", nullptr, "Leaf", nullptr, nullptr, nullptr), entry);
    // One call mixes both kinds of field: the library is compared with the stored one, while the
    // extending class and the function are still missing and get filled.
    EXPECT_EQ(AddByNames("C", "I", "X", nullptr, "Ext", FunctionPointer(1), nullptr), entry);
    // A later add without the leaf interface leaves it as it was.
    EXPECT_EQ(AddByNames("C", "I", "X", nullptr, nullptr, nullptr, nullptr), entry);
  });
  EXPECT_EQ(out, "");
  EXPECT_STREQ(entry->LibraryName(), "X");
  EXPECT_STREQ(entry->LeafInterface(), "Leaf");
  EXPECT_STREQ(entry->ExtendedBy(), "Ext");
  EXPECT_EQ(entry->Function(), FunctionPointer(1));
  EXPECT_EQ(FindByNames("C", "I", 0), entry);
}

// The first value of a field wins. A later add that disagrees returns null and writes the message,
// and the entry stays linked with what it had.
TEST(DicoStore, AddByNamesRefusesADisagreeingValueAndKeepsTheFirst) {
  DicoEntry* entry = AddByNames("Conflicted", "I", "libX", "Leaf", "Ext", FunctionPointer(1), nullptr);
  ASSERT_NE(entry, nullptr);
  // A valid entry under other names. It serves below as an existing entry that does not belong to
  // the key.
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
  // Each case gives one argument that disagrees and leaves the others null, so the refusal can
  // come from that argument alone. "libY" is there because it has to be compared as "Y" with the
  // stored "X".
  for (const Case& c : cases) {
    // Starts as a non-null entry, so the check for null below cannot pass merely because nothing
    // was assigned.
    DicoEntry* result = entry;
    const std::string out = Stderr([&] {
      result = AddByNames("Conflicted", "I", c.libraryName, c.leafInterface, c.extendedBy, c.function, c.existing);
    });
    EXPECT_EQ(result, nullptr) << c.what;
    EXPECT_EQ(out, kMessage) << c.what;
  }
  EXPECT_STREQ(entry->LibraryName(), "X");
  EXPECT_STREQ(entry->LeafInterface(), "Leaf");
  EXPECT_STREQ(entry->ExtendedBy(), "Ext");
  EXPECT_EQ(entry->Function(), FunctionPointer(1));
  EXPECT_EQ(FindByNames("Conflicted", "I", 0), entry);

  // An existing entry whose own names differ from the key is refused and stays off the chain.
  const std::string out = Stderr([&] { EXPECT_EQ(AddByNames("Fresh", "I", nullptr, nullptr, nullptr, nullptr, other), nullptr); });
  EXPECT_EQ(out, kMessage);
  // The lookup shows that the refusal came before any link was made: the new key has no entry, and
  // the next check finds the offered entry still under its old name.
  EXPECT_EQ(FindByNames("Fresh", "I", 0), nullptr);
  EXPECT_STREQ(other->ClassName(), "Other");
}

// A missing name or function is not treated as a conflict: the add returns null without the
// message that a refusal writes.
TEST(DicoStore, AddsWithoutAKeyOrFunctionAreSilentNoOps) {
  const std::string out = Stderr([] {
    EXPECT_EQ(AddByNames(nullptr, "I", "L", nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(AddByNames("C", nullptr, "L", nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(AddByIds(&kClassA, &kInterfaceX, nullptr, nullptr), nullptr);
    EXPECT_EQ(FindByNames(nullptr, "I", 0), nullptr);
    // With loadFirst 1 a lookup may start a load, but with a null name it has to return null and
    // write nothing.
    EXPECT_EQ(FindByNames("C", nullptr, 1), nullptr);
  });
  EXPECT_EQ(out, "");
  // Confirms that the add without a function linked nothing under these identifiers, rather than
  // linking an entry and returning null.
  EXPECT_EQ(FindByIds(&kClassA, &kInterfaceX, 0), nullptr);
}

// Shows how one entry gets its second key: it is found or made by names first and then handed to
// AddByIds as the existing entry, which fills its identifiers and links it under them.
TEST(DicoStore, AddByIdsLinksAnEntryFoundByNamesUnderItsIdentifiers) {
  DicoEntry* entry = AddByNames("Linked", "ItfX", "libL", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(FindByIds(&kClassA, &kInterfaceX, 0), nullptr) << "added by names only";

  // Has the value of kClassA at another address, so the checks below can tell an interned
  // identifier from a stored caller's pointer.
  GUID classCopy = kClassA;
  EXPECT_EQ(AddByIds(&classCopy, &kInterfaceX, FunctionPointer(3), entry), entry);
  EXPECT_EQ(FindByIds(&kClassA, &kInterfaceX, 0), entry);
  EXPECT_EQ(entry->ClassId(), qorts::GuidPool::Intern(&kClassA));
  EXPECT_NE(entry->ClassId(), &classCopy) << "the identifier is interned";
  EXPECT_EQ(entry->InterfaceId(), qorts::GuidPool::Intern(&kInterfaceX));
  EXPECT_EQ(entry->Function(), FunctionPointer(3));

  // Repeats with the same function return the entry; the key gets no second node.
  EXPECT_EQ(AddByIds(&kClassA, &kInterfaceX, FunctionPointer(3), nullptr), entry);
  EXPECT_EQ(AddByIds(&kClassA, &kInterfaceX, FunctionPointer(3), entry), entry);
  // Three adds were made under this pair of identifiers, and the index must still hold a single
  // link to the entry.
  EXPECT_EQ(IdLinks(entry), 1);
}

// Covers two kinds of refusal: a key that is already linked but is given another entry or
// function, and a new key whose existing entry holds values that disagree.
TEST(DicoStore, AddByIdsRefusesAnotherEntryOrFunctionForAKnownKey) {
  DicoEntry* first = AddByIds(&kClassB, &kInterfaceX, FunctionPointer(4), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ClassName(), nullptr);
  DicoEntry* other = AddByNames("Bystander", "I", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  // Already holds kClassA as its class identifier. The third case offers it under kClassB with the
  // same function, so the identifier is the one thing that disagrees.
  DicoEntry* mismatched = AddByIds(&kClassA, &kBaseUnknownId, FunctionPointer(6), nullptr);
  ASSERT_NE(mismatched, nullptr);
  // Has names and a function but no identifiers yet. The last case can therefore fill the
  // identifiers before the different function, 7 against 12, makes the add fail.
  DicoEntry* functionHolder = AddByNames("FunctionHolder", "I", nullptr, nullptr, nullptr, FunctionPointer(12), nullptr);
  ASSERT_NE(functionHolder, nullptr);

  struct Case {
    const char* what;
    const GUID* classId;
    const GUID* interfaceId;
    void* function;
    DicoEntry* existing;
  };
  // The first two cases use the key that `first` holds. The last two use keys that have no link,
  // and those must still have none afterwards.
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
  EXPECT_EQ(first->Function(), FunctionPointer(4));
  // Both keys were new when they were refused, so a null result shows that neither existing entry
  // was linked under them.
  EXPECT_EQ(FindByIds(&kClassB, &kBaseUnknownId, 0), nullptr);
  EXPECT_EQ(FindByIds(&kClassA, &kClassB, 0), nullptr);
  // This entry was refused because the key belongs to `first`, and that happened before any
  // identifier was written to it.
  EXPECT_EQ(other->ClassId(), nullptr);
  // The identifiers are filled in before the function is checked; they stay, unlinked.
  EXPECT_EQ(functionHolder->ClassId(), qorts::GuidPool::Intern(&kClassA));
  EXPECT_EQ(functionHolder->InterfaceId(), qorts::GuidPool::Intern(&kClassB));
  EXPECT_EQ(functionHolder->Function(), FunctionPointer(12));
  EXPECT_EQ(mismatched->ClassId(), qorts::GuidPool::Intern(&kClassA));
  EXPECT_EQ(mismatched->InterfaceId(), qorts::GuidPool::Intern(&kBaseUnknownId));
}

// AddBoth reports through one return value while two adds are involved. The parts below cover both
// keys new, names already linked, names missing, and the identifiers refused.
TEST(DicoStore, AddBothLinksOneEntryUnderBothKeys) {
  qorts_test::TestMetaClass meta("BothClass", kClassA);
  DicoEntry* entry = AddBoth(&kClassA, &CLSID_QorSysTSMetaClass, "BothClass", "MetaObject", nullptr, &meta, 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(FindByNames("BothClass", "MetaObject", 0), entry);
  EXPECT_EQ(FindByIds(&kClassA, &CLSID_QorSysTSMetaClass, 0), entry);
  EXPECT_NE(entry->ClassId(), nullptr);
  EXPECT_NE(entry->InterfaceId(), nullptr);
  EXPECT_NE(entry->ClassName(), nullptr);
  EXPECT_NE(entry->InterfaceName(), nullptr);
  // The lookup by class name alone returns the pointer that was stored as the function of the
  // entry under the interface name "MetaObject".
  EXPECT_EQ(qorts::FindMetaObject("BothClass"), &meta);

  // An entry already linked under the names becomes the one linked under the identifiers.
  DicoEntry* byNames = AddByNames("Prior", "MetaObject", "libP", nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(byNames, nullptr);
  // The names are already linked, so the add must take that entry over instead of making a second
  // one. Its library "P" from the earlier add stays, since null is passed for it here.
  EXPECT_EQ(AddBoth(&kClassB, &CLSID_QorSysTSMetaClass, "Prior", "MetaObject", nullptr, FunctionPointer(8), 0), byNames);
  EXPECT_EQ(FindByIds(&kClassB, &CLSID_QorSysTSMetaClass, 0), byNames);
  EXPECT_STREQ(byNames->LibraryName(), "P");

  // Without names only the identifiers are linked.
  DicoEntry* idsOnly = AddBoth(&kClassB, &kClassA, nullptr, "MetaObject", nullptr, FunctionPointer(9), 0);
  ASSERT_NE(idsOnly, nullptr);
  // With no class name, the interface name that was passed is not stored either.
  EXPECT_EQ(idsOnly->InterfaceName(), nullptr);

  // A refused identifier add writes its message; the names are still added on their own.
  DicoEntry* namesSide = nullptr;
  const std::string out = Stderr([&] {
    // The pair kClassB and kClassA is already linked with function 9, so asking for function 10 is
    // refused on the identifier side.
    namesSide = AddBoth(&kClassB, &kClassA, "Late", "MetaObject", nullptr, FunctionPointer(10), 0);
  });
  EXPECT_EQ(out, kMessage);
  ASSERT_NE(namesSide, nullptr);
  // The names must not be attached to the entry whose function disagreed. They get a separate
  // entry, which has no identifiers.
  EXPECT_NE(namesSide, idsOnly);
  EXPECT_EQ(namesSide->ClassId(), nullptr);
  EXPECT_EQ(FindByNames("Late", "MetaObject", 0), namesSide);
}

TEST(DicoStore, FindMetaObjectWithoutAnEntryIsNullAndNeverLoads) {
  // With the variable unset, an attempt to load would write the message about the undefined path.
  // The empty output below therefore shows that no load was tried.
  unsetenv("QorDictionaryPath");
  const std::string out = Stderr([] {
    EXPECT_EQ(qorts::FindMetaObject("NoSuchMetaClass"), nullptr);
    EXPECT_EQ(FindByNames("NoSuchMetaClass", "I", 0), nullptr);
    EXPECT_EQ(FindByIds(&kClassA, &kClassB, 0), nullptr);
  });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(qorts::DictionariesLoaded());
}

// Fixes the order of the name index as the order of first linking, not that of the names, and
// checks that growing the index loses or moves no entry.
TEST(DicoStore, TheNameIndexListsEntriesInTheOrderTheyWereLinked) {
  // Enough keys to grow the index several times; repeats and id-only entries add no link.
  std::vector<DicoEntry*> added;
  for (int i = 0; i < 3000; ++i) {
    // 7919 and 3000 have no common factor, so the 3000 results are all different, but they come
    // scrambled: 0, 1919, 838 and so on. An index sorted by name or number would therefore not
    // match.
    const std::string className = "Ordered" + std::to_string((i * 7919) % 3000);
    added.push_back(AddByNames(className.c_str(), "I", nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(added.back(), nullptr);
    // Repeats each add at once. If a repeat were linked again, the list compared below would be
    // longer than `added`.
    ASSERT_EQ(AddByNames(className.c_str(), "I", nullptr, nullptr, nullptr, nullptr, nullptr), added.back());
  }
  ASSERT_NE(AddByIds(&kClassA, &kInterfaceX, FunctionPointer(9), nullptr), nullptr);
  std::vector<DicoEntry*> listed;
  {
    qorts::MutexGuard guard(qorts::DicoMutex());
    for (uint32_t i = 0; i < qorts::NameIndexCountLocked(); ++i) listed.push_back(qorts::NameIndexEntryLocked(i));
  }
  // Compares count and order together. This holds only if nothing was linked by names in the
  // process before this test began.
  EXPECT_EQ(listed, added);
  for (int i = 0; i < 3000; ++i) {
    const std::string className = "Ordered" + std::to_string((i * 7919) % 3000);
    EXPECT_EQ(FindByNames(className.c_str(), "I", 0), added[i]);
  }
}

// Walks through every point at which an add can run out of memory. After each failure the key must
// be absent, and the same add must be able to succeed later.
TEST(DicoStore, AllocationFailuresLinkNothingAndLeaveNothingBehind) {
  // Pool the values first, so the only allocations of the adds are the store's own.
  for (const char* name : {"OomClass", "OomItf", "Lib", "OomKeywords", "OomLeaf", "OomExt"}) {
    // "Lib" starts with a capital letter, so the adds store it unchanged and find exactly this
    // pooled string.
    ASSERT_NE(qorts::StringPool::Intern(name), nullptr);
  }
  ASSERT_NE(qorts::GuidPool::Intern(&kClassA), nullptr);
  ASSERT_NE(qorts::GuidPool::Intern(&kClassB), nullptr);

  // Fail the first allocation of the add, then the second, and so on until the add needs no
  // more than it is given: each failure writes the message once and links nothing.
  auto sweep = [](const char* what, auto add, auto find) {
    // `n` is the allocation that fails. An add that needed two, for example, would fail for 1 and
    // 2 and succeed for 3, which ends the loop.
    for (int n = 1;; ++n) {
      DicoEntry* result = nullptr;
      const std::string out = Stderr([&] {
        // The failure lasts until the end of this lambda, so the lookups afterwards run with
        // working allocations.
        qorts_test::FailingAllocations failing(n);
        result = add();
      });
      if (result != nullptr) {
        EXPECT_EQ(out, "") << what;
        EXPECT_EQ(find(), result) << what;
        // Success at n = 1 would mean that no failure was tried at all, and the sweep would have
        // proved nothing.
        EXPECT_GT(n, 1) << what << ": the first add of the store needs memory";
        return;
      }
      EXPECT_EQ(out, kMessage) << what << ", allocation " << n;
      EXPECT_EQ(find(), nullptr) << what << ", allocation " << n;
    }
  };
  sweep("by names", [] { return AddByNames("OomClass", "OomItf", "Lib", nullptr, nullptr, nullptr, nullptr); },
        [] { return FindByNames("OomClass", "OomItf", 0); });
  // The keywords' values are kept in a record of the entry's own, made with it.
  sweep("with keywords", [] { return AddByNames("OomKeywords", "OomItf", "Lib", "OomLeaf", "OomExt", nullptr, nullptr); },
        [] { return FindByNames("OomKeywords", "OomItf", 0); });
  sweep("by ids", [] { return AddByIds(&kClassA, &kClassB, FunctionPointer(11), nullptr); },
        [] { return FindByIds(&kClassA, &kClassB, 0); });
  // A link left over from one of the failed rounds would make this count greater than one.
  EXPECT_EQ(IdLinks(FindByIds(&kClassA, &kClassB, 0)), 1);
}

// A refused string makes the whole add return null, but what was filled before it is not undone on
// an entry that is already linked.
TEST(DicoStore, AStringThePoolRefusesFailsTheAddButKeepsWhatWasFilled) {
  const std::string huge(5000, 'h');  // the string pool refuses 5000 bytes and more
  DicoEntry* entry = AddByNames("Partial", "I", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(entry, nullptr);
  DicoEntry* result = entry;
  // The library is filled before the leaf interface is refused, so "Kept" remains although the add
  // reports failure.
  std::string out = Stderr([&] { result = AddByNames("Partial", "I", "libKept", huge.c_str(), nullptr, nullptr, nullptr); });
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(out, kMessage);
  EXPECT_STREQ(entry->LibraryName(), "Kept");
  EXPECT_EQ(entry->LeafInterface(), nullptr);

  // A new entry refused that way is not linked.
  out = Stderr([&] { result = AddByNames("Unlinked", "I", "libL", nullptr, huge.c_str(), nullptr, nullptr); });
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(out, kMessage);
  EXPECT_EQ(FindByNames("Unlinked", "I", 0), nullptr);
}

// Whichever field the pool refuses, the fields given behind it are filled in all the same.
TEST(DicoStore, EveryFieldIsFilledEvenAfterTheRefusedOne) {
  const std::string huge(5000, 'h');
  struct Case {
    const char* className;
    int refused;  // 0 library, 1 leaf interface, 2 extended-by class
  };
  // Each class is first added with empty fields, so a field that is not null afterwards was filled
  // by the add that failed.
  for (const Case& c : {Case{"RefusedLibrary", 0}, Case{"RefusedLeaf", 1}, Case{"RefusedExtendedBy", 2}}) {
    SCOPED_TRACE(c.className);
    DicoEntry* entry = AddByNames(c.className, "I", nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(entry, nullptr);
    const char* fields[3] = {"libFilledLib", "IFilledLeaf", "FilledExt"};
    // Replaces one of the three good values by the string that is too long. The other two stay
    // valid and must be stored.
    fields[c.refused] = huge.c_str();
    DicoEntry* result = entry;
    const std::string out = Stderr([&] {
      result = AddByNames(c.className, "I", fields[0], fields[1], fields[2], FunctionPointer(c.refused), nullptr);
    });
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(out, kMessage);
    const char* filled[3] = {entry->LibraryName(), entry->LeafInterface(), entry->ExtendedBy()};
    // Only the library loses its prefix, so "libFilledLib" is expected as "FilledLib" while the
    // other values are stored as given.
    const char* expected[3] = {"FilledLib", "IFilledLeaf", "FilledExt"};
    for (int i = 0; i < 3; ++i) {
      if (i == c.refused) {
        EXPECT_EQ(filled[i], nullptr) << "field " << i;
      } else {
        EXPECT_STREQ(filled[i], expected[i]) << "field " << i;
      }
    }
    // The function comes after all three strings and must be set even though the add returned
    // null. For case 0 it is 0x1000, so it differs from an unset one.
    EXPECT_EQ(entry->Function(), FunctionPointer(c.refused));
  }
}

// Sixteen threads race on a key by names and on a pair of keys through AddBoth. Whoever comes
// first makes the entry, and the others must get that same one without a conflict.
TEST(DicoStore, ConcurrentAddsOfOneKeyMakeOneEntry) {
  constexpr int kThreads = 16;
  // The vectors get their full size here, so each thread writes its own element and nothing is
  // reallocated while they run.
  std::vector<DicoEntry*> byNames(kThreads);
  std::vector<DicoEntry*> both(kThreads);
  qorts_test::TestMetaClass meta("RacedClass", kClassB);
  qorts_test::RunTogether(kThreads, [&](int i) {
    byNames[i] = AddByNames("Raced", "I", "libR", nullptr, nullptr, nullptr, nullptr);
    both[i] = AddBoth(&kClassB, &CLSID_QorSysTSMetaClass, "RacedClass", "MetaObject", nullptr, &meta, 0);
    // The fields of an entry are read without the lock.
    EXPECT_STREQ(byNames[i]->LibraryName(), "R");
    EXPECT_EQ(qorts::FindMetaObject("RacedClass"), &meta);
  });
  // A set of size one means that every thread was given the same pointer.
  EXPECT_EQ(std::set<DicoEntry*>(byNames.begin(), byNames.end()).size(), 1u);
  EXPECT_EQ(std::set<DicoEntry*>(both.begin(), both.end()).size(), 1u);
  EXPECT_EQ(FindByIds(&kClassB, &CLSID_QorSysTSMetaClass, 0), both[0]);
}

}  // namespace
