// Plug-ins that end the process that loads them, one way each, chosen by QORDICO_FAILURE when it
// is built: 1 abort(), 2 a write through a null pointer, 3 waiting for ever, 4 exit(3), 5 a call
// into libQordicoGone, which the loader cannot find; 0 loads as it should; 6 (not on Windows)
// loads as it should and aborts when its creator is first looked up: the creator is an indirect
// function, whose resolver picks an implementation for the machine as the symbol is looked up;
// 7 (not on Windows) leaves a process behind that holds the loading process's standard error
// stream and all its other descriptors, and aborts: that process ends by itself when the process
// that started the loading one has ended, or after a minute.
// Each says on stderr what it does first; the good one makes meta objects of a class and its
// base class. The
// dictionaries of ../cases/children declare them. On Windows abort()
// ends the process with exit status 3, and the loader turns a fault in a library's
// initialisation into a load that fails.
#include <cstdio>
#include <cstdlib>

#include "QorSysTSObjectModeler.h"

#if defined(_WIN32)
#include <windows.h>
#define FAILING_EXPORT __declspec(dllexport)
#define FAILING_IMPORT __declspec(dllimport)
#else
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#define FAILING_EXPORT __attribute__((visibility("default")))
#define FAILING_IMPORT
#endif

#if defined(__SANITIZE_THREAD__)
#define FAILING_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FAILING_UNDER_TSAN 1
#endif
#endif

#if QORDICO_FAILURE == 5
extern "C" FAILING_IMPORT int QordicoGoneValue(void);
#endif

namespace {

// A sanitizer would catch the null pointer before the fault does.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((no_sanitize("undefined")))
#endif
int Fail() {
#if QORDICO_FAILURE == 1
  std::fputs("QordicoAborts: giving up as it loads\n", stderr);
  std::abort();
#elif QORDICO_FAILURE == 2
  std::fputs("QordicoSegfaults: writing through a null pointer\n", stderr);
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
#elif QORDICO_FAILURE == 3
  std::fputs("QordicoHangs: waiting for ever\n", stderr);
  std::fflush(stderr);  // not unbuffered everywhere, and the process never ends by itself
  for (;;) {
#if defined(_WIN32)
    Sleep(INFINITE);
#else
    pause();
#endif
  }
#elif QORDICO_FAILURE == 4
  std::fputs("QordicoExits: exit(3)\n", stderr);
#if defined(FAILING_UNDER_TSAN)
  // ThreadSanitizer ignores memory accesses while a library initialises, and its exit reports
  // that ignore as never ended and replaces the status with its own; the system call ends the
  // process with the plug-in's status, as exit does without the sanitizer.
  syscall(SYS_exit_group, 3);
#endif
  std::exit(3);
#elif QORDICO_FAILURE == 5
  return QordicoGoneValue();
#elif QORDICO_FAILURE == 7
  std::fputs("QordicoLingers: leaving a process behind that holds stderr\n", stderr);
  std::fflush(stderr);
  const pid_t starter = getppid();
  if (fork() == 0) {
    for (int second = 0; second < 60 && kill(starter, 0) == 0; ++second) sleep(1);
    _exit(0);
  }
  std::abort();
#endif
  return 0;
}

const int gFailed = Fail();

#if QORDICO_FAILURE == 0
// The good one's class has a base class of its own, which only the meta objects tell.
const GUID kFxBaseId = {0x0e6b5f21, 0x3c1d, 0x4e2a, {0x9b, 0x7c, 0x5d, 0x4e, 0x3f, 0x2a, 0x1b, 0x0c}};
const GUID kFxGoodId = {0x0e6b5f22, 0x3c1d, 0x4e2a, {0x9b, 0x7c, 0x5d, 0x4e, 0x3f, 0x2a, 0x1b, 0x0c}};
QorSysTSMetaClass* const gBaseMeta =
    QorSysTSFindOrCreateMetaObject("FxBase", TypeImplementation, &kFxBaseId, QorSysTSBaseUnknown::MetaObject(), nullptr);
QorSysTSMetaClass* const gGoodMeta =
    QorSysTSFindOrCreateMetaObject("FxGood", TypeImplementation, &kFxGoodId, gBaseMeta, nullptr);
#endif

}  // namespace

// qordico resolves up to the symbol lookup and never calls a creator: a call ends the process,
// and a test of check --resolve or explain then has a finding that it does not expect.
extern "C" FAILING_EXPORT IUnknown* QorSysTSCreateIFxThingFxGood(QorSysTSBaseUnknown*, unsigned char) {
  if (gFailed == 0) {
    std::fputs("QordicoGood: its creator was called\n", stderr);
    std::abort();
  }
  return nullptr;
}

#if QORDICO_FAILURE == 6
extern "C" {
static IUnknown* CreateThing(QorSysTSBaseUnknown*, unsigned char) { return nullptr; }
// The resolver: of external linkage (hidden), which the ifunc attribute of every compiler finds.
IUnknown* (*ChooseCreateThing())(QorSysTSBaseUnknown*, unsigned char) {
  std::fputs("QordicoAbortsOnLookup: no creator for this machine\n", stderr);
  std::abort();
  return &CreateThing;
}
FAILING_EXPORT IUnknown* QorSysTSCreateIFxThingFxAbortsOnLookup(QorSysTSBaseUnknown*, unsigned char)
    __attribute__((ifunc("ChooseCreateThing")));
}
#endif
