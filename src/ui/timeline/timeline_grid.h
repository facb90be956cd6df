// The timeline grid's geometry, shared by the ruler and the layer rows: frame i fills
// [x0 + i * w, x0 + (i + 1) * w); a pointer x becomes a frame by flooring, saturating and
// clamping into the timeline. Pure functions, no toolkit.
#pragma once

#include <cstdint>
#include <optional>

namespace quoril {

// The frame under pointer x, clamped to 0..frame_count - 1 (NaN counts as the first frame).
std::uint32_t frame_at_x(float x, float x0, float column_width, std::uint32_t frame_count);
// Every how many frames the ruler writes a frame number, so labels never crowd.
std::uint32_t ruler_label_step(float column_width);
// Half the width of the current frame's pill on the ruler.
float ruler_pill_half_width(float column_width);

// The grid's zoom: 1 shows columns of the base width; the buttons step by 1.25 and every
// change, the Ctrl-wheel's too, stays within 0.4 .. 3 (NaN gives 1).
inline constexpr float kBaseColumnWidth = 24.0f;
inline constexpr float kZoomButtonStep = 1.25f;
float clamp_timeline_zoom(float zoom);

// Heights that follow the thumbnail size (0 Small, 1 Medium, 2 Large; others read as
// Medium): a layer row, the filmstrip and the camera's key row.
float timeline_layer_row_height(std::uint8_t thumb_size);
float timeline_filmstrip_height(std::uint8_t thumb_size);
float timeline_camera_row_height(std::uint8_t thumb_size);

// The scale that fits a w x h picture into a box, or none when it is not a positive normal
// number (a picture of no pixels, a box of no room): such a picture is not drawn.
std::optional<float> thumbnail_fit_scale(float box_width, float box_height, std::uint32_t width, std::uint32_t height);

// A drag of a hold's end: the drawing starts at `start`, the next one may be pushed back to
// `limit` at most; the pointer x gives the new end, rounded to the nearest column boundary
// and held within start + 1 ..= limit.
std::uint32_t hold_end_at_x(float x, float x0, float column_width, std::uint32_t start, std::uint32_t limit);

// Where the grid scrolls sideways so the playhead's column shows, as a video editor's view
// follows it: none while the column shows, or while the playhead has not moved since the view
// last followed it. A column past the right edge after a step forward (playing, Period: a
// move of less than the view's width)
// becomes the view's first one, as a page turns; one past the left edge after a step back its
// last one; a jump (End, Home, a click far off) centres it. `scroll` and `visible` are the
// view's scroll and width, in points of the grid's content.
std::optional<float> timeline_follow_scroll(std::uint32_t current, std::optional<std::uint32_t> followed,
                                            float column_width, float scroll, float visible);

}  // namespace quoril
