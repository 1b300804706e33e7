// A plug-in whose static initialisation calls back into the library manager while the platform
// loader runs it. The host may provide QorTestReentrantHook to hold the initialisation at a point
// of its choosing.
#include "runtime/QorThrLibraryManager.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include "tests/support/TestExport.h"

#if !defined(_WIN32)
extern "C" void QorTestReentrantHook() __attribute__((weak));
#endif

namespace {

// A DLL cannot bind to a symbol of the executable by itself: ask the executable's export table.
void CallHook() {
#if defined(_WIN32)
  auto hook = reinterpret_cast<void (*)()>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "QorTestReentrantHook")));
  if (hook != nullptr) hook();
#else
  if (QorTestReentrantHook) QorTestReentrantHook();
#endif
}

void* gLoadedFromInit = nullptr;

struct CallBack {
  CallBack() {
    CallHook();
    gLoadedFromInit = qorts::QorThrLibraryManager::LoadLibraryW("QorTestCounter");
  }
} gCallBack;

}  // namespace

extern "C" QORTS_TEST_EXPORT void* QorTestLoadedFromInit() { return gLoadedFromInit; }
