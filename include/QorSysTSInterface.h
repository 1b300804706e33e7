// Interfaces declared once for C++: their identifier and name as traits, and a QueryInterface that
// knows the identifier from the type.
#ifndef QORSYSTS_INTERFACE_H
#define QORSYSTS_INTERFACE_H

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSGuid.h"
#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"
#include "QorSysTSPtr.h"

// The identifier (`id`) and name (`name`) of an interface; specialised by QORTS_DECLARE_INTERFACE.
// Using an interface that was not declared is a compile error.
template <class Interface>
struct QorSysTSInterfaceTraits;

template <>
struct QorSysTSInterfaceTraits<IUnknown> {
  static constexpr const char* name = "IUnknown";
  static const GUID& Id() { return IID_IUnknown; }
};

// Declares the interface type `Interface` (at global scope, after the type) with the braced text
// of its identifier, the same text as in its ".iidts" line, converted at compile time (a
// malformed literal does not compile). Defines IID_<Interface> too:
//   QORTS_DECLARE_INTERFACE(IShape, "{748A125F-7C30-4111-A7D1-045BE25A22A5}")
// A type inside a namespace takes QORTS_DECLARE_INTERFACE_NAMED(ns::IShape, "IShape", "{...}").
#define QORTS_DECLARE_INTERFACE_NAMED(Interface, interfaceName, idText) \
  template <>                                                           \
  struct QorSysTSInterfaceTraits<Interface> {                           \
    static constexpr const char* name = interfaceName;                  \
    static constexpr GUID id = QorSysTSGuid(idText);                    \
    static const GUID& Id() { return id; }                              \
  };
#define QORTS_DECLARE_INTERFACE(Interface, idText)              \
  QORTS_DECLARE_INTERFACE_NAMED(Interface, #Interface, idText) \
  inline constexpr GUID IID_##Interface = QorSysTSInterfaceTraits<Interface>::id;

// The identifier and the name of a declared interface.
template <class Interface>
const GUID& QorSysTSIidOf() {
  return QorSysTSInterfaceTraits<Interface>::Id();
}
template <class Interface>
constexpr const char* QorSysTSNameOf() {
  return QorSysTSInterfaceTraits<Interface>::name;
}

// Asks `object` (an interface, an object, or a QorSysTSPtr of either) for the declared interface
// Interface: the new reference, or an empty pointer when the answer is not S_OK. `result` gets
// the answer of QueryInterface (E_UNEXPECTED for a null object, which is not asked).
//   QorSysTSPtr<IShape> shape = QorSysTSQuery<IShape>(circle);
template <class Interface, class Object>
QorSysTSPtr<Interface> QorSysTSQuery(Object* object, HRESULT& result) {
  QorSysTSPtr<Interface> answer;
  if (object == nullptr) {
    result = E_UNEXPECTED;
    return answer;
  }
  result = object->QueryInterface(QorSysTSIidOf<Interface>(), answer.Put());
  if (result != S_OK) answer.Reset();
  return answer;
}
template <class Interface, class Object>
QorSysTSPtr<Interface> QorSysTSQuery(Object* object) {
  HRESULT ignored = S_OK;
  return QorSysTSQuery<Interface>(object, ignored);
}
template <class Interface, class Object>
QorSysTSPtr<Interface> QorSysTSQuery(const QorSysTSPtr<Object>& object, HRESULT& result) {
  return QorSysTSQuery<Interface>(object.Get(), result);
}
template <class Interface, class Object>
QorSysTSPtr<Interface> QorSysTSQuery(const QorSysTSPtr<Object>& object) {
  return QorSysTSQuery<Interface>(object.Get());
}

// The meta object of a declared interface: its class identifier is the interface identifier and
// its base the interface it derives from (null for none), which names the interface without an
// IID dictionary line and is what an "ITFLEAF" test asks. Made once; usable at static
// initialisation:
//   QorSysTSMetaClass* const gRoundShapeMeta = QorSysTSInterfaceMetaObject<IRoundShape>(gShapeMeta);
template <class Interface>
QorSysTSMetaClass* QorSysTSInterfaceMetaObject(QorSysTSMetaClass* base = nullptr) {
  return QorSysTSFindOrCreateMetaObject(QorSysTSNameOf<Interface>(), static_cast<QorSysTSTypeOfClass>(0),
                                        &QorSysTSIidOf<Interface>(), base, nullptr);
}

#endif  // QORSYSTS_INTERFACE_H
