// The Tool Settings panel: the active tool's settings in a tall column. The gradient editor
// for the Gradient tool, the brush editor for every brush tool and for the figures the brush
// stamps, the Liquefy rows, the open text block's editor for Text (its tip while none is
// open), the tip for Pan and Zoom, and for every other tool its options-bar rows one per line.
// The gradient, brush and text sections belong to their own hosts; the caller hands them in
// as bodies.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/tool_id.h"

namespace quoril {

class UiContext;
struct AppAction;
struct ToolOptionsBarInput;

enum class SettingsSection : std::uint8_t { Gradient, Text, Brush, Shape, Liquefy, TipOnly, Options };
SettingsSection tool_settings_section(ToolId tool);

// The figure tools' rows: the Filled box (Rectangle, Ellipse), the line width (unless a
// filled figure has no brushed outline), and whether the brush section follows.
struct ShapePanelRows {
  bool filled_box = false;
  bool line_width = false;
  bool brush_section = false;
  bool operator==(const ShapePanelRows&) const = default;
};
ShapePanelRows shape_panel_rows(ToolId tool, bool filled, bool outline_with_brush);

// The sliders' width in the panel: the available width less 120 points, 80 to 200.
float settings_panel_slider_width(float available_width);

struct ToolSettingsPanelInput {
  const ToolOptionsBarInput* bar = nullptr;  // the tool state the options bar takes
  bool outline_with_brush = false;           // Rectangle and Ellipse stamp their outline
  std::function<void()> gradient_section;
  std::function<void()> brush_section;
  std::function<void()> text_section;  // the open text block's editor; empty while none is open
};

void tool_settings_panel(UiContext& ui, const ToolSettingsPanelInput& in, std::vector<AppAction>& actions);

// The tool's tip sentence, wrapped to the panel.
void tool_tip_block(ToolId tool);

// The live brush preview above the brush editor: as wide as the panel and as tall as the
// texture's proportion makes it, at most 44 points (40 for a texture without width).
float brush_preview_height(float width, float texture_width, float texture_height);
// That strip, on a rounded backdrop, with its hover text.
void brush_preview_strip(void* texture, float texture_width, float texture_height);

}  // namespace quoril
