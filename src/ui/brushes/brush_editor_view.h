// The brush editor: the parameters of the brush in use in nine sections (Basic, Tip shape,
// Ink, Color, Stroke, Texture, Dual brush, Taper, Correction), chosen on a rail of section
// buttons; each slider row raises a SetBrushOption action with its parameter and value. The
// chosen section is remembered per panel identity in the toolkit's memory.
#pragma once

#include "brush/library/brush_params.h"
#include "ui/commands/app_action.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quoril {

struct BrushPreset;
class IdMemory;

inline constexpr std::uint8_t kBrushEditorSectionCount = 9;
std::string_view brush_editor_section_name(std::uint8_t section);

// One slider row: what it shows and how the shown number relates to the value.
struct ParamSliderSpec {
  BrushParam param = BrushParam::Size;
  const char* label = "";
  const char* unit = "";
  float display_factor = 1.0f;  // 100 for fractions shown as percent
  bool logarithmic = false;
  int decimals = 0;
};

// The rows of a section, in order.
std::span<const ParamSliderSpec> brush_editor_rows(std::uint8_t section);

// The editor for `brush`; `panel_id` keeps each place's section apart.
void brush_editor(IdMemory& memory, const BrushPreset& brush, std::uint64_t panel_id, std::vector<AppAction>& actions);

// The action a slider raises.
AppAction brush_param_action(BrushParam param, float value);

}  // namespace quoril
