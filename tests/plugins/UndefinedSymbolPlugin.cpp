// A plug-in that needs a function that no library defines: the loader refuses it.
#include "tests/support/TestExport.h"

extern "C" void QorTestNeverDefined();

extern "C" QORTS_TEST_EXPORT void QorTestCallsUndefined() { QorTestNeverDefined(); }
