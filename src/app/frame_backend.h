#pragma once

// The frame's back end as the rooms see it: the frame makes it, the commands ask it whether
// the tile store has recorded a fault.

#include <cstdint>
#include <optional>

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

}  // namespace quoril
