/// @file
/// GUIDs written once, as the same braced text that the dictionaries use, and small helpers for
/// GUIDs and HRESULTs. Everything here is inline and takes no lock.
#ifndef QORSYSTS_GUID_H
#define QORSYSTS_GUID_H

#include <cstddef>
#include <cstdint>

#include "QorSysTSPlatformTypes.h"

namespace qorts_detail {

/// The value of one hex digit, or -1.
constexpr int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

/// Reached only for malformed text: calling a function that is not constexpr makes the constant
/// evaluation fail, so that a malformed literal does not compile.
inline uint32_t MalformedGuidText() { return 0; }

/// The value of the `count` hex digits that begin at text[at].
constexpr uint32_t HexField(const char* text, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return MalformedGuidText();
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return value;
}

constexpr bool IsGuidText(const char* text, size_t length) {
  return length == 38 && text[0] == '{' && text[9] == '-' && text[14] == '-' && text[19] == '-' &&
         text[24] == '-' && text[37] == '}';
}

/// The GUID of the 38-byte braced text; the text must be well formed.
constexpr GUID ParseGuid(const char* text) {
  return GUID{HexField(text, 1, 8),
              static_cast<uint16_t>(HexField(text, 10, 4)),
              static_cast<uint16_t>(HexField(text, 15, 4)),
              {static_cast<uint8_t>(HexField(text, 20, 2)), static_cast<uint8_t>(HexField(text, 22, 2)),
               static_cast<uint8_t>(HexField(text, 25, 2)), static_cast<uint8_t>(HexField(text, 27, 2)),
               static_cast<uint8_t>(HexField(text, 29, 2)), static_cast<uint8_t>(HexField(text, 31, 2)),
               static_cast<uint8_t>(HexField(text, 33, 2)), static_cast<uint8_t>(HexField(text, 35, 2))}};
}

}  // namespace qorts_detail

/// The GUID of a braced text literal "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either
/// case), the form of the dictionary files. In a constant expression a literal of another length,
/// without its braces or dashes, or with a digit that is not hex does not compile:
/// @code
/// inline constexpr GUID CLSID_Circle = QorSysTSGuid("{A662778F-9435-4205-9BFA-D7DB1DE6A76D}");
/// @endcode
/// For text known only at run time use QorSysTSConvertStringToGUID.
/// @tparam N the literal's size, 39 with its NUL.
/// @param text the literal.
/// @return the GUID.
template <size_t N>
constexpr GUID QorSysTSGuid(const char (&text)[N]) {
  static_assert(N == 39, "a GUID literal is the 38-byte braced form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  return qorts_detail::IsGuidText(text, N - 1) ? qorts_detail::ParseGuid(text)
                                               : (static_cast<void>(qorts_detail::MalformedGuidText()), GUID{});
}

/// Compares two GUIDs.
/// @param a, b the GUIDs.
/// @return 1 when they are equal in all 16 bytes, else 0.
constexpr int QorSysTSIsEqualGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return 0;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return 0;
  }
  return 1;
}

/// Writes the braced text form of `id`, upper-case digits, 38 bytes and a NUL.
/// @param id the GUID.
/// @param buffer where the text is written.
/// @return `buffer`.
inline char* QorSysTSGuidToText(const GUID& id, char (&buffer)[39]) {
  const char* const digits = "0123456789ABCDEF";
  char* at = buffer;
  auto put = [&at, digits](uint32_t value, int count) {
    for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) *at++ = digits[(value >> shift) & 0xF];
  };
  *at++ = '{';
  put(id.Data1, 8);
  *at++ = '-';
  put(id.Data2, 4);
  *at++ = '-';
  put(id.Data3, 4);
  *at++ = '-';
  put(id.Data4[0], 2);
  put(id.Data4[1], 2);
  *at++ = '-';
  for (int i = 2; i < 8; ++i) put(id.Data4[i], 2);
  *at++ = '}';
  *at = '\0';
  return buffer;
}

/// The name of an HRESULT, held by value, as QorSysTSResultName gives it.
struct QorSysTSResultText {
  /// The name, NUL-terminated.
  char text[14];
};
/// The name of an HRESULT.
/// @param result the result.
/// @return "S_OK", "E_NOINTERFACE", "E_FAIL", "E_UNEXPECTED", or else its value in hex
///         ("0x80070057"), in `.text`.
inline QorSysTSResultText QorSysTSResultName(HRESULT result) {
  QorSysTSResultText name{};
  const char* known = result == S_OK            ? "S_OK"
                      : result == E_NOINTERFACE ? "E_NOINTERFACE"
                      : result == E_FAIL        ? "E_FAIL"
                      : result == E_UNEXPECTED  ? "E_UNEXPECTED"
                                                : nullptr;
  if (known != nullptr) {
    for (size_t i = 0; known[i] != '\0'; ++i) name.text[i] = known[i];
    return name;
  }
  const char* const digits = "0123456789ABCDEF";
  const uint32_t value = static_cast<uint32_t>(result);
  name.text[0] = '0';
  name.text[1] = 'x';
  for (int i = 0; i < 8; ++i) name.text[2 + i] = digits[(value >> (28 - 4 * i)) & 0xF];
  return name;
}

#endif  // QORSYSTS_GUID_H
