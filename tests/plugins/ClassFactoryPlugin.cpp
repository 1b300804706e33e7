// A class library: its "QorSysTSDllGetClassObject" records the arguments of each call and returns
// the result that the host chose. Only a successful result writes an object to out.
#include <mutex>

#include "EntryObjects.h"
#include "tests/support/TestExport.h"

#define QORTEST_EXPORT extern "C" QORTS_TEST_EXPORT

namespace {

struct CallRecord {
  std::mutex mutex;
  int calls = 0;
  HRESULT result = S_OK;
  const GUID* clsid = nullptr;
  const GUID* iid = nullptr;
  void** out = nullptr;
};

CallRecord& Record() {
  static CallRecord record;
  return record;
}

}  // namespace

QORTEST_EXPORT HRESULT QorSysTSDllGetClassObject(const GUID& clsid, const GUID& iid, void** out) {
  CallRecord& record = Record();
  HRESULT result;
  {
    std::lock_guard<std::mutex> lock(record.mutex);
    ++record.calls;
    record.clsid = &clsid;
    record.iid = &iid;
    record.out = out;
    result = record.result;
  }
  if (result == S_OK) *out = static_cast<QorSysTSBaseUnknown*>(new EntryMadeObject(out, "QorTestClassFactory"));
  return result;
}

QORTEST_EXPORT void QorTestSetClassObjectResult(HRESULT result) {
  std::lock_guard<std::mutex> lock(Record().mutex);
  Record().result = result;
}

// The number of calls so far, and the addresses that the last one received.
QORTEST_EXPORT int QorTestLastClassObjectCall(const GUID** clsid, const GUID** iid, void*** out) {
  std::lock_guard<std::mutex> lock(Record().mutex);
  *clsid = Record().clsid;
  *iid = Record().iid;
  *out = Record().out;
  return Record().calls;
}
