// The library's own stand-ins for the platform's GUID, HRESULT and IUnknown: no operating-system
// header is needed to use the library.
#ifndef QORSYSTS_PLATFORM_TYPES_H
#define QORSYSTS_PLATFORM_TYPES_H

#include <cstdint>

#include "QorSysTSExport.h"

// A 16-byte identifier. Two GUIDs are equal when all 16 bytes are equal.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");

// A 32-bit result; negative means failure.
typedef int32_t HRESULT;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);

// The interface shape every object of the object model has. A QorSysTSBaseUnknown pointer is an
// IUnknown pointer unchanged.
class IUnknown {
 public:
  // Asks for the interface `iid`. On success stores a new reference in *out and returns S_OK; on
  // failure stores null and returns a failure result.
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  // Adds a reference and returns the new count.
  virtual uint32_t AddRef() = 0;
  // Drops a reference and returns the new count; the object may be destroyed at 0.
  virtual uint32_t Release() = 0;
};

// {00000000-0000-0000-C000-000000000046}
extern QORTS_API const GUID IID_IUnknown;

#endif  // QORSYSTS_PLATFORM_TYPES_H
