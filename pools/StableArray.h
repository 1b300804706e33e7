// An append-only array whose items never move: segments of doubling size, each allocated once
// and kept until the array is destroyed. Items are numbered in the order they were appended.
#ifndef QORTS_POOLS_STABLE_ARRAY_H
#define QORTS_POOLS_STABLE_ARRAY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "runtime/SysCalls.h"

namespace qorts {

// One writer at a time (the owner serialises the appends); readers on any thread. A reader that
// learnt an item's number through a release store made after the append (a hash slot, the count)
// reads the item complete. Constant-initialised, so a process-wide array needs no constructor.
template <typename T>
// The padding is the count's own cache line (see count_).
class StableArray {  // NOLINT(clang-analyzer-optin.performance.Padding)
 public:
  static constexpr unsigned kFirstBits = 6;  // the first segment holds 64 items
  static constexpr unsigned kSegments = 32 - kFirstBits;
  static constexpr uint32_t kMaxItems = static_cast<uint32_t>((uint64_t{1} << 32) - (uint64_t{1} << kFirstBits));

  constexpr StableArray() = default;
  StableArray(const StableArray&) = delete;
  StableArray& operator=(const StableArray&) = delete;

  // The number of items appended. The release store of each append pairs with this acquire load.
  uint32_t Count() const { return count_.load(std::memory_order_acquire); }

  // Item i, for i below a count that the caller has seen.
  T& At(uint32_t i) const {
    const uint64_t p = uint64_t{i} + (uint64_t{1} << kFirstBits);
    const unsigned top = HighestBit(p);
    T* segment = segments_[top - kFirstBits].load(std::memory_order_acquire);
    return segment[p - (uint64_t{1} << top)];
  }

  // The number of an item of this array, found from its address (a walk over the segments).
  uint32_t IndexOf(const T* item) const {
    const uint32_t count = Count();
    for (unsigned k = 0; k < kSegments; ++k) {
      const T* segment = segments_[k].load(std::memory_order_acquire);
      if (segment == nullptr) break;
      const uint64_t size = uint64_t{1} << (k + kFirstBits);
      // Compared as integers: the item need not be in this segment.
      const auto address = reinterpret_cast<uintptr_t>(item);
      const auto first = reinterpret_cast<uintptr_t>(segment);
      if (address >= first && address < first + size * sizeof(T)) {
        const uint64_t i = size - (uint64_t{1} << kFirstBits) + (address - first) / sizeof(T);
        if (i < count) return static_cast<uint32_t>(i);
      }
    }
    return kMaxItems;
  }

  // Writer only: makes sure that the next Append needs no memory; false when it runs out.
  bool ReserveNext() {
    const uint32_t i = count_.load(std::memory_order_relaxed);
    if (i == kMaxItems) return false;
    const uint64_t p = uint64_t{i} + (uint64_t{1} << kFirstBits);
    const unsigned top = HighestBit(p);
    std::atomic<T*>& slot = segments_[top - kFirstBits];
    if (slot.load(std::memory_order_relaxed) != nullptr) return true;
    void* segment = AllocateLarge(SegmentBytes(top - kFirstBits));
    if (segment == nullptr) return false;
    slot.store(static_cast<T*>(segment), std::memory_order_release);
    return true;
  }

  // Writer only: builds the next item in place and returns it, or null when memory for a new
  // segment runs out (the array is then unchanged). The item counts as soon as it is returned.
  template <typename... Args>
  T* Append(Args&&... args) {
    if (!ReserveNext()) return nullptr;
    const uint32_t i = count_.load(std::memory_order_relaxed);
    T* item = new (&At(i)) T(std::forward<Args>(args)...);
    count_.store(i + 1, std::memory_order_release);
    // cppcheck-suppress uninitStructMember ; built in place from the arguments just above
    return item;
  }

  // Writer only, and only where no reader can hold the last item's number: takes it back.
  void RemoveLast() {
    const uint32_t i = count_.load(std::memory_order_relaxed) - 1;
    At(i).~T();
    count_.store(i, std::memory_order_release);
  }

  // Only when no other thread uses the array: destroys the items and frees the segments.
  void Release() {
    const uint32_t n = count_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < n; ++i) At(i).~T();
    for (unsigned k = 0; k < kSegments; ++k) {
      FreeLarge(segments_[k].load(std::memory_order_relaxed), SegmentBytes(k));
      segments_[k].store(nullptr, std::memory_order_relaxed);
    }
    count_.store(0, std::memory_order_relaxed);
  }

 private:
  // Segment k holds 2^(k + kFirstBits) items; a large one is a large block (runtime/SysCalls.h).
  // NOLINTNEXTLINE(bugprone-sizeof-expression): T may itself be a pointer; this is an array of T.
  static size_t SegmentBytes(unsigned k) { return sizeof(T) * (size_t{1} << (k + kFirstBits)); }

  static unsigned HighestBit(uint64_t p) { return 63u - static_cast<unsigned>(__builtin_clzll(p)); }

  std::atomic<T*> segments_[kSegments] = {};
  // Written by every append: on another cache line than the segments, which lookups read.
  alignas(64) std::atomic<uint32_t> count_{0};
};

}  // namespace qorts

#endif  // QORTS_POOLS_STABLE_ARRAY_H
