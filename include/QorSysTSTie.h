// The tie: the interface object that an interface creator hands out for an object.
#ifndef QORSYSTS_TIE_H
#define QORSYSTS_TIE_H

#include <cstdint>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSExtensions.h"
#include "QorSysTSPlatformTypes.h"

// Implements one interface by calling an object of the class Class. It counts its own references
// with the library's tie operations (QorSysTSTIEInternal), which keep the object alive while the
// tie lives and forward QueryInterface to the object; it is destroyed with its last Release.
// A derived tie implements the interface's own functions through Object():
//
//   class CircleShape final : public QorSysTSTie<IShape, Circle> {
//    public:
//     using QorSysTSTie::QorSysTSTie;
//     double Area() override { return 3.14159 * Object()->Radius() * Object()->Radius(); }
//   };
//   QORTS_TIE_CREATOR(IShape, Circle, CircleShape)   // (QorSysTSPlugin.h)
template <class Interface, class Class = QorSysTSBaseUnknown>
class QorSysTSTie : public Interface {
 public:
  // The tie starts with one reference: the one that QueryInterface hands to its caller, for which
  // QueryInterface has already raised the object's count.
  explicit QorSysTSTie(QorSysTSBaseUnknown* object) : object_(object) {}
  QorSysTSTie(const QorSysTSTie&) = delete;
  QorSysTSTie& operator=(const QorSysTSTie&) = delete;

  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QorSysTSTIEInternal::Tie_Query(object_, iid, out);
  }
  QorSysTSRefCount AddRef() override { return QorSysTSTIEInternal::Tie_AddRef(count_, object_); }
  QorSysTSRefCount Release() override {
    unsigned char destroyed = 0;
    const uint32_t left = QorSysTSTIEInternal::Tie_Release(count_, object_, destroyed);
    if (destroyed) delete this;
    return left;
  }

 protected:
  virtual ~QorSysTSTie() = default;
  // The object that the tie stands for.
  Class* Object() const { return static_cast<Class*>(object_); }

 private:
  QorSysTSBaseUnknown* object_;
  int32_t count_ = 1;  // guarded by the object's lock (the tie operations take it)
};

#endif  // QORSYSTS_TIE_H
