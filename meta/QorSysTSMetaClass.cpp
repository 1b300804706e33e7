// The exported abstract meta class: the one operation it implements, and its special members.
#include "QorSysTSMetaClass.h"

const GUID CLSID_QorSysTSMetaClass = {0xDC9A2804, 0x3801, 0x43DE, {0xAD, 0x64, 0x97, 0x1F, 0xAE, 0x3C, 0x7F, 0x4A}};

QorSysTSMetaClass::QorSysTSMetaClass() = default;

QorSysTSMetaClass::QorSysTSMetaClass(const QorSysTSMetaClass&) = default;

QorSysTSMetaClass& QorSysTSMetaClass::operator=(const QorSysTSMetaClass&) { return *this; }

QorSysTSMetaClass::~QorSysTSMetaClass() = default;

int QorSysTSMetaClass::IsAKindOf(const QorSysTSMetaClass* other) const {
  // Follows the virtual GetBaseMetaObject, so clients' own meta classes take part.
  for (QorSysTSMetaClass* cur = const_cast<QorSysTSMetaClass*>(this); cur != nullptr; cur = cur->GetBaseMetaObject()) {
    if (cur == other) return 1;
  }
  return 0;
}
