// One-click paint for the vector fill or stroke target: three 11-point chips (solid colour,
// gradient, no paint) beside the fill and stroke widget, and a colour chip per stored swatch
// that gives the target that solid colour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/rgb8.h"
#include "ui/commands/app_action.h"
#include "ui/gui/palette.h"

namespace quoril {

class UiContext;

// The current target's paint, read only.
struct PaintSummary {
  bool has_paint = true;
  bool is_gradient = false;
  bool is_pattern = false;
  std::array<std::uint8_t, 4> color{0, 0, 0, 255};  // kept while another kind is in use
};

enum class PaintChip : std::uint8_t { Solid, Gradient, None };

// The solid colour of the target (alpha 255) as the fill's or the stroke's action.
AppAction solid_target_action(bool stroke_target, Rgb8 color);
// What a primary click on a chip queues: nothing when the paint already is of that kind.
std::optional<AppAction> paint_chip_action(PaintChip chip, const PaintSummary& paint, bool stroke_target);
// "No {}{}": the noun, and " (chord)" when the none-paint command has a key.
std::string no_paint_hover(std::string_view noun, const std::optional<std::string>& chord);

struct PaintChipsInput {
  PaintSummary paint;
  Rgba8 highlight{}, outline{}, text{};
  std::string_view noun = "fill";  // "fill" or "stroke"
  bool stroke_target = false;
  std::optional<std::string> none_chord;  // the key of the none-paint command, if bound
};
void paint_kind_chips(const PaintChipsInput& in, std::vector<AppAction>& actions);

// One colour chip per swatch; a click gives the target that colour. The index of a swatch
// right-clicked this frame (its context menu is the caller's).
std::optional<std::size_t> swatch_chips(const UiContext& context, std::span<const Rgb8> swatches, bool stroke_target,
                                        std::vector<AppAction>& actions);

}  // namespace quoril
