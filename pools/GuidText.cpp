// The braced text form of a GUID.
#include "pools/GuidText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QorSysTSCreation.h"

namespace {

struct DigitTable {
  unsigned char value[256];
};

// Built at compile time, so no thread can ever see it partly built.
constexpr DigitTable MakeDigitTable() {
  DigitTable table{};
  for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table.value[c] = static_cast<unsigned char>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table.value[c] = static_cast<unsigned char>(c - 'a' + 10);
  return table;
}

constexpr DigitTable kDigits = MakeDigitTable();

// Any byte that is not a hexadecimal digit counts as 0.
inline uint32_t Digit(const char* text, int position) {
  return kDigits.value[static_cast<unsigned char>(text[position])];
}

uint32_t Digits(const char* text, int first, int count) {
  uint32_t value = 0;
  for (int k = 0; k < count; ++k) value = (value << 4) | Digit(text, first + k);
  return value;
}

}  // namespace

bool qorts::ParseGuidText(const char* text, GUID& out) {
  if (text == nullptr) return false;
  // Looks no further than byte 38, so an unterminated long text costs nothing.
  if (strnlen(text, 39) != 38 || text[0] != '{' || text[37] != '}') return false;
  // The hyphens at 9, 14, 19 and 24 are never examined.
  static constexpr int kData4Positions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  out.Data1 = Digits(text, 1, 8);
  out.Data2 = static_cast<uint16_t>(Digits(text, 10, 4));
  out.Data3 = static_cast<uint16_t>(Digits(text, 15, 4));
  for (int i = 0; i < 8; ++i) out.Data4[i] = static_cast<uint8_t>(Digits(text, kData4Positions[i], 2));
  return true;
}

int QorSysTSConvertStringToGUID(const char* text, GUID& out) { return qorts::ParseGuidText(text, out) ? 0 : 1; }
