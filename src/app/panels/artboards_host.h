// The document's artboards and export sets: the edits of the Artboards panel, each checked
// on a copy and installed as one undo step (a continuous drag of one export set's scale is
// one step), the navigator's ActivateArtboard and the panel's body.
//
// The lists live in the document record the save writes; the undo history keeps its own
// copy of them, brought in line before an undo or redo step and written back after it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <vector>

#include "app/app_parts.h"
#include "ui/commands/app_action.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

struct App;
class ActionRoutes;

struct Deliverables;
struct VectorPanelState;

void register_artboard_routes(PanelsPart& app, ActionRoutes& routes);
// The open document's artboards and export sets (empty lists for a document that never had
// any); null without a document.
const Deliverables* document_deliverables(const DocumentsPart& app);
// The Artboards panel, from the frame's vector record: its artboards and export sets, and
// whether objects are selected for a new artboard to fit.
void artboards_panel_body(PanelsPart& app, const VectorPanelState& vector, std::vector<AppAction>& actions);
// The compact artboard picker (previous, the menu of artboards, next) of the document's
// artboards, for the Properties tab's Document section.
void artboards_picker_body(DocumentsPart& app, std::vector<AppAction>& actions);
// How many artboards the open document's record holds (0 without a document).
std::uint64_t document_artboard_count(const DocumentsPart& app);
// The active artboard's rectangle (left, top, right, bottom), none without one.
std::optional<std::array<float, 4>> active_artboard_rect(const DocumentsPart& app);
// With outlines shown: each artboard's rectangle over the canvas, the active one brighter.
void draw_artboard_outlines(const VectorPanelState& vector, const UiRect& canvas);

// Around every undo or redo step of the open document.
void artboards_before_undo_step(DocumentsPart& app);
void artboards_after_undo_step(DocumentsPart& app);

}  // namespace quoril
