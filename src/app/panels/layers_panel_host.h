// The App's side of the layers panel and the status bar: builds their inputs from the live
// document and the preferences each frame, keeps the layer thumbnails, and carries out the
// panel's actions through the layer commands.
//
// Thumbnails are made only for the rows the panel draws, and made again only when a layer's
// tiles changed: every edit replaces a layer's tiles (copy on write), so the identities of a
// layer's tiles are its content key. The key is looked at again only after the document's
// change counters moved.
#pragma once

#include <memory>
#include <vector>

#include "app/app_parts.h"
#include "ui/commands/app_action.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

struct App;
class ActionRoutes;
struct LayersPanelState;
struct LayerObjectRows;

// The Layers tab's body, inside its child window.
void layers_panel_body(App& app, std::vector<AppAction>& actions);
// The panel's floating windows (the fill layer editor), drawn whether or not its tab shows.
void layers_panel_windows(DocumentsPart& app, std::vector<AppAction>& actions);
// The graphic layers' objects as the panel lists them under their layers, for this frame.
LayerObjectRows layer_object_rows(App& app);
// The status bar's body, inside its strip.
void status_bar_body(App& app, const UiRect& strip, std::vector<AppAction>& actions);

// Vector-mask point editing of the active layer: on only while the layer it was turned on
// for is still active and still has a vector mask.
bool editing_vector_mask_points(const ToolsPart& app);
// Ends vector mask point editing once its layer is no longer the active one with a vector
// mask (an undo or redo can take the layer, its mask or its place away).
void end_stale_vector_mask_edit(ToolsPart& app);

// The layers panel shows no row as the active one (after a click on the empty space below the
// rows) until the layers are chosen again.
bool active_layer_highlight_hidden(const DocumentsPart& app);

// Whether the latest pointer event came from a finger on a touch screen: the rows then wait
// for a still hold before they can be dragged.
void note_touch_pointer(AppCore& app, bool touch);
// The fingers on the screen changed; a cancelled touch is shown to the panel's next frame.
void note_touch_points(AppCore& app, std::uint32_t fingers, bool cancelled);

// The routes of the panel's actions that no other handler has registered.
void register_layers_panel_routes(App& app, ActionRoutes& routes);

}  // namespace quoril
