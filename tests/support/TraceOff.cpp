// Linked into every test program: the trace switch of the environment that runs the tests never
// reaches them, so that what they write to stderr is theirs alone. A test that traces sets the
// switch itself before its first call into the library.
#include <cstdlib>

namespace {

struct TraceOff {
  TraceOff() {
    unsetenv("QorSysTSTrace");
    unsetenv("QorSysTSTraceFile");
    unsetenv("QorSysTSTraceClasses");
    unsetenv("QorSysTSTraceWaitMs");
  }
} gTraceOff;

}  // namespace
