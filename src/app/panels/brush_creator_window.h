// The Create Brush tab opened from the brush library: alone in a floating window centred on
// the screen (the Tool Settings header's New button shows it as a dock tab instead).
#pragma once

#include "app/app_parts.h"

namespace quoril {

struct App;

void show_brush_creator_window(AppCore& app);

}  // namespace quoril
