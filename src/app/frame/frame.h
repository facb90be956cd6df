// The per-frame update: turns the App into a picture once per redraw of the main window.
//
// Two roads. The canvas-only frame (the view alone moved) composites and presents without
// polling or running the interface. The full frame polls background work, runs the
// interface and the frame's commands, composites, presents, and then starts a save that was
// asked for one presented frame earlier, so the frame before it shows "Saving…". A frame
// that cannot be presented starts a pending save at once, so a hidden window never holds a
// save back. Every GPU fault ends the frame with outcome 4 and drops the commands not yet
// run.
#pragma once

#include <cstdint>
#include <optional>

#include "app/app_parts.h"
#include "app/frame_backend.h"
#include "app/frame/frame_pacer.h"
#include "platform/loop_event.h"

namespace quoril {

struct App;

FrameOutcome update_frame(App& app, Instant now);

// The frame-time readout: a running average (weight 0.05) and a slowly falling peak.
void record_frame_time(AppCore& app, float milliseconds);

}  // namespace quoril
