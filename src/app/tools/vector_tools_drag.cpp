// A drag's result: what it leaves of its layers, shown in them while it runs (the press-time
// lists put back when it ends), and committed as one undo step at its release.
#include "app/tools/vector_tools_parts.h"

#include <algorithm>
#include <memory>
#include <set>

#include "app/app.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "document/layers.h"
#include "tiles/tile_store.h"
#include "tools/vector/arc_handles.h"
#include "tools/vector/direct_parts.h"
#include "tools/vector/group_isolation.h"
#include "tools/vector/object_picks.h"
#include "ui/dialogs/prompts.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

// A Selection drag's move or transform of its nodes in one layer's list (`copies`, the Alt
// copies of that layer's nodes, put on top and moved in their place); false when nothing
// changed.
bool drag_nodes_of(const VectorToolsState::Drag& d, VectorNodeList& after, const VectorNodeList& copies) {
  if (!copies.empty()) {
    std::set<std::uint64_t> copy_ids;
    for (const VectorNodeRef& n : copies) copy_ids.insert(n->id());
    const VectorTransform move{1, 0, 0, 1, d.offset[0], d.offset[1]};
    if (d.scope.empty()) {
      after.insert(after.end(), copies.begin(), copies.end());
      return transform_top_nodes(after, copy_ids, move);
    }
    // Inside isolation the copies join the isolated group, on top of its children.
    return append_children_to_isolated_group(after, d.scope, copies) &&
           transform_isolated_nodes(after, d.scope, copy_ids, move);
  }
  if (d.ids.empty()) return false;
  const VectorTransform edit = drag_edit_of(d);
  const float strokes = d.scale_strokes ? stroke_scale_of(edit) : 1.0f;
  return d.scope.empty() ? transform_top_nodes(after, d.ids, edit, strokes)
                         : transform_isolated_nodes(after, d.scope, d.ids, edit, strokes);
}

// What the drag leaves of one of its other layers, none when nothing changed; kept while the
// drag's edit stays.
const std::optional<VectorNodeList>& other_dragged_list(const VectorToolsState::Drag& d,
                                                        VectorToolsState::Drag::OtherLayer& o) {
  const VectorTransform edit = drag_edit_of(d);
  if (o.shown_at != edit) {
    o.shown_at = edit;
    o.shown.reset();
    VectorNodeList after = o.before;
    const bool copying = !d.copies.empty();
    if (!(edit == kIdentityTransform) && (!copying || !o.copies.empty()) && drag_nodes_of(d, after, o.copies))
      o.shown = std::move(after);
  }
  return o.shown;
}

// The layer's list with the drag applied to a copy; none when nothing changed.
std::optional<VectorNodeList> dragged_list(const VectorToolsState::Drag& d) {
  VectorNodeList after = d.before;
  bool changed = false;
  if (d.offset[0] == 0.0f && d.offset[1] == 0.0f && (!d.transform || *d.transform == kIdentityTransform))
    return std::nullopt;
  if (d.arc) {
    (void)find_object_by_id(after, d.arc->object_id,
                            [&](VectorObject& o) { changed = drag_arc_handle_to(o, d.arc->kind, d.arc->angle); });
  } else if (d.segment) {
    changed = bend_segment(after, *d.segment, d.start, d.current);
  } else if (d.corner) {
    changed = drag_corner_radius(after, *d.corner, d.current, d.corners);
  } else if (d.anchor_box) {
    changed = d.transform && transform_anchors(after, d.anchors, *d.transform);
  } else if (d.handle && d.handle->part != AnchorPartKind::Anchor) {
    changed = move_handle(after, *d.handle, d.offset);
  } else if (!d.anchors.empty()) {
    changed = move_anchors(after, d.anchors, d.offset);
  } else {
    changed = drag_nodes_of(d, after, d.copies);
  }
  if (!changed) return std::nullopt;
  return after;
}

bool holds_live_shape(const VectorNodeList& nodes, std::uint64_t id) {
  const VectorObject* o = find_object_by_id(nodes, id);
  return o && o->live && !std::holds_alternative<AdvancedBox>(*o->live) && !std::holds_alternative<LiveClone>(*o->live) &&
         !std::holds_alternative<LiveOffset>(*o->live) && !std::holds_alternative<LiveText>(*o->live);
}

// Shows `list` in the layer without an undo step and marks for compositing only the cells
// whose pixels the change redrew: a whole composite of a large canvas takes many frames of a
// software renderer, and a move changes a few cells. The cells go into `redrawn` too when given.
bool show_artwork_redrawing_changed(ToolsPart& app, std::size_t layer_index, VectorNodeList list,
                                    std::vector<std::uint64_t>* redrawn = nullptr) {
  (void)land_vector_redraw(app);  // a drawing for later would land over this one
  std::vector<std::uint64_t> cells;
  LoadedDocument& doc = app.live->content;
  if (!show_vector_artwork(doc.layers_state, layer_index, std::move(list), app.store, doc.width, doc.height, &cells))
    return false;
  mark_canvas_cells_dirty(app, cells);
  if (redrawn) redrawn->insert(redrawn->end(), cells.begin(), cells.end());
  return true;
}

// The other layers of a drag across layers get their press-time lists back; a layer that no
// longer shows what the preview wrote (an undo, a command) is left as it is.
void end_other_previews(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  if (st.live_others.empty()) return;
  DocumentLayers& doc = layers_of(app);
  for (const VectorToolsState::LivePreview& live : std::exchange(st.live_others, {})) {
    const auto index = layer_index_of(doc, live.layer_id);
    if (!index || !doc.layers[*index].graphic || doc.layers[*index].graphic->nodes != live.shown ||
        live.shown == live.before || !app.store)
      continue;
    show_artwork_redrawing_changed(app, *index, live.before);
  }
  request_app_redraw(app);
}

// Shows what the drag leaves of each of its other layers, as `show_drag_preview` does for its
// own layer.
void show_other_previews(ToolsPart& app, VectorToolsState::Drag& d) {
  VectorToolsState& st = state_of(app);
  DocumentLayers& doc = layers_of(app);
  if (!app.store) return;
  for (VectorToolsState::Drag::OtherLayer& o : d.others) {
    const std::optional<VectorNodeList>& after = other_dragged_list(d, o);
    const VectorNodeList& list = after ? *after : o.before;
    const auto index = layer_index_of(doc, o.layer_id);
    if (!index || !doc.layers[*index].graphic) continue;
    auto live = std::find_if(st.live_others.begin(), st.live_others.end(),
                             [&](const VectorToolsState::LivePreview& l) { return l.layer_id == o.layer_id; });
    const VectorNodeList& now = doc.layers[*index].graphic->nodes;
    // The layer changed under the gesture: its commit will refuse, so nothing is shown.
    if (now != (live != st.live_others.end() ? live->shown : o.before) || now == list) continue;
    if (!show_artwork_redrawing_changed(app, *index, list)) continue;
    if (live == st.live_others.end()) st.live_others.push_back({o.layer_id, o.before, list});
    else live->shown = list;
    request_app_redraw(app);
  }
}

}  // namespace

VectorTransform drag_edit_of(const VectorToolsState::Drag& d) {
  return d.transform ? *d.transform : VectorTransform{1, 0, 0, 1, d.offset[0], d.offset[1]};
}

void end_drag_preview(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  end_other_previews(app);
  const std::shared_ptr<LiftedObject> lift = st.lifted;
  end_lifted_preview(app);
  if (!st.live) return;
  const VectorToolsState::LivePreview live = std::move(*st.live);
  st.live.reset();
  DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, live.layer_id);
  if (!index || !doc.layers[*index].graphic) return;
  const VectorNodeList& now = doc.layers[*index].graphic->nodes;
  if (now != live.shown) {
    // An edit of the layer came in under the drag. A lifted object its list no longer holds
    // goes back in, at its old place or the end, so that the edit does not lose it.
    if (lift && lift->node && lift->layer_id == live.layer_id && !find_node_by_id(now, lift->node->id())) {
      VectorNodeList with = now;
      with.insert(with.begin() + std::ptrdiff_t(std::min(lift->index, with.size())), lift->node);
      show_artwork_redrawing_changed(app, *index, std::move(with));
    }
    return;
  }
  if (live.shown == live.before) return;
  const bool lifted_here = lift && lift->node && lift->layer_id == live.layer_id;
  const LoadedDocument& content = app.live->content;
  // The tiles without the object never came: they still show it where the press found it.
  if (lifted_here && drop_lift_redraw(app, *lift)) {
    (void)show_vector_artwork_undrawn(doc, *index, live.before, content.width, content.height);
    request_app_redraw(app);
    return;
  }
  // An object dropped back where the press found it shows there until its tiles do; those of
  // a move laid over the screen are drawn by a worker meanwhile.
  if (lifted_here && landing_can_hold(app, lift, kIdentityTransform)) {
    (void)land_vector_redraw(app);
    auto cells = show_vector_artwork_undrawn(doc, *index, live.before, content.width, content.height);
    if (cells && !cells->empty()) start_artwork_redraw(app, *index, *cells);
    hold_landing_picture(app, lift, kIdentityTransform, cells.value_or(std::vector<std::uint64_t>{}));
  } else {
    show_artwork_redrawing_changed(app, *index, live.before);
    if (lifted_here) hold_landing_picture(app, lift, kIdentityTransform);
  }
  request_app_redraw(app);
}

void show_drag_preview(ToolsPart& app, std::uint64_t layer_id, const VectorNodeList& before, const VectorNodeList& list,
                       std::vector<std::uint64_t>* redrawn) {
  VectorToolsState& st = state_of(app);
  if (st.live && (st.live->layer_id != layer_id || st.live->before != before)) end_drag_preview(app);
  DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, layer_id);
  if (!index || !doc.layers[*index].graphic || !app.store) return;
  const VectorNodeList& now = doc.layers[*index].graphic->nodes;
  // The layer changed under the gesture: its commit will refuse, so nothing is shown.
  if (now != (st.live ? st.live->shown : before)) return;
  if (now == list) return;
  if (!show_artwork_redrawing_changed(app, *index, list, redrawn)) return;
  if (!st.live) st.live = VectorToolsState::LivePreview{layer_id, before, {}};
  st.live->shown = list;
  request_app_redraw(app);
}

void commit_drag(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  if (!st.drag) return;
  VectorToolsState::Drag d = std::move(*st.drag);
  st.drag.reset();
  // A lifted object that moved goes back undrawn: the commit draws the layer once.
  const std::shared_ptr<LiftedObject> lift = st.lifted;
  const bool undrawn = st.lifted && vector_dragged_list(d) && put_back_lifted_undrawn(app);
  if (!undrawn) end_drag_preview(app);
  request_app_redraw(app);
  const DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, d.layer_id);
  // The layer changed under the drag (an undo, a command): the drag is dropped.
  if (!index || !doc.layers[*index].graphic || doc.layers[*index].graphic->nodes != d.before) return;
  std::optional<VectorNodeList> after = std::move(vector_dragged_list(d));
  if (!after) return;
  std::vector<SceneChange> changes;
  for (VectorToolsState::Drag::OtherLayer& o : d.others) {
    const auto other = layer_index_of(doc, o.layer_id);
    if (!other || !doc.layers[*other].graphic || doc.layers[*other].graphic->nodes != o.before) return;
    if (std::optional<VectorNodeList> moved = std::move(other_dragged_list(d, o)))
      changes.push_back(SceneChange{o.before, o.layer_id, std::move(*moved)});
  }
  std::set<std::uint64_t> expanded;
  for (const SelectedAnchorEntry& a : d.anchors)
    if (holds_live_shape(d.before, a.object_id) && !holds_live_shape(*after, a.object_id)) expanded.insert(a.object_id);
  for (const auto id : {d.segment ? std::optional(d.segment->object_id) : std::nullopt,
                        d.corner ? std::optional(d.corner->object_id) : std::nullopt})
    if (id && holds_live_shape(d.before, *id) && !holds_live_shape(*after, *id)) expanded.insert(*id);
  if (d.handle && holds_live_shape(d.before, d.handle->anchor.object_id) &&
      !holds_live_shape(*after, d.handle->anchor.object_id))
    expanded.insert(d.handle->anchor.object_id);
  changes.insert(changes.begin(), SceneChange{d.before, d.layer_id, std::move(*after)});
  // The tiles of a move laid over the screen are drawn by a worker under its picture.
  std::vector<std::uint64_t> to_draw;
  const bool later = undrawn && changes.size() == 1 && landing_can_hold(app, lift, drag_edit_of(d));
  if (!commit_edited_objects(app, std::move(changes), false, later ? &to_draw : nullptr)) {
    // Refused: the object is back in the list, so its pixels come back too.
    if (undrawn) {
      LoadedDocument& content = app.live->content;
      render_vector_layer_tiles(content.layers_state.layers[*index], app.store, content.width, content.height,
                                std::nullopt, content.layers_state.symbols,
                                content.layers_state.color_mixing);
      app.canvas_needs_composite = true;
    }
    return;
  }
  if (!d.copies.empty()) {
    app.live->content.next_object_id = std::max(app.live->content.next_object_id, d.next_id);
    std::vector<std::uint64_t> copy_ids;
    for (const VectorNodeRef& n : d.copies) copy_ids.push_back(n->id());
    for (const VectorToolsState::Drag::OtherLayer& o : d.others)
      for (const VectorNodeRef& n : o.copies) copy_ids.push_back(n->id());
    select_only(app, d.layer_id, copy_ids);
  }
  if (!expanded.empty())
    show_status(app, tr_text("notice.vtools.shape_expanded"), tr_text("notice.vtools.shape_expanded.text"),
                false);
  if (!to_draw.empty()) start_artwork_redraw(app, *index, to_draw);
  if (undrawn) hold_landing_picture(app, lift, drag_edit_of(d), std::move(to_draw));
}

const std::optional<VectorNodeList>& vector_dragged_list(VectorToolsState::Drag& drag) {
  const float angle = drag.arc ? drag.arc->angle : 0.0f;
  if (!drag.preview || drag.preview->offset != drag.offset || drag.preview->transform != drag.transform ||
      drag.preview->arc_angle != angle)
    drag.preview = VectorToolsState::Drag::Preview{drag.offset, angle, drag.transform, dragged_list(drag)};
  return drag.preview->list;
}

void end_vector_drag_preview(ToolsPart& app) { end_drag_preview(app); }

void update_vector_live_preview(App& app) {
  if (!app.vector_tools || !app.live) return;
  VectorToolsState& st = *app.vector_tools;
  if (st.drag) {
    // A lifted object is drawn by the canvas composite instead.
    if (st.lifted) return;
    const std::optional<VectorNodeList>& after = vector_dragged_list(*st.drag);
    show_drag_preview(app, st.drag->layer_id, st.drag->before, after ? *after : st.drag->before);
    show_other_previews(app, *st.drag);
  } else if (st.width) {
    if (!st.width_preview || st.width_preview->pointer != st.width->current)
      st.width_preview = VectorToolsState::WidthPreview{st.width->current, width_drag_result(*st.width)};
    show_drag_preview(app, st.width->layer_id, st.width->before,
                      st.width_preview->list ? *st.width_preview->list : st.width->before);
  } else if (st.gradient) {
    const VectorToolsState::GradientDrag& g = *st.gradient;
    if (!st.gradient_preview || st.gradient_preview->pointer != g.current ||
        st.gradient_preview->constrain != g.constrain)
      st.gradient_preview = VectorToolsState::GradientPreview{g.current, g.constrain, gradient_drag_list(app, g)};
    show_drag_preview(app, g.layer_id, g.before, st.gradient_preview->list ? *st.gradient_preview->list : g.before);
  } else if (!st.shape && !st.freehand) {
    end_drag_preview(app);
  }
  // A new shape or freehand line shows through a lift of its own, which the composite draws
  // when the gesture changes and ends once it is over: ended here, every frame drew it again
  // and asked for the next, for as long as the button was held still.
}

}  // namespace quoril
