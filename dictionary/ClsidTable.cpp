// The CLSID table: 1024 unordered chains, new nodes appended at the end. Filled only during a
// dictionary load (serialised by dicoMutex); read without any lock.
#include "dictionary/ClsidTable.h"

#include <cstring>
#include <new>

#include "dictionary/DicoStore.h"
#include "dictionary/DictionaryLoader.h"
#include "pools/GuidPool.h"
#include "pools/StringPool.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

using ClsidNode = IndexNode<ClsidRecord>;

// Guards only the one-time clearing of the chain heads; innermost apart from the pools.
QorSmartMutex& ClsidTableMutex() {
  static ProcessWideMutex mutex;  // never destroyed, like the records
  return mutex.Get();
}
[[maybe_unused]] QorSmartMutex& gEarlyClsidTableMutex = ClsidTableMutex();

struct TableState {
  std::atomic<bool> initialised{false};  // release store after the clearing, acquire tests
  // Appends store the link with release, after the node and its record are complete.
  std::atomic<ClsidNode*> heads[ClsidTable::kBucketCount] = {};
};

TableState gTable;  // constant-initialised

void ClearOnce() {
  if (gTable.initialised.load(std::memory_order_acquire)) return;
  MutexGuard guard(ClsidTableMutex());
  if (gTable.initialised.load(std::memory_order_relaxed)) return;
  for (std::atomic<ClsidNode*>& head : gTable.heads) head.store(nullptr, std::memory_order_relaxed);
  gTable.initialised.store(true, std::memory_order_release);
}

bool SameName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

unsigned ClsidTable::Bucket(const GUID& classId) {
  unsigned char bytes[16];
  GuidBytes(classId, bytes);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 16; ++i) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i]))) * i;
  return sum & (kBucketCount - 1);
}

const ClsidRecord* ClsidTable::Add(const GUID& classId, const char* className, const char* libraryName) {
  ClearOnce();
  std::atomic<ClsidNode*>* link = &gTable.heads[Bucket(classId)];
  for (ClsidNode* node = link->load(std::memory_order_acquire); node != nullptr;
       link = &node->next, node = link->load(std::memory_order_acquire)) {
    const ClsidRecord* record = node->record;
    if (!GuidEquals(*record->classId, classId)) continue;
    if (!SameName(record->className, className)) return nullptr;
    if (record->libraryName != nullptr && libraryName != nullptr && !SameName(record->libraryName, libraryName)) {
      return nullptr;
    }
    return record;
  }

  const GUID* interned = GuidPool::Intern(&classId);
  const char* pooledClass = StringPool::Intern(className);
  const char* pooledLibrary = libraryName == nullptr ? nullptr : StringPool::Intern(libraryName);
  if (interned == nullptr || pooledClass == nullptr || (libraryName != nullptr && pooledLibrary == nullptr)) {
    return nullptr;
  }
  auto* record = static_cast<ClsidRecord*>(Allocate(sizeof(ClsidRecord)));
  void* block = Allocate(sizeof(ClsidNode));
  if (record == nullptr || block == nullptr) {
    Free(record);
    Free(block);
    return nullptr;
  }
  record->classId = interned;
  record->className = pooledClass;
  record->libraryName = pooledLibrary;
  auto* node = new (block) ClsidNode{record, {nullptr}};
  link->store(node, std::memory_order_release);
  return record;
}

const ClsidRecord* ClsidTable::Find(const GUID& classId) {
  if (!DictionariesLoaded()) LoadDictionaries();
  for (const ClsidNode* node = gTable.heads[Bucket(classId)].load(std::memory_order_acquire); node != nullptr;
       node = node->next.load(std::memory_order_acquire)) {
    if (GuidEquals(*node->record->classId, classId)) return node->record;
  }
  return nullptr;
}

int ClsidTable::ForEach(void (*visit)(const ClsidRecord& record, void* context), void* context) {
  int count = 0;
  for (std::atomic<ClsidNode*>& head : gTable.heads) {
    for (const ClsidNode* node = head.load(std::memory_order_acquire); node != nullptr;
         node = node->next.load(std::memory_order_acquire)) {
      visit(*node->record, context);
      ++count;
    }
  }
  return count;
}

}  // namespace qorts
