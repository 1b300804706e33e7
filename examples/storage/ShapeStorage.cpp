// libQorShapeStorage: the extension class CircleStorage, which gives every Circle the interface
// IStorable. Nothing links against this library: the object modeler loads it the first time a
// Circle is asked for IStorable, because the dictionary says "EXTENDED_BY CircleStorage".
#include <cstdio>

#include "QorExampleTie.h"
#include "QorShapes.h"

namespace {

// A cached extension: one CircleStorage per Circle, made on first use, ending with its Circle.
// The extended name "Circle" is what makes the object modeler accept it as Circle's extension.
QorSysTSMetaClass* const gCircleStorageMeta = QorSysTSFindOrCreateMetaObject(
    "CircleStorage", TypeCachedExtension, &CLSID_CircleStorage, QorSysTSBaseUnknown::MetaObject(), "Circle");

class CircleStorage final : public QorSysTSBaseUnknown {
 public:
  // Built with a lock of its own, so that a Circle shared by threads may hand it to all of them.
  CircleStorage() : QorSysTSBaseUnknown(1) { std::printf("   [CircleStorage made for a Circle]\n"); }
  QorSysTSMetaClass* GetMetaObject() const override { return gCircleStorageMeta; }

  // The extension knows nothing of Circle's class: it asks its own QueryInterface, which an
  // extension forwards to the object that it extends.
  int Save(char* buffer, int size) {
    IRoundShape* round = nullptr;
    if (QueryInterface(IID_IRoundShape, reinterpret_cast<void**>(&round)) != S_OK) return -1;
    int length = std::snprintf(buffer, static_cast<size_t>(size), "circle radius=%.2f area=%.2f",
                               round->Radius(), round->Area());
    round->Release();
    return length >= 0 && length < size ? length : -1;
  }

 private:
  ~CircleStorage() override { std::printf("   [CircleStorage destroyed with its Circle]\n"); }
};

QorSysTSBaseUnknown* NewCircleStorage() { return new CircleStorage(); }

class CircleStorable final : public QorExampleTie<IStorable> {
 public:
  using QorExampleTie::QorExampleTie;
  int Save(char* buffer, int size) override { return As<CircleStorage>()->Save(buffer, size); }
};

struct AnnounceLoad {
  AnnounceLoad() { std::printf("   [QorShapeStorage loaded: extension class CircleStorage extends Circle]\n"); }
} gAnnounceLoad;

}  // namespace

// (Circle, IStorable) with "EXTENDED_BY CircleStorage": the class part of the name is the
// extension's. `object` is the Circle; Tie_Construct finds its CircleStorage, or makes it.
QOR_EXAMPLE_EXPORT IUnknown* QorSysTSCreateIStorableCircleStorage(QorSysTSBaseUnknown* object, unsigned char) {
  QorSysTSBaseUnknown* extension = nullptr;
  if (QorSysTSTIEInternal::Tie_Construct(object, gCircleStorageMeta, &NewCircleStorage, extension) != S_OK) {
    return nullptr;
  }
  return new CircleStorable(extension);
}
