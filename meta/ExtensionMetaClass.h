// The meta class of extension classes: lists the classes that the extension extends.
#ifndef QORTS_META_EXTENSION_META_CLASS_H
#define QORTS_META_EXTENSION_META_CLASS_H

#include <cstdint>

#include "dictionary/Dictionary.h"
#include "meta/ImplementationMetaClass.h"
#include "runtime/InternalExport.h"
#include "runtime/ThreadAnnotations.h"

class QORTS_INTERNAL ExtensionMetaClass : public ImplementationMetaClass {
 public:
  ExtensionMetaClass(const GUID* classId, const char* name, QorSysTSMetaClass* base, QorSysTSTypeOfClass kind);
  ~ExtensionMetaClass() override;

  // TypeCachedExtension or TypeTransientExtension.
  QorSysTSTypeOfClass GetKind();
  // Adds the pooled copy of `className` once; keeps the order of first addition.
  void AddExtendedClass(const char* className);
  // Whether the pooled name is listed (compared by address).
  bool ContainsExtendedClass(const char* pooledName);
  // Whether this extension lists the class of `meta`.
  bool ExtendsClass(const QorSysTSMetaClass* meta);

  // Test views.
  int32_t ExtendedCount();
  int32_t ExtendedCapacity();
  // The name at `index` of the list, or null outside it.
  const char* ExtendedClass(int32_t index);

 protected:
  const char** extendedClasses QORTS_GUARDED_BY(extendedMutex);  // pooled names
  int32_t extendedCount QORTS_GUARDED_BY(extendedMutex);
  int32_t extendedCapacity QORTS_GUARDED_BY(extendedMutex);
  QorSysTSTypeOfClass kind;
  // Guards the list; taken after an object's lock, a cacheMutex or dicoMutex, before the pool
  // mutexes (runtime/LockOrder.h).
  qorts::QorSmartMutex extendedMutex QORTS_ACQUIRED_AFTER(cacheMutex, qorts::DicoMutex());
};

#endif  // QORTS_META_EXTENSION_META_CLASS_H
