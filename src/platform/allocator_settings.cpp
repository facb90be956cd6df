#include "platform/allocator_settings.h"

#include <malloc.h>

namespace quoril {

void set_allocator_thresholds() {
  // Fixed thresholds end the raising; 32 MB is the most the raising ever reached.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  mallopt(M_ARENA_MAX, 4);
}

}  // namespace quoril
