// The Appearance panel: every row of the selection's appearance stack (top row first) in a
// framed box, the buttons that add a fill or a stroke on top, and the objects' opacity and
// blend mode. With nothing selected the panel edits the appearance new objects get.
//
// Each row is edited on a working copy; a copy that differs from the shown row queues one
// EditAppearanceRow carrying the rows the panel showed and the new list, so the handler can
// refuse a list drawn from a stack that changed meanwhile.
//
// The targeted row (the one the Gradient panel, the pattern rows and the Gradient tool edit)
// shows selected; a press in another row's box of the selection's stack queues
// SelectAppearanceRow, which makes that row the targeted one.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/color_panels/gradient_menus.h"
#include "ui/color_panels/paint_row_editor.h"
#include "ui/commands/app_action.h"
#include "ui/vector/object_properties_summary.h"
#include "ui/vector/paint_rows.h"
#include "vector/appearance_stack.h"

namespace quoril {

class UiContext;

// Renames a shared gradient, sent as the RenameSharedGradient record.
struct SharedGradientRename {
  std::uint64_t id = 0;
  std::string name;
};

// One selected object as the panel lists it: the graphic layer it lies on and its name.
struct AppearanceObjectEntry {
  std::uint64_t layer_id = 0;
  std::string name;
};
// A graphic layer of the document: its name, id, index in the layer list and whether its
// objects can be edited (neither locked nor hidden).
struct AppearanceLayerRow {
  std::string name;
  std::uint64_t id = 0;
  std::uint64_t index = 0;
  bool editable = true;
};
// The objects of one layer under that layer's header; no header when the layer table has no
// row for it.
struct AppearanceLayerGroup {
  std::optional<AppearanceLayerRow> layer;
  std::vector<std::string> objects;
};
// The entries grouped by layer, one group per layer in the order its first object comes.
std::vector<AppearanceLayerGroup> group_objects_by_layer(const std::vector<AppearanceObjectEntry>& entries,
                                                         const std::vector<AppearanceLayerRow>& layers);
// Each group's header (a button that makes its layer the active one, also when the layer is
// locked or hidden, which a note beside it says), then the names of its selected objects.
void appearance_layer_groups(const std::vector<AppearanceLayerGroup>& groups, std::vector<AppAction>& actions);

// The state of the first row of `kind` in each stack: the first stack's row, mixed when
// another stack's first row of that kind paints or shows differently (or is missing).
PaintRowState paint_row_state(std::span<const std::vector<AppearanceItem>* const> stacks, AppearanceRowKind kind);

struct AppearancePanelInput {
  bool document_open = false;
  // The document's shared gradients, for the Gradient panel's list.
  std::vector<SharedGradientView> shared_gradients;
  // The gradient presets saved in the preferences, after the built-in ones.
  const std::vector<ToolGradient>* presets = nullptr;
  // The selection's stack; objects 0 means the panel shows the drawing defaults.
  const StackSummary* stack = nullptr;
  PaintPanelContext paint;
  bool stroke_targeted = false;  // the Color panel's switch: the first stroke row, else the first fill
  // The row chosen in the stack (SelectAppearanceRow): targeted while it is of the switch's kind.
  std::optional<std::size_t> chosen_row;
  PaintRowState fill_row, stroke_row;
  // The selected objects by graphic layer, each header activating its layer.
  const std::vector<AppearanceLayerGroup>* layer_groups = nullptr;
};

void appearance_panel(UiContext& context, const AppearancePanelInput& in, std::vector<AppAction>& actions);

// The index of the row the gradient and pattern controls edit in `rows`: the chosen row when it
// is of the targeted kind, else the first row of that kind; none without such a row.
std::optional<std::size_t> targeted_row_of(const AppearancePanelInput& in, const std::vector<AppearanceItem>& rows);

// One row's controls: the paint row header (shown flag, paint, Edit Paint and Row menus),
// the fill rule of a fill row, the width and details of a stroke row.
void appearance_row_editor(UiContext& context, const AppearanceItem& row, const PaintPanelContext& panel,
                           const std::vector<AppearanceItem>& rows, std::size_t row_index,
                           const std::vector<AppearanceItem>& old_rows, std::vector<AppAction>& actions);

// A stroke row's "Stroke details": the Stroke panel's cap, join, miter, dash and marker rows
// (idle while a width profile draws the stroke as one band) and its width profile rows, drawn
// on a scratch summary of this stroke; what they post is applied to the row.
void stroke_details_body(AppearanceItem& row);
ObjectPropertiesSummary stroke_details_scratch(const AppearanceItem& row);
// Applies the recorded stroke actions to the row in order and drops every other action. A
// preset writes its points at the thinnest (0.02); a taper amount rewrites the preset the
// stroke's points matched, at max(1 - t, 0.02), and is ignored for a hand-edited profile.
void apply_stroke_detail_actions(AppearanceItem& row, const std::vector<AppAction>& recorded);

// Whose appearance both panels edit (the selection or new objects), the note when the
// selected stacks differ; none, with its note, without a document.
const StackSummary* appearance_panel_heading(const AppearancePanelInput& in);

// The Gradient panel: the targeted row (the chosen row, else the first stroke row when the
// stroke is targeted, else the first fill row). A solid offers Apply Gradient and the shared gradients to link; a
// gradient gets the rows below, which edit one working ramp sent as SetGradientRamp at the end
// of the frame when anything in it changed; a pattern or no paint gets the row's paint editor.
void gradient_panel(UiContext& context, const AppearancePanelInput& in, bool stroke_targeted,
                    std::vector<AppAction>& actions);
void gradient_state_rows(UiContext& context, const AppearancePanelInput& in, const GradientPaint& shown,
                         bool stroke_targeted, bool any_selected, std::vector<AppAction>& actions);
// "Type" Linear / Radial and "Spread" Pad / Reflect / Repeat: a click posts SetGradientKind or
// SetGradientSpread, also for the choice already shown.
void gradient_type_row(std::uint8_t kind, std::vector<AppAction>& actions);
void gradient_spread_row(std::uint8_t spread, std::vector<AppAction>& actions);
// A radial gradient's highlight offset, X and Y in -1..1, and Center once it is off centre.
void gradient_highlight_row(std::array<float, 2> focal, std::vector<AppAction>& actions);
// The eight built-in presets, the saved ones (right-click: Remove Preset), then Save. A click
// puts the preset's stops into the working ramp; Save posts the working ramp as it stands.
void gradient_presets_row(UiContext& context, ToolGradient& working, bool& changed,
                          const std::vector<ToolGradient>& saved, std::vector<AppAction>& actions);
// One swatch per shared gradient (outlined for the one `shown` follows; click links, right-
// click deletes), then Unlink for a row that follows one, else Share for a gradient.
void shared_gradients_section_body(UiContext& context, const std::vector<SharedGradientView>& shared,
                                   const GradientPaint* shown, bool stroke_targeted, bool any_selected,
                                   std::vector<AppAction>& actions);
// The "Shared" heading, then that row.
void shared_section_head(UiContext& context, const std::vector<SharedGradientView>& shared, const GradientPaint* shown,
                         bool stroke_targeted, bool any_selected, std::vector<AppAction>& actions);
// "Linked to" and the shared gradient's name, renamed when the field is left.
void linked_gradient_name_row(const SharedGradientView& linked, std::vector<AppAction>& actions);
// The selected stop's colour (shown grey when it takes the main colour) and Delete while more
// than two stops remain; both edit the working ramp.
void selected_stop_row(ToolGradient& working, std::size_t selected, bool& changed);
// The index of the first row of `kind`, or none.
std::optional<std::size_t> first_row_index(const std::vector<AppearanceItem>& rows, AppearanceRowKind kind);

// Opacity in percent as the panel's slider shows it, and back (clamped to 0..1).
float opacity_percent(float opacity);
float opacity_from_percent(float percent);

}  // namespace quoril
