// Meta objects: the run-time description of a class of the object model, and the function that
// finds or creates the one meta object of a class.
#ifndef QORSYSTS_META_CLASS_H
#define QORSYSTS_META_CLASS_H

#include <cstdint>

#include "QorSysTSExport.h"
#include "QorSysTSPlatformTypes.h"

class QorSysTSBaseUnknown;
class BasicMetaClass;  // the library's own meta classes; only declared here

// The kind of a class, given when its meta object is created. Any value other than the three
// named ones (0 included) makes a basic class.
enum QorSysTSTypeOfClass : int32_t {
  TypeImplementation = 1,
  TypeCachedExtension = 4,
  TypeTransientExtension = 5,
};

// Makes the interface pointer of one interface for `object`, or returns null.
typedef IUnknown* (*InterfaceCreator)(QorSysTSBaseUnknown* object, unsigned char fullyThreadSafe);
// Makes a new extension object (count 1, no implementation yet), or returns null.
typedef QorSysTSBaseUnknown* (*ExtensionCreator)();
// Makes an object from the caller's argument, or returns null.
typedef QorSysTSBaseUnknown* (*ExternalObjectCreator)(void* arg);

// The abstract meta class that clients see. Every meta object the library makes derives from it;
// clients may derive meta classes of their own. The name, identifier and base of a meta object
// never change, so none of the kind-of questions takes a lock.
class QORTS_API QorSysTSMetaClass {
 public:
  // The class name.
  virtual const char* GetName() = 0;
  // 1 when this meta object is `other` or has it up its chain of bases (GetBaseMetaObject);
  // 0 otherwise, and for null.
  virtual int IsAKindOf(const QorSysTSMetaClass* other) const;
  // 1 when this class or one of its bases has the class identifier `id`.
  virtual int IsAKindOfId(const GUID& id) = 0;
  // 1 when this class or one of its bases has the name `name`; 0 for null.
  virtual int IsAKindOfName(const char* name) = 0;
  // The class identifier.
  virtual const GUID& GetClassId() = 0;
  // The base class's meta object, or null.
  virtual QorSysTSMetaClass* GetBaseMetaObject() = 0;
  // The library's own view of this meta object, or null for a client's meta class.
  virtual BasicMetaClass* AsBasicMetaClass() = 0;

  // Copy and assignment copy nothing: the abstract class holds no data.
  QorSysTSMetaClass(const QorSysTSMetaClass&);
  QorSysTSMetaClass& operator=(const QorSysTSMetaClass&);

 protected:
  QorSysTSMetaClass();
  // Meta objects live until the process ends; nothing deletes them through this class.
  virtual ~QorSysTSMetaClass();
};

// {DC9A2804-3801-43DE-AD64-971FAE3C7F4A}: the interface identifier under which meta objects are
// registered in the dictionary.
extern QORTS_API const GUID CLSID_QorSysTSMetaClass;

// Finds the meta object of the class `name`, or creates it: of the kind `kind`, with the class
// identifier `clsid` (null: one is generated) and the base meta object `base` (may be null).
// `extendedName`, when not null, is added to the classes that an extension class extends (also
// for a meta object that already existed). A meta object lives until the process ends; an
// existing one is returned as it was made. Returns null for a null name, for "QorNull", and
// when memory runs out. Takes the dictionary mutex; never reads the dictionary files.
QORTS_API QorSysTSMetaClass* QorSysTSFindOrCreateMetaObject(const char* name, QorSysTSTypeOfClass kind,
                                                            const GUID* clsid, QorSysTSMetaClass* base,
                                                            const char* extendedName);

#endif  // QORSYSTS_META_CLASS_H
