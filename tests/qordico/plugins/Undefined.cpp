// libQordicoUndefined: a plug-in that calls a function that no library defines, so that the
// loader refuses it ("undefined symbol").
#include "QorSysTSObjectModeler.h"

extern "C" int QordicoNowhere(void);

extern "C" __attribute__((visibility("default"))) IUnknown* QorSysTSCreateIMkShapeMkBroken(QorSysTSBaseUnknown*,
                                                                                           unsigned char) {
  return QordicoNowhere() != 0 ? nullptr : nullptr;
}
