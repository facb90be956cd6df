#include "common/memory_guard.h"

#include <cstdio>
#include <cstring>

namespace quoril {

std::optional<std::uint64_t> available_memory_bytes() {
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (f == nullptr) return std::nullopt;
  std::optional<std::uint64_t> result;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long kib = 0;
    if (std::strncmp(line, "MemAvailable:", 13) == 0 &&
        std::sscanf(line + 13, "%llu", &kib) == 1) {
      result = static_cast<std::uint64_t>(kib) * 1024;
      break;
    }
  }
  std::fclose(f);
  return result;
}

bool allocation_may_succeed(std::uint64_t bytes) {
  const auto available = available_memory_bytes();
  return !available || bytes <= *available;
}

}  // namespace quoril
