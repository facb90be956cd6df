// The tool options bar: the tool header with the snap controls, the active tool's option
// rows folded to fit left of the centred Undo and Redo buttons (continuing right of them
// when that fits), and the trailing group with the Erase toggle, the brush colour and the
// More menu that lists every row. Every change is an action appended to the list.
#pragma once

#include <functional>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/tool_gradient.h"

#include "ui/gui/ui_rect.h"
#include "ui/tools/option_rows.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

class UiContext;
struct AppAction;
struct VectorToolBarState;
struct PanelToolState;

struct ToolOptionsBarInput {
  const ToolSettings* settings = nullptr;
  // The brush in use: its size, hardness, opacity and flow are what the bar shows and edits;
  // hardness only shapes a round (procedural) tip.
  BrushToolValues brush;
  bool round_tip = true;
  RowFacts facts;
  // The first selected line's width and opacity (the Object tool's rows on a stroke layer).
  float line_width = 1.0f, line_opacity = 1.0f;
  bool line_scale_width = true;
  // The Line Edit tool's switches and its Pinch and Simplify settings.
  bool line_edit_all = false, line_magnet = false, line_snap_to_points = true;
  float line_pinch_range = 60.0f, line_simplify_tolerance = 1.5f;
  bool can_undo = false, can_redo = false;
  std::string undo_chord, redo_chord;  // the bound chords' labels, or the no-shortcut text
  bool snap_controls_apply = true;
  const ToolGradient* gradient = nullptr;  // the live tool gradient
  Rgb8 main_color{0, 0, 0};
  // The symmetry and perspective guides' own state (kind, vanishing points, snapping).
  std::uint8_t symmetry_kind = 0;
  std::uint8_t perspective_mode = 0;
  std::array<bool, 3> vanishing_placed{};
  std::optional<std::uint64_t> vanishing_armed;
  bool perspective_snap = true;
  // The running Free Transform's scale x and y (%), angle (degrees), offset x and y (px).
  std::optional<std::array<float, 5>> transform_numbers;
  // Absent: the Colorize rows show the tool defaults and no hints.
  std::optional<ColorizeTarget> colorize_target;
  // Vector mode: the document and selection the vector tools' own rows read.
  const VectorToolBarState* vector = nullptr;
  // The Panel tool's rows: the selected panel's values or the next panel's.
  const PanelToolState* panel = nullptr;
  // The Text tool's style row for the selected characters of the block being typed.
  std::function<void()> text_style_row;
};

// Draws the bar into `area` (points, the current window's coordinates).
void tool_options_bar_container(UiContext& ui, const UiRect& area, const ToolOptionsBarInput& in,
                                std::vector<AppAction>& actions);

// The active tool's rows one per line, as the More menu and the Tool Settings panel show
// them; and one row by kind.
void tool_options_rows_column(UiContext& ui, const ToolOptionsBarInput& in, float slider_width,
                              std::vector<AppAction>& actions);
void tool_option_row(UiContext& ui, const ToolOptionsBarInput& in, OptionRow row, float slider_width,
                     std::vector<AppAction>& actions);

// The More menu's content: every row of the active tool, one per line, in a menu at least
// 230 points wide whose sliders are 140 points wide whatever the bar's own width.
inline constexpr float kMoreMenuMinWidth = 230.0f;
inline constexpr float kMoreMenuSliderWidth = 140.0f;
void tool_options_popup_contents(UiContext& ui, const ToolOptionsBarInput& in, std::vector<AppAction>& actions);

// The bar's slider width for a bar `width` points wide: 5 % of it, 44 to 96 points.
float bar_slider_width(float width);

}  // namespace quoril
