// QueryInterface end to end: objects of a class whose interface lives in a plug-in that nobody
// has loaded yet, asked by many threads before the dictionaries were read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "QorSysTSObjectModeler.h"
#include "dictionary/DicoStore.h"
#include "support/DictionaryFiles.h"
#include "plugins/TieCount.h"
#include "runtime/SysCalls.h"
#include "support/LoadedLibrary.h"
#include "support/TestSupport.h"

namespace {

class TieClassObject : public QorSysTSBaseUnknown {
 public:
  TieClassObject(QorSysTSMetaClass* meta, std::atomic<int>& ends) : QorSysTSBaseUnknown(1), meta_(meta), ends_(ends) {}
  QorSysTSMetaClass* GetMetaObject() const override { return meta_; }

 protected:
  ~TieClassObject() override { ends_.fetch_add(1); }

 private:
  QorSysTSMetaClass* meta_;
  std::atomic<int>& ends_;
};

// Counts the listings of one directory: each is one reading of its dictionaries.
std::string gWatchedDirectory;
std::atomic<int> gListings{0};
bool CountingListDirectory(const char* directory, qorts::DirectoryEntryCallback onEntry, void* context) {
  if (gWatchedDirectory == directory) gListings.fetch_add(1);
  return qorts::DefaultSysCalls().listDirectory(directory, onEntry, context);
}

// A counter that the plug-in exports, 0 while it is not loaded.
int PluginCounter(const char* symbol) {
  auto count = reinterpret_cast<int (*)()>(qorts_test::SymbolOfLoadedLibrary(QORTS_TEST_PLUGIN_FILE("QorTestTie"), symbol));
  return count != nullptr ? count() : 0;
}

TEST(ObjectEndToEnd, SixteenThreadsGetOneInterfaceFromAPluginLoadedOnDemand) {
  qorts_test::DictionaryFiles files;
  files.Write("ties.iidts", {qorts_test::GuidText(IID_ITieCount) + " ITieCount"});
  files.Write("ties.dicts", {"TieClass ITieCount QorTestTie"});
  const GUID clsid = {0x5E1F0C7B, 0x2B44, 0x4D19, {0x9A, 0x61, 0x7C, 0x3B, 0x0E, 0x2D, 0x4F, 0x59}};
  QorSysTSMetaClass* meta = QorSysTSFindOrCreateMetaObject("TieClass", TypeImplementation, &clsid, nullptr, nullptr);
  ASSERT_NE(meta, nullptr);
  ASSERT_FALSE(qorts::DictionariesLoaded());
  ASSERT_EQ(PluginCounter("QorTestTieInitialisations"), 0) << "the plug-in must not be loaded yet";
  gWatchedDirectory = files.Directory();
  qorts::Sys().listDirectory = &CountingListDirectory;

  constexpr int kThreads = 16;
  std::atomic<int> ends{0};
  HRESULT results[kThreads];
  int answers[kThreads] = {};
  qorts_test::RunTogether(kThreads, [&](int i) {
    TieClassObject* object = new TieClassObject(meta, ends);
    void* out = nullptr;
    results[i] = object->QueryInterface(IID_ITieCount, &out);
    if (out != nullptr) {
      ITieCount* tie = static_cast<ITieCount*>(static_cast<IUnknown*>(out));
      answers[i] = tie->Answer();
      tie->AddRef();
      tie->Release();
      tie->Release();  // the tie ends and gives back the reference it held
    }
    object->Release();
  });
  qorts::Sys().listDirectory = qorts::DefaultSysCalls().listDirectory;

  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], S_OK) << i;
    EXPECT_EQ(answers[i], 42) << i;
  }
  EXPECT_EQ(ends.load(), kThreads);
  EXPECT_EQ(gListings.load(), 1);
  EXPECT_EQ(PluginCounter("QorTestTieInitialisations"), 1);
  // The loading thread held its object's own lock only.
  EXPECT_EQ(PluginCounter("QorTestTieLocksHeld"), 0);
}

}  // namespace
