// libQordicoGone: a library that libQordicoNeedsGone needs and that the loader does not find.
#if defined(_WIN32)
#define GONE_EXPORT __declspec(dllexport)
#else
#define GONE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" GONE_EXPORT int QordicoGoneValue(void) { return 0; }
