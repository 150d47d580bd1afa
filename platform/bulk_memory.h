#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace brimfill {

// Blocks of at least this many bytes are mapped whole rather than taken from the heap.
inline constexpr std::size_t kBulkThreshold = 1024 * 1024;

// `bytes` of memory that is not zero-filled. A block of kBulkThreshold or more is mapped on its
// own and the kernel is asked to back it with huge pages: on a virtual machine a page fault costs
// more than reading the page, and a 2 MiB save read into 4 KiB pages takes 500 of them. A smaller
// block of 16 KiB or more comes from the heap with its pages made present in one call. Throws
// std::bad_alloc when the memory cannot be had.
void* AllocateBulk(std::size_t bytes);

// Makes the whole pages of a block of 16 KiB or more present and writable in one call, so
// that touching them takes no page fault each: on a virtual machine that halves what a first
// touch costs. Only advice; the memory is unchanged.
void PopulatePages(void* data, std::size_t bytes) noexcept;

// Gives back a block of AllocateBulk, with the size it was asked for.
void FreeBulk(void* data, std::size_t bytes) noexcept;

// An allocator over AllocateBulk whose value-less construct leaves the memory as it is, so that
// a vector resized to take a read is not zero-filled first only to be overwritten.
template <typename T>
class TBulkAllocator {
public:
  using value_type = T;

  TBulkAllocator() noexcept = default;
  template <typename U>
  TBulkAllocator(const TBulkAllocator<U>&) noexcept {}  // NOLINT: converts as std::allocator does

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateBulk(n * sizeof(T)));
  }
  void deallocate(T* data, std::size_t n) noexcept { FreeBulk(data, n * sizeof(T)); }

  template <typename U>
  void construct(U* at) noexcept(noexcept(U())) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const TBulkAllocator&, const TBulkAllocator&) noexcept { return true; }
};

// The bytes of a file read whole: resized without zero-filling, large ones in huge pages.
using TBytes = std::vector<std::uint8_t, TBulkAllocator<std::uint8_t>>;

}  // namespace brimfill
