/// @file
/// What a client library writes: its classes' meta objects, and the names that the object modeler
/// looks up in it, made by macros so that no one spells them by hand.
#ifndef QORSYSTS_PLUGIN_H
#define QORSYSTS_PLUGIN_H

#include <cstddef>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSCreation.h"
#include "QorSysTSExtensions.h"
#include "QorSysTSGuid.h"
#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"

#if defined(_WIN32)
#define QORTS_PLUGIN_EXPORT __declspec(dllexport)
#else
/// Exports a name of a client library: visible whatever the library's default visibility, and
/// exported from a DLL. The macros of this header declare their names with it, extern "C". Not
/// QORTS_API, which imports the object modeler's own names.
#define QORTS_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/// The meta object of a class, made once by name, as QorSysTSFindOrCreateMetaObject makes it.
/// Usable at static initialisation; takes the dictionary mutex.
/// @param name the class name.
/// @param kind TypeImplementation, TypeCachedExtension or TypeTransientExtension.
/// @param id the class identifier.
/// @param base the base class's meta object (QorSysTSBaseUnknown's by default).
/// @param extends for an extension class, the name of the class it extends.
/// @return the meta object, the same for every call with the name; null when it cannot be made.
inline QorSysTSMetaClass* QorSysTSMakeMetaObject(const char* name, QorSysTSTypeOfClass kind, const GUID& id,
                                                 QorSysTSMetaClass* base = QorSysTSBaseUnknown::MetaObject(),
                                                 const char* extends = nullptr) {
  return QorSysTSFindOrCreateMetaObject(name, kind, &id, base, extends);
}
/// The meta object of an extension class with the default base, naming the class it extends.
/// @param name the extension class's name.
/// @param kind TypeCachedExtension or TypeTransientExtension.
/// @param id the class identifier.
/// @param extends the name of the class it extends.
/// @return the meta object; null when it cannot be made.
inline QorSysTSMetaClass* QorSysTSMakeMetaObject(const char* name, QorSysTSTypeOfClass kind, const GUID& id,
                                                 const char* extends) {
  return QorSysTSFindOrCreateMetaObject(name, kind, &id, QorSysTSBaseUnknown::MetaObject(), extends);
}

/// Inside a class derived from QorSysTSBaseUnknown: its meta object, named after the class, made
/// when the library loads (which is when the object modeler looks for it) and returned by
/// GetMetaObject and by the static ClassMetaObject(). The arguments after the class are those of
/// QorSysTSMakeMetaObject after the name:
///   class Circle final : public QorSysTSBaseUnknown {
///    public:
///     QORTS_META_OBJECT(Circle, TypeImplementation, CLSID_Circle)
///     ...
///   };
///   class CircleStorage final : public QorSysTSBaseUnknown {
///    public:
///     QORTS_META_OBJECT(CircleStorage, TypeCachedExtension, CLSID_CircleStorage, "Circle")
///     ...
///   };
#define QORTS_META_OBJECT(Class, ...)                                                        \
  static QorSysTSMetaClass* ClassMetaObject() {                                              \
    static QorSysTSMetaClass* const meta = QorSysTSMakeMetaObject(#Class, __VA_ARGS__);     \
    return meta;                                                                             \
  }                                                                                          \
  QorSysTSMetaClass* GetMetaObject() const override { return ClassMetaObject(); }            \
  static inline QorSysTSMetaClass* const qortsMetaObjectAtLoad = ClassMetaObject();

/// The interface creator of (Interface, Class), exported as "QorSysTSCreate" + Interface + Class;
/// the body follows and gets `object` and `fullyThreadSafe`. Interface and Class are the names
/// that the object modeler composes from the ".dicts" line: Interface is the leaf interface when
/// the line names one with ITFLEAF, else the line's interface; Class is the extension class when
/// the line names one with EXTENDED_BY, else the line's class.
///   QORTS_INTERFACE_CREATOR(IRoundShape, Circle) { return new CircleRoundShape(object); }
#define QORTS_INTERFACE_CREATOR(Interface, Class)                                  \
  extern "C" QORTS_PLUGIN_EXPORT IUnknown* QorSysTSCreate##Interface##Class(      \
      [[maybe_unused]] QorSysTSBaseUnknown* object, [[maybe_unused]] unsigned char fullyThreadSafe)

/// An interface creator that hands out a new tie of type Tie (a QorSysTSTie) for the object.
#define QORTS_TIE_CREATOR(Interface, Class, Tie) \
  QORTS_INTERFACE_CREATOR(Interface, Class) { return new Tie(object); }

/// An interface creator for an extension class Extension (declared with QORTS_META_OBJECT, built
/// by its default constructor): finds the object's extension, or makes it, and hands out a new
/// tie of type Tie for the extension.
#define QORTS_EXTENSION_TIE_CREATOR(Interface, Extension, Tie) \
  QORTS_INTERFACE_CREATOR(Interface, Extension) { return QorSysTSNewExtensionTie<Tie, Extension>(object); }

/// A new extension object, for Tie_Construct.
/// @tparam Extension the extension class, built by its default constructor.
/// @return the new object, with one reference.
template <class Extension>
QorSysTSBaseUnknown* QorSysTSNewExtension() {
  return new Extension();
}
/// The body of QORTS_EXTENSION_TIE_CREATOR: finds the object's extension of the class Extension,
/// or makes it, and ties a new Tie to it. Runs with the object's lock held, as creators do.
/// @tparam Tie the tie type, built from the extension object.
/// @tparam Extension the extension class, declared with QORTS_META_OBJECT.
/// @param object the object asked.
/// @return the new tie, or null when no extension could be found or made.
template <class Tie, class Extension>
IUnknown* QorSysTSNewExtensionTie(QorSysTSBaseUnknown* object) {
  QorSysTSBaseUnknown* extension = nullptr;
  if (QorSysTSTIEInternal::Tie_Construct(object, Extension::ClassMetaObject(), &QorSysTSNewExtension<Extension>,
                                         extension) != S_OK) {
    return nullptr;
  }
  return new Tie(extension);
}

/// The creation function of the class Name for creation by name, exported as
/// "fctQorSysTSCreate" + Name (what QorSysTSCreateExternalObject looks up in the library that the
/// dictionary's (Name, CreateInterface) line names); the body follows and gets `arg`.
///   QORTS_CREATION_FUNCTION(Document) { return new Document(); }
#define QORTS_CREATION_FUNCTION(Name) \
  extern "C" QORTS_PLUGIN_EXPORT QorSysTSBaseUnknown* fctQorSysTSCreate##Name([[maybe_unused]] void* arg)

/// A creation function of the class Name for creation by name that is registered while the
/// library loads, not exported: creation by name finds it without a symbol lookup, but only once
/// the library is loaded (a class declared nowhere else is not found before). The body follows
/// and gets `arg`.
///   QORTS_REGISTERED_CREATION_FUNCTION(Circle) { return new Circle(); }
#define QORTS_REGISTERED_CREATION_FUNCTION(Name)                                                  \
  static QorSysTSBaseUnknown* qortsCreate##Name(void* arg);                                       \
  static const QorSysTSFillDictionary qortsRegistration##Name(#Name, "CreateInterface",          \
                                                              QorSysTSAsInterfaceCreator(&qortsCreate##Name)); \
  static QorSysTSBaseUnknown* qortsCreate##Name([[maybe_unused]] void* arg)

/// A new object of the class T, for a creation function or a class factory's table.
/// @tparam T the class, built by its default constructor.
/// @return the new object, with one reference that the caller owns.
template <class T>
QorSysTSBaseUnknown* QorSysTSNewObject(void*) {
  return new T();
}

/// One class of a class factory: its class identifier and the function that makes its objects
/// (called with a null argument).
struct QorSysTSClassEntry {
  /// The class identifier.
  GUID clsid;
  /// The function that makes the class's objects, called with a null argument.
  ExternalObjectCreator create;
};

/// What a class factory answers, from a table: a new object of the class `clsid`, asked for
/// `iid`. The object's own reference is dropped, so that the interface handed out holds it.
/// @param entries the table.
/// @param count the number of entries.
/// @param clsid the class asked for.
/// @param iid the interface asked for.
/// @param out gets the interface, or null.
/// @return the object's answer to QueryInterface; E_FAIL for a class not in the table, a null out,
///         or a null object.
inline HRESULT QorSysTSGetClassObjectFrom(const QorSysTSClassEntry* entries, size_t count, const GUID& clsid,
                                          const GUID& iid, void** out) {
  if (out == nullptr) return E_FAIL;
  *out = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (!QorSysTSIsEqualGUID(entries[i].clsid, clsid)) continue;
    QorSysTSBaseUnknown* object = entries[i].create(nullptr);
    if (object == nullptr) return E_FAIL;
    const HRESULT result = object->QueryInterface(iid, out);
    object->Release();
    return result;
  }
  return E_FAIL;
}

/// The library's class factory, exported as "QorSysTSDllGetClassObject", from a table of
/// QorSysTSClassEntry, for QorSysTSCreateInstance:
///   QORTS_CLASS_FACTORY({CLSID_Circle, &QorSysTSNewObject<Circle>}, {CLSID_Square, &NewSquare})
#define QORTS_CLASS_FACTORY(...)                                                                      \
  extern "C" QORTS_PLUGIN_EXPORT HRESULT QorSysTSDllGetClassObject(const GUID& clsid, const GUID& iid, \
                                                                   void** out) {                     \
    static const QorSysTSClassEntry entries[] = {__VA_ARGS__};                                        \
    return QorSysTSGetClassObjectFrom(entries, sizeof entries / sizeof entries[0], clsid, iid, out);  \
  }

#endif  // QORSYSTS_PLUGIN_H
