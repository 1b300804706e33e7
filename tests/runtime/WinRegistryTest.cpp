// Naming an interface by the registry: values written by the test, values that name nothing, and
// the order and clean-up of the registry and COM calls when any of them fails.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runtime/SysCalls.h"

namespace {

// An identifier of this test file's own: {51A7E5C0-0001-4000-8000-0000000000nn}.
IID TestIid(unsigned char last) {
  // Only the last byte varies, and each test uses values of its own, so a name written by one test
  // cannot answer the lookup of another.
  IID iid = {0x51A7E5C0, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, last}};
  return iid;
}

// The name the registry gives, or nothing.
std::optional<std::string> NameOf(const IID& iid) {
  char name[qorts::kRegistryNameSize];
  // The buffer is read only after a lookup that succeeded; otherwise it may hold nothing usable.
  if (!qorts::Sys().registryInterfaceName(&iid, name)) return std::nullopt;
  return std::string(name);
}

std::string KeyOf(const IID& iid) {
  char text[64];
  // The first two bytes of Data4 form the fourth group and the other six the last. TestIid(0x01)
  // gives {51A7E5C0-0001-4000-8000-000000000001}, 38 characters and a NUL, which fits the buffer.
  std::snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
  return text;
}

// Writes the default value of HKEY_CLASSES_ROOT\Interface\{iid} (in the test's own prefix).
void WriteName(const IID& iid, const std::string& value) {
  HKEY interfaces;
  // A failed ASSERT leaves this function at once, so the key handle is not used unless it was
  // opened.
  ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Interface", &interfaces), ERROR_SUCCESS);
  // RegSetValueA creates the subkey when it is missing, so callers need not create it first.
  EXPECT_EQ(RegSetValueA(interfaces, KeyOf(iid).c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
            ERROR_SUCCESS);
  RegCloseKey(interfaces);
}

TEST(RegistryInterfaceName, NamesIUnknownAsThePlatformRegistersIt) {
  const IID unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  EXPECT_EQ(NameOf(unknown), std::optional<std::string>("IUnknown"));
}

TEST(RegistryInterfaceName, GivesTheDefaultValueOfTheKeyAsItIsNow) {
  const IID iid = TestIid(0x01);
  WriteName(iid, "QorTestRegistryOnly");
  EXPECT_EQ(NameOf(iid), std::optional<std::string>("QorTestRegistryOnly"));
  // The second value replaces the first under the same key: a name remembered from the earlier
  // lookup would fail the next check.
  WriteName(iid, "QorTestRegistryRenamed");
  EXPECT_EQ(NameOf(iid), std::optional<std::string>("QorTestRegistryRenamed"));
}

TEST(RegistryInterfaceName, GivesNullWhereTheRegistryNamesNothing) {
  // No key at all.
  EXPECT_FALSE(NameOf(TestIid(0x02)));
  // A key without a default value reads as an empty string.
  {
    HKEY interfaces;
    HKEY key;
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "Interface", &interfaces), ERROR_SUCCESS);
    // Created by hand because WriteName would also give the key a default value.
    ASSERT_EQ(RegCreateKeyA(interfaces, KeyOf(TestIid(0x03)).c_str(), &key), ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseKey(interfaces);
  }
  EXPECT_FALSE(NameOf(TestIid(0x03)));
  WriteName(TestIid(0x04), "");
  EXPECT_FALSE(NameOf(TestIid(0x04)));
  // The value buffer holds 1024 bytes with the NUL.
  WriteName(TestIid(0x05), std::string(1023, 'n'));
  // 1023 characters and the NUL fill the 1024 bytes exactly. One character more needs 1025, and
  // such a name is refused, not cut.
  const std::optional<std::string> longest = NameOf(TestIid(0x05));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 1023u);
  WriteName(TestIid(0x06), std::string(1024, 'n'));
  EXPECT_FALSE(NameOf(TestIid(0x06)));
}

// Records the calls of one lookup and makes the chosen one fail.
enum Step { kOpen, kStringFromIid, kToMultiByte, kQuery, kFree, kClose, kNone };
// Each recorder adds its step before it decides whether to fail, so the failing call is itself
// part of the list. The test resets this and the other recorded values before every lookup.
std::vector<Step> gCalls;
Step gFailing = kNone;
HKEY gOpenedKey = nullptr;
LPOLESTR gWideText = nullptr;
bool gClosedOpenedKey = false;
bool gFreedWideText = false;

long RecordOpen(void* root, const char* subKey, void** key) {
  gCalls.push_back(kOpen);
  EXPECT_EQ(root, static_cast<void*>(HKEY_CLASSES_ROOT));
  // Fails before the key is written, so gOpenedKey stays null and no close is expected.
  if (gFailing == kOpen) return ERROR_FILE_NOT_FOUND;
  const long result = qorts::DefaultSysCalls().registryOpenKey(root, subKey, key);
  gOpenedKey = static_cast<HKEY>(*key);
  return result;
}
long RecordStringFromIid(const void* iid, wchar_t** text) {
  gCalls.push_back(kStringFromIid);
  if (gFailing == kStringFromIid) return E_OUTOFMEMORY;
  const long result = qorts::DefaultSysCalls().iidText(iid, text);
  // Remembered so that RecordFree can tell whether this very block is handed back.
  gWideText = *text;
  return result;
}
int RecordToMultiByte(unsigned codePage, unsigned long flags, const wchar_t* wide, int wideLength, char* narrow,
                      int narrowSize, const char* defaultChar, int* usedDefault) {
  gCalls.push_back(kToMultiByte);
  EXPECT_EQ(codePage, 0u);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(wideLength, -1) << "the whole text with its NUL";
  EXPECT_EQ(narrowSize, 1024);
  EXPECT_EQ(defaultChar, nullptr);
  // Zero is how WideCharToMultiByte reports failure, unlike the registry calls, where zero means
  // success.
  if (gFailing == kToMultiByte) return 0;
  return qorts::DefaultSysCalls().wideToNarrow(codePage, flags, wide, wideLength, narrow, narrowSize, defaultChar,
                                               usedDefault);
}
long RecordQuery(void* key, const char* subKey, char* value, long* size) {
  gCalls.push_back(kQuery);
  // The size is both input and output: the query replaces it with the length it found, so each
  // lookup has to start again from the full buffer size.
  EXPECT_EQ(*size, 1024);
  if (gFailing == kQuery) return ERROR_MORE_DATA;
  return qorts::DefaultSysCalls().registryQueryValue(key, subKey, value, size);
}
void RecordFree(void* block) {
  gCalls.push_back(kFree);
  // Compared before the block is released. Freeing null or another block leaves the flag false,
  // which the test then reports.
  gFreedWideText = block != nullptr && block == gWideText;
  qorts::DefaultSysCalls().freeIidText(block);
}
long RecordClose(void* key) {
  gCalls.push_back(kClose);
  // The same check for the key: closing something other than the key that was opened does not
  // count.
  gClosedOpenedKey = key != nullptr && key == gOpenedKey;
  return qorts::DefaultSysCalls().registryCloseKey(key);
}

TEST(RegistryInterfaceName, CallsInOrderAndClosesTheKeyAndFreesTheTextOnEveryPath) {
  const IID iid = TestIid(0x07);
  WriteName(iid, "QorTestRegistryCalls");
  struct Case {
    Step failing;
    std::vector<Step> calls;
    bool named;
  };
  // Clean-up runs in reverse order of acquisition, the text before the key, and covers only what
  // was obtained. A failed conversion skips the query but still frees and closes; a failed query
  // makes the same calls as a success and differs only in giving no name.
  const Case cases[] = {
      {kNone, {kOpen, kStringFromIid, kToMultiByte, kQuery, kFree, kClose}, true},
      {kOpen, {kOpen}, false},
      {kStringFromIid, {kOpen, kStringFromIid, kClose}, false},
      {kToMultiByte, {kOpen, kStringFromIid, kToMultiByte, kFree, kClose}, false},
      {kQuery, {kOpen, kStringFromIid, kToMultiByte, kQuery, kFree, kClose}, false},
  };
  qorts::SysCalls& calls = qorts::Sys();
  calls.registryOpenKey = RecordOpen;
  calls.iidText = RecordStringFromIid;
  calls.wideToNarrow = RecordToMultiByte;
  calls.registryQueryValue = RecordQuery;
  calls.freeIidText = RecordFree;
  calls.registryCloseKey = RecordClose;
  for (const Case& c : cases) {
    gCalls.clear();
    gFailing = c.failing;
    gOpenedKey = nullptr;
    gWideText = nullptr;
    gClosedOpenedKey = false;
    gFreedWideText = false;
    const bool named = NameOf(iid).has_value();
    EXPECT_EQ(gCalls, c.calls) << "failing step " << c.failing;
    EXPECT_EQ(named, c.named) << "failing step " << c.failing;
    // What must be released follows from the failing step. With kStringFromIid the key was opened
    // but no text exists, so opened is true and textMade is false: one close and no free.
    const bool opened = c.failing != kOpen;
    const bool textMade = opened && c.failing != kStringFromIid;
    EXPECT_EQ(gClosedOpenedKey, opened) << "failing step " << c.failing;
    EXPECT_EQ(gFreedWideText, textMade) << "failing step " << c.failing;
  }
  qorts::Sys() = qorts::DefaultSysCalls();
}

}  // namespace
