// The interface that the tie plug-in hands out, shared by the plug-in and its tests.
#ifndef QORTS_TESTS_PLUGINS_TIE_COUNT_H
#define QORTS_TESTS_PLUGINS_TIE_COUNT_H

#include "QorSysTSPlatformTypes.h"

// {5E1F0C7A-2B44-4D19-9A61-7C3B0E2D4F58}
constexpr GUID IID_ITieCount = {0x5E1F0C7A, 0x2B44, 0x4D19, {0x9A, 0x61, 0x7C, 0x3B, 0x0E, 0x2D, 0x4F, 0x58}};

class ITieCount : public IUnknown {
 public:
  virtual int Answer() = 0;
};

#endif  // QORTS_TESTS_PLUGINS_TIE_COUNT_H
