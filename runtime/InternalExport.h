// Visibility of the library's internal names: QORTS_INTERNAL, defined beside the public export
// macro because the public headers embed one internal type (the smart mutex).
#ifndef QORTS_RUNTIME_INTERNAL_EXPORT_H
#define QORTS_RUNTIME_INTERNAL_EXPORT_H

#include "QorSysTSExport.h"

#endif  // QORTS_RUNTIME_INTERNAL_EXPORT_H
