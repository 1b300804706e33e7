// Symbols are looked up in the named library alone: a library linked against another one does
// not lend it the other's class factory, creation functions or interface creators.
#include <gtest/gtest.h>

#include <cstdint>

#include "QorSysTSObjectModeler.h"
#include "plugins/EntryObjects.h"
#include "plugins/NamedUnknown.h"
#include "runtime/QorThrLibraryManager.h"
#include "support/DictionaryFiles.h"

namespace {

constexpr GUID kDepClass = {0xDE9E0001, 0x1111, 0x4222, {0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A}};
constexpr GUID kIDep = {0xDE9E0002, 0x1111, 0x4222, {0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A}};

class DepObject : public QorSysTSBaseUnknown {
 public:
  explicit DepObject(const char* className)
      : QorSysTSBaseUnknown(1),
        meta_(QorSysTSFindOrCreateMetaObject(className, TypeImplementation, nullptr, nullptr, nullptr)) {}
  QorSysTSMetaClass* GetMetaObject() const override { return meta_; }

 private:
  QorSysTSMetaClass* meta_;
};

// The maker named by the interface that QueryInterface(IDep) gives, or the failure.
std::string InterfaceMaker(const char* className) {
  DepObject* object = new DepObject(className);
  void* out = nullptr;
  const HRESULT result = object->QueryInterface(kIDep, &out);
  // A success counted the interface on the object too.
  if (result == S_OK) object->Release();
  object->Release();
  if (result != S_OK) return result == static_cast<HRESULT>(E_NOINTERFACE) ? "E_NOINTERFACE" : "other failure";
  return static_cast<NamedUnknown*>(static_cast<IUnknown*>(out))->Name();
}

// The maker of the object that creation by name gives, or "(null)".
std::string NamedMaker(const char* name, const char* library) {
  QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject(name, library, nullptr);
  if (object == nullptr) return "(null)";
  const std::string maker = static_cast<EntryMadeObject*>(object)->maker;
  object->Release();
  return maker;
}

TEST(DependentLibrary, LookupsFindOnlyTheLibrarysOwnSymbols) {
  qorts_test::DictionaryFiles files;
  files.Write("dep.clsidts", {qorts_test::GuidText(kDepClass) + " DepClass QorTestDependent"});
  files.Write("dep.iidts", {qorts_test::GuidText(kIDep) + " IDep"});
  files.Write("dep.dicts", {"DepClass IDep QorTestDependent", "DepShared IDep QorTestDependent"});
  auto providerAnswer = reinterpret_cast<int (*)()>(
      qorts::QorThrLibraryManager::GetFunctionAddress("QorTestDependent", "QorTestDependentProviderAnswer").address);
  ASSERT_NE(providerAnswer, nullptr);
  ASSERT_EQ(providerAnswer(), 42) << "the provider is loaded with the dependent library";

  // Defined by the provider only: the dependent library has none of them.
  void* const untouched = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5A5A));
  void* out = untouched;
  EXPECT_EQ(QorSysTSCreateInstance(kDepClass, kIDep, &out), static_cast<HRESULT>(E_FAIL));
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(NamedMaker("DepNamed", "QorTestDependent"), "(null)");
  EXPECT_EQ(InterfaceMaker("DepClass"), "E_NOINTERFACE");

  // Defined by both: each library answers with its own.
  EXPECT_EQ(NamedMaker("DepShared", "QorTestDependent"), "QorTestDependent");
  EXPECT_EQ(InterfaceMaker("DepShared"), "QorTestDependent");
  EXPECT_EQ(NamedMaker("DepShared", "QorTestProvider"), "QorTestProvider");
  EXPECT_EQ(NamedMaker("DepNamed", "QorTestProvider"), "QorTestProvider");
}

}  // namespace
