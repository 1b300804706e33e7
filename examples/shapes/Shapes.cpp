// libQorShapes: the implementation classes Circle and Square, the meta objects of the shape
// interfaces, and every creation function that the dictionaries point into this library.
#include <cstdio>

#include "QorExampleTie.h"
#include "QorShapes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Meta objects, made while the library loads. The interfaces get meta objects too: their class
// identifier is the interface identifier, so the object modeler learns their names from them, and
// IRoundShape names IShape as its base, which is what lets "ITFLEAF IRoundShape" answer IShape.
QorSysTSMetaClass* const gShapeMeta =
    QorSysTSFindOrCreateMetaObject("IShape", static_cast<QorSysTSTypeOfClass>(0), &IID_IShape, nullptr, nullptr);
QorSysTSMetaClass* const gRoundShapeMeta = QorSysTSFindOrCreateMetaObject(
    "IRoundShape", static_cast<QorSysTSTypeOfClass>(0), &IID_IRoundShape, gShapeMeta, nullptr);
QorSysTSMetaClass* const gCircleMeta = QorSysTSFindOrCreateMetaObject(
    "Circle", TypeImplementation, &CLSID_Circle, QorSysTSBaseUnknown::MetaObject(), nullptr);
QorSysTSMetaClass* const gSquareMeta = QorSysTSFindOrCreateMetaObject(
    "Square", TypeImplementation, &CLSID_Square, QorSysTSBaseUnknown::MetaObject(), nullptr);

// Objects of both classes serve one thread at a time: they are built without a lock.
class Circle final : public QorSysTSBaseUnknown {
 public:
  explicit Circle(double radius) : QorSysTSBaseUnknown(0), radius_(radius) {}
  QorSysTSMetaClass* GetMetaObject() const override { return gCircleMeta; }
  double Radius() const { return radius_; }

 private:
  ~Circle() override = default;  // objects end through Release
  double radius_;
};

class Square final : public QorSysTSBaseUnknown {
 public:
  explicit Square(double side) : QorSysTSBaseUnknown(0), side_(side) {}
  QorSysTSMetaClass* GetMetaObject() const override { return gSquareMeta; }
  double Side() const { return side_; }

 private:
  ~Square() override = default;
  double side_;
};

class CircleRoundShape final : public QorExampleTie<IRoundShape> {
 public:
  using QorExampleTie::QorExampleTie;
  const char* Name() override { return "Circle"; }
  double Area() override { return kPi * Radius() * Radius(); }
  double Radius() override { return As<Circle>()->Radius(); }
};

class SquareShape final : public QorExampleTie<IShape> {
 public:
  using QorExampleTie::QorExampleTie;
  const char* Name() override { return "Square"; }
  double Area() override { return As<Square>()->Side() * As<Square>()->Side(); }
};

// Creation by name: registered below, so that QorSysTSCreateExternalObject("Circle", ...) finds
// it in the dictionary without a symbol lookup. arg points at the radius, or is null.
QorSysTSBaseUnknown* CreateCircle(void* arg) {
  return new Circle(arg != nullptr ? *static_cast<const double*>(arg) : 1.0);
}
const QorSysTSFillDictionary gCircleRegistration("Circle", "CreateInterface",
                                                 QorSysTSAsInterfaceCreator(&CreateCircle));

struct AnnounceLoad {
  AnnounceLoad() { std::printf("   [QorShapes loaded: classes Circle and Square, interfaces IShape and IRoundShape]\n"); }
} gAnnounceLoad;

}  // namespace

// The interface creators, under the names composed from "QorSysTSCreate", the interface and the
// class. (Circle, IShape) is declared with the leaf interface IRoundShape, and (Circle,
// IRoundShape) without one: both lead to this one creator.
QOR_EXAMPLE_EXPORT IUnknown* QorSysTSCreateIRoundShapeCircle(QorSysTSBaseUnknown* object, unsigned char) {
  return new CircleRoundShape(object);
}
QOR_EXAMPLE_EXPORT IUnknown* QorSysTSCreateIShapeSquare(QorSysTSBaseUnknown* object, unsigned char) {
  return new SquareShape(object);
}

// Creation by class identifier, through the CLSID dictionary: a new object of the class, asked
// for `iid`. E_FAIL for a class that this library does not make.
QOR_EXAMPLE_EXPORT HRESULT QorSysTSDllGetClassObject(const GUID& clsid, const GUID& iid, void** out) {
  if (out == nullptr) return E_FAIL;
  *out = nullptr;
  QorSysTSBaseUnknown* object = nullptr;
  if (SameGuid(clsid, CLSID_Square)) {
    object = new Square(3.0);
  } else if (SameGuid(clsid, CLSID_Circle)) {
    object = new Circle(1.0);
  } else {
    return E_FAIL;
  }
  HRESULT result = object->QueryInterface(iid, out);
  object->Release();  // the interface, if any, holds the object now
  return result;
}
