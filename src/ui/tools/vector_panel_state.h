// What the vector panels, the object rows, the fill and stroke chips, the tool bar and the
// status read-out show of the open document's vector selection, made once a frame by the
// application and handed to them as a copy. They read it and never write it back: an edit
// is an action, and the next frame's record shows its result. It holds copies only, never
// references into the document, and nothing of the frame before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/tool_gradient.h"
#include "records/doc_extension_records.h"
#include "tools/tool_id.h"
#include "ui/commands/vector_commands.h"
#include "vector/document_records.h"
#include "vector/object_measures.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/vector_node.h"
#include "vector/width_profiles.h"

namespace quoril {

// A target chip: the row is shown and painted, its paint is a gradient or a pattern, and the
// swatch (the solid colour, clear for no paint, mid grey for a gradient or a pattern).
struct PanelPaintChip {
  bool present = false, gradient = false, pattern = false;
  std::array<std::uint8_t, 4> colour{0, 0, 0, 0};
  bool operator==(const PanelPaintChip&) const = default;
};

// The first stroke row's settings; with no stroke row, a plain 1-unit stroke.
struct PanelStrokeSettings {
  std::optional<std::uint64_t> start_arrow, end_arrow;
  float width = 1.0f;
  std::vector<float> dash;
  float dash_offset = 0.0f;
  std::uint8_t cap = 0, join = 0, alignment = 0;
  bool operator==(const PanelStrokeSettings&) const = default;
};

// The targeted row's gradient; without one the bytes read 255 and the kind 2.
struct PanelTargetedGradient {
  bool present = false;
  std::vector<ToolGradientStop> stops;
  std::uint8_t reverse = 255, dither = 255, shape = 255;
  std::uint8_t kind = 2;  // 0 linear, 1 radial
  std::uint8_t spread = 255;  // 0 pad, 1 reflect, 2 repeat
  std::array<float, 2> focal{};
};

struct PanelTargetedPattern {
  std::uint64_t symbol = 0;
  float scale = 1.0f, rotation = 0.0f;  // rotation in degrees
};

struct PanelNamedId {
  std::uint64_t id = 0;
  std::string name;
  bool operator==(const PanelNamedId&) const = default;
};

enum class CornerRadiusState : std::uint8_t { Mixed = 0, Uniform = 1, None = 2 };

struct PanelGroupComposite {
  float opacity = 1.0f;
  bool isolation = false;
  std::uint8_t clip_mode = 0, blend = 0;
  // What the group rows say beside them: how many groups are selected, and whether a
  // clipping or mask group is among them.
  std::uint64_t count = 0;
  bool clip_group = false;
};

struct PanelSymbolRow {
  std::string name;
  std::uint64_t id = 0;
  std::uint64_t instances = 0;
  std::optional<BoundsRect> bounds;
};

// The one selected object's own geometry: its sub-paths and its live shape, text or
// advanced object.
struct PanelObjectGeometry {
  std::vector<SubPath> subpaths;
  std::optional<LiveData> live;
};

struct PanelArtboardOverlay {
  std::string name;
  std::array<float, 4> canvas_rect{}, screen_rect{};  // screen: the box around the corners
  // The corners on the screen from the first round, which a turned view leaves no box.
  std::array<std::array<float, 2>, 4> screen_corners{};
  bool active = false;
};

// A selected text's frame on the screen: an area text's closed box, a path text's baseline,
// the origin of an empty point text (else nothing), with the text's layout kind byte.
struct PanelTextFrame {
  std::vector<std::array<float, 2>> points;
  std::uint8_t layout = 0;
  bool operator==(const PanelTextFrame&) const = default;
};
// A path text's baseline shown on the screen: longer ones are cut to their first points.
inline constexpr std::size_t kPanelTextFramePoints = 16384;

// The text being typed on the canvas: a copy of it, the caret's place on the screen, and whether
// some of it is selected (typing then replaces that part).
struct PanelTextEditing {
  std::string text;
  std::array<float, 2> screen{};
  bool range_selected = false;
  bool operator==(const PanelTextEditing&) const = default;
};

// The selected objects' outlines on the screen as the canvas draws them over the artwork, the
// canvas-to-screen transform they were made with, and whether the frame's point budget ran
// out before every outline was made (the rest are left out).
// The lines are shared with the frames before that made the same.
struct PanelSelectionOutlines {
  std::shared_ptr<const std::vector<std::vector<VectorPoint>>> polylines;
  VectorTransform to_screen{};
  bool budget_exhausted = false;
  bool operator==(const PanelSelectionOutlines& o) const {
    const auto empty = [](const auto& p) { return !p || p->empty(); };
    const bool same_lines = polylines == o.polylines || (empty(polylines) && empty(o.polylines)) ||
                            (polylines && o.polylines && *polylines == *o.polylines);
    return same_lines && to_screen == o.to_screen && budget_exhausted == o.budget_exhausted;
  }
};

// The option values the rows show beside the panel values.
struct PanelToolSettings {
  bool fill_new_pencil_strokes = false, reshape_selected_paths = false;
  float path_close_distance = 0.0f;
  bool scale_strokes = false, path_in_progress = false;
  std::uint8_t align_reference = 1;
  bool exact_gap = false;
  float gap = 0.0f;
};

struct VectorPanelState {
  // Scene and selection.
  Deliverables deliverables;
  std::uint64_t object_count = 0;
  std::uint64_t advanceable_paths = 0;  // selected objects an advanced object can be made from
  std::uint64_t isolation_depth = 0;
  VectorSelectionSummary selection_summary;
  std::optional<std::string> title;  // absent: the panels show the drawing defaults
  std::string status_text;
  std::vector<std::string> mixed_properties;
  std::optional<BoundsRect> selection_bounds;
  std::optional<PanelObjectGeometry> single_object_geometry;

  // Appearance: the first object leaf's, or the drawing defaults' without one.
  Appearance appearance;
  PanelPaintChip fill_chip, stroke_chip;
  PanelStrokeSettings stroke;
  bool stroke_target = false;
  // The stack row the Appearance panel shows selected, for this selection; the targeted row
  // is that row when it is of the targeted kind.
  std::optional<std::size_t> chosen_row;
  PanelTargetedGradient targeted_gradient;
  std::optional<PanelTargetedPattern> targeted_pattern;
  std::optional<PanelNamedId> targeted_shared_gradient;
  std::vector<SharedGradient> shared_gradients;
  WidthProfilePreset width_profile_preset = WidthProfilePreset::Uniform;
  float width_profile_taper = 0.0f;
  bool custom_width_profile = false;
  float displayed_opacity = 1.0f;

  // Anchors, corners, groups, symbols, text.
  std::uint64_t selected_anchor_count = 0;
  std::vector<AnchorPosition> anchor_points;  // the selected anchors of editable paths, on the canvas
  std::uint8_t common_anchor_kind = 255;
  std::uint64_t corner_count = 0;  // the anchors the corner controls act on
  CornerRadiusState corner_radius_state = CornerRadiusState::None;
  float corner_radius = 0.0f;
  std::uint8_t common_corner_style = 255;
  std::optional<PanelGroupComposite> group_composite;
  bool group_selected = false;
  bool linked_clone = false;
  std::optional<std::string> linked_clone_source;
  std::vector<PanelSymbolRow> symbols;
  std::optional<PanelNamedId> selected_symbol;
  std::optional<LiveText> typography;  // the first selected text's settings, its size as typed (the em size)
  // That text's id, and the colour of its own first solid fill (none: it has no such fill).
  std::uint64_t typography_object = 0;
  std::optional<std::array<std::uint8_t, 3>> typography_fill;
  bool typography_overflow = false;  // some selected text was not all placed
  std::vector<std::string> font_families;
  std::vector<GraphicTextLayoutData> text_layouts;

  // Commands, tools and view.
  std::vector<std::pair<std::uint8_t, std::string>> tool_shortcuts;
  std::vector<std::vector<ToolId>> tool_group_list;  // the tool strip's groups, as the group rows read them
  std::vector<std::pair<std::string, std::string>> command_shortcuts;
  std::vector<PanelArtboardOverlay> artboard_overlay;
  std::vector<PanelTextFrame> text_frames;  // Vector mode only, layer by layer
  std::optional<PanelSelectionOutlines> selection_outlines;  // Vector mode, outlines shown
  std::optional<PanelTextEditing> text_editing;
  std::optional<std::array<std::uint8_t, 3>> paper_colour;
  PanelToolSettings tool_settings;
};

// The chip of a paint as the chips draw it.
PanelPaintChip panel_paint_chip(const AppearanceItem* row);
// The settings and the width-profile preset of the first stroke row (none: the plain stroke).
void describe_panel_stroke(VectorPanelState& state, const AppearanceItem* stroke);
// The targeted row's gradient or pattern.
void describe_panel_targeted_paint(VectorPanelState& state, const AppearanceItem* row);

}  // namespace quoril
