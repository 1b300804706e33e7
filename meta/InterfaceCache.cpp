// The interface cache: an array of answers in the order of their addition and an
// open-addressing index into it, replaced together only when the array doubles.
#include "meta/InterfaceCache.h"

#include <cstring>
#include <new>

#include "pools/GuidPool.h"
#include "runtime/SysCalls.h"

namespace qorts {

// One published state of the cache, in one block: the entries, then the index. An index slot
// holds 0 while it is free, else the number of an entry plus 1; entry numbers stay below kLimit,
// so a slot fits 16 bits. The index has at least twice as many slots as the array has room, so
// that a probe ends at a free slot after a step or two.
struct InterfaceCache::View {
  View* replaced;  // the view that this one replaced, or null; freed with the cache
  InterfaceCacheEntry* entries;
  std::atomic<uint16_t>* index;
  uint32_t capacity;  // room in `entries`
  uint32_t mask;      // index slots - 1
  uint32_t shift;     // 64 - log2(index slots): a hash's top bits give its first slot
};

namespace {

static_assert(InterfaceCache::kLimit < 0xFFFF, "entry numbers plus 1 fit an index slot");

// The first room of a cache; each replacement doubles it, the last stops at the limit.
constexpr uint32_t kFirstCapacity = 4;

// Identifiers are often made by counting in one field: both halves are multiplied so that every
// byte reaches the top bits, which pick the slot.
inline uint64_t HashId(const GUID& iid) {
  uint64_t low;
  uint64_t high;
  std::memcpy(&low, &iid, sizeof low);
  std::memcpy(&high, reinterpret_cast<const unsigned char*>(&iid) + sizeof low, sizeof high);
  return (low ^ (high * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
}

}  // namespace

InterfaceCache::InterfaceCache() : view_(nullptr), count_(0) {}

InterfaceCache::~InterfaceCache() {
  View* view = view_.load(std::memory_order_relaxed);
  while (view != nullptr) {
    View* replaced = view->replaced;
    Free(view);
    view = replaced;
  }
}

InterfaceCreator InterfaceCache::Find(const GUID& iid) const {
  const View* view = view_.load(std::memory_order_acquire);
  if (view == nullptr) return nullptr;
  uint32_t slot = static_cast<uint32_t>(HashId(iid) >> view->shift);
  for (;;) {
    // The acquire pairs with the release in Index: the entry's fields were written before it.
    const uint16_t number = view->index[slot].load(std::memory_order_acquire);
    if (number == 0) return nullptr;
    const InterfaceCacheEntry& entry = view->entries[number - 1];
    if (GuidEquals(*entry.iid, iid)) return entry.creator;
    slot = (slot + 1) & view->mask;
  }
}

InterfaceCache::View* InterfaceCache::MakeView(uint32_t capacity) {
  uint32_t slots = 8;
  uint32_t bits = 3;
  while (slots < 2 * capacity) {
    slots *= 2;
    ++bits;
  }
  const size_t entriesBytes = static_cast<size_t>(capacity) * sizeof(InterfaceCacheEntry);
  void* block = Allocate(sizeof(View) + entriesBytes + slots * sizeof(std::atomic<uint16_t>));
  if (block == nullptr) return nullptr;
  View* view = new (block) View;
  view->replaced = nullptr;
  view->entries = reinterpret_cast<InterfaceCacheEntry*>(view + 1);
  unsigned char* indexBytes = reinterpret_cast<unsigned char*>(view->entries) + entriesBytes;
  view->index = reinterpret_cast<std::atomic<uint16_t>*>(indexBytes);
  for (uint32_t i = 0; i < slots; ++i) new (&view->index[i]) std::atomic<uint16_t>(0);
  view->capacity = capacity;
  view->mask = slots - 1;
  view->shift = 64 - bits;
  return view;
}

void InterfaceCache::Index(View* view, uint32_t number, std::memory_order order) {
  uint32_t slot = static_cast<uint32_t>(HashId(*view->entries[number].iid) >> view->shift);
  while (view->index[slot].load(std::memory_order_relaxed) != 0) slot = (slot + 1) & view->mask;
  view->index[slot].store(static_cast<uint16_t>(number + 1), order);
}

bool InterfaceCache::Add(const GUID* iid, InterfaceCreator creator) {
  View* view = view_.load(std::memory_order_relaxed);
  if (count_ == Capacity()) {
    if (count_ >= kLimit) return false;
    const uint32_t capacity = view == nullptr ? kFirstCapacity : (count_ > kLimit / 2 ? kLimit : 2 * count_);
    View* grown = MakeView(capacity);
    if (grown == nullptr) return false;
    if (count_ != 0) std::memcpy(grown->entries, view->entries, count_ * sizeof(InterfaceCacheEntry));
    // Nobody reads the new view before the release store below publishes it.
    for (uint32_t n = 0; n < count_; ++n) Index(grown, n, std::memory_order_relaxed);
    grown->replaced = view;
    view_.store(grown, std::memory_order_release);
    view = grown;
  }
  // No index slot names this entry yet, so no reader looks at it while it is written.
  view->entries[count_] = InterfaceCacheEntry{iid, creator};
  Index(view, count_, std::memory_order_release);
  ++count_;
  return true;
}

uint32_t InterfaceCache::Capacity() const {
  const View* view = view_.load(std::memory_order_relaxed);
  return view == nullptr ? 0 : view->capacity;
}

const InterfaceCacheEntry* InterfaceCache::Entries() const {
  const View* view = view_.load(std::memory_order_relaxed);
  return view == nullptr ? nullptr : view->entries;
}

}  // namespace qorts
