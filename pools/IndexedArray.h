// An append-only array of items found by key through an open-addressing index: the one way in
// which the pools, the identifier tables and the entry store's indexes find an item, or claim a
// slot for a new one, append it and publish it. The caller hashes the key (pools/KeyHash.h) and
// says what matches; the array keeps nothing of the key itself.
#ifndef QORTS_POOLS_INDEXED_ARRAY_H
#define QORTS_POOLS_INDEXED_ARRAY_H

#include <cstdint>
#include <utility>

#include "pools/HashSlots.h"
#include "pools/StableArray.h"

namespace qorts {

// One writer at a time: the owner's lock serialises Probe, Claim and Publish. Find runs on any
// thread when kReadersWithoutLock (see HashSlots), else under that lock too. Items are numbered
// in the order they were published and never move; a slot holds its item's number unless the
// owner publishes another (PublishAs). Constant-initialised.
template <typename T, bool kReadersWithoutLock>
class IndexedArray {
 public:
  using Slots = HashSlots<kReadersWithoutLock>;
  using Place = typename Slots::Place;
  static constexpr uint32_t kNotFound = Slots::kNotFound;

  constexpr IndexedArray() = default;
  IndexedArray(const IndexedArray&) = delete;
  IndexedArray& operator=(const IndexedArray&) = delete;

  static uint32_t Tag(uint64_t hash) { return Slots::Tag(hash); }

  uint32_t Count() const { return items_.Count(); }
  T& At(uint32_t i) const { return items_.At(i); }

  // The number of the item with this tag for which `matches(number)` holds, or kNotFound. Without
  // the lock a miss proves nothing, since the writer may be publishing that very item: only a
  // Probe under the lock decides.
  template <typename Matches>
  uint32_t Find(uint32_t tag, Matches matches) const {
    return slots_.Find(tag, matches);
  }

  // Hints that the tag's home slot will be read soon (see HashSlots): from any thread on an array
  // read without the lock, and by the writer on either kind.
  void Prefetch(uint32_t tag) const { slots_.Prefetch(tag); }
  void PrefetchLocked(uint32_t tag) const { slots_.PrefetchLocked(tag); }
  // The hint from any thread on either kind, before the owner's lock is taken (HashSlots).
  void PrefetchHint(uint32_t tag) const { slots_.PrefetchHint(tag); }

  // Writer only: Find, remembering where a new item with this tag goes.
  template <typename Matches>
  uint32_t Probe(uint32_t tag, Matches matches, Place& place) const {
    return slots_.Probe(tag, matches, place);
  }

  // Writer only: room in the index for `more` further items (HashSlots::Reserve).
  void Reserve(uint32_t more) { slots_.Reserve(more); }

  // Writer only, after a Probe that missed: makes room for one more item, its slot and its place
  // in the array, before the caller does anything else of the add. False when memory runs out,
  // with nothing changed that a lookup could tell.
  bool Claim(Place& place) { return slots_.Claim(place) && items_.ReserveNext(); }

  // Writer only, after Claim: appends the item and publishes it at the claimed place; cannot fail.
  // The slot's release store comes after the item is complete, so a reader that finds the slot
  // (an acquire load) reads the item whole.
  template <typename... Args>
  T& Publish(const Place& place, Args&&... args) {
    return PublishAs(place, items_.Count(), std::forward<Args>(args)...);
  }

  // Publish, with the slot holding `number` instead of the item's own: for items that stand for
  // an item of another array (the entry store's links stand for its entries), so that a lookup
  // goes from the slot straight to that item. Find and Probe then give that number.
  template <typename... Args>
  T& PublishAs(const Place& place, uint32_t number, Args&&... args) {
    T* item = items_.Append(std::forward<Args>(args)...);  // the room was reserved by Claim
    slots_.Insert(place, number);
    return *item;
  }

  // Writer only: the item that matches, or else the one that `make(T&)` fills in, published. Null
  // when memory runs out or `make` refuses; `make` runs only once the room is claimed, so that
  // nothing it does is undone.
  template <typename Matches, typename Make>
  T* FindOrAdd(uint32_t tag, Matches matches, Make make) {
    Place place;
    const uint32_t found = Probe(tag, matches, place);
    if (found != kNotFound) return &At(found);
    T item{};
    if (!Claim(place) || !make(item)) return nullptr;
    return &Publish(place, item);
  }

  // Only when no other thread uses the array: frees the items and the slots.
  void Release() {
    slots_.Release();
    items_.Release();
  }

 private:
  StableArray<T> items_;
  Slots slots_;
};

}  // namespace qorts

#endif  // QORTS_POOLS_INDEXED_ARRAY_H
