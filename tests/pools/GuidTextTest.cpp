// The braced text form of a GUID.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QorSysTSObjectModeler.h"

namespace {

// The tests judge a conversion by its result, 0 for accepted and 1 for refused, and by the GUID it
// leaves behind. Comparing raw bytes is enough because the fields of a GUID, 4 + 2 + 2 + 8 bytes,
// fill its 16 without padding.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

constexpr GUID kMetaClass = {0xDC9A2804, 0x3801, 0x43DE, {0xAD, 0x64, 0x97, 0x1F, 0xAE, 0x3C, 0x7F, 0x4A}};
// Equal to none of the expected values, so an output that was never written cannot pass for a
// converted one.
constexpr GUID kUntouched = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

TEST(QorSysTSConvertStringToGUID, AcceptsTheBracedFormInEitherCase) {
  struct Case {
    const char* text;
    GUID expected;
  };
  // The literal of the third case is split after \x01 and \xff because a hex escape would swallow
  // the hex digits that follow. In the fourth, the eight letters G to N are not hex digits: Data1
  // becomes 0, yet the text is accepted and the other groups are read.
  const Case cases[] = {
      {"{DC9A2804-3801-43DE-AD64-971FAE3C7F4A}", kMetaClass},
      {"{dc9a2804-3801-43de-ad64-971fae3c7f4a}", kMetaClass},
      {"{DC9A2804x3801\x01" "43DE\xff" "AD64 971FAE3C7F4A}", kMetaClass},  // hyphens are never examined
      {"{GHIJKLMN-3801-43DE-AD64-971FAE3C7F4A}", {0, 0x3801, 0x43DE, {0xAD, 0x64, 0x97, 0x1F, 0xAE, 0x3C, 0x7F, 0x4A}}},
      {"{00000000-0000-0000-C000-000000000046}", IID_IUnknown},
      {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
       {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
  };
  for (const Case& c : cases) {
    GUID out = kUntouched;
    EXPECT_EQ(QorSysTSConvertStringToGUID(c.text, out), 0) << c.text;
    EXPECT_TRUE(SameGuid(out, c.expected)) << c.text;
  }
}

TEST(QorSysTSConvertStringToGUID, RefusesOtherLengthsAndMissingBracesLeavingOutUntouched) {
  const std::string good = "{DC9A2804-3801-43DE-AD64-971FAE3C7F4A}";
  // The accepted length is 38 bytes. The cases ending in "]" or a newline in place of the brace,
  // and the one starting with "(", keep that length, so only the brace check can refuse them.
  const std::string cases[] = {
      good.substr(0, 37),                       // 37 bytes
      good + "}",                               // 39 bytes
      good.substr(0, 37) + "]",                 // no closing brace
      "(" + good.substr(1),                     // no opening brace
      good.substr(0, 37) + "\n",                // trailing newline instead of the brace
      good + "\n",                              // trailing newline after it
      "DC9A2804-3801-43DE-AD64-971FAE3C7F4A",  // no braces at all (36 bytes)
      "",
  };
  for (const std::string& text : cases) {
    GUID out = kUntouched;
    EXPECT_EQ(QorSysTSConvertStringToGUID(text.c_str(), out), 1) << text;
    EXPECT_TRUE(SameGuid(out, kUntouched)) << text;
  }
  GUID out = kUntouched;
  EXPECT_EQ(QorSysTSConvertStringToGUID(nullptr, out), 1);
  EXPECT_TRUE(SameGuid(out, kUntouched));
}

}  // namespace
