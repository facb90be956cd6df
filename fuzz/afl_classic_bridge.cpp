// Linked into the AFL++ builds of the fuzz targets, compiled WITHOUT instrumentation.
//
// AFL++'s classic compiler gives every instrumented object an inline runtime that, at its first
// instrumented call, maps the coverage map itself and starts an old-style fork server. When that
// first call comes before the driver's runtime has started its own fork server (a shared
// library's initialiser calling into a template instantiation our executable exports is
// enough), the old server answers afl-fuzz, never hands over shared-memory inputs, and every
// run times out. The inline runtime takes an already shared map from `__afl_global_area_ptr`
// instead of starting anything, so this sets it before any initialiser runs: to afl's map when
// run under afl, else to a parked buffer.
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

extern "C" {
unsigned char* __afl_global_area_ptr;
}

namespace {

unsigned char parked_coverage[1 << 16];

// A pre-initialiser runs before the C library has set up getenv, so it reads the environment
// it is handed.
void share_coverage_map(int, char**, char** environment) {
  __afl_global_area_ptr = parked_coverage;
  const char* id = nullptr;
  for (char** e = environment; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "__AFL_SHM_ID=", 13) == 0) id = *e + 13;
  if (id == nullptr) return;
  void* map = shmat(std::atoi(id), nullptr, 0);
  if (map != reinterpret_cast<void*>(-1)) __afl_global_area_ptr = static_cast<unsigned char*>(map);
}

__attribute__((section(".preinit_array"), used)) void (*share_coverage_map_first)(int, char**, char**) =
    share_coverage_map;

}  // namespace
