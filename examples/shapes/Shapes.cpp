// libQorShapes: the implementation classes Circle and Square, the meta objects of the shape
// interfaces, and every creation function that the dictionaries point into this library.
#include <cstdio>

#include "QorShapes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The interfaces get meta objects too: their class identifier is the interface identifier, so the
// object modeler learns their names from them, and IRoundShape names IShape as its base, which is
// what lets "ITFLEAF IRoundShape" answer IShape.
QorSysTSMetaClass* const gRoundShapeMeta = QorSysTSInterfaceMetaObject<IRoundShape>(QorSysTSInterfaceMetaObject<IShape>());

// Objects of both classes serve one thread at a time: they are built without a lock.
class Circle final : public QorSysTSBaseUnknown {
 public:
  QORTS_META_OBJECT(Circle, TypeImplementation, CLSID_Circle)
  explicit Circle(double radius = 1.0) : QorSysTSBaseUnknown(0), radius(radius) {}
  const double radius;

 private:
  ~Circle() override = default;  // objects end through Release
};

class Square final : public QorSysTSBaseUnknown {
 public:
  QORTS_META_OBJECT(Square, TypeImplementation, CLSID_Square)
  explicit Square(double side = 3.0) : QorSysTSBaseUnknown(0), side(side) {}
  const double side;

 private:
  ~Square() override = default;
};

// The ties that the interface creators hand out.
struct CircleRoundShape final : QorSysTSTie<IRoundShape, Circle> {
  using QorSysTSTie::QorSysTSTie;
  const char* Name() override { return "Circle"; }
  double Area() override { return kPi * Radius() * Radius(); }
  double Radius() override { return Object()->radius; }
};

struct SquareShape final : QorSysTSTie<IShape, Square> {
  using QorSysTSTie::QorSysTSTie;
  const char* Name() override { return "Square"; }
  double Area() override { return Object()->side * Object()->side; }
};

// Creation by name, registered while the library loads, so that QorSysTSCreateExternalObject
// ("Circle", ...) finds it without a symbol lookup. arg points at the radius, or is null.
QORTS_REGISTERED_CREATION_FUNCTION(Circle) { return new Circle(arg != nullptr ? *static_cast<const double*>(arg) : 1.0); }

[[maybe_unused]] const int gAnnounceLoad =
    std::printf("   [QorShapes loaded: classes Circle and Square, interfaces IShape and IRoundShape]\n");

}  // namespace

// The interface creators. (Circle, IShape) is declared with the leaf interface IRoundShape, and
// (Circle, IRoundShape) without one: both lead to QorSysTSCreateIRoundShapeCircle.
QORTS_TIE_CREATOR(IRoundShape, Circle, CircleRoundShape)
QORTS_TIE_CREATOR(IShape, Square, SquareShape)

// Creation by class identifier, through the CLSID dictionary.
QORTS_CLASS_FACTORY({CLSID_Square, &QorSysTSNewObject<Square>}, {CLSID_Circle, &QorSysTSNewObject<Circle>})
