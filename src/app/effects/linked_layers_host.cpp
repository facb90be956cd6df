#include "app/effects/linked_layers_host.h"

#include <string>

#include "app/app.h"
#include "app/commands/app_commands.h"
#include "app/frame/app_gpu.h"
#include "app/effects/effects_host.h"
#include "app/effects/effects_mode.h"
#include "app/live_document.h"
#include "canvas/compositor.h"
#include "canvas/effects/generated_layers.h"
#include "document/commands/linked_layers.h"
#include "io/native/load/doc_restore_records.h"
#include "ui/commands/dispatcher.h"

namespace quoril {

struct LinkedLayersHost {
  const void* document = nullptr;  // the open document the queues belong to
  LinkedLayers state;
};

namespace {

LinkedLayers& linked_layers_of(App& app) {
  if (!app.linked_layers) app.linked_layers = std::make_shared<LinkedLayersHost>();
  LinkedLayersHost& host = *app.linked_layers;
  if (host.document != app.live.get()) {
    host = LinkedLayersHost{};
    host.document = app.live.get();
  }
  return host.state;
}

}  // namespace

bool app_animation_mode(App& app) { return app_workspace_code(app) == 2; }

void resolve_app_linked_layers(App& app) {
  if (!app.live || !app.store) return;
  LoadedDocument& doc = app.live->content;
  LinkedLayers& state = linked_layers_of(app);
  if (state.seen.empty() && state.clone_refresh.empty() && state.colour_solves.empty()) {
    bool linked = false;
    for (const Layer& l : doc.layers_state.layers) linked = linked || l.clone_source || l.colorize;
    if (!linked) return;
  }
  LinkedRefreshContext ctx{doc.layers_state, doc.undo_history.get(), app.store, doc.width, doc.height,
                           app_animation_mode(app),
                           [&app](std::string_view title, std::string_view detail, std::uint8_t level) {
                             show_status(app, std::string(title), std::string(detail), level > 0);
                           }};
  const std::uint64_t revision = doc.layers_state.revision;
  LinkedRefreshed done = resolve_linked_layers(state, ctx);
  if (done.layers.empty() && doc.layers_state.revision == revision) return;
  doc.layers_state.change_stamp = draw_layer_change_stamp();  // the panel's thumbnails follow
  for (const auto& [id, cells] : done.layers) {
    if (auto at = layer_index_of(doc.layers_state, id); at && doc.layers_state.layers[*at].live_effects)
      mark_app_layer_effects_dirty(app, id, kEffectPixelsChanged);  // its effects follow the new pixels
    if (cells && app.gpu && app.gpu->compositor)
      mark_tiles_dirty(*app.gpu->compositor, *cells);
    else
      app.canvas_needs_composite = true;
  }
  request_app_redraw(app);
}

void drop_app_linked_work(App& app, std::uint64_t layer_id) {
  if (app.live) drop_linked_work(linked_layers_of(app), layer_id);
}

std::vector<std::uint64_t> app_colour_layers_of(App& app, std::uint64_t layer_id) {
  std::vector<std::uint64_t> out;
  if (!app.live) return out;
  for (const Layer& l : app.live->content.layers_state.layers)
    if (l.colorize && l.colorize->data.source_id == layer_id) out.push_back(l.id);
  return out;
}

bool refuse_on_clone_layer(App& app, std::string_view operation) {
  if (!app.live) return false;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size() || !layers.layers[layers.active_layer].clone_source) return false;
  auto [title, detail] = clone_refusal_status(layers, operation);
  show_status(app, std::move(title), std::move(detail), true);
  return true;
}

void register_linked_layer_routes(App& app, ActionRoutes& r) {
  App* a = &app;
  using T = ActionTag;
  r.add(action_owner(T::NewCloneLayer), T::NewCloneLayer,
        [a](AppAction&&) { run_layer_command(*a, [](LayerCommandContext& ctx) { create_clone_layer(ctx); }); });
  // The layer's id, or the active layer without one.
  r.add(action_owner(T::BreakCloneLink), T::BreakCloneLink, [a](AppAction&& action) {
    if (!a->live) return;
    const DocumentLayers& layers = a->live->content.layers_state;
    const auto* id = action.get<std::uint64_t>();
    if (!id && layers.active_layer >= layers.layers.size()) return;
    const std::uint64_t layer = id ? *id : layers.layers[layers.active_layer].id;
    run_layer_command(*a, [layer](LayerCommandContext& ctx) { break_clone_link(ctx, layer); });
  });
  // dx in the low 32 bits, dy in the high 32 bits, both signed.
  r.add(action_owner(T::SetCloneOffset), T::SetCloneOffset, [a](AppAction&& action) {
    if (const auto* packed = action.get<std::uint64_t>())
      run_layer_command(*a, [p = *packed](LayerCommandContext& ctx) { set_clone_offset(ctx, p); });
  });
}

}  // namespace quoril
