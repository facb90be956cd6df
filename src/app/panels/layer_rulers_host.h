// The drawing aids as the layers panel shows them: the rulers that layers carry (the row
// badges and their menu) and the "Guides & Rulers" rows, read from the live document's aids.
// The actions of the badges and rows are the drawing aids' own routes.
#pragma once

#include "app/app_parts.h"
#include "ui/layers/drawing_aids.h"

namespace quoril {

struct App;

DrawingAidsView drawing_aids_of(DocumentsPart& app);
LayerRulerList layer_rulers_of(DocumentsPart& app);

}  // namespace quoril
