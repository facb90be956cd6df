// The App's side of clone and colour layers: the open document's refresh queues, the refresh
// that runs before every composite and before the layer commands, and the clone commands'
// routes (New Clone Layer, Break Link, the clone offset).
#pragma once

#include "app/app_parts.h"
#include "app/documents/canvas_preparation.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quoril {

struct App;
class ActionRoutes;

// Brings every clone and colour layer of the live document up to date with its source. With
// `solve_aside` (the frame's refresh) colour layers are solved on workers and show their last
// colours until the solve lands; without it (before a command or a read of layer pixels) the
// solves still under way are waited for, so no reader sees stale colours.
void resolve_app_linked_layers(EffectsPart& app, bool solve_aside = false);
// Installs the colour solves that finished on their workers; true when one landed.
bool land_colour_solves(EffectsPart& app);
// A colour solve runs on a worker.
bool colour_solves_running(const EffectsPart& app);
// How far the slowest solve of the live document got (0..1), once one has run long enough to
// show in the status bar; none otherwise.
std::optional<float> colour_solve_progress(const EffectsPart& app);
// The status bar's line for such a solve ("Solving colors… 40%"), whose Cancel is
// cancel_colour_solves; it shows when no canvas preparation has a line of its own.
std::optional<CanvasPreparationLine> colour_solve_line(const EffectsPart& app);
// Cancel: every solve under way stops and lands nothing, as does every request waiting for
// one; each colour layer keeps its last finished colours until its hints or lines change.
void cancel_colour_solves(EffectsPart& app);
// Forgets the layer's pending refresh (its link was removed).
void drop_app_linked_work(EffectsPart& app, std::uint64_t layer_id);
// The colour layers solved over the layer.
std::vector<std::uint64_t> app_colour_layers_of(DocumentsPart& app, std::uint64_t layer_id);
// True, with the status that names the operation, when the active layer is a clone: its
// pixels follow its source, so tools that would paint or move them are refused.
bool refuse_on_clone_layer(DocumentsPart& app, std::string_view operation);
// True, with the "Layer is locked" status, when the active layer is locked: a press that
// would draw there is refused with a word rather than dropped.
bool refuse_on_locked_layer(DocumentsPart& app);

void register_linked_layer_routes(DocumentsPart& app, ActionRoutes& routes);

}  // namespace quoril
