// A Windows client library that includes <windows.h> as most do, before the object modeler's
// headers or (with QORTS_TEST_WINDOWS_AFTER) after them, and uses both: the platform's GUID,
// HRESULT, IUnknown and result macros are the object modeler's own.
#if !defined(QORTS_TEST_WINDOWS_AFTER)
#include <windows.h>
#endif

#include "HelperShapes.h"
#include "QorSysTSObjectModeler.h"

#if defined(QORTS_TEST_WINDOWS_AFTER)
#include <windows.h>
#endif

#if !defined(QORTS_TEST_CLASS) || !defined(QORTS_TEST_CLASS_NAME)
#error "QORTS_TEST_CLASS and QORTS_TEST_CLASS_NAME name the class of this build"
#endif

namespace {

QorSysTSMetaClass* const gSquareMeta =
    QorSysTSMakeMetaObject(QORTS_TEST_CLASS_NAME, TypeImplementation, QorSysTSGuid(QORTS_TEST_CLSID));

class WindowsSquare final : public QorSysTSBaseUnknown {
 public:
  WindowsSquare() : QorSysTSBaseUnknown(1) {}
  QorSysTSMetaClass* GetMetaObject() const override { return gSquareMeta; }

 private:
  ~WindowsSquare() override = default;
};

// A tie written with the platform's spellings, ULONG and REFIID.
class WindowsSquareShape final : public IHelperShape {
 public:
  explicit WindowsSquareShape(QorSysTSBaseUnknown* object) : object_(object) {}
  HRESULT QueryInterface(REFIID iid, void** out) override { return QorSysTSTIEInternal::Tie_Query(object_, iid, out); }
  ULONG AddRef() override { return QorSysTSTIEInternal::Tie_AddRef(count_, object_); }
  ULONG Release() override {
    unsigned char destroyed = 0;
    const ULONG left = QorSysTSTIEInternal::Tie_Release(count_, object_, destroyed);
    if (destroyed) delete this;
    return left;
  }
  int Sides() override { return IsEqualGUID(IID_IUnknown, QorSysTSIidOf<IUnknown>()) ? 4 : 0; }

 private:
  ~WindowsSquareShape() = default;
  QorSysTSBaseUnknown* object_;
  int32_t count_ = 1;
};

}  // namespace

QORTS_CREATION_FUNCTION(WindowsSquare) { return new WindowsSquare(); }

#define QORTS_TEST_CONCAT2(a, b) a##b
#define QORTS_TEST_CONCAT(a, b) QORTS_TEST_CONCAT2(a, b)
// QorSysTSCreateIHelperShape<class>, spelt by hand here so that the class comes from the build.
extern "C" QORTS_PLUGIN_EXPORT IUnknown* QORTS_TEST_CONCAT(QorSysTSCreateIHelperShape, QORTS_TEST_CLASS)(
    QorSysTSBaseUnknown* object, unsigned char) {
  return new WindowsSquareShape(object);
}
