// A tie: the interface object that a creator hands out for an object. It implements one interface
// by calling the object, and counts its own references with the library's tie operations, which
// keep the object alive while the tie lives.
#ifndef QOR_EXAMPLE_TIE_H
#define QOR_EXAMPLE_TIE_H

#include "QorSysTSObjectModeler.h"

template <class Interface>
class QorExampleTie : public Interface {
 public:
  // The tie starts with one reference: the one that QueryInterface hands to its caller, for
  // which QueryInterface has already raised the object's count.
  explicit QorExampleTie(QorSysTSBaseUnknown* object) : object_(object) {}
  QorExampleTie(const QorExampleTie&) = delete;
  QorExampleTie& operator=(const QorExampleTie&) = delete;

  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QorSysTSTIEInternal::Tie_Query(object_, iid, out);
  }
  uint32_t AddRef() override { return QorSysTSTIEInternal::Tie_AddRef(count_, object_); }
  uint32_t Release() override {
    unsigned char destroyed = 0;
    uint32_t left = QorSysTSTIEInternal::Tie_Release(count_, object_, destroyed);
    if (destroyed) delete this;
    return left;
  }

 protected:
  virtual ~QorExampleTie() = default;
  template <class Object>
  Object* As() const {
    return static_cast<Object*>(object_);
  }

 private:
  QorSysTSBaseUnknown* object_;
  int32_t count_ = 1;  // guarded by the object's lock (the tie operations take it)
};

#endif  // QOR_EXAMPLE_TIE_H
