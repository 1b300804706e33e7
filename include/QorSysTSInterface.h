/// @file
/// Interfaces declared once for C++: their identifier and name as traits, and a QueryInterface that
/// knows the identifier from the type.
#ifndef QORSYSTS_INTERFACE_H
#define QORSYSTS_INTERFACE_H

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSCreation.h"
#include "QorSysTSGuid.h"
#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"
#include "QorSysTSPtr.h"

#include <type_traits>

/// @cond INTERNAL
// False for every type, but only once a template that names it is used.
template <class>
inline constexpr bool QorSysTSNotDeclared = false;
/// @endcond

/// The identifier and name of an interface, specialised by QORTS_DECLARE_INTERFACE. Using an
/// interface that was not declared is a compile error that says so: "this interface is not
/// declared: declare it with QORTS_DECLARE_INTERFACE after its definition, at global scope, before
/// it is used".
/// @tparam Interface the interface type.
template <class Interface>
struct QorSysTSInterfaceTraits {
  static_assert(QorSysTSNotDeclared<Interface>,
                "this interface is not declared: declare it with QORTS_DECLARE_INTERFACE after its definition, "
                "at global scope, before it is used");
  /// The interface's name, as in its ".iidts" line.
  static constexpr const char* name = "";
  /// @return the interface's identifier.
  static const GUID& Id() { return IID_IUnknown; }
};

/// IUnknown, declared by the library.
template <>
struct QorSysTSInterfaceTraits<IUnknown> {
  /// The name "IUnknown".
  static constexpr const char* name = "IUnknown";
  /// @return IID_IUnknown.
  static const GUID& Id() { return IID_IUnknown; }
};

/// Declares the interface type `Interface` under the name `interfaceName`, for a type inside a
/// namespace: `QORTS_DECLARE_INTERFACE_NAMED(ns::IShape, "IShape", "{...}")`. At global scope.
/// @param Interface the interface type.
/// @param interfaceName its name, as in its ".iidts" line.
/// @param idText the braced text of its identifier, converted at compile time.
#define QORTS_DECLARE_INTERFACE_NAMED(Interface, interfaceName, idText) \
  template <>                                                           \
  struct QorSysTSInterfaceTraits<Interface> {                           \
    static constexpr const char* name = interfaceName;                  \
    static constexpr GUID id = QorSysTSGuid(idText);                    \
    static const GUID& Id() { return id; }                              \
  };
/// Declares the interface type `Interface` (at global scope, after the type) with the braced text
/// of its identifier, the same text as in its ".iidts" line, converted at compile time (a
/// malformed literal does not compile), and defines `IID_<Interface>` too:
/// @code
/// QORTS_DECLARE_INTERFACE(IShape, "{748A125F-7C30-4111-A7D1-045BE25A22A5}")
/// @endcode
/// @param Interface the interface type, named by its spelling.
/// @param idText the braced text of its identifier.
#define QORTS_DECLARE_INTERFACE(Interface, idText)              \
  QORTS_DECLARE_INTERFACE_NAMED(Interface, #Interface, idText) \
  inline constexpr GUID IID_##Interface = QorSysTSInterfaceTraits<Interface>::id;

/// @tparam Interface a declared interface.
/// @return its identifier, which lives as long as the program.
template <class Interface>
const GUID& QorSysTSIidOf() {
  return QorSysTSInterfaceTraits<Interface>::Id();
}
/// @tparam Interface a declared interface.
/// @return its name.
template <class Interface>
constexpr const char* QorSysTSNameOf() {
  return QorSysTSInterfaceTraits<Interface>::name;
}

/// Asks `object` for the declared interface Interface, through its QueryInterface (thread-safety
/// and locks are the object's).
/// @code
/// QorSysTSPtr<IShape> shape = QorSysTSQuery<IShape>(circle);
/// @endcode
/// @tparam Interface a declared interface.
/// @tparam Object the type of the object or interface asked.
/// @param object what is asked; null is not asked.
/// @param result gets the answer of QueryInterface, or E_UNEXPECTED for a null object.
/// @return the new reference, or an empty pointer when the answer is not S_OK.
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
/// Asks `object` for the declared interface Interface, as the form with a result does.
/// @tparam Interface a declared interface.
/// @tparam Object the type of the object or interface asked.
/// @param object what is asked; null is not asked.
/// @return the new reference, or an empty pointer.
template <class Interface, class Object>
QorSysTSPtr<Interface> QorSysTSQuery(Object* object) {
  HRESULT ignored = S_OK;
  return QorSysTSQuery<Interface>(object, ignored);
}
/// Asks what `object` holds for the declared interface Interface.
/// @tparam Interface a declared interface.
/// @tparam Object the type held by `object`.
/// @param object what is asked; an empty pointer is not asked.
/// @param result gets the answer of QueryInterface, or E_UNEXPECTED for an empty pointer.
/// @return the new reference, or an empty pointer when the answer is not S_OK.
template <class Interface, class Object>
QorSysTSPtr<Interface> QorSysTSQuery(const QorSysTSPtr<Object>& object, HRESULT& result) {
  return QorSysTSQuery<Interface>(object.Get(), result);
}
/// Asks what `object` holds for the declared interface Interface.
/// @tparam Interface a declared interface.
/// @tparam Object the type held by `object`.
/// @param object what is asked; an empty pointer is not asked.
/// @return the new reference, or an empty pointer.
template <class Interface, class Object>
QorSysTSPtr<Interface> QorSysTSQuery(const QorSysTSPtr<Object>& object) {
  return QorSysTSQuery<Interface>(object.Get());
}

/// Creates an object by name, as QorSysTSCreateExternalObject does, and asks it for Interface.
/// The creation's own reference is released either way, so the object lives as long as the
/// references handed out. Thread-safety and locks: those of the creation and of the object's
/// QueryInterface.
/// @code
/// QorSysTSPtr<IDocument> document = QorSysTSCreate<IDocument>("Document");
/// @endcode
/// @tparam Interface a declared interface, or QorSysTSBaseUnknown for the object itself (nothing
///         is asked then).
/// @param name the class name; null creates nothing.
/// @param library the library to look the creation function up in, or null for the dictionary's.
/// @param arg the argument of the creation function.
/// @return the new reference, or an empty pointer when nothing was created or the object does not
///         give Interface.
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

/// Creates an object by class identifier, asking for Interface, as
/// QorSysTSCreateInstance(const GUID&, const GUID&, void**) does.
/// @code
/// QorSysTSPtr<IShape> square = QorSysTSCreateInstance<IShape>(CLSID_Square);
/// @endcode
/// @tparam Interface a declared interface.
/// @param clsid the class identifier, declared by a ".clsidts" line with its library.
/// @param result gets the answer: S_OK, or E_FAIL (or the class factory's own answer).
/// @return the reference handed out, or an empty pointer when the answer is not S_OK.
template <class Interface>
QorSysTSPtr<Interface> QorSysTSCreateInstance(const GUID& clsid, HRESULT& result) {
  QorSysTSPtr<Interface> answer;
  result = QorSysTSCreateInstance(clsid, QorSysTSIidOf<Interface>(), answer.Put());
  if (result != S_OK) answer.Reset();
  return answer;
}
/// Creates an object by class identifier, asking for Interface.
/// @tparam Interface a declared interface.
/// @param clsid the class identifier.
/// @return the reference handed out, or an empty pointer.
template <class Interface>
QorSysTSPtr<Interface> QorSysTSCreateInstance(const GUID& clsid) {
  HRESULT ignored = S_OK;
  return QorSysTSCreateInstance<Interface>(clsid, ignored);
}

/// The plain pointer of a pointer, for the helpers that take a pointer or a QorSysTSPtr.
/// @tparam T the type pointed to.
/// @param pointer the pointer.
/// @return `pointer`.
template <class T>
T* QorSysTSRawPointer(T* pointer) noexcept {
  return pointer;
}
/// The plain pointer that a QorSysTSPtr holds, for the helpers that take either.
/// @tparam T the type held.
/// @param pointer the pointer.
/// @return what it holds, its reference staying with it.
template <class T>
T* QorSysTSRawPointer(const QorSysTSPtr<T>& pointer) noexcept {
  return pointer.Get();
}

/// Whether two pointers (plain or QorSysTSPtr, of any interfaces or objects) reach one object:
/// the IUnknown that each gives through QueryInterface is the same. Counts nothing in the end;
/// takes the objects' locks as their QueryInterface does.
/// @code
/// if (QorSysTSIsSameObject(storable, circle)) ...
/// @endcode
/// @tparam A, B pointer or QorSysTSPtr types.
/// @param a, b the pointers.
/// @return true when both give the same IUnknown; false when either is null or gives none.
template <class A, class B>
bool QorSysTSIsSameObject(const A& a, const B& b) {
  QorSysTSPtr<IUnknown> first = QorSysTSQuery<IUnknown>(QorSysTSRawPointer(a));
  if (!first) return false;
  QorSysTSPtr<IUnknown> second = QorSysTSQuery<IUnknown>(QorSysTSRawPointer(b));
  return second && first == second;
}

/// The meta object of a declared interface: its class identifier is the interface identifier and
/// its base the interface it derives from, which names the interface without an IID dictionary
/// line and is what an "ITFLEAF" test asks. Made once; usable at static initialisation:
/// @code
/// QorSysTSMetaClass* const gRoundShapeMeta = QorSysTSInterfaceMetaObject<IRoundShape>(gShapeMeta);
/// @endcode
/// @tparam Interface a declared interface.
/// @param base the meta object of the interface it derives from, or null for none.
/// @return the meta object, the same on every call; null when it cannot be made.
template <class Interface>
QorSysTSMetaClass* QorSysTSInterfaceMetaObject(QorSysTSMetaClass* base = nullptr) {
  return QorSysTSFindOrCreateMetaObject(QorSysTSNameOf<Interface>(), static_cast<QorSysTSTypeOfClass>(0),
                                        &QorSysTSIidOf<Interface>(), base, nullptr);
}

#endif  // QORSYSTS_INTERFACE_H
