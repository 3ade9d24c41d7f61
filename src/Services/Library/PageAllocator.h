#pragma once

#include <cstddef>
#include <new>
#include <sys/mman.h>
#include <vector>

namespace tunewright {

/// An allocator for large, long-lived columns: a block of 64 KiB or more is
/// mapped from the system on its own and unmapped when freed, so a library
/// index read again gives its old memory back at once, whatever the thread
/// that read it and whatever the C library's own threshold for mapping has
/// grown to. Smaller blocks come from the usual heap.
template <typename T> struct PageAllocator {
  using value_type = T;
  static constexpr size_t mappedFrom = 64 * 1024;

  PageAllocator() = default;
  template <typename U> PageAllocator(const PageAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < mappedFrom) return static_cast<T*>(::operator new(bytes));
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t count) noexcept {
    const size_t bytes = count * sizeof(T);
    if (bytes < mappedFrom)
      ::operator delete(block);
    else
      munmap(block, bytes);
  }
  template <typename U> bool operator==(const PageAllocator<U>&) const noexcept { return true; }
};

/// A vector whose large buffer is mapped on its own.
template <typename T> using PageVector = std::vector<T, PageAllocator<T>>;

} // namespace tunewright
