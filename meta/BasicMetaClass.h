// The root of the library's own meta classes: name, class identifier and base of a class.
#ifndef QORTS_META_BASIC_META_CLASS_H
#define QORTS_META_BASIC_META_CLASS_H

#include "QorSysTSMetaClass.h"
#include "QorSysTSSmartMutex.h"
#include "runtime/InternalExport.h"

class ExtensionMetaClass;
class ImplementationMetaClass;

// The meta class of every kind other than implementation and extension classes. `name`, `classId`
// and `baseMeta` are set by the constructor and never change, so the kind-of questions take no lock.
class QORTS_INTERNAL BasicMetaClass : public QorSysTSMetaClass {
 public:
  BasicMetaClass(const GUID* classId, const char* name, QorSysTSMetaClass* base);
  ~BasicMetaClass() override;

  const char* GetName() override;
  int IsAKindOfId(const GUID& id) override;
  int IsAKindOfName(const char* name) override;
  const GUID& GetClassId() override;
  QorSysTSMetaClass* GetBaseMetaObject() override;
  // In line, so that a caller that finds this function in the meta object's table (compilers
  // test for the likely one) does without the call.
  BasicMetaClass* AsBasicMetaClass() override { return this; }

  // The creator of the interface `iid` for objects of this class, or null (always null here).
  virtual InterfaceCreator GetInterfaceCreator(const GUID& iid);
  // This meta object as an extension class, or as an implementation class (an extension class
  // is one too), or null: what the derived class's constructor recorded of itself, read without
  // a virtual call on the object's hot paths.
  ExtensionMetaClass* AsExtensionMetaClass() const { return extensionView; }
  ImplementationMetaClass* ImplementationView() const { return implementationView; }

  // Test view: whether the calling thread holds this meta object's cacheMutex.
  bool CacheMutexHeldByCurrentThread() const;

 protected:
  // Guards the additions to the interface cache of the derived classes (lookups take no lock);
  // taken only around one addition, never together with dicoMutex. Lock order: runtime/LockOrder.h.
  qorts::QorSmartMutex cacheMutex;
  const GUID* classId;      // interned
  const char* name;         // pooled
  BasicMetaClass* baseMeta; // the base's own view, or null
  // Set once by the constructors of the derived classes, before the meta object is published.
  ExtensionMetaClass* extensionView = nullptr;
  ImplementationMetaClass* implementationView = nullptr;
};

#endif  // QORTS_META_BASIC_META_CLASS_H
