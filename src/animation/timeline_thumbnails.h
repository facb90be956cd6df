// What the timeline's cel and frame thumbnails are made of, without any drawing: their size
// for the canvas, the distinct cels the layers show and which layer shows each at the
// current frame, the order frames are made in, and the plain "over" that lays one cel's
// thumbnail on a frame's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "animation/timeline.h"

namespace quoril {

// The edge of a timeline thumbnail by the thumbnail size (0 Small, 1 Medium, 2 Large; any
// other value reads as Medium): 32, 40 or 72 pixels.
std::uint32_t timeline_thumbnail_edge(std::uint8_t size);
// The edge fitted to the canvas: the longer side is the edge, the shorter one at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_timeline_thumbnail(std::uint32_t edge, std::uint32_t canvas_width,
                                                               std::uint32_t canvas_height);

// One distinct cel of the layers' exposures, and the index (in the list given) of the layer
// that shows it at the current frame, if one does.
struct TimelineCelEntry {
  std::uint64_t cel_id = 0;
  std::optional<std::size_t> shown_by;
};
// The cels of the layers' exposures, layers in the order given (bottom first), cels in frame
// order, each listed once however many frames or layers show it. For the same cel a later
// layer's showing wins.
std::vector<TimelineCelEntry> timeline_cel_list(const Timeline& t, std::span<const std::uint64_t> layer_ids,
                                                std::uint32_t current_frame);

// Up to `limit` frames below the frame count, lowest first, that `made` says have no
// thumbnail yet.
std::vector<std::uint32_t> frames_to_thumbnail(std::uint32_t frame_count, std::size_t limit,
                                               const std::function<bool(std::uint32_t)>& made);

// Lays `over` (straight 8-bit RGBA) on `under` of the same size, pixel by pixel: opacity,
// blend modes and masks play no part. A size mismatch leaves `under` as it is.
void lay_thumbnail_over(std::span<std::uint8_t> under, std::span<const std::uint8_t> over);

}  // namespace quoril
