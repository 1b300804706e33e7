// Interfaces declared once for C++: their identifier and name as traits, and a QueryInterface that
// knows the identifier from the type.
#ifndef QORSYSTS_INTERFACE_H
#define QORSYSTS_INTERFACE_H

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSCreation.h"
#include "QorSysTSGuid.h"
#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"
#include "QorSysTSPtr.h"

#include <type_traits>

// False for every type, but only once a template that names it is used.
template <class>
inline constexpr bool QorSysTSNotDeclared = false;

// The identifier (`id`) and name (`name`) of an interface; specialised by QORTS_DECLARE_INTERFACE.
// Using an interface that was not declared is a compile error that says so.
template <class Interface>
struct QorSysTSInterfaceTraits {
  static_assert(QorSysTSNotDeclared<Interface>,
                "this interface is not declared: declare it with QORTS_DECLARE_INTERFACE after its definition, "
                "at global scope, before it is used");
  static constexpr const char* name = "";
  static const GUID& Id() { return IID_IUnknown; }
};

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

// Creates an object by name, as QorSysTSCreateExternalObject(name, library, arg) does, and asks
// it for Interface: the new reference, or an empty pointer when nothing was created or the object
// does not give Interface. The creation's own reference is released either way, so the object
// lives as long as the references handed out. QorSysTSCreate<QorSysTSBaseUnknown> gives the
// object itself, asking nothing. Thread-safety and locks: those of the creation and of the
// object's QueryInterface.
//   QorSysTSPtr<IDocument> document = QorSysTSCreate<IDocument>("Document");
template <class Interface>
QorSysTSPtr<Interface> QorSysTSCreate(const char* name, const char* library = nullptr, void* arg = nullptr) {
  QorSysTSPtr<QorSysTSBaseUnknown> object;
  object.Attach(QorSysTSCreateExternalObject(name, library, arg));
  if constexpr (std::is_same<Interface, QorSysTSBaseUnknown>::value) {
    return object;
  } else {
    return QorSysTSQuery<Interface>(object);
  }
}

// Creates an object by class identifier, asking for Interface, as
// QorSysTSCreateInstance(clsid, IID, out) does: the reference handed out, or an empty pointer
// when the answer is not S_OK. `result` gets the answer.
//   QorSysTSPtr<IShape> square = QorSysTSCreateInstance<IShape>(CLSID_Square);
template <class Interface>
QorSysTSPtr<Interface> QorSysTSCreateInstance(const GUID& clsid, HRESULT& result) {
  QorSysTSPtr<Interface> answer;
  result = QorSysTSCreateInstance(clsid, QorSysTSIidOf<Interface>(), answer.Put());
  if (result != S_OK) answer.Reset();
  return answer;
}
template <class Interface>
QorSysTSPtr<Interface> QorSysTSCreateInstance(const GUID& clsid) {
  HRESULT ignored = S_OK;
  return QorSysTSCreateInstance<Interface>(clsid, ignored);
}

// The raw pointer of a pointer or a QorSysTSPtr, for the helpers that take either.
template <class T>
T* QorSysTSRawPointer(T* pointer) noexcept {
  return pointer;
}
template <class T>
T* QorSysTSRawPointer(const QorSysTSPtr<T>& pointer) noexcept {
  return pointer.Get();
}

// Whether a and b (pointers or QorSysTSPtr, of any interfaces or objects) reach one object: the
// IUnknown that each gives is the same. False when either is null or gives no IUnknown. Counts
// nothing in the end; takes the objects' locks as their QueryInterface does.
//   if (QorSysTSIsSameObject(storable, circle)) ...
template <class A, class B>
bool QorSysTSIsSameObject(const A& a, const B& b) {
  QorSysTSPtr<IUnknown> first = QorSysTSQuery<IUnknown>(QorSysTSRawPointer(a));
  if (!first) return false;
  QorSysTSPtr<IUnknown> second = QorSysTSQuery<IUnknown>(QorSysTSRawPointer(b));
  return second && first == second;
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
