// libQorDocument: a fully thread-safe Document that any number of threads add shapes to.
#include <cstdio>

#include "QorExampleTie.h"
#include "QorShapes.h"

namespace {

QorSysTSMetaClass* const gDocumentMeta = QorSysTSFindOrCreateMetaObject(
    "Document", TypeImplementation, &CLSID_Document, QorSysTSBaseUnknown::MetaObject(), nullptr);

class Document final : public QorSysTSBaseUnknown {
 public:
  // Fully thread safe: the object's own lock guards its count and, through LockGuard, its data.
  Document() : QorSysTSBaseUnknown(1) {}
  QorSysTSMetaClass* GetMetaObject() const override { return gDocumentMeta; }

  HRESULT AddShape(IShape* shape) {
    if (shape == nullptr) return E_FAIL;
    double area = shape->Area();  // the shape's own call, outside the document's lock
    LockGuard guard(*this);
    ++shapeCount_;
    totalArea_ += area;
    return S_OK;
  }
  int ShapeCount() {
    LockGuard guard(*this);
    return shapeCount_;
  }
  double TotalArea() {
    LockGuard guard(*this);
    return totalArea_;
  }

 private:
  // Holds the object's lock for one scope. The lock is recursive and is the one that
  // QueryInterface and the tie operations take too.
  class LockGuard {
   public:
    explicit LockGuard(Document& document) : document_(document) { document_.Lock(); }
    ~LockGuard() { document_.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

   private:
    Document& document_;
  };

  ~Document() override = default;
  int shapeCount_ = 0;     // guarded by the object's lock
  double totalArea_ = 0;   // guarded by the object's lock
};

class DocumentTie final : public QorExampleTie<IDocument> {
 public:
  using QorExampleTie::QorExampleTie;
  HRESULT AddShape(IShape* shape) override { return As<Document>()->AddShape(shape); }
  int ShapeCount() override { return As<Document>()->ShapeCount(); }
  double TotalArea() override { return As<Document>()->TotalArea(); }
};

struct AnnounceLoad {
  AnnounceLoad() { std::printf("   [QorDocument loaded: class Document]\n"); }
} gAnnounceLoad;

}  // namespace

// Creation by name without a registration: QorSysTSCreateExternalObject("Document", ...) composes
// "fctQorSysTSCreate" + "Document" and looks it up in the library that the dictionary names.
QOR_EXAMPLE_EXPORT QorSysTSBaseUnknown* fctQorSysTSCreateDocument(void*) { return new Document(); }

QOR_EXAMPLE_EXPORT IUnknown* QorSysTSCreateIDocumentDocument(QorSysTSBaseUnknown* object, unsigned char) {
  return new DocumentTie(object);
}
