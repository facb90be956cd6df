// The timelapse's size and speed rules in one place: the recorder and the export apply them,
// and the Timelapse panel shows what they will do before anything is recorded or exported.
#pragma once

#include <cstdint>
#include <utility>

namespace quoril {

inline constexpr std::uint32_t kTimelapseFps = 30;
inline constexpr std::uint32_t kTimelapseLongEdges[3] = {3840, 1920, 1280};
inline constexpr std::uint32_t kTimelapseShortEdge = 2160;

// conform(x): rounded half away from zero, saturated, below 3 becomes 2, then made even.
std::uint32_t conform_timelapse_side(double x);
// The video size for a canvas: the long edge limited to 3840, 1920 or 1280 by `choice`, then
// the short edge to 2160; a canvas that fits keeps its size, odd sides included.
std::pair<std::uint32_t, std::uint32_t> timelapse_recording_size(std::uint32_t canvas_w, std::uint32_t canvas_h,
                                                                 std::uint8_t choice);
// The export's speed-up for `timing` (0 real speed, 1 faster by `speed`, 2 fitted to
// `target_length_s`), held within 0.05 .. 200; 1 when there is nothing to fit.
float timelapse_export_speed_for(std::uint8_t timing, float speed, float target_length_s, std::uint32_t frames);

}  // namespace quoril
