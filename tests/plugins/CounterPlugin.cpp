// A plug-in that counts how often its static initialisation runs.
#include <atomic>

#include "tests/support/TestExport.h"

namespace {

std::atomic<int> gInitRuns{0};

struct CountInit {
  CountInit() { gInitRuns.fetch_add(1); }
} gCountInit;

}  // namespace

extern "C" QORTS_TEST_EXPORT int QorTestInitRuns() { return gInitRuns.load(); }
