// The timeline panel's height rules: a double click on its top edge asks the next frame to
// show the timeline as tall as its content needs, within 70% of the screen.
#pragma once

#include <optional>

#include "ui/gui/ui_rect.h"

namespace quoril {

// A primary double click whose release lies within 4 points vertically of the panel's top
// edge and horizontally within the panel.
bool timeline_top_edge_hit(const UiRect& panel, UiPoint release);

// The height a top-edge double click asks for: the panel's height plus the extra height its
// content reported, at least 120, at most max(0.7 × screen height, 120).
float timeline_fit_height(float screen_height, float panel_height, float extra_height);

// The request after a double click released at `release` (none when it missed the edge).
std::optional<float> timeline_height_request(const UiRect& panel, UiPoint release, float screen_height,
                                             float extra_height);

}  // namespace quoril
