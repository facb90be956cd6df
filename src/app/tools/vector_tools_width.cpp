// The Width tool: a press on a selected stroke takes its nearest width point, a drag sets
// the width there, Alt removes it; one undo step each.
#include "app/tools/vector_tools_parts.h"

#include <set>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/tools/object_commands_host.h"
#include "document/layers.h"
#include "tools/vector/drag_snap.h"
#include "tools/vector/object_picks.h"
#include "tools/vector/width_drag.h"
#include "ui/dialogs/prompts.h"
#include "vector/tree_walk.h"

namespace quoril {

std::optional<VectorNodeList> width_drag_result(const VectorToolsState::WidthDrag& w) {
  if (!w.moved) return std::nullopt;
  auto row = dragged_width_row(w.row, w.spot, w.current);
  if (!row) return std::nullopt;
  VectorNodeList after = w.before;
  if (!replace_first_stroke_by_id(after, w.spot.object_id, *row).found) return std::nullopt;
  return after;
}

void finish_width_drag(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  if (!st.width) return;
  const VectorToolsState::WidthDrag w = std::move(*st.width);
  st.width.reset();
  st.width_preview.reset();
  end_drag_preview(app);
  request_app_redraw(app);
  if (!w.moved) return;
  const DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, w.layer_id);
  if (!index || !reachable(doc, *index) || doc.layers[*index].graphic->nodes != w.before) return;
  auto row = dragged_width_row(w.row, w.spot, w.current);
  if (!row) return show_notice(app, tr_text("notice.vtools.width_failed"), object_reason_text(row.error()));
  VectorNodeList after = w.before;
  if (!replace_first_stroke_by_id(after, w.spot.object_id, *row).found) return;
  (void)commit_edited_objects(app, {SceneChange{w.before, w.layer_id, std::move(after)}});
}

std::optional<std::pair<WidthSpot, AppearanceItem>> selected_width_spot(CanvasPart& app, VectorPoint p) {
  const ObjectSelection s = object_selection(app);
  const auto index = selection_layer_index(app, s);
  if (!index) return std::nullopt;
  std::optional<std::pair<WidthSpot, AppearanceItem>> best;
  const std::set<std::uint64_t> ids(s.ids.begin(), s.ids.end());
  for (const auto& [object, world] : visible_leaves(layers_of(app).layers[*index].graphic->nodes)) {
    if (!ids.contains(object->id) || object->locked) continue;
    const auto spot = pick_width_spot(*object, world, p, reach(app, 8.0f));
    if (spot && (!best || spot->distance < best->first.distance)) best = std::pair{*spot, *editable_stroke_row(*object)};
  }
  return best;
}

void width_event(ToolsPart& app, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  st.width_hover.reset();
  if (e.phase == kPointerDown) {
    finish_width_drag(app);
    const ObjectSelection s = object_selection(app);
    const DocumentLayers& doc = layers_of(app);
    const auto index = selection_layer_index(app, s);
    const auto picked = selected_width_spot(app, p);
    const std::optional<WidthSpot> best = picked ? std::optional{picked->first} : std::nullopt;
    if (!best) {
      show_status(app, tr_text("notice.vtools.width_tool"),
                  tr_text("notice.vtools.width_tool.text"),
                  false);
    } else if (app.alt) {
      const VectorNodeList& before = doc.layers[*index].graphic->nodes;
      VectorNodeList after = before;
      if (remove_width_point_by_id(after, best->object_id, best->t).changed)
        (void)commit_edited_objects(app, {SceneChange{before, *s.layer, std::move(after)}});
    } else {
      st.width = VectorToolsState::WidthDrag{*s.layer, doc.layers[*index].graphic->nodes, *best, picked->second, p, p, false};
    }
  } else if (st.width && (e.phase == kPointerMoved || e.phase == kPointerUp)) {
    // The width follows the pointer's distance from the centreline only once the pointer has
    // left the press: a click on the stroke, off its centre, would otherwise set that width.
    st.width->current = p;
    st.width->moved = st.width->moved || past_drag_threshold(st.width->press, p, pixel_scale(app));
    if (e.phase == kPointerUp) finish_width_drag(app);
  }
  request_app_redraw(app);
}

}  // namespace quoril
