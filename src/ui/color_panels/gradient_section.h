// The Gradient tool's section of the tool options panel: built-in and saved presets, the
// gradient bar, the selected stop's colour, pick, main-colour and delete controls, its
// opacity and position sliders, and the shape, reverse and dither controls. It edits a
// working copy each frame and sends the whole gradient when anything changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/tool_gradient.h"
#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

struct GradientSectionInput {
  const ToolGradient* live = nullptr;  // the Gradient tool's current gradient
  const std::vector<ToolGradient>* saved = nullptr;
  Rgb8 main{};
  std::optional<std::size_t> armed_pick;  // the stop whose colour the next pick sets
};

// A built-in preset's name in the user's language (the English name without a translation).
std::string builtin_preset_shown_name(const std::string& name);

// Opacity shown 0..100 back to a byte: v / 100 × 255 rounded half away from zero.
std::uint8_t stop_opacity_byte(float percent);
// Removes stop i of a gradient with more than two stops; the new selection.
std::optional<std::size_t> delete_stop(std::vector<ToolGradientStop>& stops, std::size_t i);
// A colour picked while stop `i` is armed: the stop takes it and stops following the main
// colour. False when the gradient has no stop `i`.
bool pick_into_stop(ToolGradient& gradient, std::size_t i, Rgb8 color);

// The selected stop's Opacity and Position slider rows; a position stays between the
// neighbouring stops. True when either changed the stop.
bool stop_opacity_position_rows(UiContext& context, std::vector<ToolGradientStop>& stops, std::size_t sel);

void gradient_section(UiContext& context, const GradientSectionInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
