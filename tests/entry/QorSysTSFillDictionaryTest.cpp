// Static registration of creation functions: what is registered, what is refused, and a client
// library that registers while it loads.
#include <gtest/gtest.h>

#include "QorSysTSObjectModeler.h"
#include "dictionary/DicoStore.h"
#include "dictionary/TestMetaClass.h"
#include "entry/EntryTestSupport.h"
#include "runtime/QorMutex.h"
#include "runtime/QorThrLibraryManager.h"

namespace {

using entry_test::DictionaryDirectory;
using entry_test::Made;

// Registers creation functions under class names, then asks for objects by name to show which
// registrations the store took. CreateF and CreateG make objects marked "f" and "g", so the mark
// on an object tells whose registration answered. Refusals show both in the text on stderr and in
// what the store holds or a request returns. Stderr is captured separately for the steps that are
// compared, so a message can be tied to its step.
QorSysTSBaseUnknown* CreateF(void* arg) { return new EntryMadeObject(arg, "f"); }
QorSysTSBaseUnknown* CreateG(void* arg) { return new EntryMadeObject(arg, "g"); }

// The maker of what a request by name gives, or "(none)".
std::string MakerOf(const char* name) {
  QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject(name, nullptr, nullptr);
  if (object == nullptr) return "(none)";
  // The text is copied before Release, since the object may be gone after it.
  std::string maker = Made(object)->maker;
  object->Release();
  return maker;
}

bool StoreIsEmpty() {
  // The counts are read with dicoMutex held, and one guard over both makes them describe the same
  // moment.
  qorts::MutexGuard guard(qorts::DicoMutex());
  return qorts::NameIndexCountLocked() == 0 && qorts::IdIndexCountLocked() == 0;
}

TEST(QorSysTSFillDictionary, RegistersOnlyCompleteCreateInterfaceRegistrations) {
  DictionaryDirectory dir;
  const InterfaceCreator f = QorSysTSAsInterfaceCreator(CreateF);
  // Each row breaks one condition and keeps the others valid, so a row that got in would point at
  // its own condition. The first two differ from "CreateInterface" in case only.
  const struct {
    const char* className;
    const char* interfaceName;
    InterfaceCreator fct;
  } refused[] = {
      {"EntryFillLowerCase", "createinterface", f},
      {"EntryFillOtherCase", "CreateINTERFACE", f},
      {"EntryFillOtherInterface", "MetaObject", f},
      {"EntryFillNoFunction", "CreateInterface", nullptr},
      {"EntryFillNoInterface", nullptr, f},
      {nullptr, "CreateInterface", f},
  };
  testing::internal::CaptureStderr();
  for (const auto& r : refused) QorSysTSFillDictionary(r.className, r.interfaceName, r.fct);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(StoreIsEmpty());

  // The temporary is destroyed at the end of this statement, yet the entry is found below: a
  // registration outlives the object that made it.
  QorSysTSFillDictionary("EntryFillAccepted", "CreateInterface", f);
  const qorts::DicoEntry* entry = qorts::FindByNames("EntryFillAccepted", "CreateInterface", 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->LibraryName(), nullptr);
  // The address of arg serves as a token: the creator must receive this very pointer.
  int arg = 0;
  QorSysTSBaseUnknown* object = QorSysTSCreateExternalObject("EntryFillAccepted", nullptr, &arg);
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(Made(object)->maker, "f");
  EXPECT_EQ(Made(object)->arg, &arg);
  object->Release();
  for (const auto& r : refused) {
    if (r.className != nullptr) {
      EXPECT_EQ(MakerOf(r.className), "(none)") << r.className;
    }
  }
}

TEST(QorSysTSFillDictionary, ConflictingSecondRegistrationIsReportedAndFirstStays) {
  DictionaryDirectory dir;
  QorSysTSFillDictionary first("EntryFillTwice", "CreateInterface", QorSysTSAsInterfaceCreator(CreateF));
  testing::internal::CaptureStderr();
  QorSysTSFillDictionary again("EntryFillTwice", "CreateInterface", QorSysTSAsInterfaceCreator(CreateF));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  // The same names with another function are a conflict, unlike the silent repeat with CreateF
  // above.
  QorSysTSFillDictionary conflict("EntryFillTwice", "CreateInterface", QorSysTSAsInterfaceCreator(CreateG));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Problem allocating structure dico\n");
  EXPECT_EQ(MakerOf("EntryFillTwice"), "f");
}

TEST(QorSysTSFillDictionary, ClientLibraryRegistersWhileItLoads) {
  DictionaryDirectory dir;
  testing::internal::CaptureStderr();
  ASSERT_NE(qorts::QorThrLibraryManager::LoadLibraryW("QorTestRegistering"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Problem allocating structure dico\n");
  // Registering alone must not cause the dictionary files to be read.
  EXPECT_FALSE(qorts::DictionariesLoaded());

  EXPECT_EQ(MakerOf("EntryStaticTwice"), "QorTestRegistering first");
  EXPECT_EQ(MakerOf("EntryStaticOther"), "QorTestRegistering second");
  EXPECT_EQ(MakerOf("EntryStaticLowerCase"), "(none)");
  EXPECT_EQ(MakerOf("EntryStaticNoFunction"), "(none)");
  // Asks with the lower-case spelling, so an entry stored under the refused interface name would
  // be found too.
  EXPECT_EQ(qorts::FindByNames("EntryStaticLowerCase", "createinterface", 0), nullptr);
  EXPECT_EQ(qorts::FindByNames("EntryStaticNoFunction", "CreateInterface", 0), nullptr);
}

TEST(QorSysTSFillDictionary, MetaClassFormsDoNothing) {
  qorts_test::TestMetaClass meta("EntryFillMeta", CLSID_QorSysTSBaseUnknown);
  qorts_test::TestMetaClass other("EntryFillOtherMeta", CLSID_QorSysTSMetaClass);
  testing::internal::CaptureStderr();
  EXPECT_EQ(QorSysTSFillDictionary::InitMetaClasses(nullptr, nullptr), 1);
  EXPECT_EQ(QorSysTSFillDictionary::InitMetaClasses(&meta, nullptr), 1);
  EXPECT_EQ(QorSysTSFillDictionary::InitMetaClasses(&meta, &other), 1);
  QorSysTSFillDictionary byMeta(&meta, &other, QorSysTSAsInterfaceCreator(CreateF));
  // The cast picks the meta-class constructor; a bare nullptr would fit the one taking names as
  // well.
  QorSysTSFillDictionary byNull(static_cast<const QorSysTSMetaClass*>(nullptr), nullptr, nullptr);
  EXPECT_EQ(&(byMeta = byNull), &byMeta);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // byMeta was given a usable function, so an empty store shows that this form registers nothing.
  EXPECT_TRUE(StoreIsEmpty());
}

}  // namespace
