// The options every vector tool shows first in the tool options bar: the fill and stroke
// target chips, the stroke width, the path buttons of the tools that draw paths, and the
// section of the anchor, object, gradient and artboard tools. Each change is an action; the
// rows change nothing themselves.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tool_id.h"
#include "ui/gui/panel_rows.h"
#include "ui/tools/option_rows.h"
#include "ui/tools/paint_target_chips.h"

namespace quoril {

class UiContext;
struct AppAction;

struct ArtboardView {
  std::uint64_t id = 0;
  std::string name;
  std::array<float, 4> rect{};  // left, top, right, bottom (canvas pixels)
};

// The vector document and its selection as these rows read them (the selection's facts come
// from the frame's vector panel record), with the tools' own option values.
struct VectorToolBarState {
  PaintTargetState chips;
  std::uint64_t selected_object_count = 0;
  bool document_open = false;
  bool stroke_width_mixed = false;  // the selection's widths differ
  std::uint64_t selected_anchor_count = 0;
  std::optional<std::array<float, 4>> selection_rect;
  float stroke_width = 1.0f;
  bool path_in_progress = false;
  bool scale_strokes = false;  // transforms resize stroke widths with the artwork
  std::uint8_t selection_anchor_kind = 255;  // Corner, Smooth, Symmetric, Auto; 255 mixed or none
  std::optional<ArtboardView> active_artboard;
  float path_close_distance = kPathCloseDistanceDefault;  // pixels: the Pencil closes a path whose ends are this near
  // The Pencil: its strokes take the current fill too; a stroke from the selected path back
  // onto it redraws that stretch.
  bool fill_new_pencil_strokes = false, reshape_selected_paths = false;
  // The shape tools' own options.
  std::uint32_t polygon_sides = 5, star_points = 5;
  float star_inner_radius = 0.42f;  // share of the outer radius
  float spiral_turns = 3.0f, spiral_start = 0.0f;
  float vector_eraser_size = 16.0f;  // canvas pixels
  std::uint8_t style_picker_mode = 3;  // Rendered Color, Fill, Stroke, Whole Style
  // The Type tool: whether new text goes in a box, and whether a text is open for typing.
  bool area_text = false, text_edit_open = false;
  // The selected text object's style controls (bold, italic, colour); none while no text
  // object is selected.
  std::function<void(std::vector<AppAction>&)> text_style_rows;
  // The object panels' Transform fields and Align section, which the bar's Transform and Align
  // menus draw once something is selected; none: the menus show their hint only.
  std::function<void(std::vector<AppAction>&)> transform_rows, align_rows;
};

// The payload of EditArtboards from these rows: an update of the name or the size, or a
// removal.
struct ArtboardEdit {
  enum class Kind : std::uint8_t { Name, Size, Remove };
  Kind kind = Kind::Name;
  std::uint64_t id = 0;
  std::string name;
  std::array<float, 4> rect{};
};

bool is_vector_tool(ToolId tool);

// Which rows stand in the bar for a render mode and fold level.
struct VectorRowsShown {
  bool chips = false, stroke_width = false, path_buttons = false, section = false;
  bool operator==(const VectorRowsShown&) const = default;
};
VectorRowsShown vector_rows_shown(RenderMode mode, std::uint8_t fold);

enum class VectorSection : std::uint8_t { None, Anchor, Object, Gradient, Artboard, StylePicker, Type };
VectorSection vector_section(ToolId tool);
// Pen, Vector Brush, Pencil and Curvature have Finish and Cancel Path; Pen and Curvature
// also Close Path.
bool has_path_buttons(ToolId tool);
bool has_close_path(ToolId tool);

// "Mixed", or the width with one decimal and no trailing ".0".
std::string format_stroke_width(bool mixed, float value);
// "120 × 80 px" for the selection's bounds, whole pixels.
std::string selection_size_text(const std::array<float, 4>& rect);
// What the Transform or the Align menu says in place of its rows: without a selection box
// "Select an object.", without selected objects "Select objects to align."; none otherwise.
enum class ObjectMenu : std::uint8_t { Transform, Align };
std::optional<std::string> object_menu_hint(const VectorToolBarState& s, ObjectMenu menu);
// Why Group is disabled, none while it is enabled.
std::optional<std::string> group_disabled_reason(const VectorToolBarState& s);
// The artboard with a new width and height (the min corner stays), sizes 1 to 100000.
std::array<float, 4> artboard_resized(const std::array<float, 4>& rect, float width, float height);

// The Polygon's sides, the Star's points and inner radius, the Spiral's turns and start, the
// Vector Eraser's size: the rows that follow the common ones for those tools, inline only at
// fold level 0.
void shape_tool_options(UiContext& ui, const VectorToolBarState& state, ToolId tool, RenderMode mode, std::uint8_t fold,
                        float slider_width, std::vector<AppAction>& actions);

// Draws the rows for the active tool; `deepest` is raised to at least 1.
void vector_tool_options(UiContext& ui, const VectorToolBarState& state, ToolId tool, RenderMode mode,
                         std::uint8_t fold, std::uint8_t& deepest, std::vector<AppAction>& actions);

// A Rotate or Shear row (`kind` 4 or 5 of the object transform preview): the label in a cell
// `label_width` wide, then a drag field of degrees within ±`limit` that scrubs from 0. Each
// change previews the turn; letting go (or leaving a typed value) applies it once and the
// field starts again from 0.
void scrub_angle_row(const char* label_key, const char* hover_key, std::uint32_t kind, float limit, float label_width,
                     std::vector<AppAction>& actions);

}  // namespace quoril
