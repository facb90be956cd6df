// The foreground / background swatch pair of the colour panel, with its swap and reset
// glyphs, and the "Harmony" chooser. Clicks append actions; the harmony choice is written
// into the caller's harmony mode.
#pragma once

#include <cstdint>
#include <vector>

#include "common/rgb8.h"
#include "ui/color_panels/color_wheel.h"
#include "ui/commands/app_action.h"
#include "ui/commands/key_chord.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

enum class SwatchPart : std::uint8_t { None, Background, Foreground, Swap, Reset };
// The part under a point given relative to the pair's top-left corner (the pair is 50 x 37
// points); the foreground lies over the background.
SwatchPart swatch_part_at(UiPoint local);
// The action a primary click on a part sends (none for the foreground and outside).
std::optional<AppAction> swatch_click_action(SwatchPart part);

std::string_view harmony_name(HarmonyMode mode);

struct SwatchPairInput {
  const BindingList* bindings = nullptr;
  Rgb8 main{};
  Rgb8 secondary{};
  bool vector_mode = false;  // the pair is absent; the harmony chooser stays
};
void swatch_pair_row(const UiContext& context, const SwatchPairInput& in, std::vector<AppAction>& actions,
                     HarmonyMode& harmony);

}  // namespace quoril
