// The library's own stand-ins for the platform's GUID, HRESULT and IUnknown: no operating-system
// header is needed to use the library, and on Windows the platform's headers may come along.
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

// The type of the counts that AddRef and Release return: write it (or ULONG) in an override.
typedef unsigned long QorSysTSRefCount;

#else

// A 16-byte identifier. Two GUIDs are equal when all 16 bytes are equal.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// A 32-bit result; negative means failure.
typedef int32_t HRESULT;

// The type of the counts that AddRef and Release return (uint32_t; a long on Windows).
typedef uint32_t QorSysTSRefCount;

#endif
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
static_assert(sizeof(HRESULT) == 4 && sizeof(QorSysTSRefCount) == 4, "results and counts have 32 bits");

// The results of the object model. Where the platform's headers came first, theirs (of the same
// values) are used.
#ifndef S_OK
constexpr HRESULT S_OK = 0;
#endif
#ifndef E_FAIL
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
#endif
#ifndef E_NOINTERFACE
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
#endif
#ifndef E_UNEXPECTED
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
#endif

#if !defined(_WIN32) || !defined(__IUnknown_INTERFACE_DEFINED__)
#if defined(_WIN32)
// The platform's headers then skip their own IUnknown and its identifier, and use this one.
#define __IUnknown_INTERFACE_DEFINED__
#endif
// The interface shape every object of the object model has. A QorSysTSBaseUnknown pointer is an
// IUnknown pointer unchanged.
class IUnknown {
 public:
  // Asks for the interface `iid`. On success stores a new reference in *out and returns S_OK; on
  // failure stores null and returns a failure result.
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  // Adds a reference and returns the new count.
  virtual QorSysTSRefCount AddRef() = 0;
  // Drops a reference and returns the new count; the object may be destroyed at 0.
  virtual QorSysTSRefCount Release() = 0;
};

// {00000000-0000-0000-C000-000000000046}
#if defined(_WIN32)
typedef IUnknown* LPUNKNOWN;
// With C linkage, as the platform's headers declare it (where they came first, their declaration
// stands and the name is found in the library all the same).
extern "C" QORTS_API const GUID IID_IUnknown;
#else
extern QORTS_API const GUID IID_IUnknown;
#endif
#endif

#endif  // QORSYSTS_PLATFORM_TYPES_H
