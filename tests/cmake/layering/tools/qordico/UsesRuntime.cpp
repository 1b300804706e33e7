// qordico sees the public headers alone.
#include "runtime/QorMutex.h"
#include "QorSysTSObjectModeler.h"
