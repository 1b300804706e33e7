// The library's entry point. Static initialisation has already run when it is called on process
// attach; the library needs no per-thread notifications, so it turns them off.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
