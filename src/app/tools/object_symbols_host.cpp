/*
 * Creates, redefines, places, renames and deletes symbols, and redraws objects whose pattern paint
 * uses a changed one. Each command settles pending edits, computes its result from snapshots of
 * the graphic layers, and turns to the document only once the checks have passed. Creating and
 * redefining share one install step; renaming and deleting swap a single definition and edit its
 * instances in the same undo group. Definitions are immutable shared records, so a change puts in
 * a new record, and comparing pointers is enough to find what differs. The new definition list
 * must be in place before anything is redrawn, since drawing reads it.
 */
#include "app/tools/object_symbols_host.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "document/layer_tree.h"
#include "app/tools/object_advanced_host.h"
#include "app/tools/object_commands_host.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/dialogs/prompts.h"
#include "vector/commands/symbol_bounds.h"
#include "vector/geometry/node_bounds.h"
#include "vector/object_commands.h"
#include "vector/symbol_commands.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

std::vector<SceneSnapshot> graphic_layer_snapshots(const DocumentsPart& app) {
  std::vector<SceneSnapshot> out;
  // Locked and hidden graphic layers are included, since instances there have to follow their
  // symbol too. Other layers are skipped, so positions in this list are not layer indices.
  for (const Layer& layer : app.live->content.layers_state.layers)
    if (layer.graphic) out.push_back({layer.graphic->nodes, layer.id});
  return out;
}

// Installs the update as one undo step: the previous definition list, then every changed
// layer's previous tree.
void install_symbol_update(ToolsPart& app, SymbolUpdate update) {
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  // All targets are checked before the undo group opens; one missing layer refuses the whole
  // update with nothing changed.
  for (const SceneChange& c : update.changes) {
    const auto index = layer_index_of(layers, c.layer_id);
    if (!index || !layers.layers[*index].graphic)
      return show_notice(app, tr_text("notice.symbols.update_failed"), tr_text("notice.symbols.layer_changed"));
  }
  UndoHistory& history = *doc.undo_history;
  begin_undo_group(history);
  // Records the list as it stands, so it has to come before layers.symbols is replaced.
  push_undo_entry(history, SymbolDefinitionsEntry{layers.symbols});
  // Copies the shared pointers, not the definitions, which is what the comparison after the commit
  // needs.
  const std::vector<SharedRecord<SymbolDefinition>> before = layers.symbols;
  std::vector<SharedRecord<SymbolDefinition>> installed;
  std::uint64_t largest = 0;
  for (SymbolDefinition& s : update.symbols) {
    largest = std::max(largest, s.id);
    // Each definition gets a new record, even if its content is the same, so the later pointer
    // comparison counts all of them as changed.
    installed.push_back(std::make_shared<const SymbolDefinition>(std::move(s)));
  }
  layers.symbols = std::move(installed);
  // The counter never moves back. With the next id at 5 and a largest installed id of 7 it becomes
  // 8; with the next id at 10 it stays 10.
  layers.next_symbol_id = std::max(layers.next_symbol_id, largest + 1);
  (void)commit_edited_objects(app, std::move(update.changes));
  // Runs after the new list and trees are in place, so patterns are redrawn from the new
  // definitions on the current objects.
  rerender_changed_pattern_symbols(app, before);
  end_undo_group(history);
  // Set straight on the document, with no undo entry pushed for it here.
  doc.next_object_id = update.next_object_id;
  select_objects_on_layer(app, std::nullopt, {update.select_id});
}

}  // namespace

void create_symbol_from_selection(App& app) {
  if (!settle_object_edits(app)) return;
  const std::vector<std::uint64_t> scoped = scoped_object_ids(app);
  if (scoped.empty()) return;
  const DocumentLayers& layers = app.live->content.layers_state;
  // The range test guards the indexing that follows, so it must stay first.
  if (layers.active_layer >= layers.layers.size() || !object_layer_reachable(layers, layers.active_layer)) return;
  const std::vector<SceneSnapshot> snapshots = graphic_layer_snapshots(app);
  const std::uint64_t active_id = layers.layers[layers.active_layer].id;
  // create_symbol wants a position among the snapshots. With a non-graphic layer followed by
  // graphic layers A and B, active layer index 2 (B) is snapshot 1, so the layer is found again by
  // its id.
  const auto active = std::find_if(snapshots.begin(), snapshots.end(), [&](const SceneSnapshot& s) { return s.layer_id == active_id; });
  auto update = create_symbol(snapshots, std::size_t(active - snapshots.begin()), {scoped.begin(), scoped.end()},
                              layers.symbols, layers.next_symbol_id, app.live->content.next_object_id);
  if (!update) return show_notice(app, tr_text("notice.symbols.create_failed"), object_reason_text(update.error()));
  install_symbol_update(app, std::move(*update));
}

std::optional<std::uint64_t> isolated_symbol_instance(const DocumentsPart& app) {
  if (!app.live) return std::nullopt;
  const std::vector<std::uint64_t>& isolated = isolation_path(app);
  const DocumentLayers& layers = app.live->content.layers_state;
  // Walks the path from its end, so the innermost instance wins: for a path of 4, 9, 12 where 4
  // and 9 are symbol instances, the result is 9. Ids that match no group with a symbol are passed
  // over.
  for (auto it = isolated.rbegin(); it != isolated.rend(); ++it)
    for (const Layer& layer : layers.layers)
      if (layer.graphic)
        if (const VectorGroup* g = find_group_by_id(layer.graphic->nodes, *it); g && g->symbol) return *it;
  return std::nullopt;
}

void redefine_selected_symbol(App& app) {
  if (!settle_object_edits(app)) return;
  const std::vector<const VectorNode*> scoped = scoped_object_nodes(app);
  // A selected instance takes precedence, and with several selected the first one defines the
  // symbol. Only when none is selected does the isolated instance count; with neither, the command
  // does nothing.
  const auto instance = std::find_if(scoped.begin(), scoped.end(), [](const VectorNode* n) {
    const VectorGroup* g = n->group();
    return g && g->symbol;
  });
  std::optional<std::uint64_t> instance_id;
  if (instance != scoped.end()) instance_id = (*instance)->id();
  if (!instance_id) instance_id = isolated_symbol_instance(app);
  if (!instance_id) return;
  const std::vector<SceneSnapshot> snapshots = graphic_layer_snapshots(app);
  auto update = redefine_symbol(snapshots, *instance_id, app.live->content.layers_state.symbols,
                                app.live->content.next_object_id);
  if (!update) return show_notice(app, tr_text("notice.symbols.redefine_failed"), object_reason_text(update.error()));
  install_symbol_update(app, std::move(*update));
}

namespace {

// Returns null for an unknown id and skips empty records. The pointer is borrowed from the shared
// record, so it must not be relied on once the list has been replaced.
const SymbolDefinition* find_definition(const DocumentLayers& layers, std::uint64_t id) {
  for (const auto& s : layers.symbols)
    if (s && s->id == id) return s.get();
  return nullptr;
}

// Unicode white space at either end (the spaces a name field can hold), removed.
std::string trimmed_name(std::string_view text) {
  // Kept as strings, not characters, because most of these spaces take several bytes and must be
  // removed whole.
  static constexpr std::string_view kSpaces[] = {" ", "\t", "\n", "\r", "\v", "\f", "\u00a0", "\u1680",
                                                 "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
                                                 "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                                 "\u2029", "\u202f", "\u205f", "\u3000", "\u0085"};
  // Repeats until a full pass cuts nothing, because removing one kind of space can expose another
  // already tried. For space, no-break space, space, "A", the first pass removes the first two,
  // the second pass the remaining space, and a third finds nothing. Text made only of spaces ends
  // up empty.
  for (bool cut = true; cut && !text.empty();) {
    cut = false;
    for (std::string_view space : kSpaces) {
      if (text.starts_with(space)) text.remove_prefix(space.size()), cut = true;
      if (text.ends_with(space)) text.remove_suffix(space.size()), cut = true;
    }
  }
  return std::string(text);
}

// Each graphic layer that `edit` changes, as one edit of its tree.
std::vector<SceneChange> edit_graphic_layers(const DocumentsPart& app, const std::function<bool(VectorNodeList&)>& edit) {
  std::vector<SceneChange> changes;
  for (const SceneSnapshot& s : graphic_layer_snapshots(app)) {
    VectorNodeList work = s.nodes;
    // `edit` works on a copy and reports whether it changed anything. Layers where it returns
    // false are left out and so are not committed.
    if (edit(work)) changes.push_back({s.nodes, s.layer_id, std::move(work)});
  }
  return changes;
}

// The definition list with one entry replaced (or, with none, removed), pushed as its undo
// entry inside the caller's undo group.
void replace_definition(DocumentsPart& app, std::uint64_t id, std::optional<SymbolDefinition> replacement) {
  DocumentLayers& layers = app.live->content.layers_state;
  // Must precede the swap below, since it stores the current list for undo.
  push_undo_entry(*app.live->content.undo_history, SymbolDefinitionsEntry{layers.symbols});
  std::vector<SharedRecord<SymbolDefinition>> list;
  for (const auto& s : layers.symbols) {
    // Other entries keep their record and position, empty ones included, and a replacement takes
    // the place of the old definition.
    if (!s || s->id != id) list.push_back(s);
    else if (replacement) list.push_back(std::make_shared<const SymbolDefinition>(std::move(*replacement)));
  }
  layers.symbols = std::move(list);
  // Comes after the swap so that the redraw paints with the new list.
  rerender_pattern_paint_users(app, id);
}

}  // namespace

void place_symbol_instance(DocumentsPart& app, std::uint64_t symbol_id) {
  if (!settle_object_edits(app)) return;
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  // A locked or hidden active layer takes no instance, and neither does an index past the end.
  if (layers.active_layer >= layers.layers.size() || layers.layers[layers.active_layer].locked ||
      !layer_is_effectively_visible(layers, layers.active_layer))
    return;
  const SymbolDefinition* symbol = find_definition(layers, symbol_id);
  if (!symbol) return;
  const Layer& active = layers.layers[layers.active_layer];
  // An active layer without graphic content cannot hold the instance, so a new layer is made for
  // it in the same undo step.
  const bool into_new_layer = !active.graphic;
  const std::optional<BoundsRect> box = symbol_definition_bounds(layers.symbols, symbol_id);
  std::size_t placed = 0;
  // Counts existing instances across all graphic layers, not just the active one, before the new
  // instance exists.
  for (const SceneSnapshot& s : graphic_layer_snapshots(app)) placed += count_symbol_instances(s.nodes, symbol_id);
  // In isolation the instance goes into the innermost isolated group.
  const std::vector<std::uint64_t>& path = isolation_path(app);
  VectorTransform destination = kIdentityTransform;
  const VectorNodeList* list = nullptr;
  if (!path.empty()) {
    // Finds the child list of the isolated group and fills in `destination` for it. A new layer
    // has no such group, so isolation combined with a non-graphic active layer is refused.
    list = into_new_layer ? nullptr : isolated_children(active.graphic->nodes, path, &destination);
    if (!list)
      return show_notice(app, tr_text("notice.symbols.place_failed"), object_reason_text(kDestinationGroupUnavailable));
  }
  const VectorNodeList empty;
  // Outside isolation the instance joins the active layer's roots, or an empty list when a new
  // layer is to be made.
  if (!list) list = into_new_layer ? &empty : &active.graphic->nodes;
  auto outcome = place_symbol(*list, *symbol, layers.symbols, box, {float(doc.width), float(doc.height)}, placed,
                              doc.next_object_id, destination);
  if (!outcome) return show_notice(app, tr_text("notice.symbols.place_failed"), object_reason_text(outcome.error()));
  if (!path.empty()) {
    // In isolation the outcome holds only the group's children. They are put back into a copy of
    // the full root list, because the commit below takes a layer's whole tree. Without this step
    // the group's contents would replace everything else in the layer.
    VectorNodeList roots = active.graphic->nodes;
    (void)edit_isolated_children(roots, path, [&](VectorNodeList& children) {
      children = outcome->nodes;
      return true;
    });
    outcome->nodes = std::move(roots);
  }

  // An instance copies the symbol's advanced objects: the document's limits hold for them too.
  constexpr std::uint64_t kNewSymbolLayer = ~std::uint64_t{0};
  if (auto refusal = advanced_limit_refusal(
          app, {SceneChange{into_new_layer ? VectorNodeList{} : active.graphic->nodes,
                            into_new_layer ? kNewSymbolLayer : active.id, outcome->nodes}}))
    return show_notice(app, tr_text("notice.symbols.place_failed"), object_reason_text(*refusal));

  UndoHistory& history = *doc.undo_history;
  // Gives the index of the layer to commit into. Adding a layer may move the others in memory, so
  // from here on the layer is addressed by index and not through `active`.
  const std::size_t index = begin_artwork_step(layers, history, into_new_layer);
  (void)commit_vector_artwork(layers, history, index, std::move(outcome->nodes), app.store, doc.width, doc.height);
  end_undo_group(history);
  // Stored only after a successful placement, so a refused one uses up no ids.
  doc.next_object_id = outcome->next_object_id;
  app.canvas_needs_composite = true;
  select_objects_on_layer(app, layers.layers[index].id, {outcome->instance_id});
  request_app_redraw(app);
}

void rename_symbol_definition(ToolsPart& app, std::uint64_t symbol_id, const std::string& name) {
  if (!settle_object_edits(app)) return;
  const std::string wanted = trimmed_name(name);
  const SymbolDefinition* symbol = find_definition(app.live->content.layers_state, symbol_id);
  // An empty or unchanged name ends here without leaving an undo step. The comparison uses the
  // trimmed text, so adding spaces around the current name changes nothing.
  if (wanted.empty() || !symbol || symbol->name == wanted) return;
  // Copied before the definition is replaced, because renaming the instances needs the old name as
  // well as the new one.
  const std::string old_name = symbol->name;
  SymbolDefinition renamed = *symbol;
  renamed.name = wanted;
  UndoHistory& history = *app.live->content.undo_history;
  begin_undo_group(history);
  // The definition and its instances change within one undo group, so a single undo brings back
  // both names.
  replace_definition(app, symbol_id, std::move(renamed));
  (void)commit_edited_objects(app, edit_graphic_layers(app, [&](VectorNodeList& nodes) {
    return rename_symbol_instances(nodes, symbol_id, old_name, wanted);
  }));
  end_undo_group(history);
  request_app_redraw(app);
}

void delete_symbol_definition(ToolsPart& app, std::uint64_t symbol_id) {
  if (!settle_object_edits(app)) return;
  const DocumentLayers& layers = app.live->content.layers_state;
  bool in_use = false;
  // Looks for use as a paint, in hidden and locked layers too. Placed instances do not block
  // deletion; they are detached further down.
  for (const SceneSnapshot& s : graphic_layer_snapshots(app)) in_use = in_use || paints_with_symbol(s.nodes, symbol_id);
  if (!in_use) {
    // New objects would be painted with it.
    const VectorPaintDefaults& d = app_paint_defaults(app);
    for (const VectorPaint* paint : {&d.fill, &d.stroke})
      if (const auto* p = std::get_if<PatternPaint>(paint); p && p->symbol == symbol_id) in_use = true;
  }
  const auto refuse = [&] { show_notice(app, tr_text("notice.symbols.delete_failed"), object_reason_text(kSymbolInUse)); };
  if (layers.symbols.empty()) return in_use ? refuse() : void();
  // Deletion is also refused when symbol_needed_elsewhere finds that other definitions need this
  // one.
  if (in_use || symbol_needed_elsewhere(layers.symbols, symbol_id)) return refuse();
  if (!find_definition(layers, symbol_id)) return;
  UndoHistory& history = *app.live->content.undo_history;
  begin_undo_group(history);
  // No replacement means removal. The detaching that follows shares the undo group, so undo
  // restores the definition together with its instances' links.
  replace_definition(app, symbol_id, std::nullopt);
  (void)commit_edited_objects(
      app, edit_graphic_layers(app, [&](VectorNodeList& nodes) { return detach_symbol_instances(nodes, symbol_id); }));
  end_undo_group(history);
  request_app_redraw(app);
}

namespace {

void rerender_pattern_users_of(DocumentsPart& app, const std::set<std::uint64_t>& symbols) {
  if (!app.live || symbols.empty()) return;
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  bool drawn = false;
  for (Layer& layer : layers.layers) {
    if (!layer.graphic) continue;
    // Areas are gathered first and drawn after the walk, so the tree is not being visited while
    // its layer is rendered.
    std::vector<BoundsRect> areas;
    visit_leaves_with_transform(layer.graphic->nodes, [&](const VectorObject& o, const VectorTransform& world) {
      for (const AppearanceItem& row : o.appearance.rows) {
        const auto* pattern = std::get_if<PatternPaint>(&row.paint);
        if (!pattern) continue;
        if (!symbols.contains(pattern->symbol)) continue;
        // The bounds are taken with the object's full transform and widened by 16 on each side:
        // 10, 20, 50, 60 becomes -6, 4, 66, 76. An object without bounds adds no area.
        if (const auto b = object_bounds(o, world)) areas.push_back({(*b)[0] - 16, (*b)[1] - 16, (*b)[2] + 16, (*b)[3] + 16});
        // One matching row is enough, since the area covers the whole object; going on would draw
        // it again for each further match.
        break;
      }
    });
    for (const BoundsRect& area : areas)
      render_vector_layer_tiles(layer, app.store, doc.width, doc.height, area, layers.symbols,
                                layers.color_mixing);
    drawn = drawn || !areas.empty();
  }
  // When no object used the symbols, the canvas is neither composited nor redrawn.
  if (!drawn) return;
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

}  // namespace

void rerender_pattern_paint_users(DocumentsPart& app, std::uint64_t symbol_id) { rerender_pattern_users_of(app, {symbol_id}); }

void rerender_changed_pattern_symbols(DocumentsPart& app, std::span<const std::shared_ptr<const SymbolDefinition>> before) {
  if (!app.live) return;
  const auto& now = app.live->content.layers_state.symbols;
  std::set<std::uint64_t> changed;
  // Collects ids from `from` whose record is absent in `to` or is a different one. It compares
  // pointers, not contents, which works because definitions are replaced and never edited in
  // place.
  const auto differs = [](std::span<const std::shared_ptr<const SymbolDefinition>> from,
                          std::span<const std::shared_ptr<const SymbolDefinition>> to, std::set<std::uint64_t>& out) {
    for (const auto& s : from) {
      if (!s) continue;
      const auto same = std::find_if(to.begin(), to.end(), [&](const auto& t) { return t && t->id == s->id; });
      if (same == to.end() || *same != s) out.insert(s->id);
    }
  };
  // Both directions are needed: the first finds replaced and removed symbols, the second those
  // added. Going from 1 and 2 to a replaced 1 and a new 3, the first call marks 1 and 2 and the
  // second marks 1 and 3; the set keeps each id once.
  differs(before, now, changed);
  differs(now, before, changed);
  rerender_pattern_users_of(app, changed);
}

}  // namespace quoril
