// The Colorize tool's hint model: the rules for drawing a hint stroke, checking it, adding it to
// a colour layer's record, and picking the hint under the pointer for deletion. Pure; the App
// side creates the colour layer, pushes undo entries and queues the solver.
#pragma once

#include "records/doc_extension_records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quoril {

inline constexpr std::size_t kColorizeHintPointsMax = 65'536;
inline constexpr std::size_t kColorizeHintsMax = 4096;

// Appends a drag point when it lies at least one canvas pixel from the last one and the stroke
// has room; true when appended.
bool append_colorize_hint_point(std::vector<Vec2f>& points, Vec2f p);

// The hint of a finished stroke: clear (0, 0, 0, 0) or the paint colour at full alpha.
ColorizeHintData make_colorize_hint(std::vector<Vec2f> points, std::array<std::uint8_t, 3> color, bool clear,
                                    float width);

// Width 1..256, 1 to 65,536 points, coordinates finite and within max(w, h, 1) x 4 + 4096.
bool colorize_hint_valid(const ColorizeHintData& hint, std::uint32_t canvas_width, std::uint32_t canvas_height);

// The record with the hint appended; none when it already holds 4096 hints.
std::optional<ColorizeLayerData> add_colorize_hint_to(const ColorizeLayerData& record, ColorizeHintData hint);

// Canvas pixels of the 6-pixel pick radius at this view scale (screen pixels per canvas pixel).
float colorize_pick_radius(float screen_per_canvas);

// The newest hint within max(its width / 2, pick radius) of p; none when no hint is hit.
std::optional<std::size_t> colorize_hint_at(const std::vector<ColorizeHintData>& hints, Vec2f p, float pick_radius);

}  // namespace quoril
