// Rotate, Scale and Reflect about their pivot, and the options bar's Rotate and Shear scrub
// about the reference point of the selection's box.
#include "app/tools/vector_tools_parts.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "document/layers.h"
#include "platform/window.h"
#include "tools/vector/pivot_tools.h"
#include "vector/geometry/numeric_transform.h"

namespace quoril {

namespace {

using namespace tool;

// Rotate and Scale are matched by id and every other id falls through to Reflect, so callers must
// pass only the ids of the pivot tools.
PivotTool pivot_tool(ToolId t) {
  return t == kGraphicRotate ? PivotTool::Rotate : t == kGraphicScale ? PivotTool::Scale : PivotTool::Reflect;
}

// `points` display points in canvas units for the pivot tools: the larger of the measures by
// the window's mapping and by the view's zoom, so that a click is not missed at any zoom.
float pivot_reach(const CanvasPart& app, float points) {
  const double backing = app.main_window ? window_scale_factor(app.main_window) : 1.0;
  // A backing scale that is zero, negative or not finite counts as 1, so a reach can't collapse to
  // nothing.
  const float pixels = points * (std::isfinite(backing) && backing > 0 ? float(backing) : 1.0f);
  // With 10 points, a backing scale of 2 and a zoom of 0.5 this gives 20 / 0.5 = 40 canvas units.
  // The floor of 0.01 keeps the division finite.
  const float by_view = pixels / std::max(app.live ? app.live->view.zoom : 1.0f, 0.01f);
  const float by_window = points_reach(app, points);
  return std::isfinite(by_window) ? std::max(by_window, by_view) : by_view;
}

}  // namespace

bool center_pivot(ToolsPart& app) {
  VectorToolsState::Pivot& pv = state_of(app).pivot;
  // The ids record which selection the pivot belongs to. Cleared before the early returns, they
  // make the next press try again after a failure here.
  pv.ids.clear();
  const ObjectSelection s = object_selection(app);
  const auto index = selection_layer_index(app, s);
  if (!index) return false;
  const std::set<std::uint64_t> ids(s.ids.begin(), s.ids.end());
  const auto bounds = scoped_bounds(app, layers_of(app).layers[*index].graphic->nodes, ids);
  if (!bounds) return false;
  pv.ids = s.ids;
  // The middle of the box: {10, 20, 50, 40} puts the pivot at (30, 30).
  pv.point = {((*bounds)[0] + (*bounds)[2]) / 2, ((*bounds)[1] + (*bounds)[3]) / 2};
  return true;
}

void finish_pivot_drag(ToolsPart& app) {
  VectorToolsState& st = state_of(app);
  VectorToolsState::Pivot& pv = st.pivot;
  using State = VectorToolsState::Pivot::State;
  const State was = pv.state;
  if (was == State::Idle) return;
  // Set before the commit, so a second call for the same gesture returns at the Idle test.
  pv.state = State::Idle;
  // Only the distance between press and last point counts, so dragging out and back to within 2
  // points is still a click: it places the pivot there and drops the drag uncommitted.
  if (was == State::Transforming && std::hypot(pv.current[0] - pv.press[0], pv.current[1] - pv.press[1]) <= pivot_reach(app, 2.0f)) {
    pv.point = pv.press;
    st.drag.reset();
  } else if (st.drag) {
    commit_drag(app);
  }
}

void pivot_event(ToolsPart& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  VectorToolsState::Pivot& pv = st.pivot;
  using State = VectorToolsState::Pivot::State;
  if (e.phase == kPointerDown) {
    const ObjectSelection s = object_selection(app);
    const DocumentLayers& doc = layers_of(app);
    const auto index = selection_layer_index(app, s);
    if (!index) {
      // Nothing selected: the press selects as the Selection tool's click would.
      selection_event(app, e, p);
      // The borrowed press may have begun a move or a marquee. Both are dropped, and since the
      // state stays Idle the rest of this gesture does nothing here.
      st.drag.reset();
      st.marquee.reset();
      pv.ids.clear();
      return;
    }
    const std::set<std::uint64_t> ids(s.ids.begin(), s.ids.end());
    // A pivot placed by hand is kept while the selection holds the same ids in the same order;
    // otherwise it is centred again.
    if (pv.ids != s.ids && !center_pivot(app)) return;
    pv.press = pv.current = p;
    // A press within 10 points of the pivot drags the pivot itself; one farther out transforms the
    // selection about it.
    pv.state = std::hypot(p[0] - pv.point[0], p[1] - pv.point[1]) <= pivot_reach(app, 10.0f) ? State::Moving
                                                                                            : State::Transforming;
    if (pv.state == State::Transforming) {
      VectorToolsState::Drag d;
      d.layer_id = *s.layer;
      d.before = doc.layers[*index].graphic->nodes;
      d.start = d.current = p;
      d.ids = ids;
      d.scope = isolation_of(app);
      d.transform = kIdentityTransform;
      d.scale_strokes = st.scale_strokes;
      st.drag = std::move(d);
    }
  } else if (e.phase == kPointerMoved && pv.state != State::Idle) {
    pv.current = p;
    if (pv.state == State::Moving) {
      pv.point = p;
    } else if (st.drag) {
      // Worked out afresh from the press point to the current one, never added to the last
      // transform, so rounding does not build up and Shift can change midway.
      st.drag->transform = pivot_transform(pivot_tool(tool), pv.point, pv.press, p, app.shift);
    }
  } else if (e.phase == kPointerUp && pv.state != State::Idle) {
    pv.current = p;
    // The release can lie where no move was reported, so the transform is brought up to date
    // before the drag is finished.
    if (pv.state == State::Transforming && st.drag) st.drag->transform = pivot_transform(pivot_tool(tool), pv.point, pv.press, p, app.shift);
    finish_pivot_drag(app);
  }
  request_app_redraw(app);
}

void preview_object_transform(App& app, std::uint32_t kind, float degrees) {
  if ((kind != 4 && kind != 5) || !std::isfinite(degrees) || !vector_tools_have_history(app)) return;
  VectorToolsState& st = state_of(app);
  if (st.drag && !st.drag->scrub) return;  // a pointer gesture runs
  // Only the first call of a scrub captures the nodes and the box; later calls reuse them.
  if (!st.drag) {
    const ObjectSelection s = object_selection(app);
    const auto index = selection_layer_index(app, s);
    if (!index) return;
    const DocumentLayers& doc = layers_of(app);
    const std::set<std::uint64_t> ids(s.ids.begin(), s.ids.end());
    const auto bounds = scoped_bounds(app, doc.layers[*index].graphic->nodes, ids);
    if (!bounds) return;
    VectorToolsState::Drag d;
    d.layer_id = *s.layer;
    d.before = doc.layers[*index].graphic->nodes;
    d.ids = ids;
    d.scope = isolation_of(app);
    d.box = *bounds;
    // Marks the drag as a scrub, which lets later calls past the test above that leaves other
    // drags alone.
    d.scrub = true;
    d.scale_strokes = st.scale_strokes;
    st.drag = std::move(d);
  }
  const BoundsRect& b = st.drag->box;
  // The angle is the total since the scrub began: 10 and then 15 shows 15 degrees, not 25, because
  // the box is the one captured at the start.
  const auto t = numeric_transform(TransformField(kind), {b[0], b[1]}, {b[2], b[3]},
                                   app.tools_asks.transform_reference_point(app), KeepProportions::No, degrees);
  // Without a result the preview keeps its previous transform.
  if (t) st.drag->transform = *t;
  request_app_redraw(app);
}

}  // namespace quoril
