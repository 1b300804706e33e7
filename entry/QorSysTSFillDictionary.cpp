// Static registration of creation functions: client libraries construct these objects while
// they load, possibly before this library's own static initialisation has run; the entry store
// is usable from then on.
#include "QorSysTSCreation.h"

#include <cstring>

#include "dictionary/Dictionary.h"

QorSysTSFillDictionary::QorSysTSFillDictionary(const char* className, const char* interfaceName,
                                               InterfaceCreator fct) {
  if (className == nullptr || interfaceName == nullptr || fct == nullptr) return;
  if (std::strcmp(interfaceName, "CreateInterface") != 0) return;
  // The client passed its ExternalObjectCreator in InterfaceCreator form; it is kept untyped and
  // turned back into an ExternalObjectCreator when called. A conflicting earlier registration
  // makes the store refuse this one with its own message, and the first stays in force.
  void* function = reinterpret_cast<void*>(reinterpret_cast<void (*)()>(fct));
  qorts::AddByNames(className, "CreateInterface", nullptr, nullptr, nullptr, function, nullptr);
}

QorSysTSFillDictionary::QorSysTSFillDictionary(const QorSysTSMetaClass*, const QorSysTSMetaClass*, InterfaceCreator) {}

int QorSysTSFillDictionary::InitMetaClasses(QorSysTSMetaClass*, QorSysTSMetaClass*) { return 1; }

QorSysTSFillDictionary& QorSysTSFillDictionary::operator=(const QorSysTSFillDictionary&) { return *this; }
