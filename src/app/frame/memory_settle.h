// What the program gives back once it has had nothing to do for a moment. A document opened,
// a stroke painted or a file exported leaves tiles resident on the GPU that no frame reads any
// more, and the allocator keeps the pages of the buffers that work freed. Once the loop has
// slept a second with no work due, the idle tiles give their slots back (an emptied slot
// page's storage goes with the next frame drawn) and the allocator returns its free pages to
// the system.
//
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/loop_event.h"

namespace quoril {

struct App;

struct MemorySettle {
  std::uint64_t settled_at_frame = 0;  // frames presented when the idle tiles last went
  std::optional<Instant> quiet_since;  // when the loop went quiet after `quiet_frame`
  std::uint64_t quiet_frame = 0;
};

// How long the loop stays quiet first: a held key's steps and a pen's pauses between strokes
// come sooner, and their tiles stay where the next step finds them.
inline constexpr std::chrono::milliseconds kSettleDelay{1000};

// One pass of the loop before it sleeps; `quiet`: no frame and no background work is due, and
// no button or pen is held.
void settle_memory(App& app, MemorySettle& settle, bool quiet, Instant now);
// When the loop must wake to settle; none when nothing waits.
std::optional<Instant> memory_settle_due(const App& app, const MemorySettle& settle);

}  // namespace quoril
