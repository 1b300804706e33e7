// Kind-of questions along the chain of base meta objects.
#include "meta/BasicMetaClass.h"

#include <gtest/gtest.h>

#include "meta/MetaObjectFactory.h"

namespace {

// Builds short chains of meta objects through the factory and puts the kind-of question to them by
// object, by identifier and by name; 1 means that the class asked about is the class itself or one
// of its bases. ClientMeta serves as a base that is no BasicMetaClass, where the chain must end.
// Id varies Data1 alone, so each number gives a distinct identifier.
GUID Id(uint32_t data1) { return GUID{data1, 0x4B49, 0x4E44, {0x8B, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}}; }

// A client's own meta class: the library has no view of it.
class ClientMeta : public QorSysTSMetaClass {
 public:
  const char* GetName() override { return "Client"; }
  int IsAKindOfId(const GUID&) override { return 0; }
  int IsAKindOfName(const char*) override { return 0; }
  const GUID& GetClassId() override { return id_; }
  QorSysTSMetaClass* GetBaseMetaObject() override { return nullptr; }
  // Null tells the library that this class is no BasicMetaClass.
  BasicMetaClass* AsBasicMetaClass() override { return nullptr; }
  ~ClientMeta() override = default;

 private:
  // Kept as a member because GetClassId returns a reference, which must stay valid after the call.
  GUID id_ = Id(0x200);
};

TEST(BasicMetaClass, KindOfFollowsTheChainOfBases) {
  const GUID idA = Id(0x201);
  const GUID idB = Id(0x202);
  const GUID idC = Id(0x203);
  QorSysTSMetaClass* a = QorSysTSFindOrCreateMetaObject("KindA", static_cast<QorSysTSTypeOfClass>(0), &idA,
                                                        nullptr, nullptr);
  QorSysTSMetaClass* b = QorSysTSFindOrCreateMetaObject("KindB", TypeImplementation, &idB, a, nullptr);
  QorSysTSMetaClass* c = QorSysTSFindOrCreateMetaObject("KindC", TypeCachedExtension, &idC, b, nullptr);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->GetBaseMetaObject(), nullptr);
  EXPECT_EQ(b->GetBaseMetaObject(), a);
  EXPECT_EQ(c->GetBaseMetaObject(), b);

  struct Case {
    QorSysTSMetaClass* meta;
    const QorSysTSMetaClass* other;
    const GUID* id;
    const char* name;
    int expected;
  };
  // The relation runs one way, so a base answers 0 for a class derived from it, and it spans
  // several steps: c reaches a through b. The last row asks with null, which must give 0.
  const Case cases[] = {
      {b, b, &idB, "KindB", 1},  {b, a, &idA, "KindA", 1},      {a, b, &idB, "KindB", 0},
      {c, a, &idA, "KindA", 1},  {a, a, &idA, "KindA", 1},      {a, c, &idC, "KindC", 0},
      {b, c, &idC, "KindC", 0},  {c, nullptr, nullptr, nullptr, 0},
  };
  for (const Case& k : cases) {
    const char* label = k.meta->GetName();
    EXPECT_EQ(k.meta->IsAKindOf(k.other), k.expected) << label;
    // IsAKindOfId takes a reference, so the null row has no identifier to pass.
    if (k.id != nullptr) {
      EXPECT_EQ(k.meta->IsAKindOfId(*k.id), k.expected) << label;
    }
    EXPECT_EQ(k.meta->IsAKindOfName(k.name), k.expected) << label;
  }
  // Names are compared byte for byte, not by address.
  const char copy[] = "KindA";
  EXPECT_EQ(c->IsAKindOfName(copy), 1);
  EXPECT_EQ(c->IsAKindOfName("kinda"), 0);
  EXPECT_EQ(c->IsAKindOfId(Id(0x204)), 0);
}

TEST(BasicMetaClass, ClientMetaClassAsBaseEndsTheChain) {
  ClientMeta client;
  QorSysTSMetaClass* meta = QorSysTSFindOrCreateMetaObject("OnClient", TypeImplementation, nullptr, &client, nullptr);
  ASSERT_NE(meta, nullptr);
  // The client class was passed as the base but is not reported as one, so meta also answers 0
  // about it below.
  EXPECT_EQ(meta->GetBaseMetaObject(), nullptr);
  EXPECT_EQ(meta->IsAKindOf(meta), 1);
  EXPECT_EQ(meta->IsAKindOf(&client), 0);
  EXPECT_EQ(meta->IsAKindOfName("Client"), 0);
  // This 1 cannot come from ClientMeta's own overrides, which answer 0 to any identifier or name;
  // IsAKindOf is inherited.
  EXPECT_EQ(client.IsAKindOf(&client), 1);
  EXPECT_EQ(client.IsAKindOf(meta), 0);
}

TEST(BasicMetaClass, BasicClassHasNoCreatorAndIsNoExtension) {
  // A class name to extend is passed, yet the object made for type value 3 must not become an
  // extension.
  QorSysTSMetaClass* meta = QorSysTSFindOrCreateMetaObject("PlainBasic", static_cast<QorSysTSTypeOfClass>(3), nullptr,
                                                           nullptr, "Ignored");
  ASSERT_NE(meta, nullptr);
  BasicMetaClass* basic = meta->AsBasicMetaClass();
  EXPECT_EQ(basic->AsExtensionMetaClass(), nullptr);
  EXPECT_EQ(basic->GetInterfaceCreator(IID_IUnknown), nullptr);
  EXPECT_EQ(basic->GetInterfaceCreator(meta->GetClassId()), nullptr);
}

}  // namespace
