// Calls into client code (creators, creation functions, class factories): what a client function
// throws stops there, is reported on stderr in one line, and becomes the calling operation's own
// failure, so that no C++ exception crosses the library's plain-function interface.
#ifndef QORTS_RUNTIME_CLIENT_CALL_H
#define QORTS_RUNTIME_CLIENT_CALL_H

#include <cstddef>
#include <cstring>
#include <exception>

#include "runtime/InternalExport.h"

// glibc ends a thread (pthread_exit, cancellation) by unwinding its stack with an exception of
// this type, which must go on to the thread's start: a handler that swallows it aborts the process.
#if defined(__GLIBC__) && defined(__GLIBCXX__)
#include <cxxabi.h>
#define QORTS_HAS_FORCED_UNWIND 1
// The C++ runtime binds the handler's reference to no object for that foreign exception; the
// handler never touches it, so the undefined-behaviour sanitizer's null check is left out.
#define QORTS_FORCED_UNWIND_HANDLER __attribute__((no_sanitize("null")))
#else
#define QORTS_HAS_FORCED_UNWIND 0
#define QORTS_FORCED_UNWIND_HANDLER
#endif

namespace qorts {

// What a client function is to the library; each role has its own words in the report.
enum class ClientRole {
  kInterfaceCreator,  // called by QueryInterface; subject: the class of the object asked
  kExtensionCreator,  // called by the extension lookup; subject: the extension class
  kCreationFunction,  // called by creation by name; subject: that name
  kClassFactory,      // called by creation by class identifier
};

// A client function as the report names it: by its symbol when it has one, else by its subject.
struct ClientFunction {
  ClientRole role;
  const char* symbol;   // the symbol it was looked up by; null to ask the loader about `address`
  const void* address;  // the function itself; null when `symbol` names it
  const char* subject;  // what it was asked to make, for a function that no library exports
  const char* library;  // the library it was looked up in, or null
};

// The address of a function, as an object pointer.
template <typename Function>
const void* FunctionAddress(Function function) {
  static_assert(sizeof(Function) == sizeof(const void*), "a function address fits an object pointer");
  const void* address;
  std::memcpy(&address, &function, sizeof address);
  return address;
}

// A function known by its address: named by the symbol under which its library exports it, else
// by `subject`. The loader is asked only when the report is written.
template <typename Function>
ClientFunction ClientFunctionAt(ClientRole role, Function function, const char* subject,
                                const char* library = nullptr) {
  static_assert(sizeof(Function) == sizeof(const void*), "a function address fits an object pointer");
  const void* address;
  std::memcpy(&address, &function, sizeof address);
  return ClientFunction{role, nullptr, address, subject, library};
}

// A function looked up by `symbol` in `library`.
inline ClientFunction ClientFunctionNamed(ClientRole role, const char* symbol, const char* library) {
  return ClientFunction{role, symbol, nullptr, nullptr, library};
}

// Writes the one line that says `function` threw: `what` is the exception's what(), null for an
// exception that is no std::exception. Allocates nothing and takes no lock of the library.
QORTS_INTERNAL void ReportClientThrow(const ClientFunction& function, const char* what);

// Returns call(); when it throws, reports the function that `name()` gives (worked out only then)
// and returns `failure`. glibc's forced unwind goes on untouched, ending the thread.
template <typename Result, typename Call, typename Name>
QORTS_FORCED_UNWIND_HANDLER Result CallClient(Result failure, Call call, Name name) {
  try {
    return call();
  }
#if QORTS_HAS_FORCED_UNWIND
  catch (abi::__forced_unwind&) {
    throw;
  }
#endif
  catch (const std::exception& thrown) {
    ReportClientThrow(name(), thrown.what());
  } catch (...) {
    ReportClientThrow(name(), nullptr);
  }
  return failure;
}

}  // namespace qorts

#endif  // QORTS_RUNTIME_CLIENT_CALL_H
