#include "app/tools/object_commands_host.h"

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "app/documents/recovery.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/vector_commands.h"
#include "vector/object_commands.h"
#include "vector/replacement.h"

namespace quoril {

namespace {

bool has_history(const App& app) { return app.live && app.live->content.undo_history; }

// The layers an object command may change: unlocked, effectively visible, with a tree.
bool reachable_layer(const DocumentLayers& doc, std::size_t index) {
  const Layer& layer = doc.layers[index];
  return !layer.locked && layer.graphic && layer_is_effectively_visible(doc, index);
}

std::vector<const VectorNode*> scoped_nodes(const App& app) {
  std::vector<const VectorNode*> out;
  if (!has_history(app)) return out;
  const ObjectSelection selection = object_selection(app);
  if (selection.ids.empty()) return out;
  const std::set<std::uint64_t> ids(selection.ids.begin(), selection.ids.end());
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (reachable_layer(doc, i)) collect_scoped_nodes(doc.layers[i].graphic->nodes, ids, out);
  return out;
}

// Settles whatever edit is still open first; a tile store fault (told by its own notice)
// keeps the objects as they are.
bool guard_pending_preview(App& app) { return has_history(app) && app.store && finish_pending_edits(app); }

// One edit per reachable layer that `edit` changes, made on a copy that shares its nodes.
template <typename Edit>
std::vector<SceneChange> edit_reachable_layers(const App& app, Edit&& edit) {
  std::vector<SceneChange> changes;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!reachable_layer(doc, i)) continue;
    VectorNodeList work = doc.layers[i].graphic->nodes;
    if (edit(work)) changes.push_back({doc.layers[i].graphic->nodes, doc.layers[i].id, std::move(work)});
  }
  return changes;
}

// Checks every changed layer before anything is written; the first refusal is told under
// `title` and nothing changes.
bool clip_groups_hold(App& app, const std::vector<SceneChange>& changes, const char* title) {
  for (const SceneChange& c : changes) {
    if (auto refusal = check_clip_group_integrity(c.before, c.after)) {
      show_notice(app, title, *refusal);
      return false;
    }
  }
  return true;
}

}  // namespace

ObjectSelection object_selection(const App& app) {
  if (!has_history(app)) return {};
  const auto& slot = app.live->content.undo_history->object_selection_slot;
  return slot ? *slot : ObjectSelection{};
}

void set_object_selection(App& app, ObjectSelection selection) {
  if (!has_history(app)) return;
  app.live->content.undo_history->object_selection_slot = std::make_shared<const ObjectSelection>(std::move(selection));
  request_app_redraw(app);
}

void refresh_object_selection(App& app) {
  if (!has_history(app)) return;
  ObjectSelection selection = object_selection(app);
  if (selection.ids.empty()) {
    if (!selection.layer) return;
    selection.layer.reset();
    set_object_selection(app, std::move(selection));
    return;
  }
  DocumentLayers& doc = app.live->content.layers_state;
  const std::set<std::uint64_t> first{selection.ids.front()};
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!doc.layers[i].graphic) continue;
    std::vector<const VectorNode*> found;
    collect_scoped_nodes(doc.layers[i].graphic->nodes, first, found);
    if (found.empty()) continue;
    if (doc.active_layer != i || doc.selected_layers != std::vector<std::uint64_t>{i}) {
      select_single_layer(doc, i);
      app.canvas_needs_composite = true;
    }
    selection.layer = doc.layers[i].id;
    set_object_selection(app, std::move(selection));
    return;
  }
}

std::vector<std::uint64_t> scoped_object_ids(const App& app) {
  std::vector<std::uint64_t> ids;
  for (const VectorNode* n : scoped_nodes(app)) ids.push_back(n->id());
  return ids;
}

bool commit_edited_objects(App& app, std::vector<SceneChange> edits) {
  if (edits.empty() || !has_history(app)) return false;
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  std::vector<std::size_t> indices;
  for (const SceneChange& e : edits) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < layers.layers.size() && !index; ++i)
      if (layers.layers[i].id == e.layer_id && layers.layers[i].graphic) index = i;
    if (!index) {
      show_notice(app, "Cannot edit objects", "A destination layer changed. The operation was not applied.");
      return false;
    }
    indices.push_back(*index);
  }
  UndoHistory& history = *doc.undo_history;
  begin_undo_group(history);
  for (std::size_t k = 0; k < edits.size(); ++k) {
    sync_linked_clones(edits[k].after, std::nullopt);
    commit_vector_artwork(layers, history, indices[k], std::move(edits[k].after), app.store, doc.width, doc.height);
  }
  end_undo_group(history);
  app.canvas_needs_composite = true;
  note_layer_change(app, std::chrono::steady_clock::now());
  request_app_redraw(app);
  return true;
}

namespace {

std::vector<std::uint64_t> layer_object_ids(const App& app, bool active_only) {
  const DocumentLayers& doc = app.live->content.layers_state;
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if ((active_only && i != doc.active_layer) || !reachable_layer(doc, i)) continue;
    for (std::uint64_t id : visible_unlocked_ids(doc.layers[i].graphic->nodes)) ids.push_back(id);
  }
  return ids;
}

void select_ids(App& app, std::vector<std::uint64_t> ids) {
  ObjectSelection selection;
  selection.ids = std::move(ids);
  set_object_selection(app, std::move(selection));
  refresh_object_selection(app);
}

}  // namespace

void select_layer_objects(App& app, bool active_only) {
  if (!guard_pending_preview(app)) return;
  select_ids(app, layer_object_ids(app, active_only));
}

void invert_object_selection(App& app) {
  if (!guard_pending_preview(app)) return;
  const ObjectSelection now = object_selection(app);
  const std::set<std::uint64_t> selected(now.ids.begin(), now.ids.end());
  std::vector<std::uint64_t> ids = layer_object_ids(app, false);
  std::erase_if(ids, [&](std::uint64_t id) { return selected.contains(id); });
  select_ids(app, std::move(ids));
}

void deselect_objects(App& app) {
  if (!object_selection(app).ids.empty() || object_selection(app).layer) set_object_selection(app, {});
}

bool delete_selected_objects(App& app) {
  if (!guard_pending_preview(app)) return false;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  const std::set<std::uint64_t> ids(scoped.begin(), scoped.end());
  if (ids.empty()) return false;
  std::vector<SceneChange> changes =
      edit_reachable_layers(app, [&](VectorNodeList& nodes) { return remove_nodes_by_id(nodes, ids); });
  if (changes.empty() || !clip_groups_hold(app, changes, "Cannot delete objects")) return false;
  (void)commit_edited_objects(app, std::move(changes));
  // The entries just pushed kept the selection as it was, so undo brings it back.
  set_object_selection(app, {});
  return true;
}

void arrange_selected_objects(App& app, ArrangeDirection direction) {
  if (!guard_pending_preview(app)) return;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  const std::set<std::uint64_t> ids(scoped.begin(), scoped.end());
  if (ids.empty()) return;
  std::vector<SceneChange> changes =
      edit_reachable_layers(app, [&](VectorNodeList& nodes) { return arrange_in_list(nodes, ids, direction); });
  if (!clip_groups_hold(app, changes, "Cannot arrange objects")) return;
  (void)commit_edited_objects(app, std::move(changes));
}

void group_selected_objects(App& app) {
  if (!guard_pending_preview(app)) return;
  LoadedDocument& doc = app.live->content;
  const DocumentLayers& layers = doc.layers_state;
  if (layers.active_layer >= layers.layers.size() || !reachable_layer(layers, layers.active_layer)) return;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  const std::set<std::uint64_t> ids(scoped.begin(), scoped.end());
  if (ids.empty()) return;
  std::uint64_t counter = doc.next_object_id;
  auto id = next_object_id(counter);
  if (!id) return show_notice(app, "Cannot group objects", id.error());
  const Layer& layer = layers.layers[layers.active_layer];
  auto grouped = group_nodes(layer.graphic->nodes, ids, *id);
  if (!grouped) return show_notice(app, "Cannot group objects", grouped.error());
  if (!commit_edited_objects(app, {SceneChange{layer.graphic->nodes, layer.id, std::move(*grouped)}})) return;
  doc.next_object_id = counter;
  ObjectSelection selection;
  selection.ids = {*id};
  set_object_selection(app, std::move(selection));
  refresh_object_selection(app);
}

void ungroup_selected_objects(App& app) {
  if (!guard_pending_preview(app)) return;
  const ObjectSelection selection = object_selection(app);
  const std::set<std::uint64_t> ids(selection.ids.begin(), selection.ids.end());
  if (ids.empty()) return;
  std::vector<std::uint64_t> released;
  std::vector<SceneChange> changes =
      edit_reachable_layers(app, [&](VectorNodeList& nodes) { return ungroup_nodes(nodes, ids, released); });
  if (changes.empty() || !clip_groups_hold(app, changes, "Cannot ungroup")) return;
  if (!commit_edited_objects(app, std::move(changes))) return;
  ObjectSelection after;
  after.ids = std::move(released);
  set_object_selection(app, std::move(after));
  refresh_object_selection(app);
}

void fill_object_command_context(const App& app, CommandContext& context) {
  VectorSelectionSummary& s = context.vector;
  s.book_open = app.book_open;
  s.document_open = app.live != nullptr;
  s.selected_anchors = object_selection(app).anchors.size();
  for (const VectorNode* n : scoped_nodes(app)) {
    ++s.selected_objects;
    if (const VectorGroup* g = n->group()) {
      s.has_group = true;
      s.has_clip_group = s.has_clip_group || g->clip;
      s.has_symbol_instance = s.has_symbol_instance || g->symbol.has_value();
      continue;
    }
    const VectorObject& o = *n->object();
    if (o.live) {
      s.has_linked_clone = s.has_linked_clone || std::holds_alternative<LiveClone>(*o.live);
      s.has_editable_text = s.has_editable_text || std::holds_alternative<LiveText>(*o.live);
      s.has_advanced_object = s.has_advanced_object || std::holds_alternative<AdvancedBox>(*o.live);
    } else if (o.subpaths.size() >= 2) {
      s.has_compound_path = true;
    }
    for (const AppearanceItem& row : o.appearance.rows) {
      if (row.kind == AppearanceRowKind::Fill) continue;
      if (row.visible && row.width > 0 && !std::holds_alternative<NoPaint>(row.paint)) s.has_visible_stroke = true;
      break;
    }
  }
}

void run_vector_command(App& app, std::string_view id) {
  if (!app.live || app_document_mode(app) != DocumentMode::Vector) return;
  const VectorCommandRow* row = find_vector_command(id);
  if (!row) return;
  CommandContext context;
  fill_object_command_context(app, context);
  if (auto reason = vector_requirement_reason(row->requirement, context.vector)) {
    show_status(app, "Command unavailable", std::string(*reason), true);
    return;
  }
  // In the Vector mode the Select menu's rows select objects, not pixels.
  switch (row->tag) {
    case ActionTag::SelectAll: return select_layer_objects(app, false);
    case ActionTag::Deselect: return deselect_objects(app);
    case ActionTag::InvertSelection: return invert_object_selection(app);
    default: break;
  }
  // Through the dispatcher, so the row's action meets the same guards as from anywhere else.
  run_app_action(app, vector_row_action(*row));
}

void register_object_command_routes(App& app, ActionRoutes& routes) {
  App* a = &app;
  routes.add(action_owner(ActionTag::VectorCommand), ActionTag::VectorCommand, [a](AppAction&& action) {
    if (const auto* id = action.get<std::string>()) run_vector_command(*a, *id);
  });
  routes.add(action_owner(ActionTag::VectorSelectLayer), ActionTag::VectorSelectLayer,
             [a](AppAction&&) { select_layer_objects(*a, true); });
  routes.add(action_owner(ActionTag::VectorGroup), ActionTag::VectorGroup,
             [a](AppAction&&) { group_selected_objects(*a); });
  routes.add(action_owner(ActionTag::VectorUngroup), ActionTag::VectorUngroup,
             [a](AppAction&&) { ungroup_selected_objects(*a); });
  routes.add(action_owner(ActionTag::VectorDelete), ActionTag::VectorDelete,
             [a](AppAction&&) { (void)delete_selected_objects(*a); });
  routes.add(action_owner(ActionTag::VectorArrange), ActionTag::VectorArrange, [a](AppAction&& action) {
    const auto* direction = action.get<std::uint8_t>();
    if (direction && *direction <= std::uint8_t(ArrangeDirection::Back))
      arrange_selected_objects(*a, ArrangeDirection(*direction));
  });
}

}  // namespace quoril
