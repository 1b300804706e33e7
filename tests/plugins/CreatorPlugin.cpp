// A plug-in that exports interface creators under composed names and does nothing at load.
// Beside the creators that resolutions should find, it exports the ones that a wrong composition
// would find, so that a test sees a null answer come from the test that refused it.
#include "NamedUnknown.h"

// Plain class and interface.
QORTS_TEST_CREATOR(IBarFoo)
QORTS_TEST_CREATOR(IBarFallA)
QORTS_TEST_CREATOR(IBarFullFoo)
QORTS_TEST_CREATOR(IBarMemFoo)
QORTS_TEST_CREATOR(IBarLateNoSym)
QORTS_TEST_CREATOR(IBarLinkFoo)
QORTS_TEST_CREATOR(IBarMemBaseA)
QORTS_TEST_CREATOR(IBarNestBaseA)
// Two pairs of classes that share a class identifier.
QORTS_TEST_CREATOR(IBarShareOwnerA)
QORTS_TEST_CREATOR(IBarShareOtherA)
QORTS_TEST_CREATOR(IBarShareOwnerB)
QORTS_TEST_CREATOR(IBarShareOtherB)
// Leaf interfaces: the accepted one, and what the refused ones would give.
QORTS_TEST_CREATOR(IBarLeafLeafOk)
QORTS_TEST_CREATOR(IBarLeafMissingLeafMissing)
QORTS_TEST_CREATOR(IBarLeafMissing)
QORTS_TEST_CREATOR(IBarLeafOtherLeafUnrelated)
QORTS_TEST_CREATOR(IBarLeafUnrelated)
