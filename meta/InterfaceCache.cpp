// The interface cache: an open-addressing table replaced only when it doubles.
#include "meta/InterfaceCache.h"

#include <cstddef>
#include <new>

#include "runtime/SysCalls.h"

namespace qorts {

namespace {

// The first room of a cache; each replacement doubles it, the last stops at the limit.
constexpr uint32_t kFirstCapacity = 4;

}  // namespace

InterfaceCache::InterfaceCache() : published_(nullptr), objectsOwn_{{nullptr}, {nullptr}}, count_(0) {}

InterfaceCache::~InterfaceCache() {
  View* view = LiveView();
  while (view != nullptr) {
    View* replaced = view->replaced;
    Free(view->block);
    view = replaced;
  }
}

InterfaceCache::View* InterfaceCache::MakeView(uint32_t capacity) {
  // At least twice as many entries as answers, so that a probe ends after a step or two.
  uint32_t entries = 8;
  uint32_t bits = 3;
  while (entries < 2 * capacity) {
    entries *= 2;
    ++bits;
  }
  static_assert(64 - 3 < kEntriesAlignment, "every table's shift (64 - bits) fits below its entries' alignment");
  void* block = Allocate(sizeof(View) + kEntriesAlignment + entries * sizeof(InterfaceCacheEntry));
  if (block == nullptr) return nullptr;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + sizeof(View) + kEntriesAlignment - 1) &
                          ~(kEntriesAlignment - 1);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the entries' address, rounded up within the block
  View* view = new (reinterpret_cast<char*>(first) - sizeof(View)) View;
  view->block = block;
  view->replaced = nullptr;
  view->capacity = capacity;
  view->bits = bits;
  InterfaceCacheEntry* slots = view->Entries();
  for (uint32_t i = 0; i < entries; ++i) new (&slots[i]) InterfaceCacheEntry{GUID{}, {nullptr}};
  return view;
}

InterfaceCreator InterfaceCache::FindOtherProbing(const GUID& iid) const {
  char* published = published_.load(std::memory_order_acquire);
  if (published == nullptr) return nullptr;
  const InterfaceCacheEntry* entries = EntriesOf(published);
  const uint32_t mask = (uint32_t{1} << (64 - ShiftOf(published))) - 1;
  for (uint32_t at = static_cast<uint32_t>(HashInterfaceId(iid) >> ShiftOf(published));; at = (at + 1) & mask) {
    // As in FindOtherFirst.
    const InterfaceCreator creator = entries[at].creator.load(std::memory_order_acquire);
    if (creator == nullptr) return nullptr;
    if (GuidEquals(entries[at].iid, iid)) return creator;
  }
}

void InterfaceCache::Place(View* view, const GUID& iid, InterfaceCreator creator, std::memory_order order) {
  InterfaceCacheEntry* entries = view->Entries();
  const uint32_t mask = (uint32_t{1} << view->bits) - 1;
  uint32_t at = static_cast<uint32_t>(HashInterfaceId(iid) >> (64 - view->bits));
  while (entries[at].creator.load(std::memory_order_relaxed) != nullptr) at = (at + 1) & mask;
  // No reader looks at a free entry's identifier.
  entries[at].iid = iid;
  entries[at].creator.store(creator, order);
}

bool InterfaceCache::Add(const GUID& iid, InterfaceCreator creator) {
  View* view = LiveView();
  if (count_ == Capacity()) {
    if (count_ >= kLimit) return false;
    const uint32_t capacity = view == nullptr ? kFirstCapacity : (count_ > kLimit / 2 ? kLimit : 2 * count_);
    View* grown = MakeView(capacity);
    if (grown == nullptr) return false;
    if (view != nullptr) {
      // Nobody reads the new table before the release store below publishes it.
      const InterfaceCacheEntry* old = view->Entries();
      for (uint32_t i = 0; i < (uint32_t{1} << view->bits); ++i) {
        const InterfaceCreator held = old[i].creator.load(std::memory_order_relaxed);
        if (held != nullptr) Place(grown, old[i].iid, held, std::memory_order_relaxed);
      }
    }
    grown->replaced = view;
    published_.store(Publishing(grown), std::memory_order_release);
    view = grown;
  }
  // The table grows as if they were in it, so that its capacity tells the same at every count.
  if (GuidEquals(iid, IID_IUnknown)) {
    objectsOwn_[0].store(creator, std::memory_order_release);
  } else if (GuidEquals(iid, CLSID_QorSysTSBaseUnknown)) {
    objectsOwn_[1].store(creator, std::memory_order_release);
  } else {
    Place(view, iid, creator, std::memory_order_release);
  }
  ++count_;
  return true;
}

uint32_t InterfaceCache::Capacity() const {
  const View* view = LiveView();
  return view == nullptr ? 0 : view->capacity;
}

}  // namespace qorts
