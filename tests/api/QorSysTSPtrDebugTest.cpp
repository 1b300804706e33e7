// QorSysTSPtr in a client built without NDEBUG: -> and * on an empty pointer stop at an assertion
// instead of following a null pointer.
#undef NDEBUG
#include <gtest/gtest.h>

#include "QorSysTSPtr.h"

namespace {

// A type of this file alone, so that no other translation unit's QorSysTSPtr of it, built with
// NDEBUG, stands in for this one.
struct DebugCounted {
  int AddRef() { return 2; }
  int Release() { return 1; }
  int value = 7;
};

TEST(QorSysTSPtrDebug, ArrowAndStarOnAnEmptyPointerAssert) {
  QorSysTSPtr<DebugCounted> empty;
  EXPECT_DEATH(static_cast<void>(empty->value), "-> on an empty QorSysTSPtr");
  EXPECT_DEATH(static_cast<void>((*empty).value), "\\* on an empty QorSysTSPtr");
  DebugCounted held;
  QorSysTSPtr<DebugCounted> full(&held);
  EXPECT_EQ(full->value, 7);
  EXPECT_EQ((*full).value, 7);
}

}  // namespace
