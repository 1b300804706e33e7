// The IID table: one record per pair, reached from one node in the index by name and one in the
// index by IID (1024 unordered chains each, new nodes appended). Filled only during a dictionary
// load (serialised by dicoMutex); read without any lock.
#include "dictionary/IidTable.h"

#include <cstring>
#include <new>

#include "pools/GuidPool.h"
#include "pools/StringPool.h"
#include "runtime/QorMutex.h"
#include "runtime/QorSmartMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {
namespace {

using IidNode = IndexNode<IidRecord>;

// Guards only the one-time clearing of both arrays of heads; innermost apart from the pools.
QorSmartMutex& IidTableMutex() {
  static ProcessWideMutex mutex;  // never destroyed, like the records
  return mutex.Get();
}
[[maybe_unused]] QorSmartMutex& gEarlyIidTableMutex = IidTableMutex();

struct TableState {
  std::atomic<bool> initialised{false};  // release store after the clearing, acquire tests
  // Appends store the link with release, after the node and its record are complete.
  std::atomic<IidNode*> byName[IidTable::kBucketCount] = {};
  std::atomic<IidNode*> byIid[IidTable::kBucketCount] = {};
};

TableState gTable;  // constant-initialised

void ClearOnce() {
  if (gTable.initialised.load(std::memory_order_acquire)) return;
  MutexGuard guard(IidTableMutex());
  if (gTable.initialised.load(std::memory_order_relaxed)) return;
  for (std::atomic<IidNode*>& head : gTable.byName) head.store(nullptr, std::memory_order_relaxed);
  for (std::atomic<IidNode*>& head : gTable.byIid) head.store(nullptr, std::memory_order_relaxed);
  gTable.initialised.store(true, std::memory_order_release);
}

// The record in a chain for which `matches` holds, or null with `tail` the link to append to.
template <typename Matches>
const IidRecord* Walk(std::atomic<IidNode*>* head, std::atomic<IidNode*>*& tail, Matches matches) {
  tail = head;
  for (IidNode* node = head->load(std::memory_order_acquire); node != nullptr;
       tail = &node->next, node = tail->load(std::memory_order_acquire)) {
    if (matches(node->record)) return node->record;
  }
  return nullptr;
}

}  // namespace

unsigned IidTable::NameBucket(const char* interfaceName) {
  uint32_t sum = 0;
  // The position runs in the full width (a 32-bit one would wrap inside a name of 4 GiB and walk
  // it forever); only the product wraps at 32 bits.
  for (size_t p = 0; interfaceName[p] != '\0'; ++p) {
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(interfaceName[p]))) *
           static_cast<uint32_t>(p);
  }
  return sum & (kBucketCount - 1);
}

unsigned IidTable::IdBucket(const GUID& interfaceId) { return ClsidTable::Bucket(interfaceId); }

int IidTable::Add(const GUID& interfaceId, const char* interfaceName) {
  ClearOnce();
  std::atomic<IidNode*>* nameTail;
  const IidRecord* byName = Walk(&gTable.byName[NameBucket(interfaceName)], nameTail, [&](const IidRecord* r) {
    return std::strcmp(r->interfaceName, interfaceName) == 0;
  });
  if (byName != nullptr) return GuidEquals(*byName->interfaceId, interfaceId) ? 1 : 0;
  std::atomic<IidNode*>* iidTail;
  if (Walk(&gTable.byIid[IdBucket(interfaceId)], iidTail,
           [&](const IidRecord* r) { return GuidEquals(*r->interfaceId, interfaceId); }) != nullptr) {
    return 0;
  }

  const GUID* interned = GuidPool::Intern(&interfaceId);
  const char* pooled = StringPool::Intern(interfaceName);
  if (interned == nullptr || pooled == nullptr) return 0;
  auto* record = static_cast<IidRecord*>(Allocate(sizeof(IidRecord)));
  void* iidBlock = Allocate(sizeof(IidNode));
  void* nameBlock = Allocate(sizeof(IidNode));
  if (record == nullptr || iidBlock == nullptr || nameBlock == nullptr) {
    Free(record);
    Free(iidBlock);
    Free(nameBlock);
    return 0;
  }
  record->interfaceId = interned;
  record->interfaceName = pooled;
  iidTail->store(new (iidBlock) IidNode{record, {nullptr}}, std::memory_order_release);
  nameTail->store(new (nameBlock) IidNode{record, {nullptr}}, std::memory_order_release);
  return 1;
}

const char* IidTable::FindName(const GUID& interfaceId) {
  std::atomic<IidNode*>* tail;
  const IidRecord* record = Walk(&gTable.byIid[IdBucket(interfaceId)], tail,
                                 [&](const IidRecord* r) { return GuidEquals(*r->interfaceId, interfaceId); });
  return record == nullptr ? nullptr : record->interfaceName;
}

const GUID* IidTable::FindIid(const char* interfaceName) {
  std::atomic<IidNode*>* tail;
  const IidRecord* record = Walk(&gTable.byName[NameBucket(interfaceName)], tail, [&](const IidRecord* r) {
    return std::strcmp(r->interfaceName, interfaceName) == 0;
  });
  return record == nullptr ? nullptr : record->interfaceId;
}

int IidTable::ForEach(void (*visit)(const IidRecord& record, void* context), void* context) {
  int count = 0;
  for (std::atomic<IidNode*>& head : gTable.byIid) {
    for (const IidNode* node = head.load(std::memory_order_acquire); node != nullptr;
         node = node->next.load(std::memory_order_acquire)) {
      visit(*node->record, context);
      ++count;
    }
  }
  return count;
}

}  // namespace qorts
