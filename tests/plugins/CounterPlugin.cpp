// A plug-in that counts how often its static initialisation runs.
#include <atomic>

namespace {

std::atomic<int> gInitRuns{0};

struct CountInit {
  CountInit() { gInitRuns.fetch_add(1); }
} gCountInit;

}  // namespace

extern "C" __attribute__((visibility("default"))) int QorTestInitRuns() { return gInitRuns.load(); }
