#include "common/zero_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <tbb/parallel_for.h>

namespace quoril {
namespace {

std::size_t page_size() {
  static const std::size_t size = [] {
    const long s = sysconf(_SC_PAGESIZE);
    return s > 0 ? std::size_t(s) : std::size_t{4096};
  }();
  return size;
}

// Gives back the pages [begin, end) lies on; private anonymous pages read as zero afterwards.
// Should the call fail, the span is written instead.
void release_span(std::uint8_t* begin, std::uint8_t* end) {
  const std::size_t page = page_size();
  const auto first = reinterpret_cast<std::uintptr_t>(begin) / page * page;
  const auto last = (reinterpret_cast<std::uintptr_t>(end) + page - 1) / page * page;
  if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0)
    std::memset(begin, 0, std::size_t(end - begin));
}

}  // namespace

void* map_zero_pages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void* map_work_pages(std::size_t bytes) {
  void* p = map_zero_pages(bytes);
  // Only a hint: without large pages the buffer works the same.
  if (bytes >= (std::size_t{2} << 20)) (void)madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void advise_large_pages(void* p, std::size_t bytes) noexcept {
  constexpr std::size_t kLarge = std::size_t{2} << 20;
  if (bytes < 2 * kLarge) return;
  const auto first = (reinterpret_cast<std::uintptr_t>(p) + kLarge - 1) / kLarge * kLarge;
  const auto last = (reinterpret_cast<std::uintptr_t>(p) + bytes) / kLarge * kLarge;
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void populate_pages(void* p, std::size_t bytes) noexcept {
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  if (bytes < 2 * kChunk) return;  // one thread's faults cost less than handing out the work
  const std::size_t page = page_size();
  const auto first = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
  const auto last = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
  if (last <= first) return;
  const std::size_t chunks = (last - first + kChunk - 1) / kChunk;
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t k) {
    const std::uintptr_t from = first + k * kChunk, to = std::min<std::uintptr_t>(last, from + kChunk);
    // Only a hint (older systems refuse the advice): the pages are then faulted in as written.
    (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
}

void unmap_zero_pages(void* p, std::size_t bytes) noexcept {
  if (p) munmap(p, bytes == 0 ? 1 : bytes);
}

void release_spent_pages(void* p, std::size_t bytes) noexcept {
  const std::size_t page = page_size();
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const auto first = (begin + page - 1) / page * page;
  const auto last = (begin + bytes) / page * page;
  // Only memory: should the call fail, the pages simply stay.
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void release_zero_rows(void* p, std::size_t stride, std::size_t row_bytes, std::size_t rows) noexcept {
  if (rows == 0 || row_bytes == 0) return;
  auto* at = static_cast<std::uint8_t*>(p);
  // The bytes between the rows are zero already, so the whole span goes back in one call: a
  // call a row (thousands for a canvas-wide stroke, each flushing every core's page tables)
  // held the frame that cleared the stroke 15 ms.
  release_span(at, at + stride * (rows - 1) + row_bytes);
}

}  // namespace quoril
