// Linux overcommits memory: a huge allocation "succeeds" and the OOM killer strikes later,
// losing unsaved work. Code that has an answer for "not enough memory" asks this first and
// treats a request larger than the memory available now as failed.
#pragma once

#include <cstdint>
#include <optional>

namespace quoril {

// MemAvailable from /proc/meminfo in bytes, or nothing when it cannot be read.
std::optional<std::uint64_t> available_memory_bytes();

// True unless the request is known to exceed the memory available now.
bool allocation_may_succeed(std::uint64_t bytes);

}  // namespace quoril
