// Images picked for the tip set of the brush in use: all of one pick go in together, and a
// single notice names every file that could not be used (the others are still added).
#pragma once

#include "app/app_parts.h"

#include <filesystem>
#include <vector>

namespace quoril {

struct App;

// Needs the brush library loaded (app_brush_library).
void add_brush_tip_set_images(PanelsPart& app, const std::vector<std::filesystem::path>& paths);

}  // namespace quoril
