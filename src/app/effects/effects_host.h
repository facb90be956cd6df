// The App's side of live layer effects: the dirty map of styled layers, the open effects
// edit and its editor window, the refresh that keeps generated layers in step before the
// canvas is composited, and the routes of the effect actions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handles.h"
#include "app/app_parts.h"
#include "ui/commands/app_action.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

struct App;
struct AppEffects;
class ActionRoutes;

// Marks a styled layer for a refresh: 1 when its pixels changed, 0 for properties only.
void mark_app_layer_effects_dirty(EffectsPart& app, std::uint64_t layer_id, std::uint8_t flags);
// Before compositing: notices owners whose pixels changed, re-renders their effects and
// marks the compositor's tiles that changed.
void refresh_layer_effects(App& app);
// A refresh too large for one frame runs on a worker (outside previews), the generated layers
// showing their last pixels until it lands. This waits for one under way and installs it, and
// draws what was marked meanwhile: for whatever reads the generated layers (a save, a backup,
// an export, a layer command).
void settle_layer_effects_refresh(App& app);
// While a worker renders the live document's generated layers, which refresh it is: a save
// can wait for it frame by frame instead of blocking the window in
// `settle_layer_effects_refresh`.
std::optional<std::uint64_t> layer_effects_refresh_running(const EffectsPart& app);

// Edits that show pixels before they are committed (a transform, a mesh warp, a liquefy
// stroke, a filter preview) rewrite the layer's tiles for the preview; its live effects are
// drawn again from what the edit shows, and from the committed pixels once it ends.
enum class LiveEffectsPreviewTarget : std::uint8_t { Transform, MeshWarp, Liquefy, TextEdit, FilterPreview };

// Before such an edit starts, check_live_effects_preview (app/effects/live_effects_check.h).
// The edit showed new pixels in these cells of the layer (the whole layer without cells).
void request_live_effects_preview(EffectsPart& app, LiveEffectsPreviewTarget target, std::uint64_t layer_id,
                                  std::span<const std::uint64_t> cells);
void request_live_effects_preview(EffectsPart& app, LiveEffectsPreviewTarget target, std::uint64_t layer_id);
// The edit was committed or cancelled: the effects of everything it touched follow the
// layer's pixels as they now are.
void end_live_preview(EffectsPart& app);
// A refresh of the preview failed: the edit is cancelled (its pixels as before it) and the
// notice says why.
void abort_edit_for_live_effects(App& app, LiveEffectsPreviewTarget target, const std::string& reason);

bool app_effects_editor_open(const EffectsPart& app);
// The editor's renders run on a worker. Per frame: puts a finished render into the effect
// layers (and records an Apply waiting for it); true when one ended.
bool land_layer_effects_render(EffectsPart& app);
// Waits for the render under way and lands it (tests).
void settle_layer_effects_render(EffectsPart& app);
// Apply was pressed and its render is under way: the document is held until it lands, and
// the progress window's Cancel puts everything back as it was before the editor opened.
bool layer_effects_applying(const EffectsPart& app);
// How long the preview's render has run, once it runs long enough to show its progress in
// the status bar (whose Cancel closes the editor as its own Cancel does); none otherwise.
std::optional<double> layer_effects_preview_seconds(const EffectsPart& app);
// The localisation key of why Layer Effects is unavailable for the active layer in the
// window's workspace, or none.
std::optional<std::string_view> active_layer_effects_unavailable_key(DocumentsPart& app);
// Rolls back any open effects edit (before a document switch, open or close).
void cancel_any_layer_effects_edit(EffectsPart& app);

void register_effects_routes(App& app, ActionRoutes& routes);
// The editor window, once per frame while an edit is open.
void layer_effects_editor_host(EffectsPart& app, const UiRect& content, std::vector<AppAction>& actions);

}  // namespace quoril
