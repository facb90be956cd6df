#include "app/panels/vector_panel_commands.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "app/app.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/panels/vector_panels_host.h"
#include "app/tools/object_commands_host.h"
#include "document/layer_tree.h"
#include "ui/commands/localisation.h"
#include "ui/vector/vector_panel_rules.h"
#include "vector/geometry/node_bounds.h"
#include "vector/object_commands.h"
#include "vector/selection_edits.h"
#include "tools/vector/object_picks.h"
#include "vector/geometry/cubic_runs.h"
#include "edit/undo_history.h"

namespace quoril {

namespace {

bool open_for_edits(App& app) {
  return app.live && app.live->content.undo_history && app.store && finish_pending_edits(app);
}

bool selection_holds_linked_clone(const App& app, const std::set<std::uint64_t>& ids) {
  const DocumentLayers& doc = app.live->content.layers_state;
  std::vector<const VectorNode*> nodes;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (object_layer_reachable(doc, i)) collect_scoped_nodes(doc.layers[i].graphic->nodes, ids, nodes);
  return std::ranges::any_of(nodes, [](const VectorNode* n) {
    const VectorObject* o = n->object();
    return o && o->live && std::holds_alternative<LiveClone>(*o->live);
  });
}

std::optional<std::array<float, 6>> inverse_of(const VectorTransform& t) {
  const float det = t[0] * t[3] - t[1] * t[2];
  if (!std::isfinite(det) || std::abs(det) < 1e-12f) return std::nullopt;
  const float a = t[3] / det, b = -t[1] / det, c = -t[2] / det, d = t[0] / det;
  return std::array<float, 6>{a, b, c, d, -(a * t[4] + c * t[5]), -(b * t[4] + d * t[5])};
}

// Runs `edit` on a copy of each reachable graphic layer's tree and commits the layers it
// changed as one undo step.
bool commit_layer_edits(App& app, const std::function<bool(VectorNodeList&)>& edit) {
  std::vector<SceneChange> changes;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!object_layer_reachable(doc, i)) continue;
    VectorNodeList work = doc.layers[i].graphic->nodes;
    if (edit(work)) changes.push_back({doc.layers[i].graphic->nodes, doc.layers[i].id, std::move(work)});
  }
  return commit_edited_objects(app, std::move(changes));
}

}  // namespace

bool edit_selection_appearance(App& app, const SelectionStrokeEdit& edit) {
  if (!open_for_edits(app)) return false;
  const std::vector<std::uint64_t> ids = object_selection(app).ids;
  if (ids.empty()) return false;
  if (selection_holds_linked_clone(app, {ids.begin(), ids.end()})) {
    show_notice(app, std::string(tr("vpanel.linked.title")), std::string(tr("vpanel.linked.body")));
    return false;
  }
  return commit_layer_edits(app, [&](VectorNodeList& work) {
    const VectorNodeList before = work;
    edit(work, ids);
    // The edits copy only what they change: an untouched layer keeps its very nodes.
    return !std::ranges::equal(work, before);
  });
}

bool edit_selected_groups(App& app, const std::function<EditResult(VectorNodeList&, std::uint64_t)>& edit) {
  if (!open_for_edits(app)) return false;
  const std::vector<std::uint64_t> ids = object_selection(app).ids;
  return commit_layer_edits(app, [&](VectorNodeList& work) {
    bool changed = false;
    for (std::uint64_t id : ids)
      if (find_group_by_id(work, id)) changed = edit(work, id).changed || changed;
    return changed;
  });
}

bool transform_nodes_in_world(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                              const std::array<float, 6>& world, const VectorTransform& parent) {
  bool changed = false;
  for (VectorNodeRef& slot : nodes) {
    if (slot->hidden() || slot->locked()) continue;
    const bool listed = std::ranges::find(ids, slot->id()) != ids.end();
    if (listed) {
      const auto undo_parent = inverse_of(parent);
      if (!undo_parent) continue;
      // In the parent's space: P^-1 * M * P, then after the node's own transform.
      const VectorTransform local = compose_transforms(*undo_parent, compose_transforms(world, parent));
      VectorNode& node = make_node_editable(slot);
      VectorTransform& own = node.group() ? node.group()->transform : node.object()->transform;
      own = compose_transforms(local, own);
      changed = true;
      continue;
    }
    if (const VectorGroup* g = slot->group()) {
      VectorNodeList children = g->children;
      if (!transform_nodes_in_world(children, ids, world, compose_transforms(parent, g->transform))) continue;
      make_node_editable(slot).group()->children = std::move(children);
      changed = true;
    }
  }
  return changed;
}

void set_object_transform_field(App& app, std::uint32_t field, float value) {
  if (field > 3 || !open_for_edits(app)) return;
  const ObjectPropertiesSummary s = build_object_properties_summary(app);
  if (!s.bounds) return;
  const VectorPanelsState& state = vector_panels_state(app);
  const auto world = field_transform(*s.bounds, state.reference_point, state.constrain_proportions,
                                     static_cast<BoxField>(field), value);
  if (!world) return;
  const std::vector<std::uint64_t> ids = object_selection(app).ids;
  (void)commit_layer_edits(
      app, [&](VectorNodeList& work) { return transform_nodes_in_world(work, ids, *world, kIdentityTransform); });
}

void select_object_row(App& app, std::uint64_t id, bool add) {
  if (!app.live || !app.live->content.undo_history) return;
  ObjectSelection selection = object_selection(app);
  if (!add) {
    selection.ids = {id};
  } else if (auto at = std::ranges::find(selection.ids, id); at != selection.ids.end()) {
    selection.ids.erase(at);
  } else {
    selection.ids.push_back(id);
  }
  selection.anchors.clear();
  selection.anchor_parts.clear();
  set_object_selection(app, std::move(selection));
  refresh_object_selection(app);
}

bool align_selected_anchors(App& app, std::uint8_t mode) {
  if (!open_for_edits(app)) return false;
  const ObjectSelection selection = object_selection(app);
  if (selection.anchors.empty()) return false;
  return commit_layer_edits(app, [&](VectorNodeList& work) { return align_anchors(work, selection.anchors, mode); });
}

bool set_document_page_color(App& app, std::optional<std::array<std::uint8_t, 3>> rgb, bool merge) {
  if (!app.live || !app.live->content.undo_history) return false;
  DocumentLayers& doc = app.live->content.layers_state;
  UndoHistory& history = *app.live->content.undo_history;
  // Bit 0 marks a page colour as set; red, green and blue follow in the next three bytes.
  const std::uint32_t color =
      rgb ? 1u | std::uint32_t((*rgb)[0]) << 8 | std::uint32_t((*rgb)[1]) << 16 | std::uint32_t((*rgb)[2]) << 24 : 0u;
  if (color == doc.page_color) return false;
  // A drag in the colour picker is one step: later changes of the run join its first entry.
  const bool joins = merge && history.merge.page_color && !history.open_group && !history.undo.empty() &&
                     history.undo.back().as<PaperColorEntry>();
  if (joins)
    mark_document_changed_outside_undo(history);
  else
    push_undo_entry(history, PaperColorEntry{doc.page_color});
  history.merge.page_color = merge;
  doc.page_color = color;
  note_structure_changed(doc);
  app.canvas_needs_composite = true;
  return true;
}

namespace {

void add_path_corners(const VectorNode& node, std::vector<SelectedAnchorEntry>& out) {
  if (node.hidden() || node.locked()) return;
  if (const VectorGroup* g = node.group()) {
    for (const VectorNodeRef& child : g->children) add_path_corners(*child, out);
    return;
  }
  const VectorObject* o = node.object();
  if (!o || o->live) return;
  for (std::size_t s = 0; s < o->subpaths.size(); ++s)
    for (std::size_t a = 0; a < o->subpaths[s].anchors.size(); ++a)
      if (anchor_is_plain_corner(o->subpaths[s], a)) out.push_back({o->id, s, a});
}

// Runs `edit` on each target corner of the reachable layers; one undo step.
bool edit_corners(App& app, const std::function<void(Anchor&)>& edit) {
  if (!open_for_edits(app)) return false;
  const ObjectSelection selection = object_selection(app);
  return commit_layer_edits(app, [&](VectorNodeList& work) {
    bool changed = false;
    for (const SelectedAnchorEntry& c : corner_targets(work, selection)) {
      (void)edit_node_by_id(work, c.object_id, [&](VectorNode& node) {
        VectorObject* o = node.object();
        if (!o) return;
        Anchor& anchor = o->subpaths[c.subpath].anchors[c.anchor];
        const Anchor before = anchor;
        edit(anchor);
        changed = changed || anchor != before;
      });
    }
    return changed;
  });
}

}  // namespace

std::vector<SelectedAnchorEntry> corner_targets(const VectorNodeList& nodes, const ObjectSelection& selection) {
  std::vector<SelectedAnchorEntry> out;
  if (!selection.anchors.empty()) {
    for (const SelectedAnchorEntry& e : selection.anchors) {
      const VectorObject* o = find_object_by_id(nodes, e.object_id);
      if (!o || o->live || e.subpath >= o->subpaths.size() || e.anchor >= o->subpaths[e.subpath].anchors.size()) continue;
      if (anchor_is_plain_corner(o->subpaths[e.subpath], e.anchor)) out.push_back(e);
    }
    return out;
  }
  for (std::uint64_t id : selection.ids)
    if (const VectorNode* node = find_node_by_id(nodes, id)) add_path_corners(*node, out);
  return out;
}

bool set_selected_corner_radius(App& app, float radius) {
  const float r = std::isfinite(radius) ? std::clamp(radius, 0.0f, 100000.0f) : 0.0f;
  return edit_corners(app, [r](Anchor& a) { a.corner_radius = r; });
}

bool set_selected_corner_style(App& app, CornerStyle style) {
  return edit_corners(app, [style](Anchor& a) { a.corner_style = style; });
}

}  // namespace quoril
