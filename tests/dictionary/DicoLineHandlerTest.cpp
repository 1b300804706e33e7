// The three line handlers: what each accepts, what it adds, and every message of a refused line.
#include "dictionary/DicoLineHandler.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "support/DictionaryFiles.h"
#include "dictionary/ClsidTable.h"
#include "dictionary/DicoStore.h"
#include "dictionary/DictionaryLoader.h"
#include "dictionary/IidTable.h"
#include "pools/GuidPool.h"
#include "pools/StringPool.h"
#include "support/TestSupport.h"

namespace {

using qorts::DicoLineHandler;
using qorts_test::CapturedStderr;

constexpr char kPath[] = "/dicos/sample.dict";
constexpr int kLine = 7;

// Macros rather than constants, because the steps join them to neighbouring string literals to
// build input lines and expected messages.
#define GUID_A "{0A1B2C3D-1111-2222-3333-444455556666}"
#define GUID_B "{0A1B2C3D-1111-2222-3333-444455556667}"
#define GUID_C "{0A1B2C3D-1111-2222-3333-444455556668}"
// The same three identifiers in binary form. The last two groups of the text fill Data4, so
// 3333-444455556666 becomes 33 33 44 44 55 55 66 66; A, B and C differ in the last byte alone.
const GUID kGuidA = {0x0A1B2C3D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const GUID kGuidB = {0x0A1B2C3D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x67}};
const GUID kGuidC = {0x0A1B2C3D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x68}};

// One line as the reader gives it to a handler, and what the handler must answer.
struct Step {
  const char* line;
  HRESULT result;
  const char* messages;
};

// Earlier lines stay in the tables, so a step's answer depends on the steps before it and the
// order of a list matters. A failed ASSERT here returns from this function only; the calling test
// goes on.
void RunSteps(DicoLineHandler& handler, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    // The split takes a writable buffer while a step's line is a string literal, so it gets a
    // copy, which lives until the handler has returned.
    std::string line = step.line;
    char* tokens[qorts::kDicoMaxTokens] = {};
    const int count = qorts::SplitDicoLine(&line[0], tokens);
    ASSERT_GT(count, 0) << step.line;
    HRESULT result = S_OK;
    const std::string out = CapturedStderr([&] { result = handler.HandleLine(tokens, count, kPath, kLine); });
    EXPECT_EQ(result, step.result) << step.line;
    EXPECT_EQ(out, step.messages) << step.line;
  }
}

// The first two lines record ClassA without a library and ClassB with libFoo. A repeat may leave
// the library out, or name one where none is recorded, but another class name or another library
// is refused.
TEST(DicoLineHandler, ClsidtsLinesDeclareClassesOnce) {
  qorts::ClsidtsLineHandler handler;
  RunSteps(handler, {
      {GUID_A " ClassA", S_OK, ""},
      {GUID_B " ClassB libFoo", S_OK, ""},
      {GUID_A, E_FAIL, "Problem reading dico name /dicos/sample.dict line 7\n"},
      {GUID_A " ClassA libX extra", E_FAIL, "Problem reading dico name /dicos/sample.dict line 7\n"},
      {"0A1B2C3D-1111-2222-3333-444455556666 ClassA", E_FAIL,
       "Problem converting CLSID in /dicos/sample.dict line 7\n"},
      {"[0A1B2C3D-1111-2222-3333-444455556666} ClassA", E_FAIL,
       "Problem converting CLSID in /dicos/sample.dict line 7\n"},
      {GUID_A " Other", E_FAIL,
       "Error in dictionary /dicos/sample.dict line 7\nCan not add class 'Other " GUID_A " (null)'\n"},
      {GUID_B " ClassB libBar", E_FAIL,
       "Error in dictionary /dicos/sample.dict line 7\nCan not add class 'ClassB " GUID_B " libBar'\n"},
      {GUID_A " ClassA", S_OK, ""},
      {GUID_A " ClassA libLater", S_OK, ""},
      {GUID_B " ClassB", S_OK, ""},
      // Bytes that are no hexadecimal digit count as 0.
      {"{0A1B2C3D-1111-2222-3333-44445555666Z} ClassZ", S_OK, ""},
  });
  // Adding a known pair again without a library is accepted, as in the steps above, so it serves
  // to fetch the record. The library is still null: the accepted line with libLater did not fill
  // it in.
  const qorts::ClsidRecord* a = qorts::ClsidTable::Add(kGuidA, "ClassA", nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->libraryName, nullptr);
  const qorts::ClsidRecord* b = qorts::ClsidTable::Add(kGuidB, "ClassB", nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->libraryName, "libFoo");
  GUID z = kGuidA;
  // The text ends in 6Z; with Z counted as 0 the byte is 6 * 16 + 0 = 0x60.
  z.Data4[7] = 0x60;
  ASSERT_NE(qorts::ClsidTable::Add(z, "ClassZ", nullptr), nullptr);
}

TEST(DicoLineHandler, IidtsLinesKeepTheTableOneToOne) {
  qorts::IidtsLineHandler handler;
  RunSteps(handler, {
      {GUID_A " IOne", S_OK, ""},
      {GUID_A " IOne", S_OK, ""},
      {GUID_A " IOne extra", E_FAIL, "Error in IId dictionary /dicos/sample.dict line 7\n"},
      {GUID_A, E_FAIL, "Error in IId dictionary /dicos/sample.dict line 7\n"},
      {"bad IOne", E_FAIL, "Error in dictionary /dicos/sample.dict line 7\nInvalid iid :bad\n\n"},
      {GUID_A " ITwo", E_FAIL,
       "Error in dictionary /dicos/sample.dict line 7\n"
       "Can not add interface '" GUID_A " ITwo'\n"
       "The iid is already defined with interface name 'IOne'\n"
       "Check dictionaries.\n\n"},
      {GUID_B " IOne", E_FAIL,
       "Error in dictionary /dicos/sample.dict line 7\n"
       "Can not add interface '" GUID_B " IOne'\n"
       "The interface name is already defined with another iid\n"},
  });
  EXPECT_STREQ(qorts::IidTable::FindName(kGuidA), "IOne");
  EXPECT_EQ(qorts::IidTable::FindName(kGuidB), nullptr);

  // Refused for lack of memory: the two first messages only. The table goes on in the room it
  // has, so new pairs are added until one needs memory.
  bool refused = false;
  for (int i = 0; i < 256 && !refused; ++i) {
    char iid[] = "{0A1B2C3D-1111-2222-3333-4444555566XX}";
    char name[] = "IThreeXX";
    // The last two hexadecimal digits stand at offsets 35 and 36, after the opening brace and 34
    // characters. For i = 10 this writes "0A}" and the closing zero, four bytes in all.
    std::snprintf(iid + 35, 4, "%02X}", i);
    std::snprintf(name + 6, 3, "%02X", i);
    GUID guid = kGuidC;
    // At i = 102 (0x66) this would be kGuidA, which already has the name IOne, so the table must
    // run out of room before then.
    guid.Data4[7] = static_cast<unsigned char>(i);
    // Both values are pooled while memory is still available, so that the refusal comes from the
    // table and not from a pool.
    ASSERT_NE(qorts::GuidPool::Intern(&guid), nullptr);
    ASSERT_NE(qorts::StringPool::Intern(name), nullptr);
    char* tokens[qorts::kDicoMaxTokens] = {iid, name};
    HRESULT result = S_OK;
    const std::string out = CapturedStderr([&] {
      qorts_test::FailingAllocations failing;
      result = handler.HandleLine(tokens, 2, kPath, kLine);
    });
    if (result == S_OK) {
      EXPECT_EQ(out, "");
      continue;
    }
    refused = true;
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(out, std::string("Error in dictionary /dicos/sample.dict line 7\nCan not add interface '") + iid + " " +
                       name + "'\n");
    EXPECT_EQ(qorts::IidTable::FindName(guid), nullptr);
  }
  // Without this the test would pass even if all 256 pairs fitted and no refusal was seen.
  EXPECT_TRUE(refused);
}

TEST(DicoLineHandler, DictsLinesRefuseOnlyTheirForm) {
  // The steps accept three tokens or five, and the fourth of five must be ITFLEAF or EXTENDED_BY
  // in capitals.
  qorts::DictsLineHandler handler;
  const char* const kForm = "Problem reading dico : /dicos/sample.dict line 7\n";
  RunSteps(handler, {
      {"C0 I0", E_FAIL, kForm},
      {"C0", E_FAIL, kForm},
      {"C0 I0 libL ITFLEAF", E_FAIL, kForm},
      {"C0 I0 libL itfleaf Leaf", E_FAIL, kForm},
      {"C0 I0 libL Extended_By E", E_FAIL, kForm},
      {"C0 I0 libL Other Value", E_FAIL, kForm},
      {"C1 I1 libL ITFLEAF Leaf1", S_OK, ""},
      {"C2 I2 L EXTENDED_BY Ext2", S_OK, ""},
      // A second pair never reaches the handler: five tokens at most.
      {"C3 I3 L ITFLEAF Leaf3 EXTENDED_BY Ext3", S_OK, ""},
      {"C4 I4 L EXTENDED_BY Ext4 stray", S_OK, ""},
      {"C5 I5 L ITFLEAF Leaf5", S_OK, ""},
      {"C5 I5 L EXTENDED_BY Ext5", S_OK, ""},
      // The store reports the disagreement; the line still counts as accepted.
      {"C1 I1 libOther", S_OK, "Problem allocating structure dico\n"},
      {"C6 I6 L", S_OK, ""},
  });
  EXPECT_EQ(qorts::FindByNames("C0", "I0", 0), nullptr);
  struct Expected {
    const char* className;
    const char* interfaceName;
    const char* library;
    const char* leaf;
    const char* extendedBy;
  };
  // C1 keeps L, which is libL without its prefix, despite the later line with libOther. C5 gathers
  // its two values from two separate lines.
  const Expected expected[] = {
      {"C1", "I1", "L", "Leaf1", nullptr}, {"C2", "I2", "L", nullptr, "Ext2"}, {"C3", "I3", "L", "Leaf3", nullptr},
      {"C4", "I4", "L", nullptr, "Ext4"},  {"C5", "I5", "L", "Leaf5", "Ext5"}, {"C6", "I6", "L", nullptr, nullptr},
  };
  for (const Expected& e : expected) {
    const qorts::DicoEntry* entry = qorts::FindByNames(e.className, e.interfaceName, 0);
    ASSERT_NE(entry, nullptr) << e.className;
    // Pointers are compared, not text: the entry holds pooled strings, and interning equal text
    // gives the same pointer.
    EXPECT_EQ(entry->LibraryName(), qorts::StringPool::Intern(e.library)) << e.className;
    EXPECT_EQ(entry->LeafInterface(), e.leaf ? qorts::StringPool::Intern(e.leaf) : nullptr) << e.className;
    EXPECT_EQ(entry->ExtendedBy(), e.extendedBy ? qorts::StringPool::Intern(e.extendedBy) : nullptr)
        << e.className;
    EXPECT_EQ(entry->Function(), nullptr);
  }
}

}  // namespace
