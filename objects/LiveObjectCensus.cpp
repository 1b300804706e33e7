// The census of live objects offered to inspectors: the reference trace's table, copied under its
// lock and handed out after it is released, and its report on demand. No object is called.
#include <climits>

#include "QorSysTSDiagnostics.h"
#include "objects/RefTrace.h"
#include "runtime/SysCalls.h"

namespace {

int HandOut(uint64_t since, QorSysTSDiagLiveObjectCallback callback, void* context) {
  size_t count = 0;
  bool noMemory = false;
  qorts::LiveObject* list = qorts::LiveObjectsSince(since, count, noMemory);
  if (noMemory) return -2;
  for (size_t i = 0; i < count && callback != nullptr; ++i) {
    const QorSysTSDiagLiveObject object = {list[i].address, list[i].className,
                                           static_cast<long long>(list[i].birth)};
    callback(&object, context);
  }
  qorts::Free(list);
  return count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace

int QorSysTSDiagForEachLiveObject(QorSysTSDiagLiveObjectCallback callback, void* context) {
  return qorts::RefCensusOn() ? HandOut(0, callback, context) : -1;
}

long long QorSysTSDiagRefCheckpoint(void) {
  return qorts::RefCensusOn() ? static_cast<long long>(qorts::RefCheckpoint()) : -1;
}

int QorSysTSDiagForEachLiveObjectSince(long long checkpoint, QorSysTSDiagLiveObjectCallback callback,
                                       void* context) {
  if (!qorts::RefCensusOn()) return -1;
  return HandOut(checkpoint > 0 ? static_cast<uint64_t>(checkpoint) : 0, callback, context);
}

int QorSysTSDiagWriteRefReport(void) {
  if (!qorts::RefCensusOn()) return -1;
  return qorts::WriteRefReport() ? 0 : -2;
}
