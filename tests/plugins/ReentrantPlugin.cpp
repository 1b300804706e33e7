// A plug-in whose static initialisation calls back into the library manager while the platform
// loader runs it. The host may provide QorTestReentrantHook to hold the initialisation at a point
// of its choosing.
#include "runtime/QorThrLibraryManager.h"

extern "C" void QorTestReentrantHook() __attribute__((weak));

namespace {

void* gLoadedFromInit = nullptr;

struct CallBack {
  CallBack() {
    if (QorTestReentrantHook) QorTestReentrantHook();
    gLoadedFromInit = qorts::QorThrLibraryManager::LoadLibraryW("QorTestCounter");
  }
} gCallBack;

}  // namespace

extern "C" __attribute__((visibility("default"))) void* QorTestLoadedFromInit() { return gLoadedFromInit; }
