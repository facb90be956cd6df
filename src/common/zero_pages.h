// Canvas-sized scratch buffers that cost memory only where they are written. A stroke buffer
// for a 16384-pixel canvas is a gigabyte, while a stroke touches a few of its tiles: the
// buffer is mapped anonymously (pages read as zero until first written, so nothing is
// resident at the start) and clearing a rectangle hands whole pages back to the system.
//
// Invariants: a ZeroPageVector is only ever grown from empty (`fresh_zero_pages`), so every
// element the allocator's no-op construction leaves alone lies on a fresh, zero page; its
// owner keeps it zero outside the rectangle it is using, which is what lets a clear give
// partial pages back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace quoril {

void* map_zero_pages(std::size_t bytes);  // throws std::bad_alloc when the mapping fails
// The same for a scratch buffer that is written whole: large pages where the system offers
// them, so filling it costs a fault per 2 MiB instead of one per 4 KiB.
void* map_work_pages(std::size_t bytes);
void unmap_zero_pages(void* p, std::size_t bytes) noexcept;

// Zeroes a rectangle of rows in a zero-page mapping that holds zeros everywhere outside it
// (a stroke buffer outside its stroke's box): `rows` rows of `row_bytes` bytes, the first at
// `p`, each `stride` bytes after the one before. Every page from the first row to the last is
// handed back whole, partial ones and those between the rows too (they hold zeros already), so
// it reads as zero again and stops counting as resident.
void release_zero_rows(void* p, std::size_t stride, std::size_t row_bytes, std::size_t rows) noexcept;

// Hands back the whole pages inside [p, p + bytes) of a private buffer whose bytes there are no
// longer read (they read as zero afterwards); the buffer itself stays allocated, so a large
// picture consumed front to back stops counting as resident as it goes. A page only partly
// inside is kept.
void release_spent_pages(void* p, std::size_t bytes) noexcept;

// Replaces `v` with n zero elements of which next to nothing is resident yet: it is sized a
// few MiB at a time and each step's pages go back as soon as they are zeroed, so a large
// picture costs memory only as it is written.
template <typename T>
void zeros_not_resident(std::vector<T>& v, std::size_t n) {
  static_assert(std::is_trivial_v<T>);
  std::vector<T>().swap(v);
  v.reserve(n);
  const std::size_t step = std::max<std::size_t>((std::size_t{4} << 20) / sizeof(T), 1);
  while (v.size() < n) {
    const std::size_t from = v.size();
    v.resize(std::min(n, from + step));
    release_spent_pages(v.data() + from, (v.size() - from) * sizeof(T));
  }
}

enum class PageKind : std::uint8_t { Sparse, Work };

template <typename T, PageKind Kind = PageKind::Sparse>
struct ZeroPageAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = ZeroPageAllocator<U, Kind>;
  };
  ZeroPageAllocator() = default;
  template <typename U>
  ZeroPageAllocator(const ZeroPageAllocator<U, Kind>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(Kind == PageKind::Work ? map_work_pages(n * sizeof(T)) : map_zero_pages(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { unmap_zero_pages(p, n * sizeof(T)); }
  // Value-initialising a trivial element writes nothing: its fresh page already reads zero.
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const ZeroPageAllocator<U, Kind>&) const noexcept {
    return true;
  }
};

template <typename T>
using ZeroPageVector = std::vector<T, ZeroPageAllocator<T>>;
// A large scratch buffer that starts zero, on large pages.
template <typename T>
using WorkPageVector = std::vector<T, ZeroPageAllocator<T, PageKind::Work>>;

// Makes an empty vector of n zero elements, its pages handed to `prepare` before they are first
// written.
template <typename T>
void zeroed_after(std::vector<T>& v, std::size_t n, void (*prepare)(void*, std::size_t) noexcept) {
  std::vector<T>().swap(v);
  v.reserve(n);
  prepare(v.data(), n * sizeof(T));
  v.resize(n);
}

// Asks for large pages under [p, p + bytes) before it is first written (a hint: nothing
// changes where the system offers none).
void advise_large_pages(void* p, std::size_t bytes) noexcept;
// Makes an empty vector of n zero elements whose pages are large where the system offers them.
template <typename T>
void zeroed_on_large_pages(std::vector<T>& v, std::size_t n) {
  zeroed_after(v, n, advise_large_pages);
}

// Makes the pages under [p, p + bytes) resident before they are first written, the work shared
// among the cores: a large buffer that is about to be written whole is then filled without a
// page fault every 4 KiB on the one thread filling it. A hint: nothing changes where the system
// does not offer it.
void populate_pages(void* p, std::size_t bytes) noexcept;
// Makes an empty vector of n zero elements whose pages were made resident so.
template <typename T>
void zeroed_on_populated_pages(std::vector<T>& v, std::size_t n) {
  zeroed_after(v, n, populate_pages);
}

// Replaces `v` with n zero elements on fresh pages (none resident yet).
template <typename T, PageKind Kind>
void fresh_zero_pages(std::vector<T, ZeroPageAllocator<T, Kind>>& v, std::size_t n) {
  std::vector<T, ZeroPageAllocator<T, Kind>>().swap(v);
  v.resize(n);
}

}  // namespace quoril
