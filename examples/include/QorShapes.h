// The interfaces of the example's shapes and document, with their identifiers and the class
// identifiers of its classes. Host and client libraries share this header; nothing else of a
// client library is visible to the host.
#ifndef QOR_EXAMPLE_SHAPES_H
#define QOR_EXAMPLE_SHAPES_H

#include "QorSysTSObjectModeler.h"

// Names that a client library exports for the object modeler to find: plain, undecorated and
// visible whatever the library's default visibility.
#if defined(_WIN32)
#define QOR_EXAMPLE_EXPORT extern "C" __declspec(dllexport)
#else
#define QOR_EXAMPLE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// A shape of a document.
class IShape : public IUnknown {
 public:
  virtual const char* Name() = 0;
  virtual double Area() = 0;
};
// {748A125F-7C30-4111-A7D1-045BE25A22A5}
inline constexpr GUID IID_IShape = {0x748A125F, 0x7C30, 0x4111, {0xA7, 0xD1, 0x04, 0x5B, 0xE2, 0x5A, 0x22, 0xA5}};

// A round shape: the leaf interface that a Circle gives when it is asked for IShape.
class IRoundShape : public IShape {
 public:
  virtual double Radius() = 0;
};
// {4B23C1A1-A2EC-4B65-90CC-552917F8807B}
inline constexpr GUID IID_IRoundShape = {0x4B23C1A1, 0xA2EC, 0x4B65, {0x90, 0xCC, 0x55, 0x29, 0x17, 0xF8, 0x80, 0x7B}};

// Something that writes itself as one line of text. Circles get it from an extension class that
// lives in a library of its own.
class IStorable : public IUnknown {
 public:
  // Writes the text, NUL-terminated, into buffer; returns its length, or -1 when it does not fit.
  virtual int Save(char* buffer, int size) = 0;
};
// {8E4BB3AA-483D-4414-9A95-562B23EE1AE2}
inline constexpr GUID IID_IStorable = {0x8E4BB3AA, 0x483D, 0x4414, {0x9A, 0x95, 0x56, 0x2B, 0x23, 0xEE, 0x1A, 0xE2}};

// A document that many threads add shapes to at once.
class IDocument : public IUnknown {
 public:
  // Adds the shape's area to the document; keeps no reference to the shape.
  virtual HRESULT AddShape(IShape* shape) = 0;
  virtual int ShapeCount() = 0;
  virtual double TotalArea() = 0;
};
// {3442A99B-1E6E-4CAE-841D-CDA10B12A728}
inline constexpr GUID IID_IDocument = {0x3442A99B, 0x1E6E, 0x4CAE, {0x84, 0x1D, 0xCD, 0xA1, 0x0B, 0x12, 0xA7, 0x28}};

// {A662778F-9435-4205-9BFA-D7DB1DE6A76D}
inline constexpr GUID CLSID_Circle = {0xA662778F, 0x9435, 0x4205, {0x9B, 0xFA, 0xD7, 0xDB, 0x1D, 0xE6, 0xA7, 0x6D}};
// {9E1E7341-F9CE-4132-A100-25E07A663484}
inline constexpr GUID CLSID_Square = {0x9E1E7341, 0xF9CE, 0x4132, {0xA1, 0x00, 0x25, 0xE0, 0x7A, 0x66, 0x34, 0x84}};
// {6DA70D8D-781C-4495-A248-953CE5BA883F}
inline constexpr GUID CLSID_Document = {0x6DA70D8D, 0x781C, 0x4495, {0xA2, 0x48, 0x95, 0x3C, 0xE5, 0xBA, 0x88, 0x3F}};
// {9EAA8284-DD80-482C-9CDB-DC45D892C83A}
inline constexpr GUID CLSID_CircleStorage = {0x9EAA8284, 0xDD80, 0x482C, {0x9C, 0xDB, 0xDC, 0x45, 0xD8, 0x92, 0xC8, 0x3A}};

inline bool SameGuid(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

#endif  // QOR_EXAMPLE_SHAPES_H
