#include "allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_armed = false;
thread_local std::size_t t_largest = 0;
thread_local std::size_t t_total = 0;
}  // namespace

// The program-wide allocation functions, counting only while a probe is armed.
void* operator new(std::size_t size) {
  if (t_armed) {
    if (size > t_largest) t_largest = size;
    t_total += size;
  }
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

}  // namespace quoril::testing
