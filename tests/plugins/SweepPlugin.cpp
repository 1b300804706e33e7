// The class library of the out-of-memory sweep: an interface creator, a class-object function and
// a creation function by name, each of which answers null or a failure when memory runs out, as
// a careful client does; and a meta object of its own made while it loads.
#include <new>

#include "QorSysTSObjectModeler.h"
#include "tests/support/TestExport.h"

#define QORTEST_EXPORT extern "C" QORTS_TEST_EXPORT

namespace {

const GUID kSweepPluginClassId = {0x5EE9C1A5, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x10}};

// Made while the library loads, under whatever memory there is: null is a possible answer.
QorSysTSMetaClass* const gPluginMeta = QorSysTSFindOrCreateMetaObject(
    "SweepPluginObject", TypeImplementation, &kSweepPluginClassId, QorSysTSBaseUnknown::MetaObject(), nullptr);

class SweepPluginObject final : public QorSysTSBaseUnknown {
 public:
  SweepPluginObject() : QorSysTSBaseUnknown(1) {}
  QorSysTSMetaClass* GetMetaObject() const override { return gPluginMeta; }

 private:
  ~SweepPluginObject() override = default;
};

// The interface object: static, so that answering it takes no memory.
class SweepInterface final : public IUnknown {
 public:
  HRESULT QueryInterface(const GUID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  QorSysTSRefCount AddRef() override { return 1; }
  QorSysTSRefCount Release() override { return 1; }
};

}  // namespace

QORTEST_EXPORT IUnknown* QorSysTSCreateISweepSweepClass(QorSysTSBaseUnknown*, unsigned char) {
  static SweepInterface object;
  return &object;
}

QORTEST_EXPORT HRESULT QorSysTSDllGetClassObject(const GUID&, const GUID&, void** out) {
  auto* object = new (std::nothrow) SweepPluginObject;
  if (object == nullptr) return E_FAIL;
  *out = static_cast<QorSysTSBaseUnknown*>(object);
  return S_OK;
}

QORTEST_EXPORT QorSysTSBaseUnknown* fctQorSysTSCreateSweepNamed(void*) { return new (std::nothrow) SweepPluginObject; }
