// The interfaces of the example's shapes and document, with their identifiers and the class
// identifiers of its classes, each written once as the text of its dictionary line. Host and
// client libraries share this header; nothing else of a client library is visible to the host.
#ifndef QOR_EXAMPLE_SHAPES_H
#define QOR_EXAMPLE_SHAPES_H

#include "QorSysTSObjectModeler.h"

// A shape of a document.
class IShape : public IUnknown {
 public:
  virtual const char* Name() = 0;
  virtual double Area() = 0;
};
QORTS_DECLARE_INTERFACE(IShape, "{748A125F-7C30-4111-A7D1-045BE25A22A5}")

// A round shape: the leaf interface that a Circle gives when it is asked for IShape.
class IRoundShape : public IShape {
 public:
  virtual double Radius() = 0;
};
QORTS_DECLARE_INTERFACE(IRoundShape, "{4B23C1A1-A2EC-4B65-90CC-552917F8807B}")

// Something that writes itself as one line of text. Circles get it from an extension class that
// lives in a library of its own.
class IStorable : public IUnknown {
 public:
  // Writes the text, NUL-terminated, into buffer; returns its length, or -1 when it does not fit.
  virtual int Save(char* buffer, int size) = 0;
};
QORTS_DECLARE_INTERFACE(IStorable, "{8E4BB3AA-483D-4414-9A95-562B23EE1AE2}")

// A document that many threads add shapes to at once.
class IDocument : public IUnknown {
 public:
  // Adds the shape's area to the document; keeps no reference to the shape.
  virtual HRESULT AddShape(IShape* shape) = 0;
  virtual int ShapeCount() = 0;
  virtual double TotalArea() = 0;
};
QORTS_DECLARE_INTERFACE(IDocument, "{3442A99B-1E6E-4CAE-841D-CDA10B12A728}")

inline constexpr GUID CLSID_Circle = QorSysTSGuid("{A662778F-9435-4205-9BFA-D7DB1DE6A76D}");
inline constexpr GUID CLSID_Square = QorSysTSGuid("{9E1E7341-F9CE-4132-A100-25E07A663484}");
inline constexpr GUID CLSID_Document = QorSysTSGuid("{6DA70D8D-781C-4495-A248-953CE5BA883F}");
inline constexpr GUID CLSID_CircleStorage = QorSysTSGuid("{9EAA8284-DD80-482C-9CDB-DC45D892C83A}");

#endif  // QOR_EXAMPLE_SHAPES_H
