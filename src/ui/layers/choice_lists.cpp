/*
 * Offers the blend modes and gradient shapes as runs of ImGui selectables. Blend modes come from
 * walking the enum's byte values, while shapes are plain indices into a name table shared by the
 * list and the name lookup.
 */
#include "ui/layers/choice_lists.h"

#include <imgui.h>

#include <array>
#include <string>

namespace quoril {

namespace {

constexpr std::array<const char*, 5> kShapeNames = {"Linear", "Radial", "Reflected", "Conical", "Diamond"};

}  // namespace

std::vector<BlendMode> blend_mode_choice_list() {
  std::vector<BlendMode> modes;
  for (std::uint8_t b = 0; b < kBlendModeCount; ++b)
    if (static_cast<BlendMode>(b) != BlendMode::PassThrough) modes.push_back(static_cast<BlendMode>(b));
  return modes;
}

bool blend_mode_choices(BlendMode& value) {
  bool changed = false;
  for (const BlendMode mode : blend_mode_choice_list()) {
    // A pick also needs to differ from the current value, because Selectable reports a click on
    // the selected entry too.
    if (ImGui::Selectable(std::string(blend_mode_name(mode)).c_str(), mode == value) && mode != value) {
      value = mode;
      changed = true;
    }
  }
  return changed;
}

// A number past the table, such as 7, reads as "Linear" instead of indexing out of bounds.
const char* gradient_shape_name(std::uint8_t shape) { return kShapeNames[shape < kShapeNames.size() ? shape : 0]; }

bool gradient_shape_choices(std::uint8_t& shape) {
  bool changed = false;
  for (std::uint8_t i = 0; i < kShapeNames.size(); ++i) {
    if (ImGui::Selectable(kShapeNames[i], i == shape) && i != shape) {
      shape = i;
      changed = true;
    }
  }
  return changed;
}

}  // namespace quoril
