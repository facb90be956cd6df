#include "app/tools/object_symbols_host.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "ui/dialogs/prompts.h"
#include "vector/symbol_commands.h"

namespace quoril {

namespace {

std::vector<SceneSnapshot> graphic_layer_snapshots(const App& app) {
  std::vector<SceneSnapshot> out;
  for (const Layer& layer : app.live->content.layers_state.layers)
    if (layer.graphic) out.push_back({layer.graphic->nodes, layer.id});
  return out;
}

// Installs the update as one undo step: the previous definition list, then every changed
// layer's previous tree.
void install_symbol_update(App& app, SymbolUpdate update) {
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  for (const SceneChange& c : update.changes) {
    const auto index = layer_index_of(layers, c.layer_id);
    if (!index || !layers.layers[*index].graphic)
      return show_notice(app, tr_text("notice.symbols.update_failed"), tr_text("notice.symbols.layer_changed"));
  }
  UndoHistory& history = *doc.undo_history;
  begin_undo_group(history);
  push_undo_entry(history, SymbolDefinitionsEntry{layers.symbols});
  std::vector<SharedRecord<SymbolDefinition>> installed;
  std::uint64_t largest = 0;
  for (SymbolDefinition& s : update.symbols) {
    largest = std::max(largest, s.id);
    installed.push_back(std::make_shared<const SymbolDefinition>(std::move(s)));
  }
  layers.symbols = std::move(installed);
  layers.next_symbol_id = std::max(layers.next_symbol_id, largest + 1);
  (void)commit_edited_objects(app, std::move(update.changes));
  end_undo_group(history);
  doc.next_object_id = update.next_object_id;
  select_objects_on_layer(app, std::nullopt, {update.select_id});
}

}  // namespace

void create_symbol_from_selection(App& app) {
  if (!settle_object_edits(app)) return;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  if (scoped.empty()) return;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size() || !object_layer_reachable(layers, layers.active_layer)) return;
  const std::vector<SceneSnapshot> snapshots = graphic_layer_snapshots(app);
  const std::uint64_t active_id = layers.layers[layers.active_layer].id;
  const auto active = std::find_if(snapshots.begin(), snapshots.end(), [&](const SceneSnapshot& s) { return s.layer_id == active_id; });
  auto update = create_symbol(snapshots, std::size_t(active - snapshots.begin()), {scoped.begin(), scoped.end()},
                              layers.symbols, layers.next_symbol_id, app.live->content.next_object_id);
  if (!update) return show_notice(app, tr_text("notice.symbols.create_failed"), object_reason_text(update.error()));
  install_symbol_update(app, std::move(*update));
}

void redefine_selected_symbol(App& app) {
  if (!settle_object_edits(app)) return;
  const std::vector<const VectorNode*> scoped = scoped_object_nodes(app);
  const auto instance = std::find_if(scoped.begin(), scoped.end(), [](const VectorNode* n) {
    const VectorGroup* g = n->group();
    return g && g->symbol;
  });
  if (instance == scoped.end()) return;
  auto update = redefine_symbol(graphic_layer_snapshots(app), (*instance)->id(), app.live->content.layers_state.symbols,
                                app.live->content.next_object_id);
  if (!update) return show_notice(app, tr_text("notice.symbols.redefine_failed"), object_reason_text(update.error()));
  install_symbol_update(app, std::move(*update));
}

}  // namespace quoril
