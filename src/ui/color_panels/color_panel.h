// The Color panel: swatch pair and harmony chooser, the colour wheel, harmony swatches, the
// exact-colour button, the readout, the model sliders, the colour history and the active
// swatch palette. Every picking control writes one per-frame picked colour (the last one
// drawn wins); at the end of the frame it becomes at most one action. The panel never
// changes application state itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "color/paint/color_models.h"
#include "settings/app_settings.h"
#include "ui/color_panels/color_wheel.h"
#include "ui/commands/app_action.h"
#include "ui/commands/key_chord.h"

namespace quoril {

class UiContext;

// Payloads of the palette actions that carry more than one number.
struct PaletteRenameRequest {
  std::uint64_t palette = 0;
  std::string name;
};
struct PaletteColorRequest {
  std::uint64_t palette = 0, color = 0;
  Rgb8 rgb{};
};

// A swatch double-clicked for editing: (palette index, colour index).
struct ArmedSwatch {
  std::uint64_t palette = 0, color = 0;
  bool operator==(const ArmedSwatch&) const = default;
};

// Vector mode's paint state: the fill and stroke colours and which one picks go to.
struct VectorPaintState {
  std::array<std::uint8_t, 4> fill{};
  std::array<std::uint8_t, 4> stroke{};
  bool target_stroke = false;
};

struct ColorPanelInput {
  const BindingList* bindings = nullptr;
  Rgb8 main{0, 0, 0};
  Rgb8 secondary{255, 255, 255};
  const std::vector<Rgb8>* history = nullptr;
  const PressCmyk* press = nullptr;
  const std::vector<SwatchPalette>* palettes = nullptr;
  std::uint64_t active_palette = 0;
  std::optional<VectorPaintState> vector;  // present only in Vector mode
};

// The colour the panel edits: the paint target's colour in Vector mode, else the main one.
Rgb8 panel_current_color(const ColorPanelInput& in);
// The active palette index limited to the last palette (0 for none).
std::size_t clamped_palette_index(std::uint64_t active, std::size_t count);
// An armed swatch survives only while it names this palette and one of its colours.
std::optional<ArmedSwatch> armed_swatch_for(std::optional<ArmedSwatch> armed, std::size_t palette,
                                            std::size_t color_count);
// The action a picked colour becomes: the fill or stroke colour (alpha 255) in Vector mode,
// else the main colour.
AppAction picked_color_action(Rgb8 picked, const std::optional<VectorPaintState>& vector);

void color_panel(UiContext& context, const ColorPanelInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
