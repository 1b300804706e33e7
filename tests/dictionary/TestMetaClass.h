// A minimal client meta class for dictionary tests that need a meta object in the store.
#ifndef QORTS_TESTS_DICTIONARY_TEST_META_CLASS_H
#define QORTS_TESTS_DICTIONARY_TEST_META_CLASS_H

#include <cstring>

#include "QorSysTSMetaClass.h"
#include "pools/GuidPool.h"

namespace qorts_test {

class TestMetaClass : public QorSysTSMetaClass {
 public:
  TestMetaClass(const char* name, const GUID& classId) : name_(name), classId_(classId) {}
  ~TestMetaClass() override = default;

  const char* GetName() override { return name_; }
  int IsAKindOfId(const GUID& id) override { return qorts::GuidEquals(id, classId_) ? 1 : 0; }
  int IsAKindOfName(const char* name) override { return name != nullptr && std::strcmp(name, name_) == 0; }
  const GUID& GetClassId() override { return classId_; }
  QorSysTSMetaClass* GetBaseMetaObject() override { return nullptr; }
  BasicMetaClass* AsBasicMetaClass() override { return nullptr; }

 private:
  const char* name_;
  GUID classId_;
};

}  // namespace qorts_test

#endif  // QORTS_TESTS_DICTIONARY_TEST_META_CLASS_H
