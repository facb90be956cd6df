// The pure parts of a Vectorize Layer session: the window's settings and the tracer settings
// made from them (speckle scaled to the preview), the crop of a layer's visible pixels, the
// preview picture of a trace, and the objects a trace becomes on the new layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vector/trace/trace_image.h"
#include "vector/vector_node.h"

namespace quoril {

enum class VectorizeWindowState : std::uint8_t { Open = 0, Changed = 1, Closed = 2 };

struct VectorizeSettings {
  double last_request_time = 0;  // the window's clock, seconds
  std::uint32_t colors = 8;
  float detail = 0.5f;
  float smoothing = 0.5f;
  std::uint32_t speckle = 9;
  std::uint8_t threshold = 128;
  bool colour_mode = true;
  bool ignore_white = false;
  VectorizeWindowState window = VectorizeWindowState::Open;
};

// The window asks for a preview at most this often while a slider moves.
inline constexpr double kVectorizeRequestInterval = 0.15;

// `factor` is crop width / preview width; the full trace passes 1 and keeps the speckle.
TraceSettings vectorize_trace_settings(const VectorizeSettings& settings, float factor);
// Floats compare as floats, so a NaN never matches.
bool same_trace_settings(const TraceSettings& a, const TraceSettings& b);

struct TraceCrop {
  std::size_t x = 0, y = 0, width = 0, height = 0;
};
// The box of every pixel with alpha above 0, widened by 2 and clamped to the image; none
// when no pixel is visible.
std::optional<TraceCrop> find_trace_crop(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height);
std::vector<std::uint8_t> copy_trace_crop(std::span<const std::uint8_t> rgba, std::size_t width, const TraceCrop& crop);

// The preview worker's picture: an 8-pixel checkerboard with every shape filled over it in
// order (non-zero, anti-aliased), straight alpha.
std::vector<std::uint8_t> render_trace_preview(std::span<const TracedShape> shapes, std::size_t width,
                                               std::size_t height);

struct TracedObjects {
  std::vector<VectorNodeRef> nodes;
  std::array<float, 4> bounds{};  // of every position and handle, NaN skipped; zero when none
  bool has_bounds = false;
};
// One filled object per shape ("Shape 1", "Shape 2", ...), moved by the crop's corner, with
// ids from `next_id` on (advanced past the last one used).
TracedObjects traced_shapes_to_objects(std::span<const TracedShape> shapes, float crop_x, float crop_y,
                                       std::uint64_t& next_id);

}  // namespace quoril
