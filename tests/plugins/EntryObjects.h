// The objects that the creation fixtures make: each remembers the argument it was made from and
// the library that made it, so a test sees which creation path ran.
#ifndef QORTS_TESTS_PLUGINS_ENTRY_OBJECTS_H
#define QORTS_TESTS_PLUGINS_ENTRY_OBJECTS_H

#include "QorSysTSObjectModeler.h"

class EntryMadeObject : public QorSysTSBaseUnknown {
 public:
  EntryMadeObject(void* arg, const char* maker) : QorSysTSBaseUnknown(1), arg(arg), maker(maker) {}
  // No meta object: the object only carries its record of creation, and Release still ends it.
  QorSysTSMetaClass* GetMetaObject() const override { return nullptr; }

  void* const arg;
  const char* const maker;  // a literal of the creating code
};

#endif  // QORTS_TESTS_PLUGINS_ENTRY_OBJECTS_H
