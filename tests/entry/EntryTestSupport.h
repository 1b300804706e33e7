// Helpers of the creation tests: a dictionary directory of the test's own, named by
// QorDictionaryPath, and a spy on the loader seam that counts what the library asks of it.
#ifndef QORTS_TESTS_ENTRY_ENTRY_TEST_SUPPORT_H
#define QORTS_TESTS_ENTRY_ENTRY_TEST_SUPPORT_H

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/EntryObjects.h"
#include "runtime/QorThrLibraryManager.h"
#include "runtime/SysCalls.h"

namespace entry_test {

// A fresh temporary directory that QorDictionaryPath names; removed with its files at the end.
class DictionaryDirectory {
 public:
  DictionaryDirectory() {
    char pattern[] = "/tmp/qorts-entry-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) path_ = made;
    setenv("QorDictionaryPath", path_.c_str(), 1);
  }
  ~DictionaryDirectory() {
    for (const std::string& file : files_) unlink(file.c_str());
    rmdir(path_.c_str());
  }
  DictionaryDirectory(const DictionaryDirectory&) = delete;
  DictionaryDirectory& operator=(const DictionaryDirectory&) = delete;

  // Writes a dictionary file of the directory with the given text.
  bool Write(const std::string& name, const std::string& text) {
    const std::string file = path_ + "/" + name;
    std::FILE* stream = std::fopen(file.c_str(), "w");
    if (stream == nullptr) return false;
    files_.push_back(file);
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fclose(stream) == 0 && written;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// While alive, counts the library opens, the symbol lookups and the listings of one directory
// that go through the seam, and keeps the symbols asked for. Install it while no other thread
// calls into the library.
class SeamSpy {
 public:
  explicit SeamSpy(std::string watchedDirectory = std::string()) : saved_(qorts::Sys()) {
    State& state = Get();
    state.opens = 0;
    state.lookups = 0;
    state.listings = 0;
    state.watched = std::move(watchedDirectory);
    state.symbols.clear();
    qorts::Sys().openLibrary = &OpenLibrary;
    qorts::Sys().findSymbol = &FindSymbol;
    qorts::Sys().listDirectory = &ListDirectory;
  }
  ~SeamSpy() { qorts::Sys() = saved_; }
  SeamSpy(const SeamSpy&) = delete;
  SeamSpy& operator=(const SeamSpy&) = delete;

  int Opens() const { return Get().opens.load(); }
  int Lookups() const { return Get().lookups.load(); }
  int Listings() const { return Get().listings.load(); }
  std::vector<std::string> Symbols() const {
    std::lock_guard<std::mutex> lock(Get().mutex);
    return Get().symbols;
  }

 private:
  struct State {
    std::atomic<int> opens{0};
    std::atomic<int> lookups{0};
    std::atomic<int> listings{0};
    std::string watched;  // written only while no other thread runs
    std::mutex mutex;
    std::vector<std::string> symbols;
  };
  static State& Get() {
    static State state;
    return state;
  }
  static void* OpenLibrary(const char* fileName) {
    Get().opens.fetch_add(1);
    return qorts::DefaultSysCalls().openLibrary(fileName);
  }
  static void* FindSymbol(void* library, const char* symbol) {
    Get().lookups.fetch_add(1);
    {
      std::lock_guard<std::mutex> lock(Get().mutex);
      Get().symbols.emplace_back(symbol);
    }
    return qorts::DefaultSysCalls().findSymbol(library, symbol);
  }
  static bool ListDirectory(const char* directory, qorts::DirectoryEntryCallback onEntry, void* context) {
    if (Get().watched == directory) Get().listings.fetch_add(1);
    return qorts::DefaultSysCalls().listDirectory(directory, onEntry, context);
  }

  qorts::SysCalls saved_;
};

// A function of a test plug-in, found by its plain name.
template <typename Function>
Function PluginFunction(const char* library, const char* symbol) {
  void* address = qorts::QorThrLibraryManager::GetFunctionAddress(library, symbol).address;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

// The creation record of an object that one of the fixtures made.
inline EntryMadeObject* Made(QorSysTSBaseUnknown* object) { return static_cast<EntryMadeObject*>(object); }

}  // namespace entry_test

#endif  // QORTS_TESTS_ENTRY_ENTRY_TEST_SUPPORT_H
