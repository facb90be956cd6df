#include "app/frame/memory_settle.h"

#include <malloc.h>

#include "app/app.h"
#include "app/app_gpu.h"
#include "canvas/compositor.h"
#include "tiles/tile_store.h"

namespace quoril {

void settle_memory(App& app, MemorySettle& settle, bool quiet, Instant now) {
  if (!quiet) {
    settle.quiet_since.reset();
    return;
  }
  if (app.frames_presented == settle.settled_at_frame) return;
  if (!settle.quiet_since || settle.quiet_frame != app.frames_presented) {
    settle.quiet_since = now;
    settle.quiet_frame = app.frames_presented;
    return;
  }
  if (now - *settle.quiet_since < kSettleDelay) return;
  settle.settled_at_frame = app.frames_presented;
  if (app.store) {
    // Every tile whose blob holds what its GPU copy does gives its slot back, and a slot page
    // left empty goes (the store keeps one and its spares). Its storage goes with the next
    // frame drawn: none is drawn for it, so an idle window stays idle.
    release_idle_tile_slots(*app.store, 0);
    if (app.gpu && app.gpu->compositor) forget_released_pages(*app.gpu->compositor);
  }
  // What was freed goes back now; storage freed by later frames, on the quiet second after them.
  malloc_trim(0);
}

std::optional<Instant> memory_settle_due(const App& app, const MemorySettle& settle) {
  if (!settle.quiet_since || app.frames_presented == settle.settled_at_frame) return std::nullopt;
  return *settle.quiet_since + kSettleDelay;
}

}  // namespace quoril
