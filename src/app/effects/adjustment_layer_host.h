// Adjustment layers in the live document: New Adjustment Layer (from the Layer menu's list of
// kinds), and the adjustment layer window, which edits the active adjustment layer's
// settings live. Each change replaces the layer's adjustment record; a drag of one control is
// one undo step, and an edit of another layer or after other work starts a new one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "ui/commands/app_action.h"

namespace quoril {

struct App;
class ActionRoutes;
struct AdjustmentKind;
struct LayerCommandContext;
struct ChannelTrack;

// Adds an adjustment layer named "Adjustment N" above the active layer, active and selected,
// as one undo step. A Color Balance starts without preserved lightness.
void create_adjustment_layer(LayerCommandContext& ctx, AdjustmentKind kind);

// The adjustment's name in the interface language, as its window's title shows it.
std::string adjustment_shown_name(const AdjustmentKind& kind);
// Replaces the active adjustment layer's settings; nothing when the document is busy, the
// layer is locked or is no adjustment layer. Identical Curves or Gradient Map settings leave
// no undo step. `keys_before`, given when the edit also moves animation keys of the layer,
// is the layer's keyed channels from before them: the undo step then puts those keys back
// with the settings, and nothing else of the timeline.
void set_adjustment_params(LayerCommandContext& ctx, AdjustmentKind kind,
                           std::shared_ptr<const std::vector<ChannelTrack>> keys_before = nullptr);

// The adjustment window's edit of a layer's settings: set_adjustment_params, and the keys of
// keyed parameters moved to the new values at the current frame, in the same undo step.
void edit_adjustment_settings(DocumentsPart& app, std::uint64_t layer_id, AdjustmentKind kind);

// Load 3D LUT: shows the open panel for a .cube file when the active layer is an unlocked
// Color Lookup adjustment layer.
void load_color_lookup_file(DocumentsPart& app);
// The panel's answer: the file read (bounded) and parsed, and the layer's lookup replaced as
// one undo step; a file that cannot be read or parsed leaves the layer as it was and says why.
void load_color_lookup_from(DocumentsPart& app, const std::filesystem::path& path, std::uint64_t layer_id);

void register_adjustment_layer_routes(EffectsPart& app, ActionRoutes& routes);
// Opens the adjustment layer window over the active layer (when it is an adjustment layer).
void open_adjustment_window(EffectsPart& app);
bool adjustment_window_open(const EffectsPart& app);
// Once a frame: the window, while it is open and the active layer is an adjustment layer.
void adjustment_layer_window(EffectsPart& app, std::vector<AppAction>& actions);

}  // namespace quoril
