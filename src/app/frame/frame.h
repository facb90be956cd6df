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
#include "app/frame/frame_pacer.h"
#include "platform/loop_event.h"

namespace quoril {

struct App;

// How a frame reaches the screen: the GPU back end in the program, fakes in tests.
class FrameBackend {
 public:
  virtual ~FrameBackend() = default;
  // The tile store holds a recorded fault.
  virtual bool tile_store_faulted() = 0;
  virtual bool has_surface() = 0;
  // Makes the main surface again; none on success, else the outcome to return (1 or 4).
  virtual std::optional<std::uint8_t> recreate_surface() = 0;
  // Composites the live document's dirty tiles; false on a GPU fault.
  virtual bool composite_canvas(App& app) = 0;
  // kFramePresented when a frame texture is ready, else the outcome of the failure.
  virtual std::uint8_t acquire_frame() = 0;
  // Draws backdrop, canvas and interface into the acquired frame and presents it.
  virtual void render_and_present(App& app) = 0;
};

FrameOutcome update_frame(App& app, Instant now);

// The frame-time readout: a running average (weight 0.05) and a slowly falling peak.
void record_frame_time(AppCore& app, float milliseconds);

}  // namespace quoril
