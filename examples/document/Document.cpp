// libQorDocument: a fully thread-safe Document that any number of threads add shapes to.
#include <cstdio>

#include "QorShapes.h"

namespace {

class Document final : public QorSysTSBaseUnknown {
 public:
  QORTS_META_OBJECT(Document, TypeImplementation, CLSID_Document)
  // Fully thread safe: the object's own lock guards its count and, through ObjectLock, its data.
  // It is the recursive lock that QueryInterface and the tie operations take too.
  Document() : QorSysTSBaseUnknown(1) {}

  HRESULT AddShape(IShape* shape) {
    if (shape == nullptr) return E_FAIL;
    double area = shape->Area();  // the shape's own call, outside the document's lock
    ObjectLock lock(this);
    ++shapeCount_;
    totalArea_ += area;
    return S_OK;
  }
  int ShapeCount() {
    ObjectLock lock(this);
    return shapeCount_;
  }
  double TotalArea() {
    ObjectLock lock(this);
    return totalArea_;
  }

 private:
  ~Document() override = default;
  int shapeCount_ = 0;    // guarded by the object's lock
  double totalArea_ = 0;  // guarded by the object's lock
};

struct DocumentTie final : QorSysTSTie<IDocument, Document> {
  using QorSysTSTie::QorSysTSTie;
  HRESULT AddShape(IShape* shape) override { return Object()->AddShape(shape); }
  int ShapeCount() override { return Object()->ShapeCount(); }
  double TotalArea() override { return Object()->TotalArea(); }
};

[[maybe_unused]] const int gAnnounceLoad = std::printf("   [QorDocument loaded: class Document]\n");

}  // namespace

// Creation by name without a registration: QorSysTSCreateExternalObject("Document", ...) looks up
// fctQorSysTSCreateDocument in the library that the dictionary names.
QORTS_CREATION_FUNCTION(Document) { return new Document(); }
QORTS_TIE_CREATOR(IDocument, Document, DocumentTie)
