// A client library written with the client helpers only: meta objects, ties, and every exported
// name made by a macro.
#include "HelperShapes.h"

namespace {

// Each of the two object classes has a tie that forwards the interface call to the object it
// holds: SquareShape to HelperSquare, SquareNote to HelperSquareNote. The macros at the end name
// each interface, class and tie together, and give HelperSquare two creation functions and a class
// factory entry besides.
class HelperSquare final : public QorSysTSBaseUnknown {
 public:
  QORTS_META_OBJECT(HelperSquare, TypeImplementation, CLSID_HelperSquare)
  HelperSquare() : QorSysTSBaseUnknown(1) {}
  int Sides() {
    ObjectLock lock(this);
    return 4;
  }

 private:
  ~HelperSquare() override = default;
};

class HelperSquareNote final : public QorSysTSBaseUnknown {
 public:
  // The default base, unspelt: only the extended class is named.
  QORTS_META_OBJECT(HelperSquareNote, TypeCachedExtension, CLSID_HelperSquareNote, "HelperSquare")
  HelperSquareNote() : QorSysTSBaseUnknown(1) {}

 private:
  ~HelperSquareNote() override = default;
};

class SquareShape final : public QorSysTSTie<IHelperShape, HelperSquare> {
 public:
  using QorSysTSTie::QorSysTSTie;
  int Sides() override { return Object()->Sides(); }
};

class SquareNote final : public QorSysTSTie<IHelperNote, HelperSquareNote> {
 public:
  using QorSysTSTie::QorSysTSTie;
  // 7 needs a meta object behind the note; 0 tells the caller there is none.
  int Note() override { return Object()->IsA() != nullptr ? 7 : 0; }
};

}  // namespace

QORTS_TIE_CREATOR(IHelperShape, HelperSquare, SquareShape)
QORTS_EXTENSION_TIE_CREATOR(IHelperNote, HelperSquareNote, SquareNote)
QORTS_CREATION_FUNCTION(HelperSquare) { return new HelperSquare(); }
QORTS_REGISTERED_CREATION_FUNCTION(HelperSquareRegistered) { return new HelperSquare(); }
QORTS_CLASS_FACTORY({CLSID_HelperSquare, &QorSysTSNewObject<HelperSquare>})
