// The preview of an open Free Transform or Mesh Warp, resampled on a worker thread so a drag
// over a large layer never holds the window: the main thread starts a render from the
// session's numbers, polls it each frame, and writes the finished pixels into the layer's
// tiles. A render keeps its own reference to the lifted pixels, so a session may end while
// one still runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tools/transform/transform_geometry.h"

namespace quoril {

struct TransformLive;
struct TransformRenderJob;

struct TransformRendered {
  std::optional<PixelBox> bounds;  // none: the pixels left the canvas
  std::vector<std::uint8_t> drawn;  // premultiplied, over `bounds`
};

std::shared_ptr<TransformRenderJob> start_transform_render(const TransformLive& session, std::uint32_t width,
                                                           std::uint32_t height);
bool transform_render_done(const TransformRenderJob& job);
// Waits for the render and hands over its pixels.
TransformRendered take_transform_render(TransformRenderJob& job);
// How long it has run so far.
float transform_render_seconds(const TransformRenderJob& job);

}  // namespace quoril
