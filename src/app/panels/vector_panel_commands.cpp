/*
 * Turns what the vector panels ask for into changes to the open document. Most edits check that
 * the document can be edited, read the current selection, change a working copy of each reachable
 * layer's node tree and commit the changed trees together as one undo step. Corner edits usually
 * take a merging commit instead, so that repeats join one step. Page colour edits write straight
 * to the document and push their own undo entries, and the two functions that only pick objects
 * record no undo step here. Live shape edits rebuild an object's outline from its numbers, which
 * first means recovering the old position from the old anchors.
 */
#include "app/panels/vector_panel_commands.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "app/app.h"
#include "document/canvas_raster.h"
#include "document_commands/structure_commands.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/panels/vector_panel_state.h"
#include "app/panels/vector_panels_host.h"
#include "app/panels/appearance_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_state.h"
#include "document/layer_tree.h"
#include "edit/undo_snapshots.h"
#include "document/tile_grid.h"
#include "common/process_values.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/vector/vector_panel_rules.h"
#include "vector/geometry/node_bounds.h"
#include "vector/object_commands.h"
#include "vector/selection_edits.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"
#include "tools/vector/object_picks.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/live_shapes.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"

namespace quoril {

namespace {

}  // namespace

namespace {

// Finishing pending edits comes last, so it is not tried without a document, history and store.
// Callers read the selection and the layers after this returns true, because finishing an edit may
// change both.
bool open_for_edits(DocumentsPart& app) {
  return app.live && app.live->content.undo_history && app.store && finish_pending_edits(app);
}

// Inverts the map x' = a*x + c*y + e, y' = b*x + d*y + f. For {2, 0, 0, 4, 10, 20} the determinant
// is 8 and the result is {0.5, 0, 0, 0.25, -5, -5}: x = 10 maps to 30, and 0.5 * 30 - 5 gives 10
// again.
std::optional<std::array<float, 6>> inverse_of(const VectorTransform& t) {
  const float det = t[0] * t[3] - t[1] * t[2];
  // A map that flattens the plane has no inverse, and dividing by a tiny determinant would give
  // huge or infinite numbers. Callers must handle the empty result.
  if (!std::isfinite(det) || std::abs(det) < 1e-12f) return std::nullopt;
  const float a = t[3] / det, b = -t[1] / det, c = -t[2] / det, d = t[0] / det;
  return std::array<float, 6>{a, b, c, d, -(a * t[4] + c * t[5]), -(b * t[4] + d * t[5])};
}

// Runs `edit` on a copy of each reachable graphic layer's tree and commits the layers it
// changed as one undo step.
bool commit_layer_edits(ToolsPart& app, const std::function<bool(VectorNodeList&)>& edit) {
  // Each entry pairs a layer's tree before the edit with the tree after it. The document's layers
  // are not written in this loop, so a layer whose edit reports no change just drops its copy.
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

bool edit_selected_groups(ToolsPart& app, const std::function<EditResult(VectorNodeList&, std::uint64_t)>& edit) {
  if (!open_for_edits(app)) return false;
  const std::vector<std::uint64_t> ids = object_selection(app).ids;
  return commit_layer_edits(app, [&](VectorNodeList& work) {
    bool changed = false;
    // Each id is looked up again in the working tree, so one that belongs to another layer, or
    // that an earlier edit removed, is passed over. The call stands left of the ||; the other way
    // round, groups after the first changed one would be skipped.
    for (std::uint64_t id : ids)
      if (find_group_by_id(work, id)) changed = edit(work, id).changed || changed;
    return changed;
  });
}

// Walks down the tree with `parent` holding the combined transform of all groups above the current
// list. A hidden or locked node is skipped with everything below it, even when it or a descendant
// is listed.
bool transform_nodes_in_world(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                              const std::array<float, 6>& world, const VectorTransform& parent,
                              float stroke_scale) {
  bool changed = false;
  for (VectorNodeRef& slot : nodes) {
    if (slot->hidden() || slot->locked()) continue;
    const bool listed = std::ranges::find(ids, slot->id()) != ids.end();
    if (listed) {
      const auto undo_parent = inverse_of(parent);
      // Under a group that flattens its contents, no local move can produce the world move, so the
      // node stays as it is.
      if (!undo_parent) continue;
      // In the parent's space: P^-1 * M * P, then after the node's own transform.
      const VectorTransform local = compose_transforms(*undo_parent, compose_transforms(world, parent));
      // With a parent that scales by 2 and a world move of 10 to the right, `local` is a move of
      // 5, which the parent draws as 10. Composing it on the left applies it after the node's own
      // transform.
      VectorNode& node = make_node_editable(slot);
      VectorTransform& own = node.group() ? node.group()->transform : node.object()->transform;
      own = compose_transforms(local, own);
      if (stroke_scale != 1.0f) scale_node_strokes(slot, stroke_scale);
      changed = true;
      // A listed group carries its children along, so the walk must not enter it: a child that is
      // listed too would otherwise be moved twice.
      continue;
    }
    if (const VectorGroup* g = slot->group()) {
      // The recursion works on a copy of the child list, which is put back only when something
      // below changed. A group with no listed descendant is therefore never made editable or
      // reported as changed.
      VectorNodeList children = g->children;
      if (!transform_nodes_in_world(children, ids, world, compose_transforms(parent, g->transform), stroke_scale))
        continue;
      make_node_editable(slot).group()->children = std::move(children);
      changed = true;
    }
  }
  return changed;
}

void set_object_transform_field(App& app, std::uint32_t field, float value) {
  // The range check comes before the cast to BoxField, which would accept any number. Pending
  // edits are finished before the bounds are measured, so the typed value applies to the current
  // outline.
  if (field > 3 || !open_for_edits(app)) return;
  // The bounds the Transform box shows; nothing else of the panels is needed to move the
  // selection.
  const std::optional<BoundsRect> bounds = vector_selection_bounds(app);
  if (!bounds) return;
  const VectorPanelsState& state = vector_panels_state(app);
  const auto world = field_transform(*bounds, state.reference_point, state.constrain_proportions,
                                     static_cast<BoxField>(field), value);
  // Without a usable map for this box and value, the field has no effect and no undo step is made.
  if (!world) return;
  const std::vector<std::uint64_t> ids = object_selection(app).ids;
  // A factor of 1 makes the walk leave strokes alone, which is also how the switched-off Scale
  // strokes setting is passed on.
  const float strokes = vector_tools_state(app).scale_strokes ? stroke_scale_of(*world) : 1.0f;
  (void)commit_layer_edits(app, [&](VectorNodeList& work) {
    return transform_nodes_in_world(work, ids, *world, kIdentityTransform, strokes);
  });
}

void select_clip_group_contents(DocumentsPart& app, std::uint64_t group_id) {
  if (!app.live || !app.live->content.undo_history) return;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!object_layer_reachable(doc, i)) continue;
    const VectorNode* node = find_node_by_id(doc.layers[i].graphic->nodes, group_id);
    const VectorGroup* group = node ? node->group() : nullptr;
    // A layer without this group does not end the search, but once the group is found the tests
    // below decide for the whole call.
    if (group == nullptr) continue;
    if (!group->clip || group->locked) return;
    // Only a lock keeps a member out; hidden members are selected as well.
    std::vector<std::uint64_t> ids;
    for (const VectorNodeRef& child : group->children)
      if (!child->locked()) ids.push_back(child->id());
    // When every member is locked, the earlier selection stays instead of being replaced by an
    // empty one.
    if (ids.empty()) return;
    select_objects_on_layer(app, doc.layers[i].id, std::move(ids));
    request_app_redraw(app);
    return;
  }
}

void select_object_row(DocumentsPart& app, std::uint64_t id, bool add) {
  if (!app.live || !app.live->content.undo_history) return;
  ObjectSelection selection = object_selection(app);
  // With `add`, a click toggles: from {4, 7}, clicking 4 gives {7}, and clicking it again gives
  // {7, 4}, since a joining id goes to the end. Without `add`, clicking a selected row keeps it
  // selected.
  if (!add) {
    selection.ids = {id};
  } else if (auto at = std::ranges::find(selection.ids, id); at != selection.ids.end()) {
    selection.ids.erase(at);
  } else {
    selection.ids.push_back(id);
  }
  // Anchor picks refer to the objects selected before, so keeping them could leave picks on an
  // object that has just left the selection.
  selection.anchors.clear();
  selection.anchor_parts.clear();
  set_object_selection(app, std::move(selection));
  refresh_object_selection(app);
}

bool align_selected_anchors(ToolsPart& app, std::uint8_t mode) {
  if (!open_for_edits(app)) return false;
  const ObjectSelection selection = object_selection(app);
  if (selection.anchors.empty()) return false;
  // Each layer's tree is given the whole anchor list separately, so anchors on different layers
  // are not lined up with each other.
  return commit_layer_edits(app, [&](VectorNodeList& work) { return align_anchors(work, selection.anchors, mode); });
}

bool place_selected_anchors(ToolsPart& app, const std::vector<AnchorPosition>& placed) {
  if (!open_for_edits(app)) return false;
  const ObjectSelection selection = object_selection(app);
  // The filter runs after pending edits are finished, so it compares against the selection as it
  // stands now. An entry has to match in object, subpath and anchor index to be kept.
  std::vector<AnchorPosition> still_selected;
  for (const AnchorPosition& p : placed)
    if (std::find(selection.anchors.begin(), selection.anchors.end(), p.anchor) != selection.anchors.end())
      still_selected.push_back(p);
  if (still_selected.empty()) return false;
  return commit_layer_edits(app, [&](VectorNodeList& work) { return place_anchors(work, still_selected); });
}

// With a Paper layer the page is that layer: the colour refills it (transparent for none)
// as one step, instead of changing a page colour the opaque paper hides.
bool refill_paper_layer(DocumentsPart& app, std::optional<std::array<std::uint8_t, 3>> rgb) {
  if (!open_for_edits(app)) return false;
  LoadedDocument& content = app.live->content;
  DocumentLayers& doc = content.layers_state;
  // Relies on the caller having found a Paper layer at the front of the list.
  Layer& paper = doc.layers.front();
  // The old tiles go into the undo history before anything is changed, and the index list covers
  // every tile because a refill replaces them all. If saving fails, the layer is still untouched
  // and the function can simply return.
  if (auto pushed = push_layer_tiles_undo(*content.undo_history, *app.store, paper,
                                          identity_index_list(paper.tiles.size()));
      !pushed) {
    show_notice(app, std::string(tr("vpanel.page.paper_failed")), tr_error_text(pushed.error().message()));
    return false;
  }
  if (rgb) {
    const auto& linear = srgb_to_linear_table();
    const LinearColor colour{linear[(*rgb)[0]], linear[(*rgb)[1]], linear[(*rgb)[2]], 1.0};
    // The filled layer is a temporary from which only the tiles are taken, so the real layer keeps
    // its visibility, lock and other settings.
    Layer filled = make_filled_layer(app.store, paper.id, paper.name, doc.tile_count, colour);
    paper.tiles = std::move(filled.tiles);
  } else {
    // No colour leaves the layer empty, not covered in transparent tiles: an empty Paper
    // layer folds into no page colour, where transparent tiles read as not one solid colour.
    paper.tiles.assign(paper.tiles.size(), TileRef{});
  }
  // Occupancy is derived from the tiles, so it has to be computed again after either branch, or it
  // would still describe the old ones.
  paper.occupancy = tile_occupancy(paper.tiles, doc.tiles_across);
  app.live->paper_colour = rgb;
  note_structure_changed(doc);
  app.canvas_needs_composite = true;
  return true;
}

bool set_document_page_color(DocumentsPart& app, std::optional<std::array<std::uint8_t, 3>> rgb, bool merge) {
  if (!app.live || !app.live->content.undo_history) return false;
  DocumentLayers& doc = app.live->content.layers_state;
  UndoHistory& history = *app.live->content.undo_history;
  if (!doc.layers.empty() && is_paper_layer(doc.layers.front())) return refill_paper_layer(app, rgb);
  // Bit 0 marks a page colour as set; red, green and blue follow in the next three bytes.
  const std::uint32_t color =
      rgb ? 1u | std::uint32_t((*rgb)[0]) << 8 | std::uint32_t((*rgb)[1]) << 16 | std::uint32_t((*rgb)[2]) << 24 : 0u;
  // Comparing the packed words keeps black apart from no page: black packs to 1 and no colour to
  // 0. An unchanged colour leaves both the history and the merge state alone.
  if (color == doc.page_color) return false;
  // A drag in the colour picker is one step: later changes of the run join its first entry.
  const bool joins = merge && history.merge.page_color && !history.open_group && !history.undo.empty() &&
                     history.undo.back().as<PaperColorEntry>();
  // The entry on top already holds the colour from before the run. Dragging from white through red
  // to blue pushes white once, and undo goes straight back to white. Nothing is pushed when
  // joining, so the history is told of the change separately.
  if (joins)
    mark_document_changed_outside_undo(history);
  else
    push_undo_entry(history, PaperColorEntry{doc.page_color});
  // Decides whether the next call may join. A call with `merge` false closes the run, so a later
  // drag starts with an entry of its own.
  history.merge.page_color = merge;
  doc.page_color = color;
  note_structure_changed(doc);
  app.canvas_needs_composite = true;
  return true;
}

// Tests only the name and the kind of layer, not its position; callers pass the bottom layer.
bool is_paper_layer(const Layer& layer) {
  return layer.name == "Paper" && !layer.graphic && !layer.text && !layer.adjustment && !layer.fill;
}

bool fold_paper_layer(DocumentsPart& app) {
  if (!open_for_edits(app)) return false;
  LoadedDocument& content = app.live->content;
  DocumentLayers& doc = content.layers_state;
  // This and the other refusals come before the first change, so a refused fold leaves document
  // and history as they were.
  if (doc.layers.empty() || !is_paper_layer(doc.layers.front())) return false;
  const Layer& paper = doc.layers.front();
  if (paper.locked) {
    show_status(app, std::string(tr("vpanel.page.fold.locked")), {}, false);
    return false;
  }
  if (content.timeline.frame_count > 1) {
    show_status(app, std::string(tr("vpanel.page.fold.animated")), std::string(tr("vpanel.page.fold.animated.detail")),
                false);
    return false;
  }
  // Zero means no page colour, and it stays zero when the layer has no tiles at all.
  std::uint32_t word = 0;
  if (std::ranges::any_of(paper.tiles, [](const TileRef& t) { return t != nullptr; })) {
    auto pixels = read_grid_pixels(app.store, paper.tiles, content.width, content.height);
    if (!pixels) {
      show_notice(app, std::string(tr("vpanel.page.fold.unreadable")), tr_error_text(pixels.error().message()));
      return false;
    }
    const std::vector<std::uint8_t>& px = *pixels;
    // The first pixel must be fully opaque, and every later one must match its colour and be
    // opaque too. The size test also makes a buffer with no pixel count as not solid, so the bytes
    // read for `word` further down exist.
    bool solid = px.size() >= 4 && px[3] == 255;
    for (std::size_t i = 4; solid && i + 3 < px.size(); i += 4)
      solid = px[i] == px[0] && px[i + 1] == px[1] && px[i + 2] == px[2] && px[i + 3] == 255;
    if (!solid) {
      show_status(app, std::string(tr("vpanel.page.fold.not_solid")), {}, false);
      return false;
    }
    // A hidden paper keeps its colour bytes but shows no page.
    word = (paper.visible ? 1u : 0u) | std::uint32_t(px[0]) << 8 | std::uint32_t(px[1]) << 16 | std::uint32_t(px[2]) << 24;
  }
  UndoHistory& history = *content.undo_history;
  // The group ties the colour change to the layer commands below. Without it, undoing could bring
  // the layer back while the new page colour stayed.
  begin_undo_group(history);
  // Records the old colour, so it must come before `page_color` is overwritten. Clearing the merge
  // flag afterwards keeps a later picker drag from joining this entry.
  push_undo_entry(history, PaperColorEntry{doc.page_color});
  history.merge.page_color = false;
  doc.page_color = word;
  // The document never ends without a layer: a graphic layer takes the Paper layer's place.
  if (doc.layers.size() == 1) run_layer_command(app, [](LayerCommandContext& ctx) { new_graphic_layer_command(ctx); });
  // The removal goes by index, so it relies on Paper still being at 0 after a layer was added
  // above. `paper` refers into the layer list and must not be used once these commands have run.
  run_layer_command(app, [](LayerCommandContext& ctx) { remove_layer_at(ctx, 0); });
  end_undo_group(history);
  // This colour described the Paper layer, which is gone now.
  app.live->paper_colour.reset();
  note_structure_changed(doc);
  app.canvas_needs_composite = true;
  show_status(app, std::string(tr("vpanel.page.fold.done")), std::string(tr("vpanel.page.fold.done.detail")), false);
  request_app_redraw(app);
  return true;
}

namespace {

// Plain paths and live shapes have corners to edit; clones, offsets, text and advanced
// objects draw what something else gives them.
bool has_path_geometry(const VectorObject& o) {
  return !o.live || std::holds_alternative<LiveRect>(*o.live) || std::holds_alternative<LiveEllipse>(*o.live) ||
         std::holds_alternative<LiveArc>(*o.live) || std::holds_alternative<LivePolygon>(*o.live) ||
         std::holds_alternative<LiveStar>(*o.live) || std::holds_alternative<LiveSpiral>(*o.live) ||
         std::holds_alternative<LiveLine>(*o.live);
}

// After its corners changed, a live shape stays live only where its parameters can say what
// the anchors now hold: a rectangle's four corners, a polygon's or star's one shared radius.
// Otherwise it becomes a plain path with the same anchors.
void settle_live_corners(VectorObject& o) {
  // Plain paths have nothing to settle, and kinds without corners of their own, such as clones and
  // text, keep their live data.
  if (!o.live || !has_path_geometry(o)) return;
  const std::vector<Anchor>* first = o.subpaths.empty() ? nullptr : &o.subpaths[0].anchors;
  const auto shared_radius = [&]() -> std::optional<float> {
    if (!first || first->empty()) return std::nullopt;
    const float r = first->front().corner_radius;
    // Radii of 10, 10 and 10.0005 count as shared, while 10, 10 and 12 do not. The negated
    // comparison makes a NaN radius fail as well.
    for (const Anchor& a : *first)
      if (!(std::fabs(a.corner_radius - r) <= 0.001f)) return std::nullopt;
    return r;
  };
  // A rectangle stores four separate radii, so any mix of them can stay live as long as the
  // outline has exactly four anchors.
  if (auto* rect = std::get_if<LiveRect>(&*o.live); rect && first && first->size() == 4) {
    for (std::size_t i = 0; i < 4; ++i) rect->corner[i] = (*first)[i].corner_radius;
    return;
  }
  if (auto* polygon = std::get_if<LivePolygon>(&*o.live)) {
    if (const auto r = shared_radius()) return void(polygon->corner = *r);
  } else if (auto* star = std::get_if<LiveStar>(&*o.live)) {
    if (const auto r = shared_radius()) return void(star->corner = *r);
  }
  // Reached by ellipses, arcs, spirals and lines, which take no corner radius here, and by
  // rectangles, polygons and stars whose anchors no longer fit their parameters.
  o.live.reset();
}

void add_path_corners(const VectorNode& node, std::vector<SelectedAnchorEntry>& out) {
  // Returning here leaves out everything inside a hidden or locked group, not just the group
  // itself.
  if (node.hidden() || node.locked()) return;
  if (const VectorGroup* g = node.group()) {
    for (const VectorNodeRef& child : g->children) add_path_corners(*child, out);
    return;
  }
  const VectorObject* o = node.object();
  if (!o || !has_path_geometry(*o)) return;
  for (std::size_t s = 0; s < o->subpaths.size(); ++s)
    for (std::size_t a = 0; a < o->subpaths[s].anchors.size(); ++a)
      if (anchor_is_plain_corner(o->subpaths[s], a)) out.push_back({o->id, s, a});
}

// The undo merge kinds of the two corner commands, beside the stroke edits' 8 to 15.
constexpr std::uint8_t kCornerRadiusEdit = 17, kCornerStyleEdit = 18;

// Runs `edit` on each target corner of the reachable layers; one undo step, which a repeat of
// the same command (`kind`) on the same selection within 0.9 s joins, so a dragged radius
// undoes at once.
bool edit_corners(PanelsPart& app, std::uint8_t kind, const std::function<void(Anchor&)>& edit) {
  // Changes the target corners layer by layer in one shared lambda, then picks the commit: the
  // merging one normally, the plain one when a linked clone is in the selection.
  if (!open_for_edits(app)) return false;
  const ObjectSelection selection = object_selection(app);
  const std::vector<SelectedAnchorEntry> widgets = vector_tools_state(app).corner_selection;
  bool changed = false;
  const auto edit_layer = [&](VectorNodeList& work) {
    bool layer_changed = false;
    std::vector<std::uint64_t> edited;
    // The targets are worked out once, before any edit. Their subpath and anchor indices stay
    // valid because `edit` changes an anchor's settings and not the number of anchors.
    for (const SelectedAnchorEntry& c : corner_targets(work, selection, widgets)) {
      (void)edit_node_by_id(work, c.object_id, [&](VectorNode& node) {
        VectorObject* o = node.object();
        if (!o) return;
        Anchor& anchor = o->subpaths[c.subpath].anchors[c.anchor];
        const Anchor before = anchor;
        edit(anchor);
        // A corner that already has the value does not count, so repeating the same radius reports
        // no change.
        if (anchor == before) return;
        layer_changed = true;
        if (std::ranges::find(edited, o->id) == edited.end()) edited.push_back(o->id);
      });
    }
    // Settling waits until all corners of the layer are done. When a pentagon goes from radius 0
    // to 10, the first anchor alone would give 10, 0, 0, 0, 0, and settling then would turn it
    // into a plain path.
    for (std::uint64_t id : edited)
      (void)edit_node_by_id(work, id, [](VectorNode& node) {
        if (VectorObject* o = node.object()) settle_live_corners(*o);
      });
    // The merging commit's callback returns nothing, so the result is gathered across layers in
    // this captured flag.
    changed = changed || layer_changed;
    return layer_changed;
  };
  // A linked clone has no corners of its own, yet the merging commit refuses a selection
  // holding one: beside a clone the corners change a step at a time.
  const std::vector<std::uint64_t> ids = scoped_object_ids(app);
  if (std::ranges::any_of(selected_appearance_objects(app, ids), [](const VectorObject* o) {
        return o->live && std::holds_alternative<LiveClone>(*o->live);
      }))
    return commit_layer_edits(app, edit_layer);
  (void)edit_selection_stroke(app, kind, false,
                              [&](VectorNodeList& work, std::span<const std::uint64_t>) { (void)edit_layer(work); });
  return changed;
}

}  // namespace

// The index points into the tree, so it must not outlive the tree or be used after nodes in it are
// replaced.
VectorNodeIndex index_nodes_by_id(const VectorNodeList& nodes) {
  VectorNodeIndex index;
  // Trees come from files: an explicit stack, however deep they nest.
  std::vector<const VectorNode*> stack;
  // Pushing in reverse makes the nodes pop in tree order. For A with children C and D, followed by
  // B, the order is A, C, D, B.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    const VectorNode* n = stack.back();
    stack.pop_back();
    // `emplace` does not overwrite, so with a duplicate id the node met first stays in the index.
    index.emplace(n->id(), n);
    if (const VectorGroup* g = n->group())
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) stack.push_back(it->get());
  }
  return index;
}

std::vector<SelectedAnchorEntry> corner_targets(const VectorNodeList& nodes, const ObjectSelection& selection,
                                                std::span<const SelectedAnchorEntry> corners) {
  // The temporary index can go once this returns, since the result holds ids and positions rather
  // than node pointers.
  return corner_targets(index_nodes_by_id(nodes), selection, corners);
}

std::vector<SelectedAnchorEntry> corner_targets(const VectorNodeIndex& nodes, const ObjectSelection& selection,
                                                std::span<const SelectedAnchorEntry> corners) {
  auto find = [&nodes](std::uint64_t id) -> const VectorNode* {
    const auto it = nodes.find(id);
    return it != nodes.end() ? it->second : nullptr;
  };
  std::vector<SelectedAnchorEntry> out;
  // Widgets left over from an object no longer selected stand for nothing.
  std::vector<SelectedAnchorEntry> widgets;
  for (const SelectedAnchorEntry& c : corners)
    if (std::ranges::find(selection.ids, c.object_id) != selection.ids.end()) widgets.push_back(c);
  // Widgets win over anchors as a whole; the two lists are not combined.
  const std::span<const SelectedAnchorEntry> picked = widgets.empty() ? std::span(selection.anchors) : std::span(widgets);
  if (!picked.empty()) {
    for (const SelectedAnchorEntry& e : picked) {
      const VectorNode* n = find(e.object_id);
      const VectorObject* o = n ? n->object() : nullptr;
      // Picks can be older than the tree, such as anchor 5 on a path that now has four, so both
      // indices are checked before use. A pick on another layer's object is not found here and is
      // dropped too.
      if (!o || o->locked || !has_path_geometry(*o) || e.subpath >= o->subpaths.size() ||
          e.anchor >= o->subpaths[e.subpath].anchors.size())
        continue;
      if (anchor_is_plain_corner(o->subpaths[e.subpath], e.anchor)) out.push_back(e);
    }
    // Returns even when no pick qualified. Falling through would edit every corner of the selected
    // objects although particular ones had been picked.
    return out;
  }
  // When a group and one of its members are both selected, a corner can be listed twice. Setting
  // the same value a second time changes nothing.
  for (std::uint64_t id : selection.ids)
    if (const VectorNode* node = find(id)) add_path_corners(*node, out);
  return out;
}

bool set_selected_corner_radius(PanelsPart& app, float radius) {
  // Finiteness is tested first because clamping lets NaN through. Infinity therefore becomes 0 and
  // not the upper limit.
  const float r = std::isfinite(radius) ? std::clamp(radius, 0.0f, 100000.0f) : 0.0f;
  return edit_corners(app, kCornerRadiusEdit, [r](Anchor& a) { a.corner_radius = r; });
}

bool set_selected_corner_style(PanelsPart& app, CornerStyle style) {
  return edit_corners(app, kCornerStyleEdit, [style](Anchor& a) { a.corner_style = style; });
}

namespace {

// Averages anchor positions without their handles, so evenly spaced anchors give the shape's
// centre: (0, 0), (10, 0), (10, 10) and (0, 10) give (5, 5). With no anchors the result is (0, 0).
VectorPoint anchor_mean(const std::vector<SubPath>& subpaths) {
  VectorPoint sum{0, 0};
  std::size_t n = 0;
  for (const SubPath& sp : subpaths)
    for (const Anchor& a : sp.anchors) sum = {sum[0] + a.pos[0], sum[1] + a.pos[1]}, ++n;
  return n == 0 ? sum : VectorPoint{sum[0] / float(n), sum[1] / float(n)};
}

// Takes the smallest x and y separately, so the result need not be an anchor: (0, 5) and (3, 1)
// give (0, 1). The `first` flag keeps the starting zero from winning over a shape that lies wholly
// at positive coordinates.
VectorPoint anchor_min(const std::vector<SubPath>& subpaths) {
  VectorPoint lo{0, 0};
  bool first = true;
  for (const SubPath& sp : subpaths)
    for (const Anchor& a : sp.anchors) {
      lo = first ? a.pos : VectorPoint{std::min(lo[0], a.pos[0]), std::min(lo[1], a.pos[1])};
      first = false;
    }
  return lo;
}

// Where a spiral winds around: it starts at the inner share of its horizontal radius right
// of the centre and ends, a whole number of turns later or not, on the outer ellipse.
VectorPoint spiral_centre(const VectorObject& o, const LiveSpiral& sp) {
  if (o.subpaths.empty() || o.subpaths[0].anchors.size() < 2) return anchor_mean(o.subpaths);
  const VectorPoint first = o.subpaths[0].anchors.front().pos, last = o.subpaths[0].anchors.back().pos;
  const float turns = std::isfinite(sp.turns) ? std::clamp(sp.turns, 0.25f, 50.0f) : 3.0f;
  const float inner = std::isfinite(sp.inner) ? std::clamp(sp.inner, 0.0f, 0.95f) : 0.0f;
  // The first anchor lies at cx + inner * hx and the last at cx + cos(turns * 2 pi) * hx, so their
  // distance divided by this difference gives hx. With inner 0.2, 3 turns and x from 110 to 150,
  // that is -40 / -0.8 = 50, and the centre is 110 - 10 = 100. Near zero the division is
  // unreliable, so the stored radius is used.
  const float denominator = inner - std::cos(turns * 6.2831855f);
  const float hx = std::fabs(denominator) > 0.05f ? (first[0] - last[0]) / denominator : sp.radius;
  return {first[0] - inner * hx, first[1]};
}

// The centre the kinds other than the rectangle and the line keep.
VectorPoint live_centre(const VectorObject& o) {
  // An arc's anchors may cover only part of its ellipse, so their mean would be off centre; the
  // stored centre is used when it is finite. The object must have live data, as the pointer is
  // taken without a check.
  if (const auto* arc = std::get_if<LiveArc>(&*o.live); arc && std::isfinite(arc->cx) && std::isfinite(arc->cy))
    return {arc->cx, arc->cy};
  if (const auto* sp = std::get_if<LiveSpiral>(&*o.live)) return spiral_centre(o, *sp);
  return anchor_mean(o.subpaths);
}

bool all_finite(std::initializer_list<float> values) {
  return std::ranges::all_of(values, [](float v) { return std::isfinite(v); });
}

// The lower limit keeps a shape from shrinking to nothing. Callers test for finite numbers first,
// since clamping passes NaN on.
float size_of(float v) { return std::clamp(v, 0.1f, 100000.0f); }
float corner_of(float v) { return std::clamp(v, 0.0f, 100000.0f); }

// The live data asked for, with `centre` giving an arc's centre when the request leaves it
// to the object. None for a kind that cannot be set or a non-finite number.
std::optional<LiveData> requested_live(const LiveShape& s, VectorPoint centre) {
  // These numbers are the positions of the kinds within LiveData, as the record function writes
  // them and the apply function compares them. Reordering that variant would break this switch.
  switch (s.kind) {
    case 1: {
      if (!all_finite({s.width, s.height, s.corners[0], s.corners[1], s.corners[2], s.corners[3]})) return std::nullopt;
      LiveRect r{size_of(s.width), size_of(s.height), {}};
      // A corner can take at most half the shorter side: in a 100 by 40 rectangle, a requested 30
      // becomes 20.
      const float most = std::min(r.w, r.h) * 0.5f;
      for (std::size_t k = 0; k < 4; ++k) r.corner[k] = std::clamp(s.corners[k], 0.0f, most);
      return LiveData{r};
    }
    case 2:
      if (!all_finite({s.rx, s.ry})) return std::nullopt;
      // The limits apply to the full width and height, so a radius of 0.01 is doubled to 0.02,
      // raised to 0.1 and halved to 0.05.
      return LiveData{LiveEllipse{size_of(s.rx * 2) / 2, size_of(s.ry * 2) / 2}};
    case 3: {
      if (!all_finite({s.rx, s.ry, s.start, s.end})) return std::nullopt;
      // A non-finite centre is not a refusal, unlike the other numbers; it means the object keeps
      // the centre it has.
      const bool own_centre = std::isfinite(s.cx) && std::isfinite(s.cy);
      return LiveData{LiveArc{own_centre ? s.cx : centre[0], own_centre ? s.cy : centre[1], size_of(s.rx * 2) / 2,
                              size_of(s.ry * 2) / 2, std::clamp(s.start, -360.0f, 720.0f),
                              std::clamp(s.end, -360.0f, 720.0f), std::min<std::uint8_t>(std::uint8_t(s.mode), 2)}};
    }
    case 4:
      if (!all_finite({s.radius, s.corner})) return std::nullopt;
      return LiveData{LivePolygon{std::clamp<std::uint32_t>(s.count, 3, kMaxShapeCount), size_of(s.radius), corner_of(s.corner)}};
    case 5: {
      if (!all_finite({s.radius, s.inner_radius, s.corner})) return std::nullopt;
      // The outer radius is clamped first because it limits the inner one: outer 50 with inner 80
      // gives 50 for both.
      const float outer = size_of(s.radius);
      return LiveData{LiveStar{std::clamp<std::uint32_t>(s.count, 3, kMaxShapeCount), outer,
                               std::clamp(s.inner_radius, 0.0f, outer), corner_of(s.corner)}};
    }
    case 6:
      if (!all_finite({s.turns, s.inner_share, s.radius})) return std::nullopt;
      return LiveData{LiveSpiral{std::clamp(s.turns, 0.25f, 50.0f), std::clamp(s.inner_share, 0.0f, 0.95f), size_of(s.radius)}};
    case 7:
      if (!all_finite({s.length})) return std::nullopt;
      return LiveData{LiveLine{size_of(s.length)}};
    default: return std::nullopt;
  }
}

bool same_live(const LiveData& a, const LiveData& b) {
  // The kinds must match before the visit, because std::get on `b` would throw for a different
  // one.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using L = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<L, AdvancedBox>) return false;
        else return x == std::get<L>(b);
      },
      a);
}

}  // namespace

std::optional<LiveShape> live_shape_record(const VectorObject& o) {
  if (!o.live || std::holds_alternative<LiveText>(*o.live)) return std::nullopt;
  LiveShape s;
  // The kind is the variant position. Numbers that the kind does not use keep their defaults, so a
  // linked clone's record carries little more than its kind.
  s.kind = static_cast<std::uint8_t>(o.live->index());
  std::visit(
      [&](const auto& live) {
        using L = std::decay_t<decltype(live)>;
        if constexpr (std::is_same_v<L, AdvancedBox>) {
          s.advanced_kind = static_cast<std::uint8_t>(live->parameters.index());
        } else if constexpr (std::is_same_v<L, LiveRect>) {
          s.width = live.w, s.height = live.h, s.corners = live.corner;
        } else if constexpr (std::is_same_v<L, LiveEllipse>) {
          s.rx = live.rx, s.ry = live.ry;
        } else if constexpr (std::is_same_v<L, LiveArc>) {
          s.cx = live.cx, s.cy = live.cy, s.rx = live.rx, s.ry = live.ry, s.start = live.start, s.end = live.end;
          s.mode = ArcMode(std::min<std::uint8_t>(live.mode, 2));
        } else if constexpr (std::is_same_v<L, LivePolygon>) {
          s.count = live.sides, s.radius = live.radius, s.corner = live.corner;
        } else if constexpr (std::is_same_v<L, LiveStar>) {
          s.count = live.points, s.radius = live.r_outer, s.inner_radius = live.r_inner, s.corner = live.corner;
        } else if constexpr (std::is_same_v<L, LiveSpiral>) {
          s.turns = live.turns, s.inner_share = live.inner, s.radius = live.radius;
        } else if constexpr (std::is_same_v<L, LiveLine>) {
          s.length = live.len;
        } else if constexpr (std::is_same_v<L, LiveOffset>) {
          s.distance = live.distance;
        }
      },
      *o.live);
  return s;
}

bool apply_live_shape(VectorObject& o, const LiveShape& shape) {
  if (!o.live) return false;
  const std::size_t have = o.live->index();
  // Kinds 2 and 3, ellipse and arc, may replace each other; every other change of kind is refused.
  const bool round_pair = (have == 2 || have == 3) && (shape.kind == 2 || shape.kind == 3);
  if (have != shape.kind && !round_pair) return false;
  // Taken from the old outline, before it is replaced. Rectangles and lines ignore it and work out
  // their own fixed point below.
  const VectorPoint centre = live_centre(o);
  auto live = requested_live(shape, centre);
  if (!live) return false;
  std::vector<SubPath> subpaths;
  if (const auto* line = std::get_if<LiveLine>(&*live)) {
    if (o.subpaths.empty() || o.subpaths[0].anchors.size() < 2) return false;
    const VectorPoint from = o.subpaths[0].anchors.front().pos, to = o.subpaths[0].anchors.back().pos;
    const float dx = to[0] - from[0], dy = to[1] - from[1], d = std::hypot(dx, dy);
    // From (10, 10) to (13, 14) the length is 5 and the direction (0.6, 0.8), so a new length of
    // 10 ends at (16, 18). A line without length has no direction and is drawn to the right.
    const VectorPoint dir = d > 1e-6f ? VectorPoint{dx / d, dy / d} : VectorPoint{1, 0};
    const VectorPoint end{from[0] + dir[0] * line->len, from[1] + dir[1] * line->len};
    subpaths = {SubPath{{Anchor{from, from, from}, Anchor{end, end, end}}, false}};
  } else if (const auto* rect = std::get_if<LiveRect>(&*live)) {
    // With the smallest anchor coordinates at (20, 30), a 100 by 40 request fills the box from
    // there to (120, 70).
    const VectorPoint lo = anchor_min(o.subpaths);
    subpaths = live_shape_subpaths(live, lo, {lo[0] + rect->w, lo[1] + rect->h});
  } else {
    // This box is 2 by 2 whatever the request, so it passes on the centre; the sizes are in
    // `live`.
    subpaths = live_shape_subpaths(live, {centre[0] - 1, centre[1] - 1}, {centre[0] + 1, centre[1] + 1});
  }
  // The outline is compared as well as the numbers, so an object whose anchors no longer match its
  // parameters is still redrawn.
  if (same_live(*live, *o.live) && subpaths == o.subpaths) return false;
  // `line` and `rect` point into `live`, so it is moved out only after their last use. Until here
  // the object is unchanged, which is why every refusal above can just return.
  o.live = std::move(live);
  o.subpaths = std::move(subpaths);
  return true;
}

// The shape section describes one live shape: with more than one node selected the edit
// would reshape objects the fields never showed, so it waits for a single one.
bool set_live_shape_of_selection(ToolsPart& app, const LiveShape& shape) {
  if (!open_for_edits(app)) return false;
  const std::vector<std::uint64_t> ids = object_selection(app).ids;
  if (ids.size() != 1) return false;
  const std::uint64_t id = ids.front();
  return commit_layer_edits(app, [&](VectorNodeList& work) {
    const VectorObject* o = find_object_by_id(work, id);
    if (!o || o->locked || o->hidden) return false;
    // The change is tried on a copy, so a refused request leaves the working tree alone and this
    // layer stays out of the undo step.
    VectorObject edited = *o;
    if (!apply_live_shape(edited, shape)) return false;
    return edit_node_by_id(work, id, [&](VectorNode& node) { *node.object() = std::move(edited); });
  });
}

}  // namespace quoril
