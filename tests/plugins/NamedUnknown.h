// A minimal interface object for resolution tests: it only carries the name of the creator that
// made it, so that a test can tell which exported creator it was given.
#ifndef QORTS_TESTS_PLUGINS_NAMED_UNKNOWN_H
#define QORTS_TESTS_PLUGINS_NAMED_UNKNOWN_H

#include "QorSysTSPlatformTypes.h"
#include "tests/support/TestExport.h"

class NamedUnknown : public IUnknown {
 public:
  explicit NamedUnknown(const char* name) : name_(name) {}
  virtual ~NamedUnknown() = default;
  HRESULT QueryInterface(const GUID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  QorSysTSRefCount AddRef() override { return 1; }
  QorSysTSRefCount Release() override { return 1; }
  const char* Name() const { return name_; }

 private:
  const char* name_;
};

class QorSysTSBaseUnknown;

// Defines the creator QorSysTSCreate<suffix>, which answers one static NamedUnknown named suffix.
#define QORTS_TEST_CREATOR(suffix)                                                                \
  extern "C" QORTS_TEST_EXPORT IUnknown* QorSysTSCreate##suffix(             \
      QorSysTSBaseUnknown*, unsigned char) {                                                      \
    static NamedUnknown object(#suffix);                                                          \
    return &object;                                                                               \
  }

#endif  // QORTS_TESTS_PLUGINS_NAMED_UNKNOWN_H
