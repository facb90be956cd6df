// The drawing aids as the layers panel shows them: the rulers that layers carry (the row
// badges and their menu) and the "Guides & Rulers" rows, read from the live document's aids,
// and the routes of the badge's click and menu.
//
// A ruler's visibility changes in place, like a folder's collapse; its scope, a move to the
// active layer and its removal are undo steps. Every change reaches the document's stored
// rulers at once.
#pragma once

#include "ui/layers/drawing_aids.h"

namespace quoril {

struct App;
class ActionRoutes;

DrawingAidsView drawing_aids_of(App& app);
LayerRulerList layer_rulers_of(App& app);

// Only the ruler actions nobody else has routed.
void register_layer_ruler_routes(App& app, ActionRoutes& routes);

}  // namespace quoril
