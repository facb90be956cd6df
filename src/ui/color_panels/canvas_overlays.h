// The placeholder of the canvas area shown when no document is open. It paints through the
// painter, so the tests record it without pixels.
#pragma once

#include "ui/gui/painter.h"

namespace quoril {

// "No project open" and the File menu hint, centred on the canvas rectangle.
void no_project_placeholder(Painter& painter, const UiPalette& palette, UiRect canvas);

}  // namespace quoril
