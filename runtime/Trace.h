// The trace switch: QorSysTSTrace names the categories of events that the library writes, one
// line each, to the standard error stream (or to QorSysTSTraceFile), each line whole.
#ifndef QORTS_RUNTIME_TRACE_H
#define QORTS_RUNTIME_TRACE_H

#include <atomic>

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define QORTS_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define QORTS_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

namespace qorts {

// The words of QorSysTSTrace, a comma-separated list ("all" is every one).
enum TraceCategory : unsigned {
  kTraceLoad = 1u << 0,     // "load": dictionary directories and files, libraries, symbols
  kTraceResolve = 1u << 1,  // "resolve": each step of an interface resolution
  kTraceCreate = 1u << 2,   // "create": each step of a creation by class identifier or by name
  kTraceRefs = 1u << 3,     // "refs": the objects alive at exit, by class; QorSysTSTraceClasses
  // "guard", not part of "all": a call on an ended object, the final Release of an object that
  // new did not make, two threads in an object that is not thread safe (objects/ObjectGuard.h);
  // each is one line and a backtrace, then abort, or with QorSysTSGuard=report a failed call.
  kTraceGuard = 1u << 4,
  kTraceWaits = 1u << 5,    // "waits": a wait for a lock longer than QorSysTSTraceWaitMs
};

// QorSysTSTraceWaitMs, the milliseconds of a wait that the watchdog reports (default 1000).
QORTS_INTERNAL unsigned long TraceWaitMs();

// Set in the mask until the environment has been read.
constexpr unsigned kTraceUnread = 1u << 31;
// Not a word of QorSysTSTrace: set in the mask once a resolution observer has been registered,
// and kept (meta/ResolutionObserver.h), so that the hot paths see it with the switch.
constexpr unsigned kWatchResolutionObserver = 1u << 30;

// The categories switched on and the observers' bits, or kTraceUnread. Relaxed loads and stores: the mask is a value of
// its own, and what the writer needs besides is published by the function-local static that
// holds the trace's settings (runtime/Trace.cpp). Hidden in the installed library, so that it reads the mask with one load; the white-box
// build exports it for the inline readers that tests call (tests ask TraceSwitchOn otherwise).
QORTS_INTERNAL extern std::atomic<unsigned> gTraceMask;

// Whether `category` is traced, given a mask that has it or kTraceUnread.
QORTS_INTERNAL bool TracingAfterAll(unsigned mask, unsigned category);

// Whether `category` is traced: one relaxed load and one test once the switch has been read and
// found off, which is all that the objects' AddRef and Release pay.
inline bool Tracing(unsigned category) {
  const unsigned mask = gTraceMask.load(std::memory_order_relaxed);
#if defined(__GNUC__)
  if (__builtin_expect((mask & (category | kTraceUnread)) == 0, 1)) return false;
#else
  if ((mask & (category | kTraceUnread)) == 0) return false;
#endif
  return TracingAfterAll(mask, category);
}

// Whether something watches: a word of QorSysTSTrace, or an observer, is on. The one test that a
// hot path makes before it takes its shortest way, with the one relaxed load of the mask: the
// way for watched calls then asks each watcher by Tracing. The first call reads the switch.
QORTS_INTERNAL bool WatchedAfterAll(unsigned mask);
inline bool Watched() {
  const unsigned mask = gTraceMask.load(std::memory_order_relaxed);
#if defined(__GNUC__)
  if (__builtin_expect(mask == 0, 1)) return false;
#else
  if (mask == 0) return false;
#endif
  return WatchedAfterAll(mask);
}

// `condition`, and false as well when something may watch: one test for both. A false answer
// is followed by Watched(), which reads the switch the first time.
inline bool UnwatchedAnd(bool condition) {
  const unsigned mask = gTraceMask.load(std::memory_order_relaxed);
  return (mask | static_cast<unsigned>(!condition)) == 0;
}

// The same in two steps, for a call that hands its one load of the word on: WatchWord loads it,
// UnwatchedAnd tests it with `condition`, and WatchedBy tells what Watched() would have of it.
inline unsigned WatchWord() { return gTraceMask.load(std::memory_order_relaxed); }
inline bool UnwatchedAnd(unsigned watchWord, bool condition) {
  return (watchWord | static_cast<unsigned>(!condition)) == 0;
}
inline bool WatchedBy(unsigned watchWord) { return watchWord != 0 && WatchedAfterAll(watchWord); }

// Sets `bit` (kWatchResolutionObserver) in the mask for good.
QORTS_INTERNAL void WatchAlways(unsigned bit);

// Tracing for code outside the library (tests).
QORTS_INTERNAL bool TraceSwitchOn(unsigned category);

// Writes "QorSysTS: [<thread>] <category>: <text>\n" with one write, formatted in a buffer on the
// stack; a line longer than kTraceLineSize is cut and ends in "...". Allocates nothing and takes
// no lock of the library, so any code may trace with any lock held.
constexpr unsigned kTraceLineSize = 512;
QORTS_INTERNAL void TraceLine(unsigned category, const char* format, ...) QORTS_PRINTF_FORMAT(2, 3);

// "0x" and the address in lower-case hexadecimal digits, the same on every platform, into `text`.
constexpr unsigned kTraceAddressSize = 2 + 2 * sizeof(void*) + 1;
QORTS_INTERNAL const char* TraceAddress(const void* address, char (&text)[kTraceAddressSize]);

// What a trace line writes for an interface or a class that it names by identifier: the name and
// the identifier's braced text, "IShape {748A125F-7C30-4111-A7D1-045BE25A22A5}", when `name` is
// not null, else the braced text alone, so that a line is found by either. A name too long for
// `text` is left out. The one home of that form; allocates nothing and takes no lock.
constexpr unsigned kTraceNamedIdSize = 256;
QORTS_INTERNAL const char* TraceNamedId(const GUID& id, const char* name, char (&text)[kTraceNamedIdSize]);

// Writes the calling thread's backtrace where the trace writes, after a guard's line.
QORTS_INTERNAL void TraceBacktrace();

// Whether QorSysTSGuard=report: a guard's line is followed by a failed call, not by abort.
QORTS_INTERNAL bool GuardReports();

// Whether QorSysTSTraceClasses names the class `className` (null: no).
QORTS_INTERNAL bool TracedClass(const char* className);

}  // namespace qorts

#endif  // QORTS_RUNTIME_TRACE_H
