// The interfaces and classes of the helper-macro plug-in, each declared once from its braced text.
#ifndef QORTS_TESTS_PLUGINS_HELPER_SHAPES_H
#define QORTS_TESTS_PLUGINS_HELPER_SHAPES_H

#include "QorSysTSObjectModeler.h"

class IHelperShape : public IUnknown {
 public:
  virtual int Sides() = 0;
};
QORTS_DECLARE_INTERFACE(IHelperShape, "{5C0E7B1A-3D2F-4A69-8B1E-6F0C2D9A7E31}")

// Given by the extension class HelperSquareNote.
class IHelperNote : public IUnknown {
 public:
  virtual int Note() = 0;
};
QORTS_DECLARE_INTERFACE(IHelperNote, "{A1B2C3D4-E5F6-4789-9ABC-DEF012345678}")

inline constexpr GUID CLSID_HelperSquare = QorSysTSGuid("{0F1E2D3C-4B5A-4697-8877-66554433ABCD}");
inline constexpr GUID CLSID_HelperSquareNote = QorSysTSGuid("{FEDCBA98-7654-4321-8FED-CBA987654321}");

#endif  // QORTS_TESTS_PLUGINS_HELPER_SHAPES_H
