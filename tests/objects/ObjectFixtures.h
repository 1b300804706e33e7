// Test classes of the object model: objects that name their meta object and log their end, meta
// classes with a table of creators, extension creators with per-kind settings, and a recorder of
// the frees of chosen blocks.
#ifndef QORTS_TESTS_OBJECTS_OBJECT_FIXTURES_H
#define QORTS_TESTS_OBJECTS_OBJECT_FIXTURES_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSExtensions.h"
#include "meta/BasicMetaClass.h"
#include "meta/ExtensionMetaClass.h"
#include "objects/BaseUnknownAccess.h"
#include "objects/ExtensionNode.h"
#include "runtime/SysCalls.h"

namespace qorts_test {

inline GUID TestGuid(uint32_t data1) { return GUID{data1, 0x7E57, 0x0B1E, {0xC7, 0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}}; }

// What happened, in order, across threads.
class EventLog {
 public:
  static void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(Mutex());
    Events().push_back(event);
  }
  static std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(Mutex());
    return std::move(Events());
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
  }
};

// An object of the object model with a given meta object. Logs "~tag" when it ends (a non-empty
// tag) and counts its end in `ends` (when given); `onEnd` runs first thing in the destructor.
class TestObject : public QorSysTSBaseUnknown {
 public:
  TestObject(QorSysTSMetaClass* meta, unsigned char fullyThreadSafe, std::string tag = std::string(),
             std::atomic<int>* ends = nullptr)
      : QorSysTSBaseUnknown(fullyThreadSafe), meta_(meta), tag_(std::move(tag)), ends_(ends) {}
  QorSysTSMetaClass* GetMetaObject() const override { return meta_; }
  void (*onEnd)(TestObject* self) = nullptr;

 protected:
  ~TestObject() override {
    if (onEnd != nullptr) onEnd(this);
    if (!tag_.empty()) EventLog::Add("~" + tag_);
    if (ends_ != nullptr) ends_->fetch_add(1);
  }

 private:
  QorSysTSMetaClass* meta_;
  std::string tag_;
  std::atomic<int>* ends_;
};

// A TestObject that logs "Release tag" on entry to every Release.
class ReleaseLoggingObject : public TestObject {
 public:
  ReleaseLoggingObject(QorSysTSMetaClass* meta, unsigned char fullyThreadSafe, const std::string& tag)
      : TestObject(meta, fullyThreadSafe, tag), name_(tag) {}
  QorSysTSRefCount Release() override {
    EventLog::Add("Release " + name_);
    return TestObject::Release();
  }

 private:
  std::string name_;
};

// A basic meta class (an implementation class) whose interfaces come from a table.
class CreatorMetaClass : public BasicMetaClass {
 public:
  CreatorMetaClass(uint32_t id, const char* name, QorSysTSMetaClass* base = nullptr)
      : BasicMetaClass(IdOf(id), name, base) {}
  void Add(const GUID& iid, InterfaceCreator creator) { creators_[iid.Data1] = creator; }
  InterfaceCreator GetInterfaceCreator(const GUID& iid) override {
    auto it = creators_.find(iid.Data1);
    return it == creators_.end() ? nullptr : it->second;
  }

 private:
  static const GUID* IdOf(uint32_t id) {
    static GUID guid;
    guid = TestGuid(id);
    return &guid;  // interned by the constructor
  }
  std::map<uint32_t, InterfaceCreator> creators_;  // filled before any object asks
};

// A client's own meta class, outside the library's family: no basic view.
class ClientMetaClass : public QorSysTSMetaClass {
 public:
  const char* GetName() override { return "ClientMetaClass"; }
  int IsAKindOfId(const GUID&) override { return 0; }
  int IsAKindOfName(const char*) override { return 0; }
  const GUID& GetClassId() override { return id_; }
  QorSysTSMetaClass* GetBaseMetaObject() override { return base_; }
  BasicMetaClass* AsBasicMetaClass() override { return nullptr; }
  QorSysTSMetaClass* base_ = nullptr;

 private:
  GUID id_ = TestGuid(0xC11E);
};

inline GUID* ExtensionId(uint32_t id) {
  static GUID guid;
  guid = TestGuid(id);
  return &guid;
}

// Settings of the extension creator Make<N>.
struct ExtensionRecipe {
  QorSysTSMetaClass* meta = nullptr;
  unsigned char fullyThreadSafe = 0;
  std::string tag;
  bool makeNull = false;
  std::atomic<int> made{0};
  std::atomic<int> ends{0};
  // Called inside the creator, before the object is made.
  void (*during)() = nullptr;
};

template <int N>
ExtensionRecipe& Recipe() {
  static ExtensionRecipe recipe;
  return recipe;
}

template <int N>
QorSysTSBaseUnknown* Make() {
  ExtensionRecipe& recipe = Recipe<N>();
  recipe.made.fetch_add(1);
  if (recipe.during != nullptr) recipe.during();
  if (recipe.makeNull) return nullptr;
  return new TestObject(recipe.meta, recipe.fullyThreadSafe, recipe.tag, &recipe.ends);
}

// The extensions listed by an implementation object, in list order.
inline std::vector<QorSysTSBaseUnknown*> Listed(const QorSysTSBaseUnknown* implementation) {
  std::vector<QorSysTSBaseUnknown*> out;
  for (qorts::ExtensionNode* node = qorts::BaseUnknownAccess::ListHead(implementation); node != nullptr;
       node = node->GetNext()) {
    QorSysTSBaseUnknown* extension = nullptr;
    node->GetExtension(extension);
    out.push_back(extension);
  }
  return out;
}

inline std::vector<qorts::ExtensionNode*> Nodes(const QorSysTSBaseUnknown* implementation) {
  std::vector<qorts::ExtensionNode*> out;
  for (qorts::ExtensionNode* node = qorts::BaseUnknownAccess::ListHead(implementation); node != nullptr;
       node = node->GetNext()) {
    out.push_back(node);
  }
  return out;
}

inline uint32_t CountOf(const QorSysTSBaseUnknown* object) { return qorts::BaseUnknownAccess::Count(object); }
inline bool Held(const QorSysTSBaseUnknown* object) { return qorts::BaseUnknownAccess::HeldByCurrentThread(object); }

// While alive, logs "free <name>" when one of the watched blocks goes back to the allocator.
// Single-threaded use only.
class FreeRecorder {
 public:
  FreeRecorder() : saved_(qorts::Sys().release) { qorts::Sys().release = &Release; }
  ~FreeRecorder() {
    qorts::Sys().release = saved_;
    Watched().clear();
  }
  void Watch(const void* block, const std::string& name) { Watched()[block] = name; }
  FreeRecorder(const FreeRecorder&) = delete;
  FreeRecorder& operator=(const FreeRecorder&) = delete;

 private:
  static std::map<const void*, std::string>& Watched() {
    static std::map<const void*, std::string> watched;
    return watched;
  }
  static void Release(void* block) {
    auto it = Watched().find(block);
    if (it != Watched().end()) EventLog::Add("free " + it->second);
    qorts::DefaultSysCalls().release(block);
  }
  void (*saved_)(void*);
};

}  // namespace qorts_test

#endif  // QORTS_TESTS_OBJECTS_OBJECT_FIXTURES_H
