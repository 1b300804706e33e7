/// @file
/// The library's own stand-ins for the platform's GUID, HRESULT and IUnknown: no operating-system
/// header is needed to use the library, and on Windows the platform's headers may come along.
#ifndef QORSYSTS_PLATFORM_TYPES_H
#define QORSYSTS_PLATFORM_TYPES_H

#include <cstdint>

#include "QorSysTSExport.h"

#if defined(_WIN32)
// On Windows these are spelt as the platform's own headers spell them, and guarded as they guard
// theirs, so that a client may include <windows.h> before or after this header: whichever comes
// first defines GUID, HRESULT and IUnknown, and the other uses them. The layout, the virtual order
// and every value are the same as elsewhere; only the spelling of the 32-bit types differs
// (Data1, HRESULT and the counts of AddRef and Release are longs, 32 bits on Windows).

// A 16-byte identifier. Two GUIDs are equal when all 16 bytes are equal.
#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct _GUID {
  unsigned long Data1;
  unsigned short Data2;
  unsigned short Data3;
  unsigned char Data4[8];
} GUID;
#endif

// A 32-bit result; negative means failure.
#ifndef _HRESULT_DEFINED
#define _HRESULT_DEFINED
typedef long HRESULT;
#endif

/// The type of the counts that AddRef and Release return: write it (or ULONG) in an override.
typedef unsigned long QorSysTSRefCount;

#else

/// A 16-byte identifier of an interface or a class. Two GUIDs are equal when all 16 bytes are
/// equal (QorSysTSIsEqualGUID). On Windows the platform's own GUID, of the same layout.
struct GUID {
  /// The first 4 bytes, as a number (an unsigned long on Windows).
  uint32_t Data1;
  /// The next 2 bytes, as a number.
  uint16_t Data2;
  /// The next 2 bytes, as a number.
  uint16_t Data3;
  /// The last 8 bytes, in their order.
  uint8_t Data4[8];
};

/// A 32-bit result; negative means failure.
typedef int32_t HRESULT;

/// The type of the counts that AddRef and Release return (uint32_t; a long on Windows).
typedef uint32_t QorSysTSRefCount;

#endif
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
static_assert(sizeof(HRESULT) == 4 && sizeof(QorSysTSRefCount) == 4, "results and counts have 32 bits");

// The results of the object model. Where the platform's headers came first, theirs (of the same
// values) are used.
#ifndef S_OK
/// Success.
constexpr HRESULT S_OK = 0;
#endif
#ifndef E_FAIL
/// A failure without a more precise result: nothing was made, found or loaded.
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
#endif
#ifndef E_NOINTERFACE
/// The object does not give the interface asked for.
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
#endif
#ifndef E_UNEXPECTED
/// A call that cannot be answered, such as QueryInterface with a null out.
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
#endif

#if !defined(_WIN32) || !defined(__IUnknown_INTERFACE_DEFINED__)
#if defined(_WIN32)
/// The platform's headers then skip their own IUnknown and its identifier, and use this one.
#define __IUnknown_INTERFACE_DEFINED__
#endif
/// The interface shape every object of the object model has. A QorSysTSBaseUnknown pointer is an
/// IUnknown pointer unchanged.
class IUnknown {
 public:
  /// Asks for the interface `iid`.
  /// @param iid the identifier of the interface asked for.
  /// @param out gets a new reference of the interface on success, null on failure.
  /// @return S_OK, E_NOINTERFACE, or E_UNEXPECTED for a null out (which is left alone).
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  /// Adds a reference.
  /// @return the new count.
  virtual QorSysTSRefCount AddRef() = 0;
  /// Drops a reference; the object may be destroyed at 0.
  /// @return the new count.
  virtual QorSysTSRefCount Release() = 0;
};

// {00000000-0000-0000-C000-000000000046}
#if defined(_WIN32)
typedef IUnknown* LPUNKNOWN;
/// With C linkage, as the platform's headers declare it (where they came first, their declaration
/// stands and the name is found in the library all the same).
extern "C" QORTS_API const GUID IID_IUnknown;
#else
/// The identifier of IUnknown, {00000000-0000-0000-C000-000000000046}; with C linkage on
/// Windows, as the platform's headers declare it.
extern QORTS_API const GUID IID_IUnknown;
#endif
#endif

#endif  // QORSYSTS_PLATFORM_TYPES_H
