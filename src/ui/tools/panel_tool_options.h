// The Panel tool's options: whether a comic panel is being edited, and its border width and
// colour, fill and fill colour, edge snapping and deletion. With a panel selected they edit
// it; with none they set what the next new panel takes. Each change is an action.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/tools/option_rows.h"

namespace quoril {

class UiContext;
struct AppAction;

using PanelRgba = std::array<std::uint8_t, 4>;

// What the rows show: the selected panel's values, else the tool's defaults.
struct PanelToolState {
  float border_width = 4.0f;
  PanelRgba border_color{0, 0, 0, 255};
  std::optional<PanelRgba> fill;
  bool editing = false;  // a panel is selected
  bool snap = false;
};

enum class PanelToolRow : std::uint8_t { Status, BorderWidth, BorderColor, Fill, FillColor, Snap, Delete };
struct PlacedPanelRow {
  PanelToolRow row;
  RowLead lead = RowLead::None;
  bool operator==(const PlacedPanelRow&) const = default;
};
// The rows in bar order with what stands before each; overflow gives every row that applies.
std::vector<PlacedPanelRow> panel_rows(const PanelToolState& s, RenderMode mode, std::uint8_t fold);
// 4, or 5 while a panel is selected.
std::uint8_t panel_deepest_fold(const PanelToolState& s);

// The defaults the next panel takes; the handlers' rules (width 0..100, colours opaque).
struct PanelToolDefaults {
  float border_width = 4.0f;
  PanelRgba border_color{0, 0, 0, 255};
  std::optional<PanelRgba> fill;
  bool snap = false;
};
// SetPanelBorderWidth, SetPanelBorderColor, SetPanelFill and SetPanelSnap on the defaults;
// true when one changed.
bool apply_panel_tool_action(PanelToolDefaults& d, const AppAction& action);
PanelToolState panel_state_of(const PanelToolDefaults& d);

// The two colour popups' contents: an opaque picker on the colour; a change pushes the
// border colour or the fill (always present) with alpha 255.
void panel_border_color_picker(PanelRgba color, std::vector<AppAction>& actions);
void panel_fill_color_picker(PanelRgba color, std::vector<AppAction>& actions);

// Draws the rows; `deepest` is raised to 4 (5 with a panel selected).
void panel_tool_options(UiContext& ui, const PanelToolState& s, RenderMode mode, std::uint8_t fold,
                        std::uint8_t& deepest, std::vector<AppAction>& actions);

}  // namespace quoril
