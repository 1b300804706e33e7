// libQorShapeStorage: the extension class CircleStorage, which gives every Circle the interface
// IStorable. Nothing links against this library: the object modeler loads it the first time a
// Circle is asked for IStorable, because the dictionary says "EXTENDED_BY CircleStorage".
#include <cstdio>

#include "QorShapes.h"

namespace {

// A cached extension: one CircleStorage per Circle, made on first use, ending with its Circle.
// The extended name "Circle" is what makes the object modeler accept it as Circle's extension.
class CircleStorage final : public QorSysTSBaseUnknown {
 public:
  QORTS_META_OBJECT(CircleStorage, TypeCachedExtension, CLSID_CircleStorage, "Circle")
  // Built with a lock of its own, so that a Circle shared by threads may hand it to all of them.
  CircleStorage() : QorSysTSBaseUnknown(1) { std::printf("   [CircleStorage made for a Circle]\n"); }

 private:
  ~CircleStorage() override { std::printf("   [CircleStorage destroyed with its Circle]\n"); }
};

struct CircleStorable final : QorSysTSTie<IStorable, CircleStorage> {
  using QorSysTSTie::QorSysTSTie;
  // The extension knows nothing of Circle's class: it asks its own QueryInterface, which an
  // extension forwards to the object that it extends.
  int Save(char* buffer, int size) override {
    QorSysTSPtr<IRoundShape> round = QorSysTSQuery<IRoundShape>(Object());
    if (!round) return -1;
    int length = std::snprintf(buffer, size, "circle radius=%.2f area=%.2f", round->Radius(), round->Area());
    return length >= 0 && length < size ? length : -1;
  }
};

[[maybe_unused]] const int gAnnounceLoad =
    std::printf("   [QorShapeStorage loaded: extension class CircleStorage extends Circle]\n");

}  // namespace

// (Circle, IStorable) with "EXTENDED_BY CircleStorage": the class part of the name is the
// extension's. The creator finds the Circle's CircleStorage, or makes it, and ties IStorable to it.
QORTS_EXTENSION_TIE_CREATOR(IStorable, CircleStorage, CircleStorable)
