// The open-addressing index of the pools, the identifier tables, the entry store and the seen-file
// set: slots that map a hash to the number of an item held elsewhere (a StableArray), growing by
// doubling so that a lookup or an insertion costs the same at any size.
#ifndef QORTS_POOLS_HASH_SLOTS_H
#define QORTS_POOLS_HASH_SLOTS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "runtime/SysCalls.h"

namespace qorts {

// Each slot is one atomic word: zero when empty, else the hash's 32-bit tag above the item's
// number plus one. A slot is written once, from zero, and never changes; collisions take the next
// slot (linear probing). The table doubles when it is half full, so a probe ends after a few
// slots. The owner serialises the writers; whether readers may run at the same time is the
// policy `kReadersWithoutLock`:
// - true: lookups run on any thread without the owner's lock. A table is published (release)
//   only once complete and its slots are stored with release after the item they name; a reader
//   on an older table finds less, never a torn slot, so a miss sends it to the locked path. Tables
//   that growth replaces are kept for readers that may still walk them: their sizes halve, so
//   all of them together are smaller than the live one.
// - false: every use holds the owner's lock, and a replaced table is freed at once.
// A table that cannot grow for want of memory goes on as it is until one empty slot is left;
// only then is an insertion refused. Constant-initialised: the first insertion allocates.
template <bool kReadersWithoutLock>
// The padding is the writer's words' own cache line (see used_).
class HashSlots {  // NOLINT(clang-analyzer-optin.performance.Padding)
 public:
  static constexpr uint32_t kNotFound = 0xFFFFFFFFu;
  static constexpr uint32_t kFirstCapacity = 64;

  constexpr HashSlots() = default;
  HashSlots(const HashSlots&) = delete;
  HashSlots& operator=(const HashSlots&) = delete;

  // The tag of a 64-bit hash: both halves folded; the low bits pick the home slot.
  static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash ^ (hash >> 32)); }

  // The number of the first item with this tag for which `matches(number)` holds, or kNotFound.
  template <typename Matches>
  uint32_t Find(uint32_t tag, Matches matches) const {
    const Table* table = table_.load(std::memory_order_acquire);
    if (table == nullptr) return kNotFound;
    for (uint32_t i = tag & table->mask;; i = (i + 1) & table->mask) {
      const uint64_t slot = table->Slots()[i].load(std::memory_order_acquire);
      if (slot == 0) return kNotFound;
      if (static_cast<uint32_t>(slot >> 32) == tag) {
        const auto number = static_cast<uint32_t>(slot) - 1;
        if (matches(number)) return number;
      }
    }
  }

  // A hint, from any thread: the home slot of the tag will be read soon (the lock is taken
  // meanwhile). Reads no slot; a table replaced meanwhile only makes the hint useless. Only for
  // tables read without the lock, whose replaced tables are kept: any other one may be freed
  // under the hint.
  void Prefetch(uint32_t tag) const {
    static_assert(kReadersWithoutLock, "a table that frees what it replaces is read under its lock only");
    PrefetchIn(table_.load(std::memory_order_acquire), tag);
  }

  // The same hint for the owner, under its lock, on a table of either policy: growth happens
  // only under that lock, so the table read here is the live one.
  void PrefetchLocked(uint32_t tag) const { PrefetchIn(table_.load(std::memory_order_relaxed), tag); }

  // The same hint from any thread on a table of either policy, before the owner's lock is taken:
  // it reads no table, only the address and mask that the last growth left (two relaxed loads,
  // which may disagree while a growth runs). The address it fetches may be that of a table freed
  // meanwhile: a prefetch never faults and reads nothing that the program sees.
  void PrefetchHint(uint32_t tag) const {
    const uintptr_t slots = hintSlots_.load(std::memory_order_relaxed);
    if (slots == 0) return;
    const uintptr_t at = slots + sizeof(uint64_t) * (tag & hintMask_.load(std::memory_order_relaxed));
    // An integer until here, so that nothing holds a pointer into a table that may be freed.
    __builtin_prefetch(reinterpret_cast<const void*>(at));  // NOLINT(performance-no-int-to-ptr)
  }

  // Where a probe that missed ended: the empty slot that ends the tag's run in the live table.
  struct Place {
    uint32_t tag;
    uint32_t slot;
    const void* table;  // the table the slot is in; null when there was none
  };

  // Writer only: Find, remembering where an item with this tag goes when there is none.
  template <typename Matches>
  uint32_t Probe(uint32_t tag, Matches matches, Place& place) const {
    place = Place{tag, 0, nullptr};
    Table* table = table_.load(std::memory_order_relaxed);
    if (table == nullptr) return kNotFound;
    uint32_t i = tag & table->mask;
    for (;; i = (i + 1) & table->mask) {
      const uint64_t slot = table->Slots()[i].load(std::memory_order_relaxed);
      if (slot == 0) break;
      if (static_cast<uint32_t>(slot >> 32) == tag) {
        const auto number = static_cast<uint32_t>(slot) - 1;
        if (matches(number)) return number;
      }
    }
    place.slot = i;
    place.table = table;
    return kNotFound;
  }

  // Writer only, after a Probe that missed and before any insertion of the same key: makes sure
  // the place can take the item, doubling the table when it is half full (the place then moves
  // into the new table). False when there is no room left and the table cannot grow; nothing is
  // then changed that a lookup could tell.
  bool Claim(Place& place) {
    Table* table = table_.load(std::memory_order_relaxed);
    const uint32_t capacity = table == nullptr ? 0 : table->mask + 1;
    if (2 * (used_ + 1) > capacity) {
      Table* grown = Grow(table, capacity == 0 ? kFirstCapacity : 2 * capacity);
      if (grown != nullptr) table = grown;
    }
    if (table == nullptr || used_ + 2 > table->mask + 1) return false;  // one slot stays empty
    if (place.table != table || table->Slots()[place.slot].load(std::memory_order_relaxed) != 0) {
      uint32_t i = place.tag & table->mask;
      while (table->Slots()[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & table->mask;
      place.slot = i;
      place.table = table;
    }
    return true;
  }

  // Writer only, before a run of insertions: room for `more` items besides those held, in one
  // table of the size that they would have doubled it to (at most kMostReserved slots), so that
  // they rehash nothing. Without the memory nothing changes and the insertions grow the table as
  // they go.
  static constexpr uint32_t kMostReserved = uint32_t{1} << 24;
  void Reserve(uint32_t more) {
    Table* table = table_.load(std::memory_order_relaxed);
    const uint32_t capacity = table == nullptr ? 0 : table->mask + 1;
    const uint64_t wanted = std::min<uint64_t>(2 * (uint64_t{used_} + more), kMostReserved);
    if (wanted <= capacity) return;
    uint32_t grown = capacity == 0 ? kFirstCapacity : capacity;
    while (grown < wanted) grown *= 2;
    Grow(table, grown);
  }

  // Writer only: fills a claimed place with the item's number. The item must be complete: the
  // release store publishes it with the slot.
  void Insert(const Place& place, uint32_t number) {
    Table* table = table_.load(std::memory_order_relaxed);
    table->Slots()[place.slot].store((uint64_t{place.tag} << 32) | (uint64_t{number} + 1), std::memory_order_release);
    ++used_;
  }

  // Only when no other thread uses the slots: frees every table.
  void Release() {
    Free(table_.load(std::memory_order_relaxed));
    table_.store(nullptr, std::memory_order_relaxed);
    hintSlots_.store(0, std::memory_order_relaxed);
    for (Table* table = retired_; table != nullptr;) {
      Table* next = table->retired;
      Free(table);
      table = next;
    }
    retired_ = nullptr;
    used_ = 0;
  }

 private:
  // A header followed by its slots in the same block.
  struct Table {
    uint32_t mask;
    Table* retired;  // the table this one replaced, when it is kept
    std::atomic<uint64_t>* Slots() { return reinterpret_cast<std::atomic<uint64_t>*>(this + 1); }
    const std::atomic<uint64_t>* Slots() const { return reinterpret_cast<const std::atomic<uint64_t>*>(this + 1); }
  };
  static_assert(sizeof(Table) % alignof(std::atomic<uint64_t>) == 0, "the slots follow the header aligned");

  static void PrefetchIn(const Table* table, uint32_t tag) {
    if (table != nullptr) __builtin_prefetch(&table->Slots()[tag & table->mask]);
  }

  static size_t TableBytes(uint32_t capacity) { return sizeof(Table) + sizeof(std::atomic<uint64_t>) * capacity; }

  // A large table is a large block (runtime/SysCalls.h): its slots are walked at random.
  static void Free(Table* table) {
    if (table != nullptr) FreeLarge(table, TableBytes(table->mask + 1));
  }

  // A table of `capacity` slots holding every slot of `old`, published in its place; null, with
  // nothing changed, when memory runs out.
  Table* Grow(Table* old, uint32_t capacity) {
    if (capacity == 0 || capacity > (uint32_t{1} << 31)) return nullptr;
    void* block = AllocateLarge(TableBytes(capacity));
    if (block == nullptr) return nullptr;
    auto* table = static_cast<Table*>(block);
    table->mask = capacity - 1;
    table->retired = nullptr;
    for (uint32_t i = 0; i < capacity; ++i) new (&table->Slots()[i]) std::atomic<uint64_t>(0);
    if (old != nullptr) {
      for (uint32_t i = 0; i <= old->mask; ++i) {
        const uint64_t slot = old->Slots()[i].load(std::memory_order_relaxed);
        if (slot == 0) continue;
        uint32_t j = static_cast<uint32_t>(slot >> 32) & table->mask;
        while (table->Slots()[j].load(std::memory_order_relaxed) != 0) j = (j + 1) & table->mask;
        table->Slots()[j].store(slot, std::memory_order_relaxed);
      }
    }
    // Publishes the complete table; readers load it with acquire.
    table_.store(table, std::memory_order_release);
    hintSlots_.store(reinterpret_cast<uintptr_t>(table->Slots()), std::memory_order_relaxed);
    hintMask_.store(table->mask, std::memory_order_relaxed);
    if (old != nullptr) {
      if (kReadersWithoutLock) {
        old->retired = retired_;
        retired_ = old;
      } else {
        Free(old);
      }
    }
    return table;
  }

  std::atomic<Table*> table_{nullptr};
  // The live table's slots as an address, and its mask, for PrefetchHint only (never followed).
  std::atomic<uintptr_t> hintSlots_{0};
  std::atomic<uint32_t> hintMask_{0};
  // The writer's own, on another cache line than what lookups read (table_ and the hint), so
  // that each insertion does not take that line away from the threads looking up meanwhile.
  alignas(64) uint32_t used_ = 0;
  Table* retired_ = nullptr;  // replaced tables still readable
};

}  // namespace qorts

#endif  // QORTS_POOLS_HASH_SLOTS_H
