// The plain reference counter: one atomic count, destroyed by the Release that brings it to 0.
#include "QorSysTSBaseUnknown.h"
#include "objects/ObjectGuard.h"
#include "runtime/Trace.h"

QorSysTSRefCounterUnknown::QorSysTSRefCounterUnknown() : count(1) {
  if (qorts::Watched()) qorts::GuardCounterBorn(this);
}

QorSysTSRefCounterUnknown::~QorSysTSRefCounterUnknown() = default;

// Sequentially consistent read-modify-writes: the Release that reaches 0 sees every write that
// other threads made before their own Release, so destroying the object races with nothing.
// While the guard is on, a call on an ended counter is refused before its count is touched.
int QorSysTSRefCounterUnknown::AddRef() {
  if (qorts::Watched() && qorts::GuardRefusesEnded(this, "AddRef")) return 0;
  return count.fetch_add(1) + 1;
}

int QorSysTSRefCounterUnknown::Release() {
  if (qorts::Watched() && qorts::GuardRefusesEnded(this, "Release")) return 0;
  const int32_t n = count.fetch_sub(1) - 1;
  if (n == 0) {
    if (qorts::Watched()) qorts::GuardCounterEnded(this);
    delete this;
  }
  return n;
}

// Copies nothing: a reference count belongs to its object, and taking another object's count
// would make this one end too early or never.
QorSysTSRefCounterUnknown& QorSysTSRefCounterUnknown::operator=(const QorSysTSRefCounterUnknown&) { return *this; }
