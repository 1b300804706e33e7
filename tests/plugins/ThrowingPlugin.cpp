// A plug-in whose interface creators, creation functions and class factory fail the ways client
// code can: by throwing a std::exception or an int, by returning nothing, or (POSIX) by ending the
// calling thread. Each export is named after its fault.
#include <stdexcept>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "QorSysTSObjectModeler.h"
#include "tests/support/TestExport.h"

#define QORTEST_EXPORT extern "C" QORTS_TEST_EXPORT

namespace {

enum class Fault { kStd, kInt, kNull, kLines, kNullWhat, kExit };

// A std::exception whose what() gives nothing at all.
class NullWhat : public std::exception {
 public:
  const char* what() const noexcept override { return nullptr; }
};

// Fails as `fault` says; `nothing` is the result of a function that merely makes nothing.
template <typename Result>
Result Fail(Fault fault, Result nothing) {
  switch (fault) {
    case Fault::kStd:
      throw std::runtime_error("no shape today");
    case Fault::kInt:
      throw 42;
    case Fault::kLines:
      throw std::runtime_error("first line\nsecond line");
    case Fault::kNullWhat:
      throw NullWhat();
    case Fault::kExit:
#if !defined(_WIN32)
      pthread_exit(nullptr);
#endif
      break;
    case Fault::kNull:
      break;
  }
  return nothing;
}

}  // namespace

// Interface creators QorSysTSCreateIThrow<class>, and creation functions fctQorSysTSCreate<class>.
#define QORTEST_FAILING(className, fault)                                                                  \
  QORTEST_EXPORT IUnknown* QorSysTSCreateIThrow##className(QorSysTSBaseUnknown*, unsigned char) {          \
    return Fail<IUnknown*>(fault, nullptr);                                                                \
  }                                                                                                        \
  QORTEST_EXPORT QorSysTSBaseUnknown* fctQorSysTSCreate##className(void*) {                                \
    return Fail<QorSysTSBaseUnknown*>(fault, nullptr);                                                     \
  }

QORTEST_FAILING(ThrowStd, Fault::kStd)
QORTEST_FAILING(ThrowInt, Fault::kInt)
QORTEST_FAILING(ThrowNull, Fault::kNull)
QORTEST_FAILING(ThrowLines, Fault::kLines)
QORTEST_FAILING(ThrowNullWhat, Fault::kNullWhat)
QORTEST_FAILING(ThrowAnon, Fault::kStd)
QORTEST_FAILING(ThrowExit, Fault::kExit)

// The last byte of the class identifier chooses the fault; out is never written.
QORTEST_EXPORT HRESULT QorSysTSDllGetClassObject(const GUID& clsid, const GUID&, void**) {
  static const Fault kFaults[] = {Fault::kStd, Fault::kInt, Fault::kNull, Fault::kExit};
  const unsigned index = clsid.Data4[7];
  return Fail<HRESULT>(index < 4 ? kFaults[index] : Fault::kNull, E_FAIL);
}
