// The trace switch and the line writer.
#include "runtime/Trace.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "QorSysTSGuid.h"
#include "runtime/SysCalls.h"

namespace qorts {

std::atomic<unsigned> gTraceMask{kTraceUnread};

namespace {

constexpr size_t kClassListSize = 512;

constexpr unsigned long kDefaultWaitMs = 1000;

struct TraceConfig {
  unsigned mask;
  intptr_t handle;
  bool guardReports;  // QorSysTSGuard=report
  unsigned long waitMs;  // QorSysTSTraceWaitMs
  // QorSysTSTraceClasses as ",Name,Name,", so that a class matches as ",Name,"; cut to the size.
  char classes[kClassListSize];
};

struct CategoryWord {
  const char* word;
  unsigned mask;
};

constexpr CategoryWord kCategoryWords[] = {
    {"load", kTraceLoad},     {"resolve", kTraceResolve}, {"create", kTraceCreate},
    {"refs", kTraceRefs},     {"waits", kTraceWaits},
    {"all", kTraceLoad | kTraceResolve | kTraceCreate | kTraceRefs | kTraceWaits},
    {"guard", kTraceGuard},
};

const char* CategoryName(unsigned category) {
  for (const CategoryWord& word : kCategoryWords) {
    if (word.mask == category) return word.word;
  }
  return "trace";
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Calls `onWord` with each comma-separated word of `list`, blanks around it dropped.
template <typename OnWord>
void ForEachWord(const char* list, OnWord onWord) {
  const char* p = list;
  while (*p != '\0') {
    while (IsBlank(*p) || *p == ',') ++p;
    const char* begin = p;
    while (*p != '\0' && *p != ',') ++p;
    const char* end = p;
    while (end > begin && IsBlank(end[-1])) --end;
    if (end > begin) onWord(begin, static_cast<size_t>(end - begin));
  }
}

// Formats a whole line into `line` and writes it to `handle`: the prefix, the category, the text.
void WriteLine(intptr_t handle, const char* category, const char* format, va_list arguments) {
  char line[kTraceLineSize];
  const int prefix = std::snprintf(line, sizeof line, "QorSysTS: [%lu] %s: ", Sys().threadId(), category);
  size_t length = prefix > 0 ? static_cast<size_t>(prefix) : 0;
  // The NUL's place at the end takes the line feed.
  const size_t room = sizeof line - 1;
  if (length < room) {
    // The callers' va_start initialised `arguments`.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int text = std::vsnprintf(line + length, sizeof line - length, format, arguments);
    if (text > 0) length += static_cast<size_t>(text);
  }
  if (length > room) {
    length = room;
    line[length - 3] = line[length - 2] = line[length - 1] = '.';
  }
  line[length++] = '\n';
  Sys().writeAll(handle, line, length);
}

void WriteLineTo(intptr_t handle, const char* category, const char* format, ...) QORTS_PRINTF_FORMAT(3, 4);
void WriteLineTo(intptr_t handle, const char* category, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteLine(handle, category, format, arguments);
  va_end(arguments);
}

// QorSysTSTraceWaitMs: a number of milliseconds from 1; anything else is said and the default used.
unsigned long ReadWaitMs(intptr_t handle) {
  const char* value = Sys().environmentValue("QorSysTSTraceWaitMs", false);
  if (value == nullptr || *value == '\0') return kDefaultWaitMs;
  unsigned long ms = 0;
  const char* p = value;
  for (; *p >= '0' && *p <= '9' && ms <= 86400000ul; ++p) ms = ms * 10 + static_cast<unsigned long>(*p - '0');
  if (*p != '\0' || ms == 0 || ms > 86400000ul) {
    WriteLineTo(handle, "trace", "QorSysTSTraceWaitMs=%s is not a number of milliseconds from 1 to 86400000; %lu is used",
                value, kDefaultWaitMs);
    return kDefaultWaitMs;
  }
  return ms;
}

TraceConfig ReadConfig() {
  TraceConfig config;
  config.mask = 0;
  config.handle = Sys().standardError();
  config.guardReports = false;
  config.classes[0] = '\0';
  config.waitMs = kDefaultWaitMs;
  const char* value = Sys().environmentValue("QorSysTSTrace", false);
  if (value == nullptr || *value == '\0') return config;
  ForEachWord(value, [&config](const char* word, size_t length) {
    for (const CategoryWord& known : kCategoryWords) {
      if (std::strlen(known.word) == length && std::memcmp(known.word, word, length) == 0) {
        config.mask |= known.mask;
        return;
      }
    }
    WriteLineTo(config.handle, "trace", "unknown category '%.*s' in QorSysTSTrace is ignored", static_cast<int>(length),
                word);
  });
  if (config.mask == 0) return config;
  // A host that runs with raised privileges must not be made to write where its user says.
  const char* file = Sys().environmentValue("QorSysTSTraceFile", true);
  if (file != nullptr && *file != '\0') {
    const intptr_t handle = Sys().openAppend(file);
    if (handle < 0) {
      WriteLineTo(config.handle, "trace",
                  "cannot open QorSysTSTraceFile %s; the trace goes to the standard error stream", file);
    } else {
      config.handle = handle;
    }
  }
  if ((config.mask & kTraceGuard) != 0) {
    const char* guard = Sys().environmentValue("QorSysTSGuard", false);
    config.guardReports = guard != nullptr && std::strcmp(guard, "report") == 0;
    // Its first call may load a library and allocate, which a guard's line must not.
    Sys().prepareBacktrace();
  }
  if ((config.mask & kTraceWaits) != 0) config.waitMs = ReadWaitMs(config.handle);
  const char* classes = Sys().environmentValue("QorSysTSTraceClasses", false);
  if (classes != nullptr && (config.mask & kTraceRefs) != 0) {
    size_t used = 0;
    config.classes[used++] = ',';
    ForEachWord(classes, [&config, &used](const char* word, size_t length) {
      if (used + length + 2 > sizeof config.classes) return;
      std::memcpy(config.classes + used, word, length);
      used += length;
      config.classes[used++] = ',';
    });
    config.classes[used] = '\0';
  }
  return config;
}

// Built by the first call that could trace, on whichever thread; the static's initialisation
// publishes it to every thread that reaches it later.
const TraceConfig& Config() {
  static const TraceConfig config = ReadConfig();
  return config;
}

// Reads QorSysTSTrace, QorSysTSTraceFile and QorSysTSTraceClasses once per process and returns
// the mask.
unsigned ReadTraceSwitch() {
  const unsigned words = Config().mask;
  // The observers' bits, which may have been set meanwhile, stay.
  unsigned mask = gTraceMask.load(std::memory_order_relaxed);
  while (!gTraceMask.compare_exchange_weak(mask, (mask & ~kTraceUnread & kWatchResolutionObserver) | words,
                                           std::memory_order_relaxed)) {
  }
  return (mask & ~kTraceUnread & kWatchResolutionObserver) | words;
}

}  // namespace

bool TracingAfterAll(unsigned mask, unsigned category) {
  if ((mask & kTraceUnread) != 0) mask = ReadTraceSwitch();
  return (mask & category) != 0;
}

bool WatchedAfterAll(unsigned mask) {
  if ((mask & kTraceUnread) != 0) mask = ReadTraceSwitch();
  return mask != 0;
}

void WatchAlways(unsigned bit) { gTraceMask.fetch_or(bit, std::memory_order_relaxed); }

bool TraceSwitchOn(unsigned category) { return Tracing(category); }

unsigned long TraceWaitMs() { return Config().waitMs; }

void TraceLine(unsigned category, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteLine(Config().handle, CategoryName(category), format, arguments);
  va_end(arguments);
}

const char* TraceNamedId(const GUID& id, const char* name, char (&text)[kTraceNamedIdSize]) {
  constexpr size_t kIdSize = 38;  // the braced text without its NUL
  size_t at = 0;
  if (name != nullptr) {
    const size_t length = std::strlen(name);
    if (length + 1 + kIdSize < sizeof text) {
      std::memcpy(text, name, length);
      text[length] = ' ';
      at = length + 1;
    }
  }
  char idText[39];
  std::memcpy(text + at, QorSysTSGuidToText(id, idText), kIdSize + 1);
  return text;
}

const char* TraceAddress(const void* address, char (&text)[kTraceAddressSize]) {
  uintptr_t value = reinterpret_cast<uintptr_t>(address);
  char digits[2 * sizeof(void*)];
  size_t n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  size_t at = 0;
  text[at++] = '0';
  text[at++] = 'x';
  while (n > 0) text[at++] = digits[--n];
  text[at] = '\0';
  return text;
}

void TraceBacktrace() { Sys().writeBacktrace(Config().handle); }

bool GuardReports() { return Config().guardReports; }

bool TracedClass(const char* className) {
  if (className == nullptr) return false;
  const char* list = Config().classes;
  const size_t length = std::strlen(className);
  for (const char* at = std::strchr(list, ','); at != nullptr && at[1] != '\0'; at = std::strchr(at + 1, ',')) {
    if (std::strncmp(at + 1, className, length) == 0 && at[1 + length] == ',') return true;
  }
  return false;
}

}  // namespace qorts
