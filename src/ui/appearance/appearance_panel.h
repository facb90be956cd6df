// The Appearance panel: every row of the selection's appearance stack (top row first) in a
// framed box, the buttons that add a fill or a stroke on top, and the objects' opacity and
// blend mode. With nothing selected the panel edits the appearance new objects get.
//
// Each row is edited on a working copy; a copy that differs from the shown row queues one
// EditAppearanceRow carrying the rows the panel showed and the new list, so the handler can
// refuse a list drawn from a stack that changed meanwhile.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/color_panels/gradient_menus.h"
#include "ui/color_panels/paint_row_editor.h"
#include "ui/commands/app_action.h"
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

// What the Fill or Stroke row shows of the selection's first fill or stroke: its colour,
// whether it shows, whether it is a gradient or a pattern, and whether the selected objects
// differ in it.
struct PaintRowState {
  Rgba8Bytes rgba{0, 0, 0, 255};
  float width = 1;  // a stroke row's width
  bool visible = true;
  bool gradient = false;
  bool pattern = false;
  bool mixed = false;
};
// The state of the first row of `kind` in each stack: the first stack's row, mixed when
// another stack's first row of that kind paints or shows differently (or is missing).
PaintRowState paint_row_state(std::span<const std::vector<AppearanceItem>* const> stacks, AppearanceRowKind kind);

// The Fill and Stroke rows: a show checkbox, the row's name and its paint (a colour swatch, the
// word Gradient or Pattern, or a Mixed menu holding a swatch). They post SetFillVisible /
// SetStrokeVisible and SetFillColor / SetStrokeColor, in the order they are drawn.
void fill_row_contents(const PaintRowState& state, std::vector<AppAction>& actions);
void stroke_row_contents(const PaintRowState& state, std::vector<AppAction>& actions);

struct AppearancePanelInput {
  bool document_open = false;
  // The document's shared gradients, for the Gradient panel's list.
  std::vector<SharedGradientView> shared_gradients;
  // The selection's stack; objects 0 means the panel shows the drawing defaults.
  const StackSummary* stack = nullptr;
  PaintPanelContext paint;
  bool stroke_targeted = false;  // the Color panel's switch: the first stroke row, else the first fill
  PaintRowState fill_row, stroke_row;
  // The selected objects by graphic layer, each header activating its layer.
  const std::vector<AppearanceLayerGroup>* layer_groups = nullptr;
};

void appearance_panel(UiContext& context, const AppearancePanelInput& in, std::vector<AppAction>& actions);

// One row's controls: the paint row header (shown flag, paint, Edit Paint and Row menus),
// the fill rule of a fill row, the width and details of a stroke row.
void appearance_row_editor(UiContext& context, const AppearanceItem& row, const PaintPanelContext& panel,
                           const std::vector<AppearanceItem>& rows, std::size_t row_index,
                           const std::vector<AppearanceItem>& old_rows, std::vector<AppAction>& actions);

// The Gradient panel: the paint of the targeted row (the first stroke row when the stroke is
// targeted, else the first fill row) in the shared paint editor, queued as an edit of that
// row like the Appearance panel's.
void gradient_panel(UiContext& context, const AppearancePanelInput& in, bool stroke_targeted,
                    std::vector<AppAction>& actions);
// The index of the first row of `kind`, or none.
std::optional<std::size_t> first_row_index(const std::vector<AppearanceItem>& rows, AppearanceRowKind kind);

// Opacity in percent as the panel's slider shows it, and back (clamped to 0..1).
float opacity_percent(float opacity);
float opacity_from_percent(float percent);

}  // namespace quoril
