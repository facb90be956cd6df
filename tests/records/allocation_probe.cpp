#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_armed = false;
thread_local std::size_t t_largest = 0;
thread_local std::size_t t_total = 0;
std::atomic<std::size_t> g_fail_from{0};  // 0: no allocation fails
std::atomic<long> g_allowed{0};
std::atomic<long> g_failed{0};

bool fails(std::size_t size) {
  const std::size_t from = g_fail_from.load(std::memory_order_relaxed);
  if (from == 0 || size < from) return false;
  if (g_allowed.fetch_sub(1, std::memory_order_relaxed) > 0) return false;
  g_failed.fetch_add(1, std::memory_order_relaxed);
  return true;
}
}  // namespace

// The program-wide allocation functions, counting only while a probe is armed.
void* operator new(std::size_t size) {
  if (t_armed) {
    if (size > t_largest) t_largest = size;
    t_total += size;
  }
  if (fails(size)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace quoril::testing {

AllocationProbe::AllocationProbe() {
  t_largest = 0;
  t_total = 0;
  t_armed = true;
}
AllocationProbe::~AllocationProbe() { t_armed = false; }
std::size_t AllocationProbe::largest() const { return t_largest; }
std::size_t AllocationProbe::total() const { return t_total; }

LargeAllocationFailure::LargeAllocationFailure(std::size_t min_size, long allowed) {
  g_failed = 0;
  g_allowed = allowed;
  g_fail_from = min_size == 0 ? 1 : min_size;
}
LargeAllocationFailure::~LargeAllocationFailure() { g_fail_from = 0; }
long LargeAllocationFailure::failed() const { return g_failed.load(); }

}  // namespace quoril::testing
