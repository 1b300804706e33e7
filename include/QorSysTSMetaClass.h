/// @file
/// Meta objects: the run-time description of a class of the object model, and the function that
/// finds or creates the one meta object of a class.
#ifndef QORSYSTS_META_CLASS_H
#define QORSYSTS_META_CLASS_H

#include <cstdint>

#include "QorSysTSExport.h"
#include "QorSysTSPlatformTypes.h"

class QorSysTSBaseUnknown;
class BasicMetaClass;  ///< the library's own meta classes; only declared here

/// The kind of a class, given when its meta object is created. Any value other than the three
/// named ones (0 included) makes a basic class.
enum QorSysTSTypeOfClass : int32_t {
  TypeImplementation = 1,      ///< a class whose objects are implementation objects
  TypeCachedExtension = 4,     ///< an extension: one object per object, kept until it ends
  TypeTransientExtension = 5,  ///< an extension: a new object per request
};

/// An interface creator: makes the interface pointer of one interface for `object`, or returns
/// null. It runs with the object's lock held; `fullyThreadSafe` is the object's flag.
typedef IUnknown* (*InterfaceCreator)(QorSysTSBaseUnknown* object, unsigned char fullyThreadSafe);
/// Makes a new extension object (count 1, no implementation yet), or returns null.
typedef QorSysTSBaseUnknown* (*ExtensionCreator)();
/// Makes an object from the caller's argument, or returns null.
typedef QorSysTSBaseUnknown* (*ExternalObjectCreator)(void* arg);

/// The abstract meta class that clients see. Every meta object the library makes derives from it;
/// clients may derive meta classes of their own. The name, identifier and base of a meta object
/// never change, so none of the kind-of questions takes a lock.
class QORTS_API QorSysTSMetaClass {
 public:
  /// @return the class name, which lives as long as the process.
  virtual const char* GetName() = 0;
  /// Whether this meta object is `other` or has it up its chain of bases (GetBaseMetaObject).
  /// @param other the meta object looked for; null is never found.
  /// @return 1 when found, else 0.
  virtual int IsAKindOf(const QorSysTSMetaClass* other) const;
  /// Whether this class or one of its bases has the class identifier `id`.
  /// @param id the class identifier.
  /// @return 1 or 0.
  virtual int IsAKindOfId(const GUID& id) = 0;
  /// Whether this class or one of its bases has the name `name`.
  /// @param name the class name; null is never found.
  /// @return 1 or 0.
  virtual int IsAKindOfName(const char* name) = 0;
  /// @return the class identifier.
  virtual const GUID& GetClassId() = 0;
  /// @return the base class's meta object, or null.
  virtual QorSysTSMetaClass* GetBaseMetaObject() = 0;
  /// @return the library's own view of this meta object, or null for a client's meta class.
  virtual BasicMetaClass* AsBasicMetaClass() = 0;

  /// Copies nothing: the abstract class holds no data.
  QorSysTSMetaClass(const QorSysTSMetaClass&);
  /// Copies nothing: the abstract class holds no data.
  /// @return this meta object.
  QorSysTSMetaClass& operator=(const QorSysTSMetaClass&);

 protected:
  /// For the derived meta classes.
  QorSysTSMetaClass();
  /// Meta objects live until the process ends; nothing deletes them through this class.
  virtual ~QorSysTSMetaClass();
};

/// {DC9A2804-3801-43DE-AD64-971FAE3C7F4A}: the interface identifier under which meta objects are
/// registered in the dictionary.
extern QORTS_API const GUID CLSID_QorSysTSMetaClass;

/// Finds the meta object of the class `name`, or creates it. A meta object lives until the process
/// ends; an existing one is returned as it was made. Takes the dictionary mutex; never reads the
/// dictionary files. Usable at static initialisation.
/// @param name the class name.
/// @param kind the kind of a new meta object.
/// @param clsid the class identifier of a new meta object; null: one is generated.
/// @param base the base meta object of a new meta object; may be null.
/// @param extendedName when not null, added to the classes that an extension class extends (also
///        for a meta object that already existed).
/// @return the meta object; null for a null name, for "QorNull", for a name of 5000 bytes or more,
///         and when memory runs out.
QORTS_API QorSysTSMetaClass* QorSysTSFindOrCreateMetaObject(const char* name, QorSysTSTypeOfClass kind,
                                                            const GUID* clsid, QorSysTSMetaClass* base,
                                                            const char* extendedName);

#endif  // QORSYSTS_META_CLASS_H
