#include "platform/bulk_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace brimfill {
namespace {

// The size of a huge page on x86-64 and arm64 with 4 KiB pages; a mapping aligned to it can be
// backed by huge pages from its first byte.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// ASan and friends only watch the heap: under them every block comes from it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapBulk = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kMapBulk = false;
#else
constexpr bool kMapBulk = true;
#endif
#else
constexpr bool kMapBulk = true;
#endif

bool Mapped(std::size_t bytes) { return kMapBulk && bytes >= kBulkThreshold; }

// From this size on a block from the heap has its pages made present in one call.
constexpr std::size_t kPopulateThreshold = 16 * 1024;
constexpr std::size_t kPage = 4096;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

std::size_t RoundedUp(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void PopulatePages(void* data, std::size_t bytes) noexcept {
  if (!kMapBulk || bytes < kPopulateThreshold) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kPage - 1) & ~std::uintptr_t{kPage - 1};
  const std::uintptr_t end = (start + bytes) & ~std::uintptr_t{kPage - 1};
  // Only advice: an older kernel refuses it, and the pages then come one fault at a time.
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

void* AllocateBulk(std::size_t bytes) {
  if (!Mapped(bytes)) {
    void* data = std::malloc(bytes == 0 ? 1 : bytes);
    if (data == nullptr) throw std::bad_alloc();
    PopulatePages(data, bytes);
    return data;
  }
  // Mapped with room to spare, then cut to a block that starts on a huge-page boundary.
  const std::size_t size = RoundedUp(bytes);
  if (size < bytes || size + kHugePage < size) throw std::bad_alloc();
  void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (const std::size_t after = kHugePage - (aligned - start); after > 0) {
    ::munmap(reinterpret_cast<void*>(aligned + size), after);
  }
  void* data = reinterpret_cast<void*>(aligned);
  // Only advice: without huge pages the block works as well, in small pages.
  ::madvise(data, size, MADV_HUGEPAGE);
  return data;
}

void FreeBulk(void* data, std::size_t bytes) noexcept {
  if (data == nullptr) return;
  if (!Mapped(bytes)) {
    std::free(data);
    return;
  }
  ::munmap(data, RoundedUp(bytes));
}

}  // namespace brimfill
