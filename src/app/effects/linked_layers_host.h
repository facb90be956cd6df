// The App's side of clone and colour layers: the open document's refresh queues, the refresh
// that runs before every composite and before the layer commands, and the clone commands'
// routes (New Clone Layer, Break Link, the clone offset).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quoril {

struct App;
class ActionRoutes;

// Brings every clone and colour layer of the live document up to date with its source.
void resolve_app_linked_layers(App& app);
// Forgets the layer's pending refresh (its link was removed).
void drop_app_linked_work(App& app, std::uint64_t layer_id);
// The colour layers solved over the layer.
std::vector<std::uint64_t> app_colour_layers_of(App& app, std::uint64_t layer_id);
bool app_animation_mode(App& app);
// True, with the status that names the operation, when the active layer is a clone: its
// pixels follow its source, so tools that would paint or move them are refused.
bool refuse_on_clone_layer(App& app, std::string_view operation);

void register_linked_layer_routes(App& app, ActionRoutes& routes);

}  // namespace quoril
