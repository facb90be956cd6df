// The App's side of the drawing aids: the open document's live rulers and guides (made from
// its stored ones at first use and written back after every change, so saving, tabs and
// recovery see them), its symmetry and perspective setup as saves store it, the guide actions with their undo steps, the guides and ruler handed
// to stroke snapping, and the guide lines over the canvas.
#pragma once

#include "app/app_parts.h"
#include "app/documents/view_aids_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quoril {

struct App;
struct ViewAids;
struct LoadedDocument;
struct OpenDocument;
struct SnapAids;
struct SnapGuide;
struct UiRect;
class ActionRoutes;

// Runs one aid edit with its undo step: a snapshot before, the change, the record of what
// differs after (none when nothing did).
void run_aid_edit(DocumentsPart& app, const std::function<void(ViewAids&, const LoadedDocument&)>& change);

void register_view_aid_routes(DocumentsPart& app, ActionRoutes& routes);

// The usable ruler and the guides for a stroke's snapping; `guides` holds what `aids` points to.
void add_view_aids_to_snap(DocumentsPart& app, SnapAids& aids, std::vector<SnapGuide>& guides);

void draw_guides_overlay(CanvasPart& app, const UiRect& canvas);
// The document grid of View > Show > Grid over the canvas, turned and zoomed with the view.
void draw_grid_overlay(CanvasPart& app, const UiRect& canvas);

}  // namespace quoril
