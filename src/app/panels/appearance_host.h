// The appearance edits of the selected vector objects and the Appearance panel.
//
// Every edit runs the same way: with nothing selected it changes the paints new objects get
// (no undo step); otherwise a selection holding a linked clone is refused whole, the selected
// objects of every reachable graphic layer are edited on shared copies, and the changed
// layers are written back as one undo step. The same kind of edit on the same selection
// within 0.9 s of the last one (a slider dragged, a colour scrubbed) replaces that step
// instead of adding one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/app_parts.h"
#include "ui/color_panels/gradient_menus.h"
#include "ui/commands/app_action.h"
#include "vector/selection_edits.h"
#include "vector/vector_node.h"

namespace quoril {

struct App;
class ActionRoutes;

// The fill, stroke, visibility, stroke, dash, opacity, blend, swap, default and none paint
// actions and EditAppearanceRow (the whole row list, checked against the rows the panel
// showed).
void register_appearance_routes(PanelsPart& app, ActionRoutes& routes);

struct VectorPanelState;

// The Appearance panel shows the frame's vector record: the selection's first object or, with
// none, the drawing defaults.
void appearance_panel_body(PanelsPart& app, const VectorPanelState& vector, std::vector<AppAction>& actions);

// Share, apply, rename and delete shared gradients, and the ramp, kind and spread edits of a
// selection that follows one shared gradient (app/panels/appearance_host_shared.cpp). False
// when the action is none of these and goes to the selection's rows.
bool run_shared_gradient_action(PanelsPart& app, const AppAction& action);
// A stroke edit of the selection (width 8, cap 9, join 10, alignment 11, dashes 12,
// arrowheads 13, miter limit 14, width profile 15; the corner commands take 17 and 18) under the rules above: held within 0.9 s it merges with
// the last edit of its kind unless `separate`. False when nothing is selected.
bool edit_selection_stroke(PanelsPart& app, std::uint8_t kind, bool separate,
                           const std::function<void(VectorNodeList&, std::span<const std::uint64_t>)>& edit);
// An object's whole appearance (every row, its opacity and blend) becomes what new objects
// take: the swatches show its first shown fill (none when the first fill is hidden) and first
// stroke. Called after a row edit of the selection and by the Style Picker's whole style.
void adopt_drawing_appearance(AppCore& app, const Appearance& appearance);
// The appearance a new object gets from the drawing defaults: their stored rows, opacity and
// blend with the first fill and stroke taking the defaults' paints, else a fill under a stroke.
Appearance current_drawing_appearance(AppCore& app);
// The selected objects of every reachable graphic layer, as the edits walk them.
std::vector<const VectorObject*> selected_appearance_objects(const DocumentsPart& app, std::span<const std::uint64_t> ids);
// The stack row the Appearance panel shows selected (SelectAppearanceRow), while the object
// selection stays the one it was chosen in; none otherwise (the choice is then dropped).
std::optional<std::size_t> appearance_chosen_row(PanelsPart& app);
// What the gradient and pattern edits and the Gradient tool reach: the Color panel's Fill or
// Stroke, on the chosen row when it is of that kind, else on the first row of the kind.
TargetedRow app_targeted_row(PanelsPart& app);
// The Gradient panel: the targeted paint of the selection, or of new objects.
void gradient_panel_body(PanelsPart& app, const VectorPanelState& vector, std::vector<AppAction>& actions);

}  // namespace quoril
