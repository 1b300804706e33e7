// The plain reference counter: one atomic count, destroyed by the Release that brings it to 0.
#include "QorSysTSBaseUnknown.h"

QorSysTSRefCounterUnknown::QorSysTSRefCounterUnknown() : count(1) {}

QorSysTSRefCounterUnknown::~QorSysTSRefCounterUnknown() = default;

// Sequentially consistent read-modify-writes: the Release that reaches 0 sees every write that
// other threads made before their own Release, so destroying the object races with nothing.
int QorSysTSRefCounterUnknown::AddRef() { return count.fetch_add(1) + 1; }

int QorSysTSRefCounterUnknown::Release() {
  const int32_t n = count.fetch_sub(1) - 1;
  if (n == 0) delete this;
  return n;
}

// Copies nothing: a reference count belongs to its object, and taking another object's count
// would make this one end too early or never.
QorSysTSRefCounterUnknown& QorSysTSRefCounterUnknown::operator=(const QorSysTSRefCounterUnknown&) { return *this; }
