// The Create Brush tab: pick a starting point (a template, or in Advanced a copy of the
// current brush), which becomes the brush draft and the brush in use, shape it, then name
// it, pick its folder and add it to the library, or cancel. Guided walks five steps with a
// few choices each; Advanced shows the start list, the whole brush editor and the name rows.
// The tab's own state (step, mode, chosen template, name and folder texts) lives in the
// toolkit's memory and is never saved.
#pragma once

#include "brush/brush_preset.h"
#include "brush/library/brush_settings.h"
#include "ui/brushes/brush_library_view.h"
#include "ui/commands/app_action.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

struct BrushLibraryState;
class IdMemory;
class UiContext;

// The text keys of a template card (looked up when drawn, so a language change shows at once).
struct BrushTemplateCard {
  std::string_view name;
  std::string_view description;
};
const std::array<BrushTemplateCard, 8>& brush_template_cards();
// A template's title in the semibold face over its description, dimmed (index 0..7; a
// larger index draws nothing).
void brush_template_description(UiContext* context, std::uint8_t index);

inline constexpr std::uint8_t kGuidedStepCount = 5;

// The step shown: the stored one while a draft exists, else 0.
std::uint8_t create_brush_step(std::uint32_t stored, bool draft);
// Guided's Next (BrushWizardNext): the step after the stored one, the Name step at most;
// nothing without a draft, whose type the first step chooses.
void advance_guided_step(IdMemory& memory, bool draft);

// The Guided presets each row of choices shows as selected, none when the brush matches none.
// Size response: 0 Soft (gamma 0.7), 1 Steady (1.0), 2 Firm (1.6), within 0.05 of a gamma.
std::optional<std::uint8_t> size_response_preset(const Dynamics& size);
inline constexpr float kSizeResponseGammas[3] = {0.7f, 1.0f, 1.6f};
// Stroke ends: 0 Blunt (0, 0), 1 Tapered (4, 12), 2 Long taper (8, 30).
std::optional<std::uint8_t> stroke_ends_preset(float taper_start, float taper_end);
inline constexpr float kStrokeEnds[3][2] = {{0, 0}, {4, 12}, {8, 30}};
// Stroke body: 0 Smooth 0.04, 1 Normal 0.08, 2 Grainy 0.16, 3 Dotted 0.4 (within 0.02).
std::optional<std::uint8_t> stroke_body_preset(float spacing);
inline constexpr float kStrokeBodies[4] = {0.04f, 0.08f, 0.16f, 0.4f};
// "Color life" x: per-stamp hue x, saturation and brightness 0.35 x, the rest kept.
BrushColorJitter color_life_jitter(float x, const BrushColorJitter& view);

// "Created Brushes", then the brushes' folders in library order, then the user's, each once.
std::vector<std::string> create_brush_folder_options(const std::vector<std::string>& brush_folders,
                                                     const std::vector<std::string>& user_folders);
// The Cancel button's hover text, naming the Undo chord when there is one.
std::string create_brush_cancel_hover(const std::optional<std::string>& undo_chord);

struct CreateBrushInput {
  const BrushLibraryState* library = nullptr;
  const std::vector<std::string>* user_folders = nullptr;
  std::optional<std::string> undo_chord;
  // Previews; a null texture is left out.
  BrushThumbnail draft_preview;
  std::array<BrushThumbnail, 8> template_previews{};
};

void brush_create_tab(IdMemory& memory, UiContext* context, const CreateBrushInput& in,
                      std::vector<AppAction>& actions);

}  // namespace quoril
