/*
 * Carries out the object commands of the Vector mode, from selecting, grouping and arranging to
 * masks, path operations, isolation and the object clipboard. A typical command settles pending
 * edits, collects the selected ids within reach, edits copies of the layers' node lists and passes
 * them to commit_edited_objects, which writes them as one undo group; the new selection is set
 * after that. Because the edit is built on copies, a refusal before the commit leaves the layers
 * alone. The selection and the isolation path both live in the undo history, so the commands need
 * a document that has one. Actions arrive through the routes registered here, which check their
 * payloads first.
 */
#include "app/tools/object_commands_host.h"
#include "app/tools/layer_bounds.h"
#include "app/tools/raster_layer_moves.h"

#include <fmt/format.h>

#include <algorithm>
#include <expected>
#include <cmath>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/canvas/layer_trees_key.h"
#include "app/tools/text_objects_host.h"
#include "app/documents/document_tabs.h"
#include "app/book/book_host.h"
#include "book/book_state.h"
#include "app/documents/recovery.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
#include "app/selection/selection_host.h"
#include "app/tools/object_advanced_host.h"
#include "vector/commands/advanced_commands.h"
#include "app/tools/object_styles_host.h"
#include "app/tools/object_symbols_host.h"
#include "app/tools/vector_tools_state.h"
#include "canvas/compositor.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "app/tools/vector_tools_host.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "platform/system_clipboard.h"
#include "tools/vector/object_picks.h"
#include "ui/commands/catalogue.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/commands/vector_commands.h"
#include "ui/menus/menu_inputs.h"
#include "ui/tools/shared_option_rows.h"
#include "vector/commands/path_combine.h"
#include "vector/leaf_walkers.h"
#include "vector/width_profiles.h"
#include "vector/commands/path_join.h"
#include "vector/object_commands.h"
#include "vector/symbol_commands.h"
#include "vector/tree_walk.h"
#include "vector/replacement.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"
#include "app/app_gpu.h"

namespace quoril {

std::string object_reason_text(std::string_view reason) {
  // The reasons the vector tools and the join commands give, in the interface's language;
  // any other reason is shown as given.
  static constexpr std::pair<std::string_view, std::string_view> kReasons[] = {
      {kJoinCount, "notice.reason.join_count"},
      {kLassoTooComplex, "notice.reason.lasso_complex"},
      {kJoinGroup, "notice.reason.join_group"},
      {kJoinTextOrClone, "notice.reason.join_text_or_clone"},
      {kJoinSingular, "notice.reason.join_singular"},
      {kJoinInvalid, "notice.reason.join_invalid"},
      {kJoinNoOpenContour, "notice.reason.join_no_open_contour"},
      {kJoinDependentClones, "notice.reason.join_dependent_clones"},
      {kJoinNoPair, "notice.reason.join_no_pair"},
      {kJoinNoDestination, "notice.reason.join_no_destination"},
      {kJoinTwoEndpoints, "notice.reason.join_two_endpoints"},
      {kJoinEndpointGone, "notice.reason.join_endpoint_gone"},
      {kJoinOtherGone, "notice.reason.join_other_gone"},
      {kJoinFirstChanged, "notice.reason.join_first_changed"},
      {kJoinSecondChanged, "notice.reason.join_second_changed"},
      {kJoinNotEnd, "notice.reason.join_not_end"},
      {kJoinSameEnd, "notice.reason.join_same_end"},
      {"Choose an eraser radius between 0.5 and 4096 pixels.", "notice.reason.eraser_radius"},
      {"A path has invalid geometry or a singular transform.", "notice.reason.eraser_geometry"},
      {"Width values must be finite and the stroke needs a positive base width.", "notice.reason.width_base"},
      {"Width values must be finite.", "notice.reason.width_finite"},
      {"This stroke already has 512 width points. Remove a point before adding another.", "notice.reason.width_points"},
  };
  // The whole English text has to match. If one of the sentences above is reworded where it is
  // raised, it no longer finds its key here and goes on to tr_error_text.
  for (const auto& [english, key] : kReasons)
    if (english == reason) return tr_text(key);
  return tr_error_text(reason);
}

// Both the document and its undo history are needed, since the object selection and the isolation
// path are stored in the history.
bool object_history_ready(const DocumentsPart& app) { return app.live && app.live->content.undo_history; }

// The range test comes first because callers may pass active_layer as it stands; an index past the
// end simply counts as out of reach.
bool object_layer_reachable(const DocumentLayers& doc, std::size_t index) {
  return index < doc.layers.size() && !doc.layers[index].locked && doc.layers[index].graphic &&
         layer_is_effectively_visible(doc, index);
}

// Replaces the whole selection, so anchors that are not passed are cleared. The layer is kept only
// when there are ids, and the refresh then sets it to the layer that holds the first id. That is
// why callers may pass no layer at all; if the first id is found nowhere, the layer stays as
// given.
void select_objects_on_layer(DocumentsPart& app, std::optional<std::uint64_t> layer_id, std::vector<std::uint64_t> ids,
                             std::vector<SelectedAnchorEntry> anchors) {
  ObjectSelection s;
  if (!ids.empty()) s.layer = layer_id;
  s.ids = std::move(ids);
  s.anchors = std::move(anchors);
  set_object_selection(app, std::move(s));
  refresh_object_selection(app);
}

namespace {

bool has_history(const DocumentsPart& app) { return object_history_ready(app); }
bool reachable_layer(const DocumentLayers& doc, std::size_t index) { return object_layer_reachable(doc, index); }

}  // namespace

// The result refers to the path inside the undo history, or to a shared empty list when there is
// no history. An empty path means that no group is isolated. Code that holds the reference sees
// the path change when isolation is entered or left.
const std::vector<std::uint64_t>& isolation_path(const DocumentsPart& app) {
  static const std::vector<std::uint64_t> kNone;
  return has_history(app) ? app.live->content.undo_history->isolation_path : kNone;
}

namespace {

// The list the commands reach in layer `index`: its roots, or with isolation (the active layer
// only) the isolated group's children; null when the layer is out of reach.
const VectorNodeList* scope_list_of(const DocumentsPart& app, std::size_t index) {
  const DocumentLayers& doc = app.live->content.layers_state;
  if (!reachable_layer(doc, index)) return nullptr;
  const std::vector<std::uint64_t>& path = isolation_path(app);
  if (path.empty()) return &doc.layers[index].graphic->nodes;
  // While a group is isolated, the other layers give null even if they are visible and unlocked,
  // so commands that go through this list cannot reach outside the group.
  return index == doc.active_layer ? isolated_children(doc.layers[index].graphic->nodes, path) : nullptr;
}

}  // namespace

namespace {

// Keeps the last walk together with what it depended on: trees, lists and ids are the key, nodes
// the result. The nodes are borrowed pointers into the layers' trees, so they may be handed out
// again only while the key still matches.
struct ScopedNodesFound {
  LayerTreesKey trees;
  std::vector<const VectorNodeList*> lists;
  std::vector<std::uint64_t> ids;
  std::vector<const VectorNode*> nodes;
};

}  // namespace

// Turns the selected ids into nodes, walking the layers from the bottom up. An id on a layer that
// is locked or hidden, or outside the isolated group, gives no node, so the result can be shorter
// than the selection and need not follow its order.
std::vector<const VectorNode*> scoped_object_nodes(const SelectionPart& app) {
  std::vector<const VectorNode*> out;
  if (!has_history(app)) return out;
  const ObjectSelection selection = object_selection(app);
  if (selection.ids.empty()) return out;
  const DocumentLayers& doc = app.live->content.layers_state;
  std::vector<const VectorNodeList*> lists;
  // There is one entry per layer, null for a layer out of reach. Locking or hiding a layer or
  // changing the isolation therefore alters this list and causes a new walk, even where the trees
  // themselves stayed the same.
  for (std::size_t i = 0; i < doc.layers.size(); ++i) lists.push_back(scope_list_of(app, i));
  // Asked several times a frame (each command's state, the panels): the walk is made again only
  // when the trees, the lists in reach or the selection changed.
  ScopedNodesFound& found = SelectionWalkCaches::record<ScopedNodesFound>(app.selection_walks->scoped_nodes);
  if (found.trees.same(doc) && found.lists == lists && found.ids == selection.ids) return found.nodes;
  const std::set<std::uint64_t> ids(selection.ids.begin(), selection.ids.end());
  for (const VectorNodeList* list : lists)
    if (list) collect_scoped_nodes(*list, ids, out);
  found.trees.take(doc);
  found.lists = std::move(lists);
  found.ids = selection.ids;
  found.nodes = out;
  return out;
}

// The gate in front of an edit: it needs the document, its history and the tile store, and pending
// edits must finish successfully. Commands call it before they read the selection or the trees, so
// that they work on the state this leaves behind.
bool settle_object_edits(DocumentsPart& app) { return has_history(app) && app.store && finish_pending_edits(app); }

namespace {

std::vector<const VectorNode*> scoped_nodes(const SelectionPart& app) { return scoped_object_nodes(app); }
bool guard_pending_preview(DocumentsPart& app) { return settle_object_edits(app); }

// One edit per reachable layer that `edit` changes, made on a copy that shares its nodes.
template <typename Edit>
std::vector<SceneChange> edit_reachable_layers(const DocumentsPart& app, Edit&& edit) {
  std::vector<SceneChange> changes;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    // Isolation is not looked at here: the edit gets the layer's whole list. Callers such as
    // delete and arrange keep to the isolated group by passing ids that were collected within the
    // scope.
    if (!reachable_layer(doc, i)) continue;
    // Copying the list copies references to the nodes and not the nodes. The edit has to put new
    // nodes in their place rather than write into the shared ones, or the list kept as the state
    // before would change too.
    VectorNodeList work = doc.layers[i].graphic->nodes;
    if (edit(work)) changes.push_back({doc.layers[i].graphic->nodes, doc.layers[i].id, std::move(work)});
  }
  return changes;
}

// Checks every changed layer before anything is written; the first refusal is told under
// `title` and nothing changes.
bool clip_groups_hold(AppCore& app, const std::vector<SceneChange>& changes, const std::string& title) {
  for (const SceneChange& c : changes) {
    if (auto refusal = check_clip_group_integrity(c.before, c.after)) {
      show_notice(app, title, *refusal);
      return false;
    }
  }
  // An empty list of changes passes as well, so a command that needs a real change has to test for
  // that itself.
  return true;
}

// A linked clone draws its source as the source stands: an ungroup that folds a moved group's
// transform into a clone source would make every clone of it jump. Such an ungroup is refused.
bool ungroup_keeps_clone_sources(DocumentsPart& app, const std::vector<SceneChange>& changes, const std::string& title) {
  // Sources are gathered from every layer with artwork, including locked and hidden ones, because
  // a clone there depends on its source just as much as one within reach.
  std::unordered_set<std::uint64_t> sources;
  for (const Layer& layer : app.live->content.layers_state.layers) {
    if (!layer.graphic) continue;
    for (const VectorObject* o : collect_leaf_objects(layer.graphic->nodes))
      if (o->live)
        if (const auto* clone = std::get_if<LiveClone>(&*o->live)) sources.insert(clone->source_id);
  }
  std::unordered_map<std::uint64_t, VectorTransform> previous;
  std::vector<VectorNodeList> after;
  for (const SceneChange& c : changes) {
    // Only the transforms of clone sources are noted, as they stood before the ungroup. The check
    // gets them along with the new trees and can tell from the two whether a source's own
    // transform was altered.
    for (const VectorObject* o : collect_leaf_objects(c.before))
      if (sources.contains(o->id)) previous.emplace(o->id, o->transform);
    after.push_back(c.after);
  }
  std::uint64_t budget = kWalkBudget;
  const auto checked = check_ungroup_clone_sources(after, 0, budget, sources, previous);
  if (checked) return true;
  show_notice(app, title, tr_error_text(checked.error()));
  return false;
}

}  // namespace

// Returns a copy, so a caller can change it freely and hand it back to set_object_selection. A
// missing history and an empty slot both read as an empty selection.
ObjectSelection object_selection(const DocumentsPart& app) {
  if (!has_history(app)) return {};
  const auto& slot = app.live->content.undo_history->object_selection_slot;
  return slot ? *slot : ObjectSelection{};
}

void set_object_selection(DocumentsPart& app, ObjectSelection selection) {
  if (!has_history(app)) return;
  // The selection is replaced by a new constant object and not edited in place. Whoever still
  // holds the earlier pointer keeps the earlier selection.
  app.live->content.undo_history->object_selection_slot = std::make_shared<const ObjectSelection>(std::move(selection));
  request_app_redraw(app);
}

// Brings the Layers panel in line with the objects: the layer that holds the first selected id
// becomes the single selected layer. With no ids left, the remembered layer is cleared. If the
// first id is in no layer, nothing is changed.
void refresh_object_selection(DocumentsPart& app) {
  if (!has_history(app)) return;
  ObjectSelection selection = object_selection(app);
  if (selection.ids.empty()) {
    // Returning here when there is no layer to clear spares a redraw for a selection that was
    // empty already.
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
    // A composite of the canvas is requested only when the layer is not yet the active and only
    // selected one, so repeated refreshes on the same layer do not cost one.
    if (doc.active_layer != i || doc.selected_layers != std::vector<std::uint64_t>{i}) {
      select_single_layer(doc, i);
      app.canvas_needs_composite = true;
    }
    selection.layer = doc.layers[i].id;
    set_object_selection(app, std::move(selection));
    return;
  }
}

// The ids come in the order of the walk, bottom layer first, and not in the order in which the
// objects were picked.
std::vector<std::uint64_t> scoped_object_ids(const SelectionPart& app) {
  std::vector<std::uint64_t> ids;
  for (const VectorNode* n : scoped_nodes(app)) ids.push_back(n->id());
  return ids;
}

void mark_canvas_cells_dirty(DocumentsPart& app, std::span<const std::uint64_t> cells) {
  if (app.gpu && app.gpu->compositor) {
    // The same cell may arrive several times, for instance when two changed layers overlap.
    // Sorting and dropping repeats turns 7, 3, 7 into 3, 7, so each cell is marked once.
    std::vector<std::uint64_t> once(cells.begin(), cells.end());
    std::sort(once.begin(), once.end());
    once.erase(std::unique(once.begin(), once.end()), once.end());
    mark_tiles_dirty(*app.gpu->compositor, once);
  } else {
    app.canvas_needs_composite = true;  // no compositor to tell yet: the first composite is whole
  }
  request_app_redraw(app);
}

// Writes prepared edits into the layers as one undo step, after every check has passed. False
// means that no edit was written: the list was empty, a layer is gone, advanced output could not
// be rebuilt or a limit was met. Pass outputs_built as true only when the lists after the edit
// already hold current advanced output, since the rebuild is then skipped. With left_to_draw and a
// single edit, the cells to draw are handed to the caller.
bool commit_edited_objects(ToolsPart& app, std::vector<SceneChange> edits, bool outputs_built,
                           std::vector<std::uint64_t>* left_to_draw) {
  if (edits.empty() || !has_history(app)) return false;
  (void)land_vector_redraw(app);  // tiles drawn for later land before the layer changes again
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  // Edits name their layer by id, because positions can shift between building an edit and
  // committing it. The positions found here are used for the writes further down.
  std::vector<std::size_t> indices;
  for (const SceneChange& e : edits) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < layers.layers.size() && !index; ++i)
      if (layers.layers[i].id == e.layer_id && layers.layers[i].graphic) index = i;
    // One missing layer refuses the whole list. This happens before the undo group is opened, so
    // an edit over several layers is not applied in part.
    if (!index) {
      show_notice(app, tr_text("notice.objects.edit_failed"), tr_text("notice.objects.layer_changed"));
      return false;
    }
    indices.push_back(*index);
  }
  // An edited mesh, blend or effect shows what its new appearance or source gives.
  if (!outputs_built)
    for (SceneChange& e : edits)
      if (auto rebuilt = rebuild_advanced_outputs(e.before, e.after); !rebuilt) {
        show_notice(app, tr_text("notice.advanced.edit_failed"), object_reason_text(rebuilt.error()));
        return false;
      }
  if (auto refusal = advanced_limit_refusal(app, edits)) {
    // Output this edit rebuilt, adding no advanced object, that no longer fits asks for another
    // object to be released first, as the advanced-object commands do.
    if (!outputs_built && *refusal == kAdvancedOverDocumentBudget && !changes_add_advanced_objects(edits))
      refusal = std::string(kAdvancedOverOutputBudget);
    show_notice(app, tr_text("notice.advanced.edit_failed"), object_reason_text(*refusal));
    return false;
  }
  UndoHistory& history = *doc.undo_history;
  // One group encloses the writes to all layers, so a command that changed three layers is still
  // taken back by a single undo.
  begin_undo_group(history);
  std::vector<std::uint64_t> redrawn;
  // Drawing is put off only for a single edit. With two or more, the layers are drawn here even if
  // left_to_draw was passed, and that list then stays as it came.
  const bool undrawn = left_to_draw && edits.size() == 1;
  for (std::size_t k = 0; k < edits.size(); ++k) {
    // This runs on the new list before it is committed, so that whatever it alters in the clones
    // belongs to the same undo step as the edit of their source.
    sync_linked_clones(edits[k].after, std::nullopt);
    if (undrawn) {
      if (auto cells = commit_vector_artwork_undrawn(layers, history, indices[k], std::move(edits[k].after), doc.width,
                                                     doc.height))
        left_to_draw->insert(left_to_draw->end(), cells->begin(), cells->end());
      continue;
    }
    commit_vector_artwork(layers, history, indices[k], std::move(edits[k].after), app.store, doc.width, doc.height,
                          &redrawn);
  }
  end_undo_group(history);
  // A group the path runs through may be gone, hidden or locked now: isolation stops there.
  std::vector<std::uint64_t>& path = history.isolation_path;
  // The path is cut back to the part that still leads somewhere. If it was 4, 9 and group 9 has
  // gone, it becomes 4 and the user stands in group 4; if group 4 has gone as well, isolation
  // ends.
  if (!path.empty() && layers.active_layer < layers.layers.size() && layers.layers[layers.active_layer].graphic)
    path.resize(valid_isolation_depth(layers.layers[layers.active_layer].graphic->nodes, path));
  mark_canvas_cells_dirty(app, redrawn);
  note_layer_change(app, std::chrono::steady_clock::now());
  request_app_redraw(app);
  return true;
}

namespace {

// Lists what a select-all may take. With a group isolated, scope_list_of gives null for everything
// but that group's children, so the result narrows by itself without a test here.
std::vector<std::uint64_t> layer_object_ids(const DocumentsPart& app, bool active_only) {
  const DocumentLayers& doc = app.live->content.layers_state;
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (active_only && i != doc.active_layer) continue;
    if (const VectorNodeList* list = scope_list_of(app, i))
      for (std::uint64_t id : visible_unlocked_ids(*list)) ids.push_back(id);
  }
  return ids;
}

// The layer follows from the first id (refresh_object_selection).
void select_ids(DocumentsPart& app, std::vector<std::uint64_t> ids) { select_objects_on_layer(app, std::nullopt, std::move(ids)); }

}  // namespace

void select_layer_objects(DocumentsPart& app, bool active_only) {
  if (!guard_pending_preview(app)) return;
  select_ids(app, layer_object_ids(app, active_only));
}

// The new selection is everything within reach minus the old selection. With 1, 2 and 3 in reach
// and 2 selected it becomes 1 and 3; when all were selected nothing remains.
void invert_object_selection(DocumentsPart& app) {
  if (!guard_pending_preview(app)) return;
  const ObjectSelection now = object_selection(app);
  const std::set<std::uint64_t> selected(now.ids.begin(), now.ids.end());
  std::vector<std::uint64_t> ids = layer_object_ids(app, false);
  std::erase_if(ids, [&](std::uint64_t id) { return selected.contains(id); });
  select_ids(app, std::move(ids));
}

// The test keeps a deselect with nothing selected from asking for a redraw.
void deselect_objects(DocumentsPart& app) {
  if (!object_selection(app).ids.empty() || object_selection(app).layer) set_object_selection(app, {});
}

// The layers are tried in turn and the first one holding the id decides; an id found in none of
// them changes nothing. The name is set on a copy of the list, which then goes through the usual
// commit and so can be undone.
void rename_object(ToolsPart& app, std::uint64_t id, const std::string& name) {
  if (!settle_object_edits(app)) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (const Layer& layer : doc.layers) {
    if (!layer.graphic) continue;
    VectorNodeList renamed = layer.graphic->nodes;
    // Hidden and locked groups are named too: only a locked layer keeps its names.
    if (!rename_node_by_id(renamed, id, name).found) continue;
    if (layer.locked) return;
    (void)commit_edited_objects(app, {SceneChange{layer.graphic->nodes, layer.id, std::move(renamed)}});
    request_app_redraw(app);
    return;
  }
}

// Opens an undo group and leaves it open, so the caller has to end it once its artwork is written,
// as paste_artwork does. A new layer is entered in the history before its artwork, which makes
// both part of one step. The result is the index of the layer to write to.
std::size_t begin_artwork_step(DocumentLayers& layers, UndoHistory& history, bool into_new_layer) {
  begin_undo_group(history);
  if (!into_new_layer) return layers.active_layer;
  const std::size_t index = add_graphic_layer(layers);
  push_undo_entry(history, LayerAddedEntry{index, layers.layers[index].id});
  return index;
}

// Returns true only if it really added a layer, that is, when no layer had vector artwork. Nothing
// is pushed to the undo history here, so the added layer is not a step of its own.
bool ensure_first_graphic_layer(DocumentsPart& app) {
  if (!app.live) return false;
  DocumentLayers& doc = app.live->content.layers_state;
  if (std::ranges::any_of(doc.layers, [](const Layer& layer) { return layer.graphic != nullptr; })) return false;
  const std::uint64_t index = add_graphic_layer(doc);
  doc.layers[index].name = "Layer 1";
  set_object_selection(app, {});
  app.canvas_needs_composite = true;
  request_app_redraw(app);
  return true;
}

bool delete_selected_objects(ToolsPart& app) {
  if (!guard_pending_preview(app)) return false;
  // The ids within reach are used rather than the raw selection, so an object on a locked or
  // hidden layer, or outside the isolated group, survives the delete even while it is selected.
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  const std::set<std::uint64_t> ids(scoped.begin(), scoped.end());
  if (ids.empty()) return false;
  std::vector<SceneChange> changes =
      edit_reachable_layers(app, [&](VectorNodeList& nodes) { return remove_nodes_by_id(nodes, ids); });
  if (changes.empty() || !clip_groups_hold(app, changes, tr_text("notice.objects.delete_failed"))) return false;
  (void)commit_edited_objects(app, std::move(changes));
  // The entries just pushed kept the selection as it was, so undo brings it back.
  set_object_selection(app, {});
  return true;
}

// Each layer's list is arranged by itself, so objects change their order within their own layer
// and do not pass from one layer to another. If nothing can move, the list of changes is empty and
// the commit turns it away without an undo step.
void arrange_selected_objects(ToolsPart& app, ArrangeDirection direction) {
  if (!guard_pending_preview(app)) return;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  const std::set<std::uint64_t> ids(scoped.begin(), scoped.end());
  if (ids.empty()) return;
  std::vector<SceneChange> changes =
      edit_reachable_layers(app, [&](VectorNodeList& nodes) { return arrange_in_list(nodes, ids, direction); });
  if (!clip_groups_hold(app, changes, tr_text("notice.objects.arrange_failed"))) return;
  (void)commit_edited_objects(app, std::move(changes));
}

// Moves one row by a single step, whether or not it is selected. The first layer that contains the
// id settles the matter: if that layer is out of reach, or the node cannot step that way, nothing
// happens.
void step_object_row(ToolsPart& app, std::uint64_t id, bool forward) {
  if (!guard_pending_preview(app)) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    if (!layer.graphic || !find_node_by_id(layer.graphic->nodes, id)) continue;
    if (!reachable_layer(doc, i)) return;
    VectorNodeList work = layer.graphic->nodes;
    if (!step_node_in_list(work, id, forward)) return;
    std::vector<SceneChange> changes{{layer.graphic->nodes, layer.id, std::move(work)}};
    if (!clip_groups_hold(app, changes, tr_text("notice.objects.arrange_failed"))) return;
    (void)commit_edited_objects(app, std::move(changes));
    return;
  }
}

namespace {

bool holds_id(const VectorNodeList& nodes, std::uint64_t id) {
  return std::ranges::any_of(nodes, [&](const VectorNodeRef& n) { return node_contains_id(*n, id); });
}

// Operands on other layers come over to the active layer's top level first, each keeping its
// place on the canvas; the group then forms there, just below the node that lay above the
// active layer's topmost operand (on top when none did).
std::expected<std::vector<SceneChange>, std::string> group_across_layers(const DocumentsPart& app, const std::set<std::uint64_t>& ids,
                                                                         std::uint64_t group_id) {
  const DocumentLayers& doc = app.live->content.layers_state;
  std::vector<std::size_t> indices;
  std::vector<VectorNodeList> lists;
  std::size_t destination = 0;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!reachable_layer(doc, i)) continue;
    // The destination counts within the gathered lists and not within the document's layers. With
    // three graphic layers of which the lowest is locked and the top one active, the lists hold
    // layers 1 and 2, and the destination is 1.
    if (i == doc.active_layer) destination = lists.size();
    indices.push_back(i);
    lists.push_back(doc.layers[i].graphic->nodes);
  }
  const VectorNodeList& top = doc.layers[doc.active_layer].graphic->nodes;
  std::optional<std::uint64_t> sibling;
  // The search runs from the top down and stops at the first node that is or contains an operand.
  // The node above it was passed over and so contains none, which means it stays put and can mark
  // the place. In a list a, b, c, d with operands a and c, the mark is d.
  for (std::size_t k = top.size(); k-- > 0;) {
    if (!std::ranges::any_of(ids, [&](std::uint64_t n) { return node_contains_id(*top[k], n); })) continue;
    if (k + 1 < top.size()) sibling = top[k + 1]->id();
    break;
  }
  auto moved = move_nodes_to_list(lists, destination, std::nullopt, ids);
  if (!moved) return std::unexpected(moved.error());
  auto grouped = group_nodes((*moved)[destination], ids, group_id);
  if (!grouped) return std::unexpected(grouped.error());
  // The group is taken out and put back just before the marked node. That node is looked up only
  // after the erase, because erasing invalidates iterators into the list. If it is not found, the
  // insertion point is the end of the list, which is the top.
  if (sibling) {
    const auto at_group = std::ranges::find_if(*grouped, [&](const VectorNodeRef& n) { return n->id() == group_id; });
    if (at_group != grouped->end()) {
      VectorNodeRef made = *at_group;
      grouped->erase(at_group);
      const auto at_sibling = std::ranges::find_if(*grouped, [&](const VectorNodeRef& n) { return n->id() == *sibling; });
      grouped->insert(at_sibling, std::move(made));
    }
  }
  (*moved)[destination] = std::move(*grouped);
  std::vector<SceneChange> changes;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    const Layer& l = doc.layers[indices[k]];
    // Only lists that really differ become changes, so layers that gave up no operand are not
    // written again.
    if ((*moved)[k] != l.graphic->nodes) changes.push_back({l.graphic->nodes, l.id, std::move((*moved)[k])});
  }
  return changes;
}

}  // namespace

void group_selected_objects(ToolsPart& app) {
  if (!guard_pending_preview(app)) return;
  LoadedDocument& doc = app.live->content;
  const DocumentLayers& layers = doc.layers_state;
  if (layers.active_layer >= layers.layers.size() || !reachable_layer(layers, layers.active_layer)) return;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  const std::set<std::uint64_t> ids(scoped.begin(), scoped.end());
  if (ids.empty()) return;
  // The id is drawn from a copy of the counter. The document's own counter is updated only after
  // the commit went through, so a refused group uses up no id.
  std::uint64_t counter = doc.next_object_id;
  auto id = next_object_id(counter);
  if (!id) return show_notice(app, tr_text("notice.objects.group_failed"), object_reason_text(id.error()));
  // A counter behind the ids the document holds (a file written elsewhere) would give the group
  // an id already taken: refused rather than two nodes answering to one id.
  for (const Layer& l : layers.layers) {
    std::uint64_t budget = kWalkBudget;
    if (!l.graphic) continue;
    if (auto unused = check_new_id_unused(l.graphic->nodes, 0, budget, *id); !unused)
      return show_notice(app, tr_text("notice.objects.group_failed"), tr_error_text(unused.error()));
  }
  const Layer& layer = layers.layers[layers.active_layer];
  std::vector<SceneChange> changes;
  // When the active layer holds every operand, its own list is all that changes. One operand
  // elsewhere is enough to need the gathering, which takes nodes out of other layers and may pull
  // one from a clipping group there; hence the additional check on that branch.
  if (std::ranges::all_of(ids, [&](std::uint64_t n) { return holds_id(layer.graphic->nodes, n); })) {
    auto grouped = group_nodes(layer.graphic->nodes, ids, *id);
    if (!grouped) return show_notice(app, tr_text("notice.objects.group_failed"), object_reason_text(grouped.error()));
    changes.push_back({layer.graphic->nodes, layer.id, std::move(*grouped)});
  } else {
    auto gathered = group_across_layers(app, ids, *id);
    if (!gathered) return show_notice(app, tr_text("notice.objects.group_failed"), object_reason_text(gathered.error()));
    changes = std::move(*gathered);
    if (!clip_groups_hold(app, changes, tr_text("notice.objects.group_failed"))) return;
  }
  if (!commit_edited_objects(app, std::move(changes))) return;
  doc.next_object_id = counter;
  ObjectSelection selection;
  selection.ids = {*id};
  set_object_selection(app, std::move(selection));
  refresh_object_selection(app);
}

void ungroup_selected_objects(ToolsPart& app) {
  if (!guard_pending_preview(app)) return;
  const ObjectSelection selection = object_selection(app);
  const std::set<std::uint64_t> ids(selection.ids.begin(), selection.ids.end());
  if (ids.empty()) return;
  // Filled across the layers with the ids that ungroup_nodes hands out. After the commit they
  // become the selection in place of the groups.
  std::vector<std::uint64_t> released;
  std::vector<SceneChange> changes =
      edit_reachable_layers(app, [&](VectorNodeList& nodes) { return ungroup_nodes(nodes, ids, released); });
  const std::string refused = tr_text("notice.objects.ungroup_failed");
  // The order matters for what the user is told: with nothing to ungroup the command ends
  // silently, while each of the two checks after that shows its own notice before it refuses.
  if (changes.empty() || !clip_groups_hold(app, changes, refused) || !ungroup_keeps_clone_sources(app, changes, refused))
    return;
  if (!commit_edited_objects(app, std::move(changes))) return;
  ObjectSelection after;
  after.ids = std::move(released);
  set_object_selection(app, std::move(after));
  refresh_object_selection(app);
}

// Sums up the state that decides which object commands are available. Only nodes within reach are
// counted, so an object selected on a locked layer does not make a command available.
void fill_object_command_context(const ToolsPart& app, CommandContext& context) {
  VectorSelectionSummary& s = context.vector;
  s.book_open = app.book_open;
  s.document_open = app.live != nullptr;
  s.selected_anchors = object_selection(app).anchors.size();
  s.isolation_active = !isolation_path(app).empty();
  // Paste takes the program's own object copy (while nothing was copied over it) or an image,
  // ours or another program's; the image flag follows the clipboard's owner changes, so
  // nothing asks the clipboard here.
  const SystemClipboard* system = opened_system_clipboard(app);
  const ObjectClipboard* copy = app.object_clipboard.get();
  // The program's own copy counts in three cases: it has no marker because the system clipboard
  // could not be written, no system clipboard has been opened, or the clipboard still holds the
  // marker text of this very copy.
  const bool objects = copy && copy->content && (!copy->marker || !system || system->holds_text(*copy->marker));
  s.clipboard_ready = objects || clipboard_offers_pixels(app);
  // Inside an instance, Redefine Symbol takes the instance being edited.
  s.has_symbol_instance = s.isolation_active && isolated_symbol_instance(app).has_value();
  for (const VectorNode* n : scoped_nodes(app)) {
    ++s.selected_objects;
    // A group is judged by its own properties and its children are not looked at. Editable text
    // inside a selected group, for example, does not set has_editable_text.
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
    // The first row that is not a fill decides, because the loop ends after it. Fill rows are
    // passed over, and an object with fills only leaves the flag as it was.
    for (const AppearanceItem& row : o.appearance.rows) {
      if (row.kind == AppearanceRowKind::Fill) continue;
      if (row.visible && row.width > 0 && !std::holds_alternative<NoPaint>(row.paint)) s.has_visible_stroke = true;
      break;
    }
  }
}

void run_vector_command(ToolsPart& app, std::string_view id) {
  if (!app.live || app_document_mode(app) != DocumentMode::Vector) return;
  const VectorCommandRow* row = find_vector_command(id);
  if (!row) return;
  // The context is built anew at this point, so the requirement is tested against the selection as
  // it is now and not against what a menu showed earlier.
  CommandContext context;
  fill_object_command_context(app, context);
  if (auto reason = vector_requirement_reason(row->requirement, context.vector)) {
    show_status(app, tr_text("notice.objects.unavailable"), std::string(*reason), true);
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

// Ties the actions to the functions of this module. Numbers that become an enum value are compared
// with their range before the cast, and an action with a missing or unsuitable payload is dropped
// silently. The handlers keep the address of the App, so it has to outlive the routes.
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
  // For commands that need no payload. It takes a plain function pointer on App, which is why
  // functions with further parameters are wrapped in lambdas without captures. Whether a document
  // is open is tested when the action runs and not at registration.
  auto plain = [&](ActionTag tag, void (*run)(App&)) {
    routes.add(action_owner(tag), tag, [a, run](AppAction&&) {
      if (a->live) run(*a);
    });
  };
  plain(ActionTag::VectorPasteInPlace, [](App& app) { paste_objects(app, true, false, PastePosition::Top); });
  plain(ActionTag::VectorPasteInFront, [](App& app) { paste_objects(app, true, false, PastePosition::InFront); });
  plain(ActionTag::VectorPasteInBack, [](App& app) { paste_objects(app, true, false, PastePosition::Behind); });
  plain(ActionTag::VectorDuplicate, duplicate_selected_objects);
  plain(ActionTag::VectorSaveStyle, save_appearance_style);
  plain(ActionTag::VectorApplyStyle, apply_appearance_style);
  plain(ActionTag::VectorSymbol, create_symbol_from_selection);
  plain(ActionTag::VectorEnterIsolation, enter_isolation);
  plain(ActionTag::VectorExitIsolation, exit_isolation);
  plain(ActionTag::VectorRedefineSymbol, redefine_selected_symbol);
  // Both actions carry just a symbol id and share one handler. The tag is captured by value
  // because the loop variable is gone by the time the handler runs.
  for (ActionTag tag : {ActionTag::PlaceSymbol, ActionTag::DeleteSymbol}) {
    routes.add(action_owner(tag), tag, [a, tag](AppAction&& action) {
      const auto* id = action.get<std::uint64_t>();
      if (!a->live || !id) return;
      if (tag == ActionTag::PlaceSymbol) place_symbol_instance(*a, *id);
      else delete_symbol_definition(*a, *id);
    });
  }
  routes.add(action_owner(ActionTag::ArrangeObject), ActionTag::ArrangeObject, [a](AppAction&& action) {
    const auto* p = action.get<payload::U64U8>();
    if (a->live && p && p->b <= 1) step_object_row(*a, p->a, p->b == 1);
  });
  routes.add(action_owner(ActionTag::RenameSymbol), ActionTag::RenameSymbol, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* rename = record ? record->get<SymbolRename>() : nullptr;
    if (a->live && rename) rename_symbol_definition(*a, rename->symbol_id, rename->name);
  });
  plain(ActionTag::VectorClip, [](App& app) { make_clip_mask(app, ClipMode::Clip); });
  plain(ActionTag::VectorMask, [](App& app) { make_clip_mask(app, ClipMode::Luminance); });
  plain(ActionTag::VectorReleaseClip, release_clip_masks);
  plain(ActionTag::VectorCompound, [](App& app) { combine_selected_paths(app, kMakeCompoundPath); });
  plain(ActionTag::VectorReleaseCompound, release_compound_paths);
  plain(ActionTag::VectorUnlinkSymbol, detach_selected_symbols);
  plain(ActionTag::VectorJoin, [](App& app) { join_selected_paths(app); });
  plain(ActionTag::VectorJoinAnchors, [](App& app) { join_selected_endpoints(app); });
  plain(ActionTag::VectorBreakAnchors, [](App& app) { edit_selected_anchors(app, AnchorCommand::Break); });
  routes.add(action_owner(ActionTag::VectorAnchorType), ActionTag::VectorAnchorType, [a](AppAction&& action) {
    const auto* kind = action.get<std::uint8_t>();
    if (a->live && kind && *kind <= std::uint8_t(AnchorKind::Auto))
      edit_selected_anchors(*a, AnchorCommand::SetKind, AnchorKind(*kind));
  });
  plain(ActionTag::SelectCloneOriginal, select_clone_original);
  plain(ActionTag::VectorClone, [](App& app) { run_path_operation(app, PathObjectOp::CreateClone, 0); });
  plain(ActionTag::VectorUnlinkClone, [](App& app) { run_path_operation(app, PathObjectOp::UnlinkClone, 0); });
  plain(ActionTag::VectorOutlineStroke, [](App& app) { run_path_operation(app, PathObjectOp::OutlineStroke, 0); });
  // This action reaches only the path operations numbered 4 and 5, and SetLiveOffset further down
  // only 0 and 1; other numbers are ignored.
  routes.add(action_owner(ActionTag::VectorPathOperation), ActionTag::VectorPathOperation, [a](AppAction&& action) {
    const auto* p = action.get<payload::U32F32>();
    if (a->live && p && (p->a == 4 || p->a == 5)) run_path_operation(*a, PathObjectOp(p->a), p->b);
  });
  for (auto [tag, op] : {std::pair{ActionTag::OffsetPath, PathObjectOp::OffsetPath},
                         std::pair{ActionTag::SimplifyPaths, PathObjectOp::Simplify}}) {
    routes.add(action_owner(tag), tag, [a, op](AppAction&& action) {
      if (const auto* value = action.get<float>(); a->live && value) run_path_operation(*a, op, *value);
    });
  }
  routes.add(action_owner(ActionTag::SetLiveOffset), ActionTag::SetLiveOffset, [a](AppAction&& action) {
    const auto* p = action.get<payload::U32F32>();
    if (a->live && p && p->a <= 1) run_path_operation(*a, PathObjectOp(p->a), p->b);
  });
  routes.add(action_owner(ActionTag::VectorSelectMatching), ActionTag::VectorSelectMatching, [a](AppAction&& action) {
    if (const auto* mode = action.get<std::uint8_t>(); a->live && mode) select_matching_objects(*a, *mode);
  });
  routes.add(action_owner(ActionTag::SetGroupClipMode), ActionTag::SetGroupClipMode, [a](AppAction&& action) {
    const auto* mode = action.get<std::uint8_t>();
    if (a->live && mode && *mode <= 2) set_selected_clip_mode(*a, ClipMode(*mode));
  });
  for (auto [tag, locked] : {std::pair{ActionTag::ToggleObjectVisible, false}, std::pair{ActionTag::ToggleObjectLocked, true}}) {
    routes.add(action_owner(tag), tag, [a, locked](AppAction&& action) {
      if (const auto* id = action.get<std::uint64_t>(); a->live && id) toggle_object_flag(*a, *id, locked);
    });
  }
  // New Vector Document (the vector command row): the New Document dialog set for Vector mode.
  // A Book open takes no standalone document; the row itself says so.
  routes.add(action_owner(ActionTag::NewVectorDocument), ActionTag::NewVectorDocument, [a](AppAction&&) {
    if (!a->book_open) run_app_action(*a, make_action<ActionTag::OpenNewDocumentDialog>(payload::U8x2{1, 0}));
  });
  routes.add(action_owner(ActionTag::MoveObjectsToLayer), ActionTag::MoveObjectsToLayer, [a](AppAction&& action) {
    if (const auto* p = action.get<payload::U64x2>(); a->live && p) move_objects_to_layer(*a, p->a, p->b);
  });
  routes.add(action_owner(ActionTag::VectorCombinePaths), ActionTag::VectorCombinePaths, [a](AppAction&& action) {
    const auto* op = action.get<std::uint8_t>();
    if (a->live && op && *op <= 9) combine_selected_paths(*a, *op);
  });
  routes.add(action_owner(ActionTag::VectorFlip), ActionTag::VectorFlip, [a](AppAction&& action) {
    const auto* axis = action.get<std::uint8_t>();
    if (a->live && axis && *axis <= 1) flip_selected_objects(*a, *axis == 1);
  });
  // The three values are passed on in this order: lock rather than hide, the state to set, and the
  // whole scope rather than the selection. So 0, 1, 0 hides the selected objects and 1, 0, 1
  // unlocks everything in scope.
  routes.add(action_owner(ActionTag::VectorLockAndHide), ActionTag::VectorLockAndHide, [a](AppAction&& action) {
    const auto* p = action.get<payload::U8x3>();
    if (a->live && p && p->a <= 1 && p->b <= 1 && p->c <= 1) set_objects_flag(*a, p->a == 1, p->b == 1, p->c == 1);
  });
  routes.add(action_owner(ActionTag::VectorAlign), ActionTag::VectorAlign, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* r = record ? record->get<AlignObjectsRequest>() : nullptr;
    if (!a->live || !r || r->kind > 9) return;
    align_selected_objects(*a, AlignRequest{r->kind, r->reference, r->gap_mode, r->gap});
  });
  register_advanced_object_routes(app, routes);
}

}  // namespace quoril

// ---- the object clipboard ----------------------------------------------------------------

namespace quoril {

namespace {

// The clipboard is created on first use, so callers can take the reference without a null test.
// Whether it holds anything is a separate question, answered by its content.
ObjectClipboard& clipboard_of(ToolsPart& app) {
  if (!app.object_clipboard) app.object_clipboard = std::make_shared<ObjectClipboard>();
  return *app.object_clipboard;
}

// Identifies the document in front by its undo history together with the page id in a Book, or the
// tab id otherwise. Copy stores this value and paste compares it with the current one to learn
// whether the objects return to where they came from.
std::optional<ObjectClipboard::Source> front_document(const BookPart& app) {
  if (!has_history(app)) return std::nullopt;
  ObjectClipboard::Source s;
  s.history = app.live->content.undo_history.get();
  if (app.book_open) {
    const BookState* book = open_book(app);
    if (book && book->active_page < book->pages.size()) s.page = book->pages[book->active_page].id;
  } else if (app.active_tab < app.tabs.size()) {
    s.tab = app.tabs[app.active_tab].id;
  }
  return s;
}

std::set<std::uint64_t> scoped_id_set(const SelectionPart& app) {
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  return {scoped.begin(), scoped.end()};
}

// Nanoseconds since the epoch, 0 before it.
std::string clipboard_marker_text() {
  // The time makes the text differ from one copy to the next, so that a marker left by an earlier
  // copy is not mistaken for the current one.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return fmt::format("Quoril vector objects {}", ns < 0 ? 0 : ns);
}

// Unlike select_objects_on_layer this does not look the layer up, so the caller must already know
// which layer holds the ids.
void select_in_layer(DocumentsPart& app, std::uint64_t layer_id, std::vector<std::uint64_t> ids) {
  ObjectSelection selection;
  selection.ids = std::move(ids);
  selection.layer = layer_id;
  set_object_selection(app, std::move(selection));
}

}  // namespace

// Tells whether a paste should take the program's own objects. Once the system clipboard no longer
// holds the marker, something else was copied since and the answer is no. A copy without a marker
// could not be announced there and counts until the next copy replaces it.
bool clipboard_has_objects(ToolsPart& app) {
  ObjectClipboard& c = clipboard_of(app);
  if (!c.content) return false;
  if (!c.marker) return true;
  SystemClipboard* system = app_system_clipboard(app);
  return !system || system->holds_text(*c.marker);
}

void copy_or_cut_objects(ToolsPart& app, bool cut) {
  if (!guard_pending_preview(app)) return;
  LoadedDocument& doc = app.live->content;
  auto built = build_clipboard_artwork(doc.layers_state, isolation_path(app), scoped_id_set(app));
  if (!built) return show_notice(app, tr_text("notice.objects.copy_failed"), object_reason_text(built.error()));
  // A cut first tries out the renumbering that a paste would do with the current counters, and
  // throws the result away. If it fails, the cut is refused while the objects are still in the
  // document.
  if (cut) {
    const ArtworkIdCounters counters{doc.next_object_id, doc.layers_state.next_shared_gradient_id,
                                     doc.layers_state.next_symbol_id};
    if (auto test = reidentify_artwork(built->artwork, counters, kIdentityTransform); !test)
      return show_notice(app, tr_text("notice.objects.cut_failed"), object_reason_text(test.error()));
  }
  ObjectClipboard& c = clipboard_of(app);
  c.content = std::move(built->artwork);
  c.source = front_document(app);
  c.copied_ids = std::move(built->copied_ids);
  // The old marker goes before the new one is written. If the write fails, the copy then has no
  // marker and stays usable inside the program, instead of being compared with the text of an
  // earlier copy.
  c.marker.reset();
  // A failed write is not told: the copy still works inside the program.
  if (SystemClipboard* system = app_system_clipboard(app)) {
    std::string marker = clipboard_marker_text();
    if (system->write_text(marker)) c.marker = std::move(marker);
  }
  // The removal comes after the clipboard has been filled. It runs through the ordinary delete,
  // with that command's checks and its own undo step.
  if (cut) (void)delete_selected_objects(app);
  request_app_redraw(app);
}

// Belongs inside an open undo group, since each kind of resource pushes an entry holding the list
// as it was before the additions. The next free id is only ever raised: with a counter of 5 an
// added id of 7 moves it to 8, while an added id of 3 leaves it at 5.
void append_artwork_resources(DocumentLayers& layers, UndoHistory& history, VectorArtwork& artwork) {
  if (!artwork.gradients.empty()) {
    push_undo_entry(history, SharedGradientsEntry{layers.shared_gradients});
    for (SharedGradient& g : artwork.gradients) {
      layers.next_shared_gradient_id = std::max(layers.next_shared_gradient_id, g.id + 1);
      layers.shared_gradients.push_back(std::make_shared<const SharedGradient>(std::move(g)));
    }
  }
  if (!artwork.symbols.empty()) {
    push_undo_entry(history, SymbolDefinitionsEntry{layers.symbols});
    for (SymbolDefinition& s : artwork.symbols) {
      layers.next_symbol_id = std::max(layers.next_symbol_id, s.id + 1);
      layers.symbols.push_back(std::make_shared<const SymbolDefinition>(std::move(s)));
    }
  }
}

// Works in two halves. First the symbols are matched, the ids renewed, the target list built and
// the limits checked, all on copies, and each of these can still refuse. From begin_artwork_step
// on the document itself changes, within a single undo group. A new check therefore belongs before
// that call.
void paste_artwork(ToolsPart& app, const VectorArtwork& artwork, bool in_place, bool new_layer, PastePosition position) {
  if (!guard_pending_preview(app)) return;
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  // Only a plain paste on top is shifted, by 16 to the right and 16 down, so a point at 100, 50
  // lands at 116, 66. In place, in front and behind keep the copied position.
  const bool offset = position == PastePosition::Top && !in_place;
  const VectorTransform placement = offset ? VectorTransform{1, 0, 0, 1, 16, 16} : kIdentityTransform;
  const ArtworkIdCounters counters{doc.next_object_id, layers.next_shared_gradient_id, layers.next_symbol_id};
  const ObjectClipboard& c = clipboard_of(app);
  // A clipboard without a source does not count as the same document, which
  // duplicate_selected_objects relies on.
  const bool same_document = c.source && c.source == front_document(app);
  // A symbol the document holds as it was copied (a duplicate, a paste back where it came
  // from) stays the document's: the pasted instances are more instances of it, which Redefine
  // Symbol and every change of the definition reach. Back in the document it was copied from,
  // that holds for a symbol redefined since, too: its ids are never given to another symbol
  // there, so the paste is an instance of the symbol as it is now. Only the others come in as
  // new symbols.
  const auto held = [&](const SymbolDefinition& s) {
    // A copied symbol without content is not matched, and within the same document neither is a
    // definition that is empty now. Such symbols are brought in as new ones. In another document
    // an equal id is not enough: the content has to be equal as well.
    return !s.roots.empty() && std::any_of(layers.symbols.begin(), layers.symbols.end(), [&](const auto& d) {
      return d && d->id == s.id && (same_document ? !d->roots.empty() : d->roots == s.roots);
    });
  };
  VectorArtwork without_held;
  const bool holds_some = std::any_of(artwork.symbols.begin(), artwork.symbols.end(), held);
  if (holds_some) {
    without_held = artwork;
    // The instances of a symbol redefined since the copy take its content as it is now, as
    // Redefine Symbol gave every instance the document had; a copy past the budget keeps the
    // copied look under a symbol of its own.
    std::uint64_t counter = doc.next_object_id, allowance = kSymbolCopyBudget;
    // Returning true drops the copied definition, so its instances belong to the document's
    // symbol; returning false keeps it as a symbol of its own. The object ids drawn from the
    // counter in here are provisional, because the renumbering below starts again from the
    // document's counter. The copying allowance is shared by all symbols of the paste.
    std::erase_if(without_held.symbols, [&](const SymbolDefinition& s) {
      if (!held(s)) return false;
      const auto now = std::find_if(layers.symbols.begin(), layers.symbols.end(),
                                    [&](const auto& d) { return d && d->id == s.id; });
      // Nothing was redefined since the copy, so the instances already show the right content and
      // only the definition has to go.
      if ((*now)->roots == s.roots) return true;
      std::vector<std::uint64_t> instances;
      // Collects the instances of this symbol at any depth. The search does not go into an
      // instance it has found, since the content of that one is replaced as a whole; other groups
      // are searched through.
      const std::function<void(const VectorNodeList&)> find = [&](const VectorNodeList& list) {
        for (const VectorNodeRef& n : list)
          if (const VectorGroup* g = n->group(); g && g->symbol == s.id)
            instances.push_back(g->id);
          else if (g)
            find(g->children);
      };
      find(without_held.objects);
      std::vector<VectorNodeList> contents;
      // All the contents are prepared before the first one is put in. If the allowance runs out at
      // the third of five instances, none has been altered yet, and the symbol can be kept with
      // its copied look.
      for (std::size_t i = 0; i < instances.size(); ++i) {
        auto children = prepare_symbol_update_copy((*now)->roots, counter, allowance);
        if (!children) return false;
        contents.push_back(std::move(*children));
      }
      for (std::size_t i = 0; i < instances.size(); ++i)
        redefine_symbol_instance(without_held.objects, instances[i], contents[i]);
      return true;
    });
  }
  auto fresh = reidentify_artwork(holds_some ? without_held : artwork, counters, placement);
  if (!fresh) return show_notice(app, tr_text("notice.objects.paste_failed"), object_reason_text(fresh.error()));

  const bool active_graphic = layers.active_layer < layers.layers.size() && layers.layers[layers.active_layer].graphic;
  const bool into_new_layer = new_layer || !active_graphic;
  // With no vector layer active a new layer is made, but an active vector layer that is locked or
  // hidden refuses the paste, so that the objects do not turn up somewhere unexpected.
  if (!into_new_layer && !reachable_layer(layers, layers.active_layer))
    return show_notice(app, tr_text("notice.objects.paste_failed"),
                       tr_text("notice.objects.paste_target"));
  VectorNodeList target = into_new_layer ? VectorNodeList{} : layers.layers[layers.active_layer].graphic->nodes;
  std::vector<std::uint64_t> pasted_ids;
  for (const VectorNodeRef& n : fresh->artwork.objects) pasted_ids.push_back(n->id());
  // The copied ids mean something only in the document they came from. In another one the same
  // numbers could belong to unrelated objects, so an empty list is passed instead.
  const std::span<const std::uint64_t> copied =
      same_document ? std::span<const std::uint64_t>(c.copied_ids) : std::span<const std::uint64_t>();
  const std::vector<std::uint64_t>& path = isolation_path(app);
  if (into_new_layer || path.empty()) {
    insert_pasted_nodes(target, fresh->artwork.objects, into_new_layer ? PastePosition::Top : position, copied);
  } else {
    // Inside an isolated group the paste lands in that group, mapped into its space so it
    // shows where it was copied; a path that no longer leads anywhere pastes nothing.
    VectorTransform world = kIdentityTransform;
    // This call fills in the transform that leads from the isolated group's space to the canvas.
    // It returns null when the path no longer leads to a group.
    if (!isolated_children(target, path, &world)) return;
    // Pasted nodes are in canvas coordinates while the list they join is in the group's. In a
    // group scaled by 2 they are scaled by one half, so that they appear at their copied size. A
    // determinant below 1e-12 means the group is flattened to almost nothing and has no usable
    // inverse.
    const auto inverse = std::fabs(world[0] * world[3] - world[1] * world[2]) < 1e-12 ? std::nullopt
                                                                                     : invert_affine_2d(world);
    if (!inverse)
      return show_notice(app, tr_text("notice.objects.paste_failed"), tr_text("notice.objects.paste_singular"));
    VectorNodeList mapped;
    for (const VectorNodeRef& n : fresh->artwork.objects) mapped.push_back(transform_node_copy(n, *inverse));
    // Only a clipping group with children has a mask to keep on top. The test for children also
    // guards the access to the last element below, which an empty list does not allow.
    const VectorGroup* innermost = find_group_by_id(target, path.back());
    const bool keep_mask_on_top = innermost && innermost->clip && !innermost->children.empty();
    (void)edit_isolated_children(target, path, [&](VectorNodeList& list) {
      // A clipping group's mask is its top child and stays there.
      VectorNodeRef mask;
      // The mask is taken off, the nodes are inserted and the mask goes back on as the last child.
      // A list a, mask with p pasted on top thus becomes a, p, mask; without this step p would
      // become the mask.
      if (keep_mask_on_top) {
        mask = list.back();
        list.pop_back();
      }
      insert_pasted_nodes(list, mapped, position, copied);
      if (mask) list.push_back(std::move(mask));
      return true;
    });
  }
  // The depth is measured on the finished list, because it depends on how deep the isolated group
  // already lies as well as on the pasted artwork.
  if (vector_nesting_depth(target) > kMaxVectorNesting) return show_notice(app, tr_text("notice.objects.paste_failed"), tr_text("notice.objects.group_too_deep"));
  {
    // New artwork (a new layer, new symbols) names no layer the document has.
    constexpr std::uint64_t kNewArtwork = ~std::uint64_t{0};
    std::vector<SceneChange> added;
    if (into_new_layer)
      added.push_back({{}, kNewArtwork, target});
    else
      added.push_back({layers.layers[layers.active_layer].graphic->nodes, layers.layers[layers.active_layer].id, target});
    for (const SymbolDefinition& s : fresh->artwork.symbols) added.push_back({{}, kNewArtwork, s.roots});
    if (auto refusal = advanced_limit_refusal(app, added))
      return show_notice(app, tr_text("notice.objects.paste_failed"), object_reason_text(*refusal));
  }

  UndoHistory& history = *doc.undo_history;
  // From here on the document changes. Gradients and symbols are added before the artwork that
  // refers to them, and everything up to the end of the group is undone together.
  const std::size_t index = begin_artwork_step(layers, history, into_new_layer);
  append_artwork_resources(layers, history, fresh->artwork);
  doc.next_object_id = fresh->next_object_id;
  (void)commit_vector_artwork(layers, history, index, std::move(target), app.store, doc.width, doc.height);
  end_undo_group(history);
  app.canvas_needs_composite = true;
  note_layer_change(app, std::chrono::steady_clock::now());
  select_in_layer(app, layers.layers[index].id, std::move(pasted_ids));
  refresh_object_selection(app);
  if (fresh->clones_cut_loose > 0)
    show_status(app, tr_text("notice.objects.pasted"), tr_text("notice.objects.pasted.text"),
                false);
  request_app_redraw(app);
}

// Without objects to paste, the request is passed on as the general Paste action, and the
// in_place, new_layer and position arguments are lost with it.
void paste_objects(ToolsPart& app, bool in_place, bool new_layer, PastePosition position) {
  if (!app.live) return;
  if (!clipboard_has_objects(app)) {
    // Something else was copied since: the ordinary Paste takes it.
    run_app_action(app, make_action<ActionTag::Paste>());
    return;
  }
  // A copy, so the clipboard can be pasted again while the paste owns what it takes.
  const VectorArtwork artwork = *clipboard_of(app).content;
  paste_artwork(app, artwork, in_place, new_layer, position);
}

void duplicate_selected_objects(App& app) {
  if (!guard_pending_preview(app)) return;
  auto built = build_clipboard_artwork(app.live->content.layers_state, isolation_path(app), scoped_id_set(app));
  if (!built) return show_notice(app, tr_text("notice.objects.duplicate_failed"), object_reason_text(built.error()));
  // A duplicate lands on top of the active layer, as a plain paste of another document would.
  const ObjectClipboard saved = clipboard_of(app);
  ObjectClipboard& c = clipboard_of(app);
  // Without a source the paste does not treat this as the same document: the earlier copy's ids
  // are not used for placing, and symbols are matched by equal content, which holds here because
  // the artwork was built a moment ago.
  c.source.reset();
  paste_artwork(app, built->artwork, false, false, PastePosition::Top);
  // Puts back the clipboard with its source, so a later paste still gives what the user last
  // copied and not the duplicate.
  clipboard_of(app) = saved;
}

// True means that the action was handled here. False means that nothing was done: the mode is not
// Vector, Copy or Cut found no object within reach, or the clipboard holds no objects to paste.
bool object_clipboard_command(ToolsPart& app, ActionTag tag) {
  if (!app.live || app_document_mode(app) != DocumentMode::Vector) return false;
  switch (tag) {
    case ActionTag::Copy:
    case ActionTag::Cut:
      if (scoped_object_ids(app).empty()) return false;
      copy_or_cut_objects(app, tag == ActionTag::Cut);
      return true;
    case ActionTag::Paste:
    case ActionTag::PasteNewLayer:
      if (!clipboard_has_objects(app)) return false;
      // Paste into a new layer passes true for in_place as well, so the objects keep their
      // position there, while a plain paste is shifted by 16.
      paste_objects(app, tag == ActionTag::PasteNewLayer, tag == ActionTag::PasteNewLayer, PastePosition::Top);
      return true;
    default: return false;
  }
}

// ---- masks, compound paths, Pathfinder, align, visibility ----------------------------------

namespace {

// Gives the full list of each reachable layer, bottom first. Isolation does not narrow it; the
// commands limit themselves by the ids they pass alongside. A position in this result is not a
// position in the document's layers.
std::vector<SceneSnapshot> reachable_snapshots(const DocumentsPart& app) {
  std::vector<SceneSnapshot> out;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (reachable_layer(doc, i)) out.push_back({doc.layers[i].graphic->nodes, doc.layers[i].id});
  return out;
}

// The layer holding the topmost scoped node: the last reachable layer with one.
std::optional<std::size_t> topmost_scoped_layer(const DocumentsPart& app, const std::set<std::uint64_t>& ids) {
  const DocumentLayers& doc = app.live->content.layers_state;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!reachable_layer(doc, i)) continue;
    std::vector<const VectorNode*> nodes;
    collect_scoped_nodes(doc.layers[i].graphic->nodes, ids, nodes);
    if (!nodes.empty()) found = i;
  }
  return found;
}

}  // namespace

void make_clip_mask(ToolsPart& app, ClipMode mode) {
  if (!guard_pending_preview(app)) return;
  const std::set<std::uint64_t> ids = scoped_id_set(app);
  const auto index = ids.empty() ? std::nullopt : topmost_scoped_layer(app, ids);
  // The same notice covers an empty selection and a selection in which no object is within reach.
  if (!index) return show_notice(app, tr_text("notice.objects.clip_failed"), tr_text("notice.objects.clip_top"));
  LoadedDocument& doc = app.live->content;
  const Layer& layer = doc.layers_state.layers[*index];
  std::uint64_t counter = doc.next_object_id;
  auto id = next_object_id(counter);
  if (!id) return show_notice(app, tr_text("notice.objects.clip_failed"), object_reason_text(id.error()));
  // Only the list of the layer with the topmost selected node is handed over, although the ids may
  // include objects on other layers. The group is formed in that one layer, and the others are not
  // edited.
  auto grouped = make_clip_group(layer.graphic->nodes, ids, *id, mode);
  if (!grouped) return show_notice(app, tr_text("notice.objects.clip_failed"), object_reason_text(grouped.error()));
  // The id is kept by value because it is needed again after the commit, when the layer's content
  // has been replaced.
  const std::uint64_t layer_id = layer.id;
  if (!commit_edited_objects(app, {SceneChange{layer.graphic->nodes, layer_id, std::move(*grouped)}})) return;
  doc.next_object_id = counter;
  select_in_layer(app, layer_id, {*id});
  refresh_object_selection(app);
}

void release_clip_masks(App& app) {
  if (!guard_pending_preview(app)) return;
  const std::set<std::uint64_t> ids = scoped_id_set(app);
  if (ids.empty()) return;
  (void)commit_edited_objects(
      app, edit_reachable_layers(app, [&](VectorNodeList& nodes) { return release_clip_groups(nodes, ids); }));
}

void combine_selected_paths(ToolsPart& app, std::uint8_t operation) {
  if (!guard_pending_preview(app)) return;
  LoadedDocument& doc = app.live->content;
  auto outcome = combine_paths(reachable_snapshots(app), scoped_id_set(app), operation, doc.next_object_id);
  if (!outcome) return show_notice(app, tr_text("notice.objects.combine_failed"), object_reason_text(outcome.error()));
  if (!commit_edited_objects(app, std::move(outcome->changes))) return;
  doc.next_object_id = outcome->next_object_id;
  // The result may lie on a layer that was not active. It is looked up by id once the commit is
  // through, and made the single selected layer before the new objects are selected.
  if (auto index = layer_index_of(doc.layers_state, outcome->destination_layer)) {
    select_single_layer(doc.layers_state, *index);
    app.canvas_needs_composite = true;
  }
  select_in_layer(app, outcome->destination_layer, std::move(outcome->result_ids));
}

void release_compound_paths(App& app) {
  if (!guard_pending_preview(app)) return;
  LoadedDocument& doc = app.live->content;
  const std::set<std::uint64_t> ids = scoped_id_set(app);
  std::uint64_t counter = doc.next_object_id;
  std::vector<std::uint64_t> released;
  std::optional<std::string> refusal;
  std::vector<SceneChange> changes = edit_reachable_layers(app, [&](VectorNodeList& nodes) {
    // The counter and the released ids run on from layer to layer, so new ids do not repeat. After
    // the first refusal the remaining layers are left out, and the changes collected so far are
    // discarded below, so no layer is released on its own.
    return !refusal && split_compound_paths(nodes, ids, counter, released, refusal);
  });
  if (refusal) return show_notice(app, tr_text("notice.objects.release_compound_failed"), *refusal);
  if (changes.empty() || !clip_groups_hold(app, changes, tr_text("notice.objects.release_compound_failed"))) return;
  if (!commit_edited_objects(app, std::move(changes))) return;
  doc.next_object_id = counter;
  ObjectSelection after;
  after.ids = std::move(released);
  set_object_selection(app, std::move(after));
  refresh_object_selection(app);
}

void align_selected_objects(ToolsPart& app, const AlignRequest& request) {
  if (!guard_pending_preview(app)) return;
  const LoadedDocument& doc = app.live->content;
  const std::vector<std::uint64_t> selection = object_selection(app).ids;
  // The raster layers chosen in the Layers panel line up with the objects, each by its box.
  const std::vector<ChosenRasterLayer> layers = movable_chosen_raster_layers(app);
  if (selection.empty() && layers.empty()) return;
  std::vector<std::array<float, 4>> boxes;
  for (const ChosenRasterLayer& l : layers) boxes.push_back(l.box);
  // The boxes stand in the same order as the chosen raster layers, so the offset at position k of
  // the result belongs to the layer at position k. Objects and layers are aligned in one call
  // because each counts towards the other's reference.
  auto aligned = align_objects(reachable_snapshots(app), selection, boxes, request,
                               {0.0f, 0.0f, float(doc.width), float(doc.height)}, app.tools_asks.active_artboard_rect(app));
  if (!aligned) return show_notice(app, tr_text("notice.objects.no_artboard"), tr_error_text(aligned.error()));
  std::vector<RasterLayerMove> moves;
  for (std::size_t k = 0; k < layers.size(); ++k) moves.push_back({layers[k].index, aligned->other_offsets[k]});
  // Every pixel is read and moved before anything changes: a fault refuses the whole.
  auto prepared = prepare_raster_layer_moves(app, moves);
  if (!prepared) return;
  // With no raster layer or text to move, the objects go through the ordinary commit, which opens
  // its own undo group.
  if (prepared->shifted.empty() && prepared->texts.empty()) {
    (void)commit_edited_objects(app, std::move(aligned->changes));
    return;
  }
  // One step for the objects and the layers; objects that refuse to move stop it first.
  UndoHistory& history = *app.live->content.undo_history;
  begin_undo_group(history);
  // An empty list of object changes is let through explicitly, since the commit would answer false
  // and the raster layers would then not move.
  if (aligned->changes.empty() || commit_edited_objects(app, std::move(aligned->changes)))
    apply_raster_layer_moves(app, std::move(*prepared));
  end_undo_group(history);
}

// Sets the flag to the given value rather than toggling it. With whole_scope the id set is passed
// as null and the edit covers the list within reach; otherwise it covers the selected objects, and
// an empty selection ends the command.
void set_objects_flag(ToolsPart& app, bool locked, bool value, bool whole_scope) {
  if (!guard_pending_preview(app)) return;
  const std::set<std::uint64_t> ids = scoped_id_set(app);
  if (!whole_scope && ids.empty()) return;
  const NodeFlag flag = locked ? NodeFlag::Locked : NodeFlag::Hidden;
  const auto apply = [&](VectorNodeList& nodes) { return set_node_flags(nodes, flag, value, whole_scope ? nullptr : &ids); };
  const std::vector<std::uint64_t>& path = isolation_path(app);
  {
    // A tree too large or too deep to walk safely is refused before any layer changes.
    const DocumentLayers& doc = app.live->content.layers_state;
    for (std::size_t i = 0; i < doc.layers.size(); ++i) {
      // These are the same lists that are edited below: the roots of the reachable layers, or just
      // the isolated group's children in the active layer.
      const VectorNodeList* scope = path.empty() ? (reachable_layer(doc, i) ? &doc.layers[i].graphic->nodes : nullptr)
                                                 : (i == doc.active_layer ? scope_list_of(app, i) : nullptr);
      if (!scope) continue;
      std::uint64_t budget = kWalkBudget;
      // The copy itself is thrown away. What counts is whether the bounded walk gets through the
      // tree within its budget, which starts afresh for each list.
      if (auto walked = clone_object_subtree_bounded(*scope, 0, budget); !walked)
        return show_notice(app, tr_text("notice.objects.change_failed"), object_reason_text(walked.error()));
    }
  }
  std::vector<SceneChange> changes;
  if (path.empty()) {
    changes = edit_reachable_layers(app, apply);
  } else if (const DocumentLayers& doc = app.live->content.layers_state; scope_list_of(app, doc.active_layer)) {
    // With a group isolated the flags are set through the path, on a copy of the layer's whole
    // list, so objects outside the group keep theirs.
    const Layer& layer = doc.layers[doc.active_layer];
    VectorNodeList work = layer.graphic->nodes;
    if (edit_isolated_children(work, path, apply)) changes.push_back({layer.graphic->nodes, layer.id, std::move(work)});
  }
  (void)commit_edited_objects(app, std::move(changes));
  // The objects that were locked or hidden are taken out of the selection. A command on the whole
  // scope leaves the selection alone.
  if (!whole_scope) set_object_selection(app, {});
  request_app_redraw(app);
}

void enter_isolation(App& app) {
  if (!guard_pending_preview(app)) return;
  const std::vector<const VectorNode*> scoped = scoped_nodes(app);
  if (scoped.size() != 1)
    return show_notice(app, tr_text("notice.objects.isolation_failed"), tr_text("notice.objects.isolation_one"));
  // A single object that is not a group ends the command without a notice, unlike a selection of
  // none or several.
  if (!scoped.front()->group()) return;
  const std::uint64_t id = scoped.front()->id();
  DocumentLayers& doc = app.live->content.layers_state;
  std::vector<std::uint64_t>& path = app.live->content.undo_history->isolation_path;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    // The search still uses the old path, so only a group within the present scope can be entered.
    // The path must not be replaced before this lookup is done.
    if (!scope_list_of(app, i) || !find_node_by_id(*scope_list_of(app, i), id)) continue;
    // From the layer's roots: an isolated group may be entered again one level deeper.
    auto full = isolation_path_to(doc.layers[i].graphic->nodes, id);
    if (!full) return;
    select_single_layer(doc, i);
    app.canvas_needs_composite = true;
    path = std::move(*full);
    // The entered group is not among its own children and so lies outside the new scope; it cannot
    // stay selected.
    set_object_selection(app, {});
    return;
  }
}

// Goes up one level at a time: 4, 9 becomes 4, and the next call empties the path, which ends the
// isolation. The selection is cleared at each level.
void exit_isolation(App& app) {
  if (!has_history(app)) return;
  std::vector<std::uint64_t>& path = app.live->content.undo_history->isolation_path;
  if (path.empty()) return;
  path.pop_back();
  set_object_selection(app, {});
}

void select_matching_objects(SelectionPart& app, std::uint8_t mode) {
  if (!guard_pending_preview(app) || mode > 9) return;
  // Modes 0 to 3 compare with the appearance the selected objects share, so it is worked out
  // before the selection is replaced. Modes 4 to 9 are matched without a reference.
  const std::optional<Appearance> reference = mode <= 3 ? shared_appearance(scoped_nodes(app)) : std::nullopt;
  std::vector<std::uint64_t> ids;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (reachable_layer(doc, i)) match_objects(doc.layers[i].graphic->nodes, mode, reference, ids);
  select_ids(app, std::move(ids));
}

namespace {

// Edits every selected group that `wants` in the reachable layers, as one undo step.
void edit_selected_groups(ToolsPart& app, const std::function<bool(const VectorGroup&)>& wants,
                          const std::function<EditResult(VectorNodeList&, std::uint64_t)>& edit) {
  if (!guard_pending_preview(app)) return;
  const std::set<std::uint64_t> ids = scoped_id_set(app);
  (void)commit_edited_objects(app, edit_reachable_layers(app, [&](VectorNodeList& nodes) {
    bool changed = false;
    // The group is looked up anew for each id, because an earlier edit in this loop may have
    // replaced the nodes. The edit stands before the or, so it also runs when a previous id has
    // already changed the list.
    for (std::uint64_t id : ids)
      if (const VectorGroup* g = find_group_by_id(nodes, id); g && wants(*g)) changed = edit(nodes, id).found || changed;
    return changed;
  }));
}

}  // namespace

// Groups that already have the mode are passed over, so choosing the current mode again makes no
// undo step.
void set_selected_clip_mode(ToolsPart& app, ClipMode mode) {
  edit_selected_groups(
      app, [mode](const VectorGroup& g) { return g.clip_mode != mode; },
      [mode](VectorNodeList& nodes, std::uint64_t id) { return set_group_clip_mode_by_id(nodes, id, mode); });
}

void detach_selected_symbols(App& app) {
  edit_selected_groups(app, [](const VectorGroup& g) { return g.symbol.has_value(); }, clear_symbol_link_by_id);
}

void toggle_object_flag(ToolsPart& app, std::uint64_t id, bool locked) {
  if (!guard_pending_preview(app)) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    if (!layer.graphic || !find_node_by_id(layer.graphic->nodes, id)) continue;
    // Only the layer's own lock blocks a toggle. Objects that are hidden or locked must stay
    // within reach here, or they could not be shown or unlocked from their row again.
    if (layer.locked) return;
    VectorNodeList work = layer.graphic->nodes;
    if (!(locked ? toggle_locked_by_id(work, id) : toggle_hidden_by_id(work, id)).found) return;
    // The selection stays as it was.
    (void)commit_edited_objects(app, {SceneChange{layer.graphic->nodes, layer.id, std::move(work)}});
    return;
  }
}

void run_path_operation(ToolsPart& app, PathObjectOp op, float value) {
  if (!guard_pending_preview(app)) return;
  LoadedDocument& doc = app.live->content;
  auto outcome = run_path_object_operation(reachable_snapshots(app), scoped_id_set(app), op, value, doc.next_object_id);
  if (!outcome) return show_notice(app, tr_text("notice.objects.paths_failed"), object_reason_text(outcome.error()));
  // Having nothing to change is not an error: the selection and the id counter stay as they were
  // and no notice is shown.
  if (outcome->changes.empty()) return;
  if (!commit_edited_objects(app, std::move(outcome->changes))) return;
  doc.next_object_id = outcome->next_object_id;
  select_ids(app, std::move(outcome->selected));
}

void move_objects_to_layer(ToolsPart& app, std::uint64_t layer_id, std::uint64_t group) {
  if (!guard_pending_preview(app)) return;
  DocumentLayers& doc = app.live->content.layers_state;
  const auto index = layer_index_of(doc, layer_id);
  if (!index || !doc.layers[*index].graphic) return;
  if (!reachable_layer(doc, *index))
    return show_notice(app, tr_text("notice.objects.move_failed"), tr_text("notice.objects.move_locked"));
  const std::set<std::uint64_t> ids = scoped_id_set(app);
  if (ids.empty()) return;
  const std::vector<SceneSnapshot> snapshots = reachable_snapshots(app);
  std::vector<VectorNodeList> lists;
  // The destination is a position among the snapshots. The layer was found reachable above, so the
  // loop is sure to meet it, and the starting value of 0 does not remain by accident.
  std::size_t destination = 0;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    if (snapshots[i].layer_id == layer_id) destination = i;
    lists.push_back(snapshots[i].nodes);
  }
  // A group of 0 stands for the layer's top level.
  auto moved = move_nodes_to_list(lists, destination, group ? std::optional(group) : std::nullopt, ids);
  if (!moved) return show_notice(app, tr_text("notice.objects.move_failed"), object_reason_text(moved.error()));
  std::vector<SceneChange> changes;
  for (std::size_t i = 0; i < snapshots.size(); ++i)
    if ((*moved)[i] != snapshots[i].nodes) changes.push_back({snapshots[i].nodes, snapshots[i].layer_id, std::move((*moved)[i])});
  if (!commit_edited_objects(app, std::move(changes))) return;
  if (auto i = layer_index_of(doc, layer_id)) select_single_layer(doc, *i);
  // The objects keep their ids when they move, so the selection stays and only its layer is set
  // anew. Anchors are cleared.
  ObjectSelection selection = object_selection(app);
  selection.layer = layer_id;
  selection.anchors.clear();
  set_object_selection(app, std::move(selection));
}

namespace {

// Lists the groups in depth-first order, each parent before its children. A hidden or locked group
// passes its blocked state down, so a group inside it is blocked too. The descent stops after
// depth 16, and groups nested deeper get no row.
void list_move_groups(const VectorNodeList& nodes, std::uint64_t layer_id, std::uint16_t depth, bool blocked,
                      std::vector<MoveGroupRow>& out) {
  for (const VectorNodeRef& n : nodes) {
    const VectorGroup* g = n->group();
    if (!g) continue;
    const bool row_blocked = blocked || g->hidden || g->locked;
    out.push_back({layer_id, g->id, g->name.empty() ? "Group " + std::to_string(g->id) : g->name, depth, true, row_blocked});
    if (depth < 16) list_move_groups(g->children, layer_id, std::uint16_t(depth + 1), row_blocked, out);
  }
}

}  // namespace

// Each graphic layer's group rows with the artwork they were listed from.
struct MoveRowsCache {
  // The entry shares ownership of the artwork it was listed from. While it does, that address
  // cannot be given to other artwork, so comparing the pointers is enough to tell whether the rows
  // still fit.
  struct Entry {
    std::uint64_t layer_id = 0;
    std::shared_ptr<const GraphicContent> graphic;
    std::vector<MoveGroupRow> rows;
  };
  std::vector<Entry> layers;
};

void fill_object_menu_inputs(ToolsPart& app, MenuInputs& in) {
  if (!app.live || app_document_mode(app) != DocumentMode::Vector) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  std::shared_ptr<MoveRowsCache>& cache = vector_tools_state(app).move_rows;
  if (!cache) cache = std::make_shared<MoveRowsCache>();
  std::vector<MoveRowsCache::Entry> kept;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    if (!layer.graphic) continue;
    // Every graphic layer is listed, with a flag for whether objects can be moved there at
    // present, since the lock and the visibility can change without the cached rows becoming out
    // of date.
    in.move_destinations.push_back({layer.name, layer.id, reachable_layer(doc, i)});
    const auto same = [&](const MoveRowsCache::Entry& e) { return e.layer_id == layer.id && e.graphic == layer.graphic; };
    // Layers mostly keep their order: the entry at the same place is tried first.
    auto it = kept.size() < cache->layers.size() && same(cache->layers[kept.size()])
                  ? cache->layers.begin() + std::ptrdiff_t(kept.size())
                  : std::find_if(cache->layers.begin(), cache->layers.end(), same);
    MoveRowsCache::Entry entry;
    if (it != cache->layers.end()) {
      // Entries are moved out of the old cache into the new list, which replaces it at the end.
      // Layers that are gone or have new artwork lose their old rows in this way.
      entry = std::move(*it);
    } else {
      entry = {layer.id, layer.graphic, {}};
      list_move_groups(layer.graphic->nodes, layer.id, 0, false, entry.rows);
    }
    in.move_groups.insert(in.move_groups.end(), entry.rows.begin(), entry.rows.end());
    kept.push_back(std::move(entry));
  }
  cache->layers = std::move(kept);
}

void join_selected_paths(ToolsPart& app) {
  if (!guard_pending_preview(app)) return;
  // The overload that takes snapshots does the joining on copies; this function only reports its
  // refusal or commits its result.
  auto outcome = join_selected_paths(reachable_snapshots(app), scoped_id_set(app));
  if (!outcome) return show_notice(app, tr_text("notice.objects.join_failed"), object_reason_text(outcome.error()));
  (void)commit_edited_objects(app, std::move(outcome->changes));
  // Whether or not the commit took it, the destination is what stays selected.
  select_ids(app, {outcome->destination});
}

void edit_selected_anchors(ToolsPart& app, AnchorCommand command, AnchorKind kind) {
  if (!guard_pending_preview(app)) return;
  ObjectSelection selection = object_selection(app);
  if (selection.anchors.empty()) return;
  const std::set<std::uint64_t> ids(selection.ids.begin(), selection.ids.end());
  auto changes = edit_selected_anchors(reachable_snapshots(app), ids, selection.anchors, command, kind);
  if (!changes) {
    // The error value is used as an index, so the order of these keys has to follow the order of
    // the enumerators.
    static constexpr const char* kReasons[] = {"notice.anchors.text_or_clone", "notice.anchors.singular",
                                               "notice.anchors.changed"};
    return show_notice(app, tr_text("notice.anchors.edit_failed"), tr_text(kReasons[std::size_t(changes.error())]));
  }
  if (changes->empty()) return;
  (void)commit_edited_objects(app, std::move(*changes));
  // Only a break cuts the paths into a different set of anchors. After a change of kind the same
  // anchors stay selected, so another kind can be tried at once.
  if (command != AnchorCommand::Break) return;
  // The anchor indices name anchors of the paths before the cut.
  selection = object_selection(app);
  selection.anchors.clear();
  set_object_selection(app, std::move(selection));
}

void join_selected_endpoints(ToolsPart& app) {
  if (!guard_pending_preview(app)) return;
  auto outcome = join_selected_endpoints(reachable_snapshots(app), object_selection(app).anchors);
  if (!outcome) return show_notice(app, tr_text("notice.objects.join_failed"), object_reason_text(outcome.error()));
  (void)commit_edited_objects(app, std::move(outcome->changes));
  // The anchor indices no longer hold; the joined path stays selected.
  select_ids(app, {outcome->destination});
}

void select_clone_original(App& app) {
  if (!has_history(app)) return;
  const ObjectSelection selection = object_selection(app);
  const std::vector<const VectorNode*> scoped = scoped_nodes(app);
  std::optional<std::uint64_t> source;
  // Goes through the ids in the order they are stored in the selection, so the first one that is a
  // linked clone decides. Objects of other kinds are passed over.
  for (std::size_t k = 0; k < selection.ids.size() && !source; ++k) {
    for (const VectorNode* n : scoped) {
      const VectorObject* o = n->object();
      if (n->id() != selection.ids[k] || !o || !o->live) continue;
      if (const auto* clone = std::get_if<LiveClone>(&*o->live)) source = clone->source_id;
      break;
    }
  }
  if (!source) return;
  DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!doc.layers[i].graphic || !find_node_by_id(doc.layers[i].graphic->nodes, *source)) continue;
    if (doc.active_layer != i || doc.selected_layers != std::vector<std::uint64_t>{i}) {
      select_single_layer(doc, i);
      app.canvas_needs_composite = true;
    }
    // A source on a locked or hidden layer cannot be picked: the layer is shown, nothing selected.
    if (reachable_layer(doc, i)) select_objects_on_layer(app, doc.layers[i].id, {*source}, {});
    else set_object_selection(app, {});
    return;
  }
}

// The reflected lists of all reachable layers go into one commit, so a flip of objects on several
// layers is undone in a single step.
void flip_selected_objects(ToolsPart& app, bool horizontal) {
  if (!guard_pending_preview(app)) return;
  const std::set<std::uint64_t> ids = scoped_id_set(app);
  if (ids.empty()) return;
  (void)commit_edited_objects(
      app, edit_reachable_layers(app, [&](VectorNodeList& nodes) { return reflect_nodes(nodes, ids, horizontal); }));
}

}  // namespace quoril
