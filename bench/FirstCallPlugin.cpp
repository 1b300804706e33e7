// The class library of the first-call figure, built twice under two names: the bench opens one
// by hand (the floor) and has the object modeler find the other through a dictionary.
#include "QorSysTSPlugin.h"

extern "C" QORTS_PLUGIN_EXPORT IUnknown* QorSysTSCreateIBenchFirstBenchFirst(QorSysTSBaseUnknown* object,
                                                                              unsigned char) {
  return object;
}
