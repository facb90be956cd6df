// The palette section of the colour panel: the chooser row (choose, new, import, rename,
// delete), the active palette's swatch grid with its add button, and the removal badge of a
// double-clicked swatch. Every change leaves as a palette action.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/rgb8.h"
#include "settings/app_settings.h"
#include "ui/commands/app_action.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

// The badge that removes an armed swatch: centred 2 points left of the chip's right edge and
// 2 points below its top, hit inside the 15 x 15 square around that centre.
UiRect removal_badge_rect(UiRect chip);

void palette_section(UiContext& context, const std::vector<SwatchPalette>* palettes, std::uint64_t active,
                     Rgb8 current, std::optional<Rgb8>& picked, std::vector<AppAction>& actions);

}  // namespace quoril
