// The fill and stroke target chips of Vector mode: two overlapping swatches that show the
// fill and the stroke paint and choose which one the Color panel edits. They stand small at
// the start of every vector tool's options and larger in the tool strip's paint group, with
// the swap and default-paint controls and the paint kind chips of the targeted paint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/color_panels/paint_chips.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;
struct AppAction;

struct PaintTargetState {
  PaintSummary fill, stroke;
  bool stroke_targeted = false;
  // Labels of the bound chords, none when the command has no key.
  std::optional<std::string> swap_target_chord;  // vector.swap_paint_target
  std::optional<std::string> swap_chord;         // vector.swap_paint
  std::optional<std::string> default_chord;      // vector.default_paint
  std::optional<std::string> none_chord;         // vector.none_paint
};

// The fill chip from the area's corner, the stroke chip `offset` further right and down.
struct ChipSquares {
  UiRect fill, stroke;
};
ChipSquares chip_squares(UiPoint corner, float size, float offset);
// The target a click at `at` chooses: the fill where the chips overlap.
std::optional<std::uint8_t> chip_target_at(const ChipSquares& chips, UiPoint at);
// "Fill. Click to target it, then pick in the Color panel (X)" and the stroke's.
std::string target_chip_tooltip(bool stroke, const std::optional<std::string>& chord);
// "Swap fill and stroke (chord)" / "Default paint: white fill, black stroke (chord)".
std::string swap_paint_tooltip(const std::optional<std::string>& chord);
std::string default_paint_tooltip(const std::optional<std::string>& chord);
// The colour a chip shows: opaque, white for no paint.
Rgba8 chip_color(const PaintSummary& paint);
// A gradient or pattern glyph on the chip is black over a light colour (luminance above 140).
bool chip_glyph_black(Rgba8 color);

// The small pair at the start of a vector tool's options (22 x 22 points).
void paint_target_chips(UiContext& ui, const PaintTargetState& state, std::vector<AppAction>& actions);
// The tool strip's paint group: the larger pair with Swap and Default paint beside it, then
// the paint kind chips of the targeted paint, centred in `width`.
void paint_chips_group(UiContext& ui, const PaintTargetState& state, float width, std::vector<AppAction>& actions);
// The group's height, for the strip to keep room.
float paint_chips_group_height();

}  // namespace quoril
