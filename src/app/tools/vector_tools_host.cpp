// Index: the document's side (layers, ids, commits); the shape tools; the Pen; the Pencil and
// the Vector Brush; the Selection tool; the Direct Selection tool; the cutting tools; the
// Width tool; Join; Rotate, Scale and Reflect; keys; the entry points and routes. The state
// is in vector_tools_state.h, the drawing in vector_tools_overlay.cpp.
#include "app/tools/vector_tools_host.h"
#include "canvas/cpu/sharp_view.h"
#include "app/tools/lifted_object.h"

#include "app/tools/artboard_tool_host.h"
#include "app/tools/vector_tools_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <functional>
#include <memory>
#include <numbers>
#include <set>
#include <unordered_set>

#include <thread>
#include <atomic>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/view_aids_host.h"
#include "app/commands/app_commands.h"
#include "app/tools/pending_sessions.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/panels/vector_panels_host.h"
#include "ui/tools/vector_panel_state.h"
#include "app/tools/object_commands_host.h"
#include "app/documents/document_tabs.h"
#include "app/dialogs/dialogs_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_mask_points.h"
#include "app/frame/app_gpu.h"
#include "canvas/compositor.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "canvas/cpu/vector_raster.h"
#include "canvas/layer_pixels.h"
#include "tiles/tile_store.h"
#include "common/pixel_rect.h"
#include "common/pixel_resize.h"
#include "document/tile_grid.h"
#include "vector/draw_list.h"
#include "document/aids_undo.h"
#include "document/layers.h"
#include "document/view_aids.h"
#include "edit/undo_history.h"
#include "platform/window.h"
#include "settings/app_settings.h"
#include "tools/vector/arc_handles.h"
#include "tools/vector/builder_regions.h"
#include "tools/vector/direct_parts.h"
#include "tools/vector/curvature.h"
#include "tools/vector/drag_snap.h"
#include "tools/vector/freehand.h"
#include "tools/vector/group_isolation.h"
#include "tools/vector/new_objects.h"
#include "tools/vector/object_picks.h"
#include "tools/vector/pen_session.h"
#include "tools/vector/pivot_tools.h"
#include "tools/vector/points.h"
#include "tools/vector/transform_handles.h"
#include "tools/vector/vector_erase.h"
#include "tools/vector/width_drag.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/commands/app_action.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/dialogs/shape_size_dialog.h"
#include "ui/tools/vector_tool_options.h"
#include "vector/geometry/anchor_rules.h"
#include "vector/geometry/live_shapes.h"
#include "vector/geometry/node_bounds.h"
#include "vector/geometry/node_edits.h"
#include "vector/geometry/on_canvas.h"
#include "vector/geometry/cut_candidates.h"
#include "vector/geometry/path_cut.h"
#include "vector/geometry/numeric_transform.h"
#include "vector/leaf_walkers.h"
#include "vector/tree_walk.h"
#include "vector/tree_copies.h"

namespace quoril {

// The object a single-object move took out of its layer, or the shape a drag is drawing out
// (no node: it is not in the document yet), and what its preview has drawn.
struct LiftedObject {
  std::uint64_t layer_id = 0;
  std::size_t index = 0;  // its place in the layer's top-level list
  VectorNodeRef node;     // as the press found it
  std::optional<std::array<float, 6>> shape_key;  // the shape drag's points and modifiers drawn
  PatternTileCache patterns;
  StrokeTextures textures;
  std::optional<VectorTransform> drawn;  // the drag transform the scratch shows
  std::optional<PixelRect> last;         // where the scratch holds the object now
  // Everything drawn since the lift (cleared at the end), and what the next composite shows.
  std::optional<PixelRect> preview, dirty;
  std::optional<std::uint64_t> shown_generation;
  bool on_screen = false;  // laid over the composite by the screen, never into the tiles
  // Laid over by the screen and only moved, the object is drawn once into a picture of its
  // own, and each frame the screen carries that picture by the move instead of the object
  // being drawn again: a group of thousands of paths moves at the cost of one quad.
  struct MovedPicture {
    std::shared_ptr<gpu::Texture> texture;
    ViewRef view;
    std::array<float, 4> rect{};       // the canvas rectangle the picture holds, as drawn
    std::array<float, 4> painted{};    // the paint bounds the object had, as drawn
    VectorTransform drawn{};           // the move it was drawn with
    float scale = 1;                   // picture pixels per canvas pixel
  };
  std::optional<MovedPicture> moved;
  VectorPoint shift{};  // what the screen adds to the moved picture's place
  std::optional<PixelRect> uploaded;  // all it has drawn into the stroke texture since the lift
  // The composite's tiles a change of the layer under a picture laid over the screen left
  // to composite, which take several frames of a large canvas; they are composited ahead of
  // the frame's other tiles. At the lift they still show the object where it was while the
  // picture follows the pointer. After the release or Escape the picture shows where the
  // object lands, only over the tiles still waiting to show it there, so
  // the object never leaves the screen in between.
  std::vector<std::uint64_t> settling;  // those not yet composited since, sorted
  // After the release or Escape of a large move: the layer's tiles a worker draws again
  // (`ArtworkRedraw`), sorted. The picture lies over them whatever their composite shows until
  // the worker's tiles land, then they settle as the others.
  std::vector<std::uint64_t> drawing;
  // After the release or Escape: the artwork the picture stands for, the layer's content and
  // the document's revision. Any later change of them lets the picture go at once.
  const void* landed_graphic = nullptr;
  std::uint64_t landed_revision = 0;
};

// The tiles of a layer a move's release or Escape changed, drawn again by a worker: a group of
// thousands of paths takes tens of milliseconds to draw over hundreds of tiles, too long for
// the frame of the release. The layer keeps its old tiles there meanwhile, under the move's
// picture, which shows the result; the landing puts the worker's tiles in the layer.
struct ArtworkRedraw {
  const DocumentLayers* doc = nullptr;  // whose layer: compared, never read
  std::uint64_t layer_id = 0;
  SharedRecord<GraphicContent> graphic;  // the artwork drawn from
  std::vector<std::uint64_t> cells;      // ascending
  std::vector<TileRef> tiles;            // the worker's, one a cell, once `done`
  std::atomic<bool> done{false};
  std::thread worker;
  ~ArtworkRedraw() {
    if (worker.joinable()) worker.join();
  }
};

namespace {

using namespace tool;

VectorToolsState& state_of(App& app) {
  if (!app.vector_tools) app.vector_tools = std::make_shared<VectorToolsState>();
  return *app.vector_tools;
}

// The group edited in isolation lives with the document's history, where the object commands
// read it too: the canvas and the commands scope to one group, and each document keeps its own.
std::vector<std::uint64_t>& isolation_of(App& app) {
  static std::vector<std::uint64_t> none;
  if (!app.live || !app.live->content.undo_history) {
    none.clear();
    return none;
  }
  return app.live->content.undo_history->isolation_path;
}

bool is_shape_tool(ToolId t) { return t >= kGraphicRectangle && t <= kGraphicSpiral; }
bool is_selection_tool(ToolId t) { return t == kGraphicSelect || t == kGraphicLasso || t == kPathfinder; }

// ---------------------------------------------------------------------------------------
// The document's side

bool vector_tools_have_history(const App& app) { return object_history_ready(app); }

DocumentLayers& layers_of(App& app) { return app.live->content.layers_state; }

// The layers the tools may change: unlocked, effectively visible, holding artwork.
bool reachable(const DocumentLayers& doc, std::size_t i) { return object_layer_reachable(doc, i); }

// The canvas-to-window mapping of the view, as an affine transform.
std::optional<VectorTransform> canvas_to_window(const App& app) {
  const auto o = app_canvas_to_window(app, 0, 0), x = app_canvas_to_window(app, 1, 0), y = app_canvas_to_window(app, 0, 1);
  if (!o || !x || !y) return std::nullopt;
  return VectorTransform{(*x)[0] - (*o)[0], (*x)[1] - (*o)[1], (*y)[0] - (*o)[0], (*y)[1] - (*o)[1], (*o)[0], (*o)[1]};
}

// Window pixels per canvas unit, at least 0.001.
float pixel_scale(const App& app) {
  const auto t = canvas_to_window(app);
  if (!t) return 1.0f;
  const float s = std::sqrt(std::fabs((*t)[0] * (*t)[3] - (*t)[1] * (*t)[2]));
  return std::isfinite(s) ? std::max(s, 0.001f) : 1.0f;
}

// `pixels` of the screen in canvas units.
float reach(const App& app, float pixels) { return pixels / pixel_scale(app); }

// Whether a drag has begun: its pointer has once left the press by more than the drag
// threshold. Before that the press is a click and its drag changes nothing.
bool drag_begun(const App& app, VectorToolsState::Drag& d, VectorPoint p) {
  if (!d.begun) d.begun = past_drag_threshold(d.start, p, pixel_scale(app));
  return d.begun;
}

std::optional<VectorPoint> canvas_point(const App& app, double x, double y) {
  const auto at = app_window_to_canvas(app, x, y);
  if (!at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1])) return std::nullopt;
  return VectorPoint{(*at)[0], (*at)[1]};
}

DrawingDefaults drawing_defaults(App& app) {
  const VectorPaintDefaults& d = app_paint_defaults(app);
  return {d.fill, d.stroke, d.stroke_width, d.stroke_style, d.stored};
}

SnapTargetOptions snap_options(const App& app) {
  const SnapOptions o = app.settings.vector_snap.value_or(SnapOptions{});
  return {o.anchors, o.guides, o.grid, o.edges};
}

// The snap targets of the active graphic layer, without the objects being moved.
SnapTargets snap_targets(App& app, const std::vector<std::uint64_t>& excluded) {
  const DocumentLayers& doc = layers_of(app);
  std::vector<std::pair<const VectorObject*, VectorTransform>> objects;
  if (doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].graphic)
    objects = visible_leaves(doc.layers[doc.active_layer].graphic->nodes);
  std::vector<float> vertical, horizontal;
  if (const ViewAids* aids = live_view_aids(app))
    for (const Guide& g : aids->guides)
      if (g.visible) (g.vertical ? vertical : horizontal).push_back(g.position);
  const float grid = float(effective_grid_spacing(app.settings));
  return build_snap_targets(objects, excluded, snap_options(app), float(app.live->content.width),
                            float(app.live->content.height), vertical, horizontal, grid);
}

// The point snap targets and their index, built again only when the layer, the guides, the
// grid or the options changed since the last ask.
const VectorToolsState::SnapCache& point_snap_targets(App& app) {
  VectorToolsState& st = state_of(app);
  const DocumentLayers& doc = layers_of(app);
  VectorToolsState::SnapCache key;
  if (doc.active_layer < doc.layers.size()) key.graphic = doc.layers[doc.active_layer].graphic;
  if (const ViewAids* aids = live_view_aids(app))
    for (const Guide& g : aids->guides)
      if (g.visible) (g.vertical ? key.vertical : key.horizontal).push_back(g.position);
  key.grid = float(effective_grid_spacing(app.settings));
  key.canvas_w = float(app.live->content.width);
  key.canvas_h = float(app.live->content.height);
  key.options = snap_options(app);
  const std::optional<VectorToolsState::SnapCache>& c = st.snap_cache;
  if (!c || c->graphic != key.graphic || c->vertical != key.vertical || c->horizontal != key.horizontal ||
      c->grid != key.grid || c->canvas_w != key.canvas_w || c->canvas_h != key.canvas_h || !(c->options == key.options)) {
    key.targets = snap_targets(app, {});
    key.index = SnapPointIndex(key.targets);
    st.snap_cache = std::move(key);
  }
  return *st.snap_cache;
}

VectorPoint snap_point(App& app, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  const SnapTargetOptions o = snap_options(app);
  if (!o.anchors && !o.guides && !o.grid && !o.edges) {
    st.last_snap.reset();
    return p;
  }
  const VectorToolsState::SnapCache& targets = point_snap_targets(app);
  const SnapHit s = resolve_snap_point(targets.targets, targets.index, p, snap_tolerance(pixel_scale(app)));
  st.last_snap = s;
  return s.point;
}

// The index of the selection's layer while the tools may change it (something is selected,
// the layer is reachable); none otherwise.
std::optional<std::size_t> selection_layer_index(App& app, const ObjectSelection& s) {
  const DocumentLayers& doc = layers_of(app);
  const auto index = s.layer ? layer_index_of(doc, *s.layer) : std::nullopt;
  if (s.ids.empty() || !index || !reachable(doc, *index)) return std::nullopt;
  return index;
}

// The bounds of these nodes of the layer's list; inside isolation they are the isolated
// group's children.
std::optional<BoundsRect> scoped_bounds(App& app, const VectorNodeList& nodes, const std::set<std::uint64_t>& ids) {
  const std::vector<std::uint64_t>& path = isolation_of(app);
  return path.empty() ? nodes_bounds(nodes, ids) : isolated_nodes_bounds(nodes, path, ids);
}

// The reachable graphic layers other than `primary` that hold top-level nodes among `ids`: a
// selection made across layers (Select All) moves and transforms as one. None inside
// isolation, which keeps the tools on the active layer.
std::vector<std::size_t> other_selection_layers(App& app, std::size_t primary, const std::set<std::uint64_t>& ids) {
  std::vector<std::size_t> out;
  if (!isolation_of(app).empty() || ids.empty()) return out;
  const DocumentLayers& doc = layers_of(app);
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (i == primary || !reachable(doc, i)) continue;
    const VectorNodeList& nodes = doc.layers[i].graphic->nodes;
    if (std::any_of(nodes.begin(), nodes.end(), [&](const VectorNodeRef& n) { return ids.contains(n->id()); }))
      out.push_back(i);
  }
  return out;
}

// The other layers of a drag, as the press finds them.
std::vector<VectorToolsState::Drag::OtherLayer> other_drag_layers(App& app, std::size_t primary,
                                                                  const std::set<std::uint64_t>& ids) {
  std::vector<VectorToolsState::Drag::OtherLayer> out;
  const DocumentLayers& doc = layers_of(app);
  for (const std::size_t i : other_selection_layers(app, primary, ids))
    out.push_back({doc.layers[i].id, doc.layers[i].graphic->nodes, {}, {}, {}});
  return out;
}

BoundsRect united_bounds(const BoundsRect& a, const BoundsRect& b) {
  return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

// The box round the selection on every layer it spans, from the primary layer's `nodes`.
std::optional<BoundsRect> selection_bounds(App& app, std::size_t primary, const std::set<std::uint64_t>& ids) {
  auto box = scoped_bounds(app, layers_of(app).layers[primary].graphic->nodes, ids);
  for (const std::size_t i : other_selection_layers(app, primary, ids))
    if (const auto b = nodes_bounds(layers_of(app).layers[i].graphic->nodes, ids)) box = box ? united_bounds(*box, *b) : *b;
  return box;
}

void select_only(App& app, std::uint64_t layer_id, std::vector<std::uint64_t> ids,
                 std::vector<SelectedAnchorEntry> anchors = {}) {
  select_objects_on_layer(app, layer_id, std::move(ids), std::move(anchors));
}

// Puts the new object on the active graphic layer (a raster layer first gets a new graphic
// layer above it, its own undo step), selects it and advances the document's object ids.
void insert_new_object(App& app, VectorObject object) {
  if (!vector_tools_have_history(app)) return;
  DocumentLayers& doc = layers_of(app);
  if (doc.active_layer >= doc.layers.size()) return;
  // A finished path is not dropped without a word.
  if (doc.layers[doc.active_layer].locked)
    return show_notice(app, tr_text("notice.vtools.create_failed"), tr_text("cmd.reason.layer_locked"));
  if (!doc.layers[doc.active_layer].graphic) {
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    if (doc.active_layer >= doc.layers.size() || !doc.layers[doc.active_layer].graphic) return;
  }
  const Layer& layer = doc.layers[doc.active_layer];
  if (match_object_ids(layer.graphic->nodes, object.id)) {
    show_notice(app, tr_text("notice.vtools.create_failed"), tr_text("notice.vtools.id_taken"));
    return;
  }
  const std::uint64_t id = object.id;
  VectorNodeList after = layer.graphic->nodes;
  // Inside isolation the new object joins the isolated group, where it was drawn.
  if (!validate_vector_isolation(app) || isolation_of(app).empty())
    after.push_back(make_vector_node(std::move(object)));
  else if (!append_to_isolated_group(after, isolation_of(app), make_vector_node(std::move(object))))
    return;
  const std::uint64_t layer_id = layer.id;
  app.live->content.next_object_id = id + 1;
  if (!commit_edited_objects(app, {SceneChange{layer.graphic->nodes, layer_id, std::move(after)}})) return;
  select_only(app, layer_id, {id});
}

// The next object id, or a notice when none is left.
std::optional<std::uint64_t> next_id(App& app) {
  std::uint64_t counter = app.live->content.next_object_id;
  auto id = allocate_vector_id(counter);
  if (!id) {
    show_notice(app, tr_text("notice.vtools.create_failed"), tr_error_text(id.error()));
    return std::nullopt;
  }
  return *id;
}

std::vector<VectorNodeList> graphic_lists(const App& app) {
  std::vector<VectorNodeList> lists;
  for (const Layer& l : app.live->content.layers_state.layers)
    if (l.graphic) lists.push_back(l.graphic->nodes);
  return lists;
}

// A new path object of one sub-path in the drawing appearance (unfilled when open), named
// "Path N" with the lowest N the graphic layers leave free, put in as one undo step.
void add_path_object(App& app, SubPath path) {
  const auto id = next_id(app);
  if (!id) return;
  VectorObject object = build_path_object(*id, std::move(path), drawing_defaults(app));
  object.name = unique_object_name("Path", graphic_lists(app));
  insert_new_object(app, std::move(object));
}

// ---------------------------------------------------------------------------------------
// The shape tools

std::optional<VectorObject> shape_of(App& app, const VectorToolsState::ShapeDrag& d, std::uint64_t id) {
  const auto [start, end] = constrained_shape_drag(d.tool, d.start, d.current, {app.shift, app.alt});
  return build_live_shape_object(d.tool, start, end, id, state_of(app).shape_options, drawing_defaults(app));
}

// The shape drawn from the press to the drag's last point goes in as one undo step.
void finish_shape_drag(App& app) {
  VectorToolsState& st = state_of(app);
  if (!st.shape) return;
  const VectorToolsState::ShapeDrag d = *st.shape;
  st.shape.reset();
  st.last_snap.reset();
  request_app_redraw(app);
  const auto id = next_id(app);
  if (!id) return;
  auto object = shape_of(app, d, *id);
  if (!object) return;
  const std::vector<VectorNodeList> lists = graphic_lists(app);
  object->name = unique_object_name(shape_base_name(d.tool), lists);
  insert_new_object(app, std::move(*object));
}

void shape_event(App& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (e.phase == kPointerDown) {
    st.shape = VectorToolsState::ShapeDrag{tool, snap_point(app, p), p};
  } else if (st.shape && e.phase == kPointerMoved) {
    st.shape->current = snap_point(app, p);
  } else if (st.shape && e.phase == kPointerUp) {
    st.shape->current = snap_point(app, p);
    // A click, not a drag, asks for the shape's exact size instead.
    if (std::abs(st.shape->current[0] - st.shape->start[0]) < 1.5f &&
        std::abs(st.shape->current[1] - st.shape->start[1]) < 1.5f) {
      const ToolId shape_tool = st.shape->tool;
      const VectorPoint at = st.shape->start;
      st.shape.reset();
      st.last_snap.reset();
      show_shape_size_dialog(app, shape_tool, at);
      return;
    }
    finish_shape_drag(app);
  }
  request_app_redraw(app);
}

// The shape size dialog's Create: a polygon, star or spiral centred on the point, a line
// `first` long at `second` degrees (turning with the canvas's y axis, which points down, so
// 90 degrees runs down the canvas), any other shape from the point as its top-left corner;
// one undo step.
void create_shape_at(App& app, ToolId tool, VectorPoint at, float first, float second) {
  if (!vector_tools_have_history(app) || !std::isfinite(at[0]) || !std::isfinite(at[1]) || !std::isfinite(first) ||
      !std::isfinite(second))
    return;
  if (!settle_object_edits(app)) return;
  VectorPoint start = at, end{at[0] + first, at[1] + second};
  if (tool == tool::kGraphicLine) {
    const float turn = second * std::numbers::pi_v<float> / 180.0f;
    end = {at[0] + first * std::cos(turn), at[1] + first * std::sin(turn)};
  } else if (tool == tool::kGraphicPolygon || tool == tool::kGraphicStar || tool == tool::kGraphicSpiral) {
    start = {at[0] - first * 0.5f, at[1] - second * 0.5f};
    end = {at[0] + first * 0.5f, at[1] + second * 0.5f};
  }
  const auto id = next_id(app);
  if (!id) return;
  auto object = build_live_shape_object(tool, start, end, *id, state_of(app).shape_options, drawing_defaults(app));
  if (!object) return;
  object->name = unique_object_name(shape_base_name(tool), graphic_lists(app));
  insert_new_object(app, std::move(*object));
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The Pen

// One edit of one object on its layer as an undo step; the object becomes the selection, or
// leaves it when the edit emptied it. `edit` returns false when it changed nothing.
void commit_object_edit(App& app, std::uint64_t layer_id, std::uint64_t object_id,
                        const std::function<bool(VectorNodeList&)>& edit) {
  const DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, layer_id);
  if (!index || !reachable(doc, *index)) return;
  const VectorNodeList& before = doc.layers[*index].graphic->nodes;
  VectorNodeList after = before;
  if (!edit(after)) return;
  const VectorObject* o = find_object_by_id(after, object_id);
  const bool emptied = o != nullptr && o->subpaths.empty();
  if (emptied) remove_objects_by_id(after, {object_id});
  if (!commit_edited_objects(app, {SceneChange{before, layer_id, std::move(after)}})) return;
  if (emptied) return deselect_objects(app);
  select_only(app, layer_id, {object_id});
}

// A Pen press on an anchor deletes it (Alt: turns it between corner and smooth).
bool edit_anchor(VectorNodeList& nodes, const PenHit& hit, bool convert) {
  bool changed = false;
  (void)edit_node_by_id(nodes, hit.object_id, [&](VectorNode& node) {
    VectorObject* o = node.object();
    if (o == nullptr || hit.subpath >= o->subpaths.size()) return;
    SubPath& sp = o->subpaths[hit.subpath];
    if (hit.index >= sp.anchors.size()) return;
    if (convert) {
      Anchor& a = sp.anchors[hit.index];
      if (a.kind != AnchorKind::Corner) {
        a.kind = AnchorKind::Corner;
        a.in_handle = a.out_handle = a.pos;
      } else {
        set_anchor_kind(sp, hit.index, AnchorKind::Smooth);
      }
    } else {
      sp.anchors.erase(sp.anchors.begin() + std::ptrdiff_t(hit.index));
      if (sp.anchors.empty()) o->subpaths.erase(o->subpaths.begin() + std::ptrdiff_t(hit.subpath));
    }
    o->live.reset();
    changed = true;
  });
  return changed;
}

// A press on an open end continues that path: its anchors, on the canvas, become the
// session, turned round when it continues from the first anchor.
void continue_open_path(App& app, std::uint64_t layer_id, const PenHit& hit) {
  const DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, layer_id);
  if (!index || !reachable(doc, *index)) return;
  const VectorNodeList& nodes = doc.layers[*index].graphic->nodes;
  const VectorObject* o = find_object_by_id(nodes, hit.object_id);
  const auto world = object_world_transform(nodes, hit.object_id);
  if (!o || !world || hit.subpath >= o->subpaths.size()) return;
  std::vector<Anchor> anchors = o->subpaths[hit.subpath].anchors;
  for (Anchor& a : anchors)
    for (VectorPoint* q : {&a.pos, &a.in_handle, &a.out_handle}) *q = apply_transform(*world, *q);
  if (hit.first) {
    std::reverse(anchors.begin(), anchors.end());
    for (Anchor& a : anchors) std::swap(a.in_handle, a.out_handle);
  }
  VectorToolsState& st = state_of(app);
  PenSession s;
  s.anchors = std::move(anchors);
  s.preview = s.anchors.back().pos;
  st.pen = std::move(s);
  st.pen_source = VectorToolsState::PenSource{layer_id, hit.object_id, hit.subpath};
}

// A Pen press without a session on existing artwork edits it; false when it met none.
bool pen_edit_press(App& app, VectorPoint p) {
  const DocumentLayers& doc = layers_of(app);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i)) continue;
    const auto hit = pen_hit_test(doc.layers[i].graphic->nodes, p, reach(app, 7.0f), reach(app, 5.0f));
    if (!hit) continue;
    const std::uint64_t layer_id = doc.layers[i].id;
    if (hit->kind == PenHit::Kind::Segment) {
      commit_object_edit(app, layer_id, hit->object_id, [&](VectorNodeList& nodes) {
        return insert_anchor_by_id(nodes, hit->object_id, hit->subpath, hit->index, hit->t).found;
      });
    } else if (hit->kind == PenHit::Kind::Anchor || app.alt) {
      commit_object_edit(app, layer_id, hit->object_id,
                         [&](VectorNodeList& nodes) { return edit_anchor(nodes, *hit, app.alt); });
    } else {
      continue_open_path(app, layer_id, *hit);
    }
    return true;
  }
  return false;
}

void finish_path_edit(App& app, bool closed) {
  VectorToolsState& st = state_of(app);
  if (!st.pen) return;
  const PenSession s = std::move(*st.pen);
  st.pen.reset();
  const auto source = std::exchange(st.pen_source, std::nullopt);
  request_app_redraw(app);
  if (s.anchors.size() < 2 || !vector_tools_have_history(app)) return;
  // Two anchors closed would draw the same segment there and back: such a path stays open.
  closed = closed && s.anchors.size() > 2;
  if (source) {
    const DocumentLayers& doc = layers_of(app);
    const auto index = layer_index_of(doc, source->layer_id);
    const auto world =
        index && reachable(doc, *index) ? object_world_transform(doc.layers[*index].graphic->nodes, source->object_id)
                                        : std::nullopt;
    const auto inverse = world ? invert_affine_2d(*world) : std::nullopt;
    if (!inverse) return show_notice(app, tr_text("notice.vtools.finish_failed"), tr_text("notice.vtools.source_gone"));
    commit_object_edit(app, source->layer_id, source->object_id, [&](VectorNodeList& nodes) {
      return set_subpath_by_id(nodes, source->object_id, s.anchors, *inverse, source->subpath, closed).found;
    });
    return;
  }
  add_path_object(app, pen_session_subpath(s, closed));
}

constexpr double kDoubleClickSeconds = 0.35;

void pen_event(App& app, const CanvasPointerEvent& e, VectorPoint pointer) {
  VectorToolsState& st = state_of(app);
  const float first_reach = reach(app, 16.0f);
  if (e.phase == kPointerDown) {
    const VectorPoint p = snap_point(app, pointer);
    const auto now = std::chrono::steady_clock::now();
    const bool twice = st.last_pen_press &&
                       std::chrono::duration<double>(now - *st.last_pen_press).count() < kDoubleClickSeconds &&
                       std::hypot(float(e.x) - st.last_pen_press_window[0], float(e.y) - st.last_pen_press_window[1]) <= 8.0f;
    if (twice) {
      st.last_pen_press.reset();
      if (st.pen && st.pen->anchors.size() > 1 && !pen_reaches_first_anchor(*st.pen, p, first_reach)) {
        finish_path_edit(app, false);
        return;
      }
    } else {
      st.last_pen_press = now;
      st.last_pen_press_window = {float(e.x), float(e.y)};
    }
    if (st.pen) {
      const VectorPoint placed = snap_pen_point(st.pen->anchors, p, app.shift ? Constrain::Yes : Constrain::No,
                                                Snapping::Off, pixel_scale(app));
      pen_session_press(*st.pen, p, placed, first_reach);
    } else if (!pen_edit_press(app, p)) {
      const DocumentLayers& doc = layers_of(app);
      if (doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].locked) return;
      st.pen = start_pen_session(p);
    }
  } else if (st.pen && e.phase == kPointerMoved) {
    pen_session_drag(*st.pen, pointer, reach(app, 6.0f), app.alt);
  } else if (st.pen && e.phase == kPointerUp) {
    if (pen_session_release(*st.pen) == PenRelease::Close) finish_path_edit(app, true);
  }
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The Curvature tool

void finish_curvature_path(App& app, bool closed) {
  VectorToolsState& st = state_of(app);
  if (!st.curvature) return;
  const std::vector<VectorPoint> points = std::move(st.curvature->points);
  st.curvature.reset();
  request_app_redraw(app);
  if (points.size() < 2 || !vector_tools_have_history(app)) return;
  add_path_object(app, SubPath{curvature_anchors(points, closed && points.size() >= 3), closed && points.size() >= 3});
}

// A press places a point, or takes a placed one to move it; on the first point of three or
// more it closes the curve, and a double press ends it open.
void curvature_event(App& app, const CanvasPointerEvent& e, VectorPoint pointer) {
  VectorToolsState& st = state_of(app);
  if (e.phase == kPointerDown) {
    const VectorPoint p = snap_point(app, pointer);
    const auto now = std::chrono::steady_clock::now();
    const bool twice =
        st.last_pen_press && std::chrono::duration<double>(now - *st.last_pen_press).count() < kDoubleClickSeconds &&
        std::hypot(float(e.x) - st.last_pen_press_window[0], float(e.y) - st.last_pen_press_window[1]) <= 8.0f;
    st.last_pen_press = twice ? std::nullopt : std::optional(now);
    st.last_pen_press_window = {float(e.x), float(e.y)};
    if (twice && st.curvature) {
      finish_curvature_path(app, false);
      return;
    }
    if (!st.curvature) {
      const DocumentLayers& doc = layers_of(app);
      if (doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].locked) return;
      st.curvature = VectorToolsState::Curvature{};
    }
    VectorToolsState::Curvature& c = *st.curvature;
    const float grab = reach(app, 7.0f);
    if (c.points.size() >= 3 && point_distance(c.points.front(), p) <= grab) {
      finish_curvature_path(app, true);
      return;
    }
    c.active = curvature_point_at(c.points, p, grab);
    if (!c.active) {
      c.points.push_back(p);
      c.active = c.points.size() - 1;
    }
    c.pointer = p;
    c.dragging = true;
  } else if (st.curvature && e.phase == kPointerMoved) {
    VectorToolsState::Curvature& c = *st.curvature;
    c.pointer = snap_point(app, pointer);
    if (c.dragging && c.active && *c.active < c.points.size()) c.points[*c.active] = c.pointer;
  } else if (st.curvature && e.phase == kPointerUp) {
    st.curvature->dragging = false;
    st.last_snap.reset();
  }
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The Pencil and the Vector Brush

// A Pencil stroke whose two ends lie on the one selected path (within 8 screen pixels, on one
// sub-path) redraws the stretch between them as one undo step; false when it does not apply.
bool reshape_selected_path(App& app, const SubPath& stroke) {
  const ObjectSelection& s = object_selection(app);
  if (s.ids.size() != 1 || !s.layer || stroke.anchors.size() < 2) return false;
  const DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, *s.layer);
  if (!index || !reachable(doc, *index)) return false;
  const VectorNodeList& nodes = doc.layers[*index].graphic->nodes;
  const std::uint64_t id = s.ids[0];
  const VectorObject* o = find_leaf_object_by_id(nodes, id);
  const auto world = object_world_transform(nodes, id);
  // A live shape keeps its geometry in its parameters: it is not redrawn by hand.
  if (!o || o->live || !world) return false;
  const auto inverse = invert_affine_2d(*world);
  if (!inverse) return false;
  std::vector<SubPath> on_canvas = o->subpaths;
  for (SubPath& sp : on_canvas)
    for (Anchor& a : sp.anchors)
      for (VectorPoint* q : {&a.pos, &a.in_handle, &a.out_handle}) *q = apply_transform(*world, *q);
  const auto reshaped = reshape_stretch(on_canvas, stroke, reach(app, 8.0f));
  if (!reshaped) return false;
  commit_object_edit(app, *s.layer, id, [&](VectorNodeList& list) {
    return set_subpath_by_id(list, id, reshaped->path.anchors, *inverse, reshaped->subpath, reshaped->path.closed).found;
  });
  return true;
}

// The path a Pencil or Vector Brush stroke makes of `sp`, with what new strokes are given:
// the Pencil's fill when it fills new strokes, the Brush's widths from the stroke's pressure.
VectorObject drawn_path_object(App& app, const VectorToolsState::Freehand& f, std::uint64_t id, SubPath sp) {
  VectorObject object = build_path_object(id, std::move(sp), drawing_defaults(app));
  if (f.tool == kPencil && app_vector_tool_bar_state(app).fill_new_pencil_strokes)
    object.appearance = drawing_appearance(drawing_defaults(app), DropFills::No);
  if (f.tool == kGraphicBrush) {
    const auto profile = resample_width_profile(f.points, f.pressures);
    for (AppearanceItem& row : object.appearance.rows)
      if (row.kind == AppearanceRowKind::Stroke) row.width_profile = profile;
  }
  return object;
}

void finish_drawn_path(App& app) {
  VectorToolsState& st = state_of(app);
  if (!st.freehand) return;
  const VectorToolsState::Freehand f = std::move(*st.freehand);
  st.freehand.reset();
  request_app_redraw(app);
  auto sp = freehand_subpath(f.points, st.pencil_fidelity);
  if (!sp || !vector_tools_have_history(app)) return;
  const VectorToolBarState options = app_vector_tool_bar_state(app);
  if (f.tool == kPencil && options.reshape_selected_paths && reshape_selected_path(app, *sp)) return;
  if (f.tool == kPencil) {
    const float gap = options.path_close_distance / pixel_scale(app);
    sp->closed = freehand_closes(f.points, gap, sp->anchors.size());
  }
  const auto id = next_id(app);
  if (!id) return;
  VectorObject object = drawn_path_object(app, f, *id, std::move(*sp));
  const std::vector<VectorNodeList> lists = graphic_lists(app);
  object.name = unique_object_name(f.tool == kGraphicBrush ? "Brush path" : "Path", lists);
  insert_new_object(app, std::move(object));
}

void freehand_event(App& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (e.phase == kPointerDown) {
    st.freehand = VectorToolsState::Freehand{tool, {}, {}};
    record_freehand_sample(st.freehand->points, st.freehand->pressures, p, e.pressure);
  } else if (st.freehand && !st.freehand->points.empty()) {
    const float step = std::max(1.0f / std::max(pixel_scale(app), 0.01f), 0.5f);
    const VectorPoint last = st.freehand->points.back();
    if (std::hypot(p[0] - last[0], p[1] - last[1]) >= step)
      record_freehand_sample(st.freehand->points, st.freehand->pressures, p, e.pressure);
    if (e.phase == kPointerUp) finish_drawn_path(app);
  }
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The Selection tool

// The topmost reachable layer holding a node under `p`, from the top of the layer list.
std::optional<std::pair<std::size_t, std::uint64_t>> node_under(App& app, VectorPoint p) {
  const DocumentLayers& doc = layers_of(app);
  const float tolerance = reach(app, 4.0f);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i)) continue;
    const VectorNodeList& nodes = doc.layers[i].graphic->nodes;
    if (const auto at = top_node_at(nodes, p, tolerance)) return std::pair{i, nodes[*at]->id()};
  }
  return std::nullopt;
}

// The other visible objects' bounds of the layer, for the smart guides.
std::vector<BoundsRect> other_bounds(const VectorNodeList& nodes, const std::set<std::uint64_t>& moved) {
  std::vector<BoundsRect> out;
  for (const VectorNodeRef& n : nodes) {
    if (n->hidden() || moved.contains(n->id())) continue;
    if (const auto b = exact_node_bounds(*n, kIdentityTransform)) out.push_back(*b);
  }
  return out;
}

// The same inside isolation: the isolated group's other children, in the layer's space.
std::vector<BoundsRect> isolated_other_bounds(const VectorNodeList& nodes, std::span<const std::uint64_t> path,
                                              const std::set<std::uint64_t>& moved) {
  std::vector<BoundsRect> out;
  const auto scope = resolve_isolation_path(nodes, path);
  if (!scope) return out;
  for (const VectorNodeRef& n : *scope->children) {
    if (n->hidden() || moved.contains(n->id())) continue;
    if (const auto b = exact_node_bounds(*n, scope->world)) out.push_back(*b);
  }
  return out;
}

void begin_move(App& app, std::size_t layer_index, std::set<std::uint64_t> ids, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  const Layer& layer = layers_of(app).layers[layer_index];
  VectorToolsState::Drag d;
  d.layer_id = layer.id;
  d.before = layer.graphic->nodes;
  d.start = d.current = p;
  d.scope = isolation_of(app);
  d.others = other_drag_layers(app, layer_index, ids);
  if (const auto b = selection_bounds(app, layer_index, ids)) {
    d.box = *b;  // the frame the read-out carries along with the move
    d.snaps = true;
    d.snap.start_bounds = *b;
    d.snap.others = d.scope.empty() ? other_bounds(d.before, ids) : isolated_other_bounds(d.before, d.scope, ids);
    d.snap.canvas_w = float(app.live->content.width);
    d.snap.canvas_h = float(app.live->content.height);
    d.snap.zoom = pixel_scale(app);
    d.snap.smart_guides = app.settings.smart_guides.value_or(true);
    d.snap.targets = snap_targets(app, std::vector<std::uint64_t>(ids.begin(), ids.end()));
    d.snap_index = DragSnapIndex(d.snap);
  }
  d.ids = std::move(ids);
  st.drag = std::move(d);
}

void update_drag_offset(App& app, VectorToolsState::Drag& d) {
  const VectorPoint raw{d.current[0] - d.start[0], d.current[1] - d.start[1]};
  d.guides.clear();
  if (d.box_handle) {
    d.transform = handle_drag_transform(*d.box_handle, d.box, d.start, d.current, {app.shift, app.alt});
    return;
  }
  if (app.shift) {
    d.offset = constrain_offset_45(raw);
  } else if (d.snaps) {
    DragSnap s = snap_drag_offset(d.snap, d.snap_index, raw);
    d.offset = s.offset;
    d.guides = std::move(s.guides);
  } else {
    d.offset = raw;
  }
}

// What a Selection drag does to its nodes: the box handle's or tool's transform, else the move.
VectorTransform drag_edit_of(const VectorToolsState::Drag& d) {
  return d.transform ? *d.transform : VectorTransform{1, 0, 0, 1, d.offset[0], d.offset[1]};
}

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

// ---- the live preview

// ---- the lifted object

// The canvas pixels of `b` grown by `margin`; none when it misses the canvas.
std::optional<PixelRect> canvas_pixels_of(const std::array<float, 4>& b, std::uint32_t w, std::uint32_t h, float margin) {
  const float x0 = std::floor(b[0] - margin), y0 = std::floor(b[1] - margin);
  const float x1 = std::ceil(b[2] + margin), y1 = std::ceil(b[3] + margin);
  // Written so that NaN fails too.
  if (!(x1 >= 0 && y1 >= 0 && x0 < float(w) && y0 < float(h) && x0 <= x1 && y0 <= y1)) return std::nullopt;
  return PixelRect{std::uint64_t(std::max(x0, 0.0f)), std::uint64_t(std::max(y0, 0.0f)),
                   std::uint64_t(std::min(x1, float(w - 1))), std::uint64_t(std::min(y1, float(h - 1)))};
}

// The scratch holds zeros outside `r`: its pages there go back to the system.
void zero_scratch_rect(ZeroPageVector<std::uint8_t>& scratch, std::uint32_t w, const PixelRect& r) {
  release_zero_rows(&scratch[(r.y0 * w + r.x0) * 4], std::size_t(w) * 4, std::size_t(r.x1 - r.x0 + 1) * 4, r.y1 - r.y0 + 1);
}

// The canvas-sized scratch, zero, made on first use for this canvas size.
void ensure_lift_scratch(VectorToolsState& st, std::uint32_t w, std::uint32_t h) {
  if (st.lift_scratch.size() != std::size_t(w) * h * 4) fresh_zero_pages(st.lift_scratch, std::size_t(w) * h * 4);
}

void mark_canvas_rect_dirty(App& app, const PixelRect& r) {
  if (!app.gpu || !app.gpu->compositor) return;
  const GridSize grid = grid_size_for_canvas(app.live->content.width, app.live->content.height);
  mark_tiles_dirty(*app.gpu->compositor, tiles_in_rect(r.x0, r.y0, r.x1, r.y1, grid.tiles_across, grid.tiles_down));
}

// Erases the picture's last drawing, draws `node` under `edit` (none: nothing new) and
// uploads the rectangle that changed.
void replace_lifted_picture(App& app, VectorToolsState& st, LiftedObject& lift, const VectorNodeRef& node,
                            const VectorTransform& edit, float stroke_scale) {
  const std::uint32_t w = app.live->content.width, h = app.live->content.height;
  ensure_lift_scratch(st, w, h);
  std::optional<PixelRect> upload = std::exchange(lift.last, std::nullopt);
  if (upload) zero_scratch_rect(st.lift_scratch, w, *upload);
  if (node) lift.last = draw_lifted_picture(node, edit, stroke_scale, lift.patterns, st.lift_scratch, w, h);
  if (lift.last) upload = upload ? union_rect(*upload, *lift.last) : *lift.last;
  if (!upload || !app.device) return;
  upload_stroke_rect(app.device->queue(), lift.textures, st.lift_scratch, {}, *upload);
  lift.uploaded = lift.uploaded ? union_rect(*lift.uploaded, *upload) : *upload;
  accumulate_dirty_rects(app, *upload);
}

// Where the screen may show a lifted picture drawn over `region` at `painted`, moved by
// `shift`: every canvas pixel the moved object paints lies in the moved picture, so the part
// of the object the picture left out (past the canvas edge it was drawn near) stays out of
// sight.
bool moved_picture_covers(const std::array<float, 4>& region, const std::array<float, 4>& painted, VectorPoint shift,
                          std::uint32_t w, std::uint32_t h) {
  const float x0 = std::max(painted[0] - 2.0f + shift[0], 0.0f), y0 = std::max(painted[1] - 2.0f + shift[1], 0.0f);
  const float x1 = std::min(painted[2] + 2.0f + shift[0], float(w)), y1 = std::min(painted[3] + 2.0f + shift[1], float(h));
  if (!(x0 < x1 && y0 < y1)) return true;  // off the canvas: nothing to show
  return x0 >= region[0] + shift[0] && y0 >= region[1] + shift[1] && x1 <= region[2] + shift[0] && y1 <= region[3] + shift[1];
}

// The paint bounds of a draw list's entries.
std::optional<std::array<float, 4>> draw_list_paint_bounds(const std::vector<DrawItem>& items) {
  std::optional<std::array<float, 4>> out;
  for (const DrawItem& item : items) {
    const auto b = item.object ? object_paint_bounds(*item.object, item.transform) : draw_list_paint_bounds(item.children);
    if (!b) continue;
    out = out ? std::array<float, 4>{std::min((*out)[0], (*b)[0]), std::min((*out)[1], (*b)[1]),
                                     std::max((*out)[2], (*b)[2]), std::max((*out)[3], (*b)[3])}
              : *b;
  }
  return out;
}

// Draws `node` moved by `edit` into a straight-colour picture of its own, `scale` pixels a
// canvas pixel: its paint bounds within the canvas grown by half a canvas each way (what a
// move may bring into sight), at most the largest texture side. Rows are drawn in bands on
// the worker threads.
std::optional<LiftedObject::MovedPicture> draw_moved_picture(gpu::Device& device, const VectorNodeRef& node,
                                                             const VectorTransform& edit, const PatternTileCache& patterns,
                                                             std::uint32_t w, std::uint32_t h, float scale) {
  VectorNodeList one{node};
  (void)transform_top_nodes(one, {node->id()}, edit, 1.0f);
  const std::vector<DrawItem> items = build_draw_list(one);
  const auto painted = draw_list_paint_bounds(items);
  if (!painted) return std::nullopt;
  constexpr std::int64_t kLargest = 8192;
  const float gx = float(w / 2), gy = float(h / 2);
  const std::array<float, 4> held{std::max((*painted)[0] - 2.0f, -gx), std::max((*painted)[1] - 2.0f, -gy),
                                  std::min((*painted)[2] + 2.0f, float(w) + gx), std::min((*painted)[3] + 2.0f, float(h) + gy)};
  // In the picture's pixels, whole ones.
  const CanvasRegion region{std::int64_t(std::floor(held[0] * scale)), std::int64_t(std::floor(held[1] * scale)),
                            std::int64_t(std::ceil(held[2] * scale)), std::int64_t(std::ceil(held[3] * scale))};
  if (region.x1 <= region.x0 || region.y1 <= region.y0) return std::nullopt;
  if (region.width() > kLargest || region.height() > kLargest) return std::nullopt;
  const auto pw = std::uint32_t(region.width()), ph = std::uint32_t(region.height());
  std::vector<std::uint8_t> picture(std::size_t(pw) * ph * 4);
  constexpr std::int64_t kBand = 128;
  const std::int64_t bands = (region.height() + kBand - 1) / kBand;
  tbb::parallel_for(std::int64_t{0}, bands, [&](std::int64_t b) {
    const CanvasRegion band{region.x0, region.y0 + b * kBand, region.x1, std::min(region.y0 + (b + 1) * kBand, region.y1)};
    std::vector<std::uint8_t> pixels = render_vector_region(items, band, &patterns, nullptr, PixelScale{scale, 0, 0});
    unpremultiply_linear_pixels(pixels);
    std::copy(pixels.begin(), pixels.end(), picture.begin() + std::ptrdiff_t(std::size_t(b * kBand) * pw * 4));
  });
  LiftedObject::MovedPicture out;
  out.texture = device.create_texture({"moved object", {pw, ph, 1}, 1, gpu::TextureDimension::D2,
                                       gpu::TextureFormat::Rgba8Unorm,
                                       gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
  if (!out.texture) return std::nullopt;
  out.view = out.texture->create_view();
  device.queue().write_texture({out.texture, 0, {0, 0, 0}}, picture, {0, pw * 4, ph}, {pw, ph, 1});
  out.rect = {float(region.x0) / scale, float(region.y0) / scale, float(region.x1) / scale, float(region.y1) / scale};
  out.painted = *painted;
  out.drawn = edit;
  out.scale = scale;
  return out;
}

// A move of an object laid over the screen carries its own picture by the move, drawn once
// (again when the move brings into sight what the picture left out). False for a drag that
// scales, turns or widens strokes, which is drawn each step.
bool move_lifted_picture(App& app, VectorToolsState& st, LiftedObject& lift, const VectorTransform& edit) {
  if (edit[0] != 1.0f || edit[1] != 0.0f || edit[2] != 0.0f || edit[3] != 1.0f) return false;
  const std::uint32_t w = app.live->content.width, h = app.live->content.height;
  const auto shift_of = [&](const LiftedObject::MovedPicture& m) {
    return VectorPoint{edit[4] - m.drawn[4], edit[5] - m.drawn[5]};
  };
  // Zoomed out, the picture is drawn at the view's size (the next power of two above it), as
  // a composite level would show it: far fewer pixels to draw and to sample.
  const float zoom = app_view_zoom_factor(app).value_or(1.0f);
  const float scale = zoom >= 1.0f || !(zoom > 0.0f) ? 1.0f : std::max(std::exp2(std::ceil(std::log2(zoom))), 1.0f / 64);
  if (!lift.moved || lift.moved->scale != scale ||
      !moved_picture_covers(lift.moved->rect, lift.moved->painted, shift_of(*lift.moved), w, h)) {
    auto made = draw_moved_picture(*app.device, lift.node, edit, lift.patterns, w, h, scale);
    if (!made) return false;
    lift.moved = std::move(*made);
  }
  // What the stroke texture showed of the object goes; the screen lays the picture on now.
  if (lift.last) replace_lifted_picture(app, st, lift, nullptr, edit, 1.0f);
  lift.shift = shift_of(*lift.moved);
  const auto& r = lift.moved->rect;
  if (const auto seen = canvas_pixels_of({r[0] + lift.shift[0], r[1] + lift.shift[1], r[2] + lift.shift[0], r[3] + lift.shift[1]},
                                         w, h, 1.0f))
    accumulate_dirty_rects(app, *seen);
  request_app_redraw(app);
  return true;
}

// Draws the lifted object under the drag's transform into the scratch picture, erasing where
// it was, and uploads what changed; nothing while the transform stays.
void draw_lifted_object(App& app, VectorToolsState& st, LiftedObject& lift) {
  if (!st.drag || !lift.node || !app.device) return;
  const VectorTransform edit = drag_edit_of(*st.drag);
  if (lift.drawn == edit) return;
  lift.drawn = edit;
  if (lift.on_screen && move_lifted_picture(app, st, lift, edit)) return;
  lift.moved.reset();
  // The same edit the release commits, so the preview shows the committed object.
  replace_lifted_picture(app, st, lift, lift.node, edit, st.drag->scale_strokes ? stroke_scale_of(edit) : 1.0f);
}

// The lifted object's picture leaves the stroke texture and the canvas under it is shown
// again from the layers. The layer itself is left to the caller.
void end_lifted_preview(App& app) {
  VectorToolsState& st = state_of(app);
  if (!st.lifted) return;
  const std::shared_ptr<LiftedObject> lift = std::exchange(st.lifted, nullptr);
  if (lift->last) zero_scratch_rect(st.lift_scratch, app.live->content.width, *lift->last);
  // The stroke texture is zero again wherever the object was drawn into it.
  if (lift->uploaded && app.device) {
    ensure_lift_scratch(st, app.live->content.width, app.live->content.height);
    upload_stroke_rect(app.device->queue(), lift->textures, st.lift_scratch, {}, *lift->uploaded);
  }
  // A picture laid over the screen was never composited into the tiles.
  if (lift->preview && !lift->on_screen) mark_canvas_rect_dirty(app, *lift->preview);
  request_app_redraw(app);
}

// The tiles waiting for a composite now.
std::vector<std::uint64_t> dirty_cells_of(const Compositor& c) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < c.dirty.size(); ++i)
    if (c.dirty[i] != 0) out.push_back(i);
  return out;
}

// Whether a move laid over the screen can keep its picture where it lands after a release
// (`edit` the move it applied) or Escape (the identity): only a plain move whose picture holds
// all the object, in a graphic layer.
bool landing_can_hold(App& app, const std::shared_ptr<LiftedObject>& lift, const VectorTransform& edit) {
  if (!lift || !lift->on_screen || !lift->moved || !app.live || !app.gpu || !app.gpu->compositor) return false;
  if (edit[0] != 1.0f || edit[1] != 0.0f || edit[2] != 0.0f || edit[3] != 1.0f) return false;
  const LiftedObject::MovedPicture& m = *lift->moved;
  const VectorPoint shift{edit[4] - m.drawn[4], edit[5] - m.drawn[5]};
  if (!moved_picture_covers(m.rect, m.painted, shift, app.live->content.width, app.live->content.height)) return false;
  const DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, lift->layer_id);
  return index && doc.layers[*index].graphic;
}

// After such a release or Escape: its picture stays on the tiles the change left to composite,
// and on `drawing` (those a worker draws again), until they show the object themselves, so the
// object never goes from the screen in between.
void hold_landing_picture(App& app, const std::shared_ptr<LiftedObject>& lift, const VectorTransform& edit,
                          std::vector<std::uint64_t> drawing = {}) {
  VectorToolsState& st = state_of(app);
  st.landing.reset();
  if (!landing_can_hold(app, lift, edit)) return;
  const LiftedObject::MovedPicture& m = *lift->moved;
  const DocumentLayers& doc = layers_of(app);
  lift->settling = dirty_cells_of(*app.gpu->compositor);
  lift->drawing = std::move(drawing);
  if (lift->settling.empty() && lift->drawing.empty()) return;
  lift->shift = {edit[4] - m.drawn[4], edit[5] - m.drawn[5]};
  lift->landed_graphic = doc.layers[*layer_index_of(doc, lift->layer_id)].graphic.get();
  lift->landed_revision = doc.revision;
  st.landing = lift;
  request_app_redraw(app);
}

// Hands the layer's `cells` to a worker to draw again from its artwork as it is now.
void start_artwork_redraw(App& app, std::size_t layer_index, std::vector<std::uint64_t> cells) {
  VectorToolsState& st = state_of(app);
  (void)land_vector_redraw(app);
  LoadedDocument& doc = app.live->content;
  const Layer& layer = doc.layers_state.layers[layer_index];
  auto job = std::make_shared<ArtworkRedraw>();
  job->doc = &doc.layers_state;
  job->layer_id = layer.id;
  job->graphic = layer.graphic;
  job->cells = std::move(cells);
  job->worker = std::thread([j = job.get(), store = app.store, w = doc.width, h = doc.height,
                             symbols = doc.layers_state.symbols] {
    // On half the cores: the frames meanwhile (a software renderer's included) keep the rest.
    tbb::task_arena half(std::max(1, tbb::this_task_arena::max_concurrency() / 2));
    half.execute([&] { j->tiles = draw_vector_cells(j->graphic->nodes, store, w, h, j->cells, symbols); });
    j->done.store(true, std::memory_order_release);
  });
  st.redraw = std::move(job);
}

// The landing of that drawing (waiting for it with `wait`, else only once it is done); false
// when nothing was left to land.
bool land_artwork_redraw(App& app, bool wait) {
  if (!app.vector_tools || !app.vector_tools->redraw) return false;
  VectorToolsState& st = *app.vector_tools;
  if (!wait && !st.redraw->done.load(std::memory_order_acquire)) return false;
  const std::shared_ptr<ArtworkRedraw> job = std::exchange(st.redraw, nullptr);
  if (job->worker.joinable()) job->worker.join();
  if (!app.live || &app.live->content.layers_state != job->doc) return true;
  LoadedDocument& doc = app.live->content;
  const auto index = layer_index_of(doc.layers_state, job->layer_id);
  if (!index || !doc.layers_state.layers[*index].graphic) return true;
  Layer& layer = doc.layers_state.layers[*index];
  // Whatever changed the artwork since drew what it changed; these cells show it as it is now.
  if (layer.graphic == job->graphic)
    set_vector_layer_cells(layer, job->cells, std::move(job->tiles));
  else
    redraw_vector_layer_cells(layer, app.store, doc.width, doc.height, job->cells, doc.layers_state.symbols);
  doc.layers_state.change_stamp = draw_layer_change_stamp();  // the panel's thumbnails follow
  mark_canvas_cells_dirty(app, job->cells);
  // The picture now waits for these tiles' composite as for the others'.
  if (st.landing && !st.landing->drawing.empty()) {
    std::vector<std::uint64_t>& settling = st.landing->settling;
    const std::vector<std::uint64_t> drawn = std::exchange(st.landing->drawing, {});
    std::vector<std::uint64_t> both;
    std::ranges::set_union(settling, drawn, std::back_inserter(both));
    settling = std::move(both);
  }
  request_app_redraw(app);
  return true;
}

// What a shape drag or a freehand stroke would make now (id 0), none while too small: the
// stroke's points as drawn, before the release simplifies them.
std::optional<VectorObject> new_object_preview(App& app, const VectorToolsState& st) {
  if (st.shape) return shape_of(app, *st.shape, 0);
  if (!st.freehand || st.freehand->points.size() < 2) return std::nullopt;
  SubPath sp;
  for (const VectorPoint& p : st.freehand->points) sp.anchors.push_back({p, p, p});
  return drawn_path_object(app, *st.freehand, 0, std::move(sp));
}

// A shape being dragged out or a path being drawn is painted with its appearance over the
// active layer, where it will land, through the same picture as a lifted object; it goes when
// the gesture ends.
void step_shape_drag_preview(App& app, VectorToolsState& st) {
  if (!st.shape && !st.freehand) {
    if (st.lifted && !st.lifted->node) end_lifted_preview(app);
    return;
  }
  if ((st.lifted && st.lifted->node) || (!st.shape && st.freehand->points.empty())) return;
  if (!st.lifted) {
    const DocumentLayers& doc = layers_of(app);
    if (doc.active_layer >= doc.layers.size() || !app.device) return;
    auto textures = lend_stroke_textures(app);
    if (!textures) return;
    auto lift = std::make_shared<LiftedObject>();
    lift->layer_id = doc.layers[doc.active_layer].id;
    lift->textures = std::move(*textures);
    st.lifted = std::move(lift);
  }
  LiftedObject& lift = *st.lifted;
  // A stroke's points only grow; a shape follows its two points and the modifiers.
  const std::array<float, 6> key =
      st.shape ? std::array<float, 6>{st.shape->start[0], st.shape->start[1], st.shape->current[0],
                                      st.shape->current[1], app.shift ? 1.0f : 0.0f, app.alt ? 1.0f : 0.0f}
               : std::array<float, 6>{float(st.freehand->points.size()), st.freehand->points.front()[0],
                                      st.freehand->points.front()[1], float(st.freehand->tool), -1.0f, -1.0f};
  if (lift.shape_key == key) return;
  lift.shape_key = key;
  // Too small to make a shape: the last picture is only erased.
  auto shape = new_object_preview(app, st);
  replace_lifted_picture(app, st, lift, shape ? make_vector_node(std::move(*shape)) : nullptr, kIdentityTransform, 1.0f);
}

// The release's half of a lifted move: the layer gets the press-time list back without being
// drawn, since the commit that follows draws the object's old and new places once. False
// when the layer no longer shows the lifted list (the preview is ended either way).
bool put_back_lifted_undrawn(App& app) {
  VectorToolsState& st = state_of(app);
  end_lifted_preview(app);
  if (!st.live) return false;
  const VectorToolsState::LivePreview live = std::move(*st.live);
  st.live.reset();
  DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, live.layer_id);
  if (!index || !doc.layers[*index].graphic || doc.layers[*index].graphic->nodes != live.shown) return false;
  auto content = std::make_shared<GraphicContent>(*doc.layers[*index].graphic);
  content->nodes = live.before;
  doc.layers[*index].graphic = std::move(content);
  ++doc.revision;
  return true;
}

// A move of exactly one top-level object of the active layer, as the press found it, may
// preview the object lifted out of the layer; copies, isolation and point edits may not.
bool drag_lifts_alone(App& app, const VectorToolsState::Drag& d) {
  if (d.ids.size() != 1 || !d.others.empty() || !d.copies.empty() || !d.scope.empty() || d.arc || d.segment || d.corner || d.anchor_box ||
      d.handle || !d.anchors.empty() || d.scrub)
    return false;
  const DocumentLayers& doc = layers_of(app);
  if (doc.active_layer >= doc.layers.size()) return false;
  const Layer& layer = doc.layers[doc.active_layer];
  const ObjectSelection s = object_selection(app);
  return layer.id == d.layer_id && layer.graphic && layer.graphic->nodes == d.before && !s.ids.empty() &&
         s.ids.front() == *d.ids.begin();
}

// Shows `list` in the layer without an undo step and marks for compositing only the cells
// whose pixels the change redrew: a whole composite of a large canvas takes many frames of a
// software renderer, and a move changes a few cells. The cells go into `redrawn` too when given.
bool show_artwork_redrawing_changed(App& app, std::size_t layer_index, VectorNodeList list,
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
void end_other_previews(App& app) {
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
void show_other_previews(App& app, VectorToolsState::Drag& d) {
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

// Puts the press-time list back in the layer. A layer that no longer shows what the preview
// wrote (an undo, a command) is left as it is.
void end_drag_preview(App& app) {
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
  // An object dropped back where the press found it shows there until its tiles do; those of
  // a move laid over the screen are drawn by a worker meanwhile.
  const bool lifted_here = lift && lift->node && lift->layer_id == live.layer_id;
  if (lifted_here && landing_can_hold(app, lift, kIdentityTransform)) {
    (void)land_vector_redraw(app);
    const LoadedDocument& content = app.live->content;
    auto cells = show_vector_artwork_undrawn(doc, *index, live.before, content.width, content.height);
    if (cells && !cells->empty()) start_artwork_redraw(app, *index, *cells);
    hold_landing_picture(app, lift, kIdentityTransform, cells.value_or(std::vector<std::uint64_t>{}));
  } else {
    show_artwork_redrawing_changed(app, *index, live.before);
    if (lifted_here) hold_landing_picture(app, lift, kIdentityTransform);
  }
  request_app_redraw(app);
}

// Shows `list` in the layer in place of `before`, the list the gesture's press found. Linked
// clones catch up with their sources when the gesture commits. The composite's cells it
// marked go into `redrawn` too when given.
void show_drag_preview(App& app, std::uint64_t layer_id, const VectorNodeList& before, const VectorNodeList& list,
                       std::vector<std::uint64_t>* redrawn = nullptr) {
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

// The Width drag's result at its pointer, none when it changes nothing or is refused (the
// release tells why).
std::optional<VectorNodeList> width_drag_result(const VectorToolsState::WidthDrag& w) {
  if (!w.moved) return std::nullopt;
  auto row = dragged_width_row(w.row, w.spot, w.current);
  if (!row) return std::nullopt;
  VectorNodeList after = w.before;
  if (!replace_first_stroke_by_id(after, w.spot.object_id, *row).found) return std::nullopt;
  return after;
}

// Writes the drag's result as one undo step; a live shape that became a plain path says so.
void commit_drag(App& app) {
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
                                std::nullopt, content.layers_state.symbols);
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

void commit_marquee(App& app) {
  VectorToolsState& st = state_of(app);
  if (!st.marquee) return;
  const VectorToolsState::Marquee m = *st.marquee;
  st.marquee.reset();
  request_app_redraw(app);
  const BoundsRect rect{std::min(m.start[0], m.current[0]), std::min(m.start[1], m.current[1]),
                        std::max(m.start[0], m.current[0]), std::max(m.start[1], m.current[1])};
  if (!(rect[2] - rect[0] >= 2.0f) && !(rect[3] - rect[1] >= 2.0f)) return;
  DocumentLayers& doc = layers_of(app);
  ObjectSelection now = object_selection(app);
  std::vector<std::uint64_t> ids = m.add ? now.ids : std::vector<std::uint64_t>{};
  std::vector<SelectedAnchorEntry> anchors = m.add ? now.anchors : std::vector<SelectedAnchorEntry>{};
  std::optional<std::uint64_t> layer_id;
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i)) continue;
    const VectorNodeList& nodes = doc.layers[i].graphic->nodes;
    if (m.anchors) {
      for (const SelectedAnchorEntry& a : anchors_in_marquee(nodes, rect)) {
        if (std::find(anchors.begin(), anchors.end(), a) == anchors.end()) anchors.push_back(a);
        if (std::find(ids.begin(), ids.end(), a.object_id) == ids.end()) ids.push_back(a.object_id);
        layer_id = doc.layers[i].id;
      }
    } else {
      for (std::uint64_t id : nodes_in_marquee(nodes, rect)) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        layer_id = doc.layers[i].id;
      }
    }
    if (layer_id) break;  // a selection lives on one layer: the topmost one the marquee met
  }
  if (ids.empty() && !m.add) return deselect_objects(app);
  select_only(app, layer_id.value_or(now.layer.value_or(0)), std::move(ids), std::move(anchors));
}

// The selection's box on its layer, none without a selection the tools may change.
std::optional<std::pair<std::size_t, BoundsRect>> selection_box(App& app) {
  const ObjectSelection s = object_selection(app);
  const auto index = selection_layer_index(app, s);
  if (!index) return std::nullopt;
  const auto b = selection_bounds(app, *index, std::set<std::uint64_t>(s.ids.begin(), s.ids.end()));
  if (!b) return std::nullopt;
  return std::pair{*index, *b};
}

HandleLayout handles_of(const App& app, const BoundsRect& box) {
  return transform_handle_layout(box, pixel_scale(app), float(app.live->content.width),
                                 float(app.live->content.height));
}

// `points` display points in canvas units at the view's scale and the window's backing scale.
float points_reach(const App& app, float points) {
  // Without a window (a document worked on headless) a point is a pixel.
  const double backing = app.main_window ? window_scale_factor(app.main_window) : 1.0;
  return reach(app, points * (std::isfinite(backing) && backing > 0 ? float(backing) : 1.0f));
}

// ---- live arc handles: the Direct Selection and Selection presses try them first

struct ArcTarget {
  std::size_t layer = 0;
  const VectorObject* object = nullptr;
  VectorTransform world = kIdentityTransform;
};

// The one selected object when it shows angle handles on a layer the tools may change.
std::optional<ArcTarget> single_arc_object(App& app) {
  const ObjectSelection s = object_selection(app);
  if (s.ids.size() != 1) return std::nullopt;
  const auto index = selection_layer_index(app, s);
  if (!index) return std::nullopt;
  std::vector<EditableLeaf> leaves;
  editable_node_leaves(layers_of(app).layers[*index].graphic->nodes, kIdentityTransform, 0, leaves);
  for (const EditableLeaf& leaf : leaves) {
    const VectorObject* o = leaf.node->object();
    if (!o || o->id != s.ids.front()) continue;
    if (!arc_angle_handles(*o)) return std::nullopt;
    return ArcTarget{*index, o, leaf.world};
  }
  return std::nullopt;
}

bool press_arc_handle(App& app, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  const auto target = single_arc_object(app);
  if (!target) return false;
  const auto kind = arc_handle_at(*target->object, target->world, p, points_reach(app, 9.0f));
  if (!kind) return false;
  const Layer& layer = layers_of(app).layers[target->layer];
  VectorToolsState::Drag d;
  d.layer_id = layer.id;
  d.before = layer.graphic->nodes;
  d.start = d.current = p;
  d.arc = VectorToolsState::Drag::ArcGrab{target->object->id, *kind, 0, target->world};
  st.drag = std::move(d);
  request_app_redraw(app);
  return true;
}

// The dragged angle handle follows the pointer (Shift: steps of 45 degrees). False while no
// handle is dragged.
bool drag_arc_handle(App& app, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (!st.drag || !st.drag->arc) return false;
  VectorToolsState::Drag& d = *st.drag;
  if (!drag_begun(app, d, p)) return true;  // a click on the handle leaves the angle
  d.current = p;
  d.offset = {p[0] - d.start[0], p[1] - d.start[1]};
  if (const VectorObject* o = find_leaf_object_by_id(d.before, d.arc->object_id))
    d.arc->angle = arc_handle_angle(*o, d.arc->world, p, app.shift);
  request_app_redraw(app);
  return true;
}

// A press on one of the selection's box handles starts scaling or turning the selection.
bool press_box_handle(App& app, const CanvasPointerEvent& e, VectorPoint p) {
  const auto box = selection_box(app);
  const auto to_window = canvas_to_window(app);
  if (!box || !to_window) return false;
  const double backing = app.main_window ? window_scale_factor(app.main_window) : 1.0;
  const float radius = 12.0f * (std::isfinite(backing) && backing > 0 ? float(backing) : 1.0f);
  const auto handle = transform_handle_hit(handles_of(app, box->second), *to_window, {float(e.x), float(e.y)}, radius);
  if (!handle) return false;
  const ObjectSelection s = object_selection(app);
  const Layer& layer = layers_of(app).layers[box->first];
  VectorToolsState::Drag d;
  d.layer_id = layer.id;
  d.before = layer.graphic->nodes;
  d.start = d.current = p;
  d.ids = std::set<std::uint64_t>(s.ids.begin(), s.ids.end());
  d.scope = isolation_of(app);
  d.transform = kIdentityTransform;
  d.box_handle = handle;
  d.box = box->second;
  d.others = other_drag_layers(app, box->first, d.ids);
  d.scale_strokes = state_of(app).scale_strokes;
  state_of(app).drag = std::move(d);
  return true;
}

// A press on a corner widget the Selection tool shows (those of the one selected live shape)
// rounds the shape's corners, every one of them with the pressed one, rather than moving it.
bool press_selection_corner(App& app, VectorPoint p) {
  const ObjectSelection s = object_selection(app);
  if (s.ids.size() != 1) return false;
  const auto index = selection_layer_index(app, s);
  if (!index) return false;
  const Layer& layer = layers_of(app).layers[*index];
  const auto grab = live_corner_widget_at(layer.graphic->nodes, p, points_reach(app, 8.0f));
  if (!grab || grab->object_id != s.ids.front()) return false;
  std::vector<EditableLeaf> leaves;
  editable_node_leaves(layer.graphic->nodes, kIdentityTransform, 0, leaves);
  std::vector<SelectedAnchorEntry> corners;
  for (const EditableLeaf& leaf : leaves)
    if (const VectorObject* o = leaf.node->object(); o && o->id == grab->object_id)
      for (const CornerWidgetSpot& w : corner_widget_spots(*o, leaf.world, points_reach(app, 8.0f)))
        corners.push_back({o->id, w.subpath, w.anchor});
  VectorToolsState::Drag d;
  d.layer_id = layer.id;
  d.before = layer.graphic->nodes;
  d.start = d.current = p;
  d.corner = *grab;
  d.corners = std::move(corners);
  state_of(app).drag = std::move(d);
  request_app_redraw(app);
  return true;
}

// Whether this press and the last single click make a double click: within 0.35 s and 8
// screen points. A double click leaves no last click, so a third press starts again.
bool take_double_click(App& app, const CanvasPointerEvent& e) {
  VectorToolsState& st = state_of(app);
  const auto now = std::chrono::steady_clock::now();
  const double backing = app.main_window ? window_scale_factor(app.main_window) : 1.0;
  const float radius = 8.0f * (std::isfinite(backing) && backing > 0 ? float(backing) : 1.0f);
  const VectorPoint w{float(e.x), float(e.y)};
  const auto last = st.last_select_click;
  st.last_select_click.reset();
  if (last && now - *last < std::chrono::milliseconds(350) &&
      std::hypot(w[0] - st.last_select_click_window[0], w[1] - st.last_select_click_window[1]) < radius)
    return true;
  st.last_select_click = now;
  st.last_select_click_window = w;
  return false;
}

// Every change of the isolation path clears the selection.
void set_isolation(App& app, std::vector<std::uint64_t> path) {
  isolation_of(app) = std::move(path);
  deselect_objects(app);
  request_app_redraw(app);
}

// A Selection press inside isolation: only the isolated group's children are hit. A double
// click enters a nested group, or goes one level up on an object or empty space; a click on
// empty space never starts a marquee.
void isolated_press(App& app, VectorPoint p, bool double_click) {
  if (!validate_vector_isolation(app)) return;
  const Layer& layer = layers_of(app).layers[layers_of(app).active_layer];
  const auto hit = isolated_node_at(layer.graphic->nodes, isolation_of(app), p, reach(app, 4.0f));
  if (double_click) {
    std::vector<std::uint64_t> path = isolation_of(app);
    if (hit && hit->group) path.push_back(hit->id);
    else path.pop_back();
    return set_isolation(app, std::move(path));
  }
  ObjectSelection now = object_selection(app);
  std::vector<std::uint64_t> ids = now.layer == layer.id ? now.ids : std::vector<std::uint64_t>{};
  if (!hit) {
    if (!app.shift) select_only(app, layer.id, {}, now.anchors);
    return;
  }
  const bool selected = std::find(ids.begin(), ids.end(), hit->id) != ids.end();
  if (app.shift) {
    if (selected) std::erase(ids, hit->id);
    else ids.push_back(hit->id);
    return select_only(app, layer.id, std::move(ids));
  }
  if (!selected) ids = {hit->id};
  select_only(app, layer.id, ids);
  if (const auto index = layer_index_of(layers_of(app), layer.id))
    begin_move(app, *index, std::set<std::uint64_t>(ids.begin(), ids.end()), p);
}

// On a plain move's first motion, Alt makes the drag carry copies of the moved nodes; false
// (after telling why) when no ids are left for them.
bool start_move_copies(App& app, VectorToolsState::Drag& d) {
  d.moved_once = true;
  if (!app.alt || d.ids.empty() || d.box_handle || d.arc || d.transform) return true;
  // Inside isolation the moved nodes are the isolated group's children.
  const auto scope = resolve_isolation_path(d.before, d.scope);
  if (!scope) return true;
  std::uint64_t counter = app.live->content.next_object_id;
  auto copies = duplicate_top_nodes(*scope->children, d.ids, counter);
  if (!copies) {
    show_notice(app, tr_text("notice.objects.duplicate_failed"), object_reason_text(copies.error()));
    return false;
  }
  d.copies = std::move(*copies);
  for (VectorToolsState::Drag::OtherLayer& o : d.others) {
    auto more = duplicate_top_nodes(o.before, d.ids, counter);
    if (!more) {
      show_notice(app, tr_text("notice.objects.duplicate_failed"), object_reason_text(more.error()));
      return false;
    }
    o.copies = std::move(*more);
    o.shown_at.reset();
  }
  d.next_id = counter;
  d.preview.reset();
  return true;
}

void selection_event(App& app, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (e.phase == kPointerDown) {
    if (press_arc_handle(app, p)) return;
    if (press_selection_corner(app, p)) return;
    if (press_box_handle(app, e, p)) {
      request_app_redraw(app);
      return;
    }
    const bool double_click = take_double_click(app, e);
    if (!isolation_of(app).empty()) {
      isolated_press(app, p, double_click);
      request_app_redraw(app);
      return;
    }
    const auto hit = node_under(app, p);
    if (hit && double_click) {
      const Layer& layer = layers_of(app).layers[hit->first];
      const VectorNode* node = find_node_by_id(layer.graphic->nodes, hit->second);
      if (node && node->group()) {
        // The group's layer becomes the active one, then its children are what the tool picks.
        select_only(app, layer.id, {hit->second});
        return set_isolation(app, {hit->second});
      }
    }
    if (!hit) {
      // Empty canvas inside the selection's box still grabs the selection.
      const auto box = app.shift ? std::nullopt : selection_box(app);
      if (box && p[0] >= box->second[0] && p[0] <= box->second[2] && p[1] >= box->second[1] &&
          p[1] <= box->second[3]) {
        const ObjectSelection s = object_selection(app);
        begin_move(app, box->first, std::set<std::uint64_t>(s.ids.begin(), s.ids.end()), p);
        request_app_redraw(app);
        return;
      }
      st.marquee = VectorToolsState::Marquee{p, p, false, app.shift};
      if (!app.shift) deselect_objects(app);
      request_app_redraw(app);
      return;
    }
    const auto [index, id] = *hit;
    ObjectSelection now = object_selection(app);
    const std::uint64_t layer_id = layers_of(app).layers[index].id;
    const bool same_layer = now.layer == layer_id;
    // An object of a selection that spans layers, pressed on a layer other than the first
    // one's: the whole selection moves.
    if (!same_layer && !app.shift && std::find(now.ids.begin(), now.ids.end(), id) != now.ids.end())
      if (const auto primary = selection_layer_index(app, now)) {
        begin_move(app, *primary, std::set<std::uint64_t>(now.ids.begin(), now.ids.end()), p);
        request_app_redraw(app);
        return;
      }
    std::vector<std::uint64_t> ids = same_layer ? now.ids : std::vector<std::uint64_t>{};
    const bool selected = std::find(ids.begin(), ids.end(), id) != ids.end();
    if (app.shift && selected) {
      std::erase(ids, id);  // Shift on a selected object takes it out, and moves nothing
      select_only(app, layer_id, std::move(ids));
      request_app_redraw(app);
      return;
    }
    if (!selected) ids = app.shift ? (ids.push_back(id), ids) : std::vector<std::uint64_t>{id};
    select_only(app, layer_id, ids);
    const std::optional<std::size_t> active = layer_index_of(layers_of(app), layer_id);
    if (active) begin_move(app, *active, std::set<std::uint64_t>(ids.begin(), ids.end()), p);
  } else if (e.phase == kPointerMoved) {
    if (st.marquee) st.marquee->current = p;
    if (drag_arc_handle(app, p)) return;
    if (st.drag && !drag_begun(app, *st.drag, p)) return request_app_redraw(app);
    const bool first_move = st.drag && !st.drag->moved_once;
    if (first_move && !start_move_copies(app, *st.drag)) {
      st.drag.reset();
    } else if (st.drag) {
      // Refused, the drag previews by drawing the layer's changed tiles each frame instead.
      if (first_move && drag_lifts_alone(app, *st.drag)) (void)begin_live_object_edit(app);
      st.drag->current = p;
      update_drag_offset(app, *st.drag);
    }
  } else if (e.phase == kPointerUp) {
    if (st.marquee) {
      st.marquee->current = p;
      commit_marquee(app);
    }
    if (drag_arc_handle(app, p)) {
      commit_drag(app);
    } else if (st.drag && !drag_begun(app, *st.drag, p)) {
      st.drag.reset();  // a click: nothing was lifted or moved, and no step is recorded
    } else if (st.drag) {
      st.drag->current = p;
      update_drag_offset(app, *st.drag);
      commit_drag(app);
    }
  }
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The Direct Selection tool

// ---- Direct Selection

// A press on a handle of the box round two or more selected anchors scales or turns them.
bool press_anchor_box(App& app, const CanvasPointerEvent& e, VectorPoint p) {
  const ObjectSelection s = object_selection(app);
  const auto index = selection_layer_index(app, s);
  const auto to_window = canvas_to_window(app);
  if (!index || !to_window || s.anchors.size() < 2) return false;
  const Layer& layer = layers_of(app).layers[*index];
  const auto box = selected_anchors_box(layer.graphic->nodes, s.anchors);
  if (!box) return false;
  const auto handle = transform_handle_hit(handles_of(app, *box), *to_window, {float(e.x), float(e.y)},
                                           points_reach(app, 12.0f) * pixel_scale(app));
  if (!handle) return false;
  VectorToolsState::Drag d;
  d.layer_id = layer.id;
  d.before = layer.graphic->nodes;
  d.start = d.current = p;
  d.anchors = s.anchors;
  d.anchor_box = true;
  d.transform = kIdentityTransform;
  d.box_handle = handle;
  d.box = *box;
  state_of(app).drag = std::move(d);
  return true;
}

// The selection a press on a part of `id` leaves: the object first among the selected ones
// (alone without Shift when it was not selected yet).
std::vector<std::uint64_t> focused_ids(const ObjectSelection& now, std::uint64_t layer_id, std::uint64_t id, bool shift) {
  std::vector<std::uint64_t> ids = now.layer == layer_id ? now.ids : std::vector<std::uint64_t>{};
  const bool selected = std::find(ids.begin(), ids.end(), id) != ids.end();
  if (!selected && !shift) ids.clear();
  std::erase(ids, id);
  ids.insert(ids.begin(), id);
  return ids;
}

// The anchors whose handles show and may be taken: the selected ones, and the anchor whose
// part the last press took on the focused path.
std::vector<SelectedAnchorEntry> anchors_with_handles(App& app, const ObjectSelection& s) {
  std::vector<SelectedAnchorEntry> shown = s.anchors;
  const auto& pressed = state_of(app).pressed_anchor;
  if (pressed && !s.ids.empty() && pressed->object_id == s.ids.front()) shown.push_back(*pressed);
  sort_anchor_entries(shown);
  return shown;
}

// The leaf under `p` a Direct Selection press selects, from the top layer down: inside
// isolation only the isolated group's children on the active layer.
std::optional<std::pair<std::size_t, std::uint64_t>> direct_body_at(App& app, VectorPoint p, float tolerance) {
  const DocumentLayers& doc = layers_of(app);
  const std::vector<std::uint64_t>& path = isolation_of(app);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i) || (!path.empty() && i != doc.active_layer)) continue;
    const VectorNodeList& nodes = doc.layers[i].graphic->nodes;
    if (path.empty()) {
      if (const auto id = leaf_object_at(nodes, p, tolerance)) return std::pair{i, *id};
    } else if (const auto scope = resolve_isolation_path(nodes, path)) {
      if (const auto id = leaf_object_at(*scope->children, p, tolerance, scope->world)) return std::pair{i, *id};
    }
  }
  return std::nullopt;
}

// A Direct Selection press, in this order: the arc handles, the anchor box's handles (an
// anchor on top of one wins), the focused path's nearest anchor, shown handle or corner
// widget, then any live shape's corner widget and any path's anchor, then a segment of the
// focused path, then the object under the press (selected, nothing dragged), else a marquee.
void direct_press(App& app, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (press_arc_handle(app, p)) return;
  DocumentLayers& doc = layers_of(app);
  const ObjectSelection now = object_selection(app);
  const float part_reach = points_reach(app, 8.0f);
  const auto focus_index = selection_layer_index(app, now);
  std::optional<FocusedPart> focus;
  if (focus_index && !now.ids.empty())
    focus = focused_part_at(doc.layers[*focus_index].graphic->nodes, now.ids.front(), p, part_reach,
                            reach(app, kMinOverlayHandle), anchors_with_handles(app, now));
  if (!(focus && focus->part == AnchorPart::Anchor) && press_anchor_box(app, e, p)) {
    st.pressed_anchor.reset();
    return;
  }
  struct Grab {
    std::size_t layer = 0;
    SelectedAnchorEntry at;
    AnchorPart part = AnchorPart::Anchor;
    std::optional<SegmentGrab> segment;
  };
  std::optional<Grab> grab;
  if (focus && !focus->hidden) grab = Grab{*focus_index, {now.ids.front(), focus->subpath, focus->anchor}, focus->part, {}};
  // Nothing of the focused path: any live shape's corner widget, then any path's anchor.
  for (std::size_t i = doc.layers.size(); !focus && !grab && i-- > 0;)
    if (reachable(doc, i))
      if (const auto c = live_corner_widget_at(doc.layers[i].graphic->nodes, p, part_reach))
        grab = Grab{i, {c->object_id, c->subpath, c->anchor}, AnchorPart::CornerRadius, {}};
  for (std::size_t i = doc.layers.size(); !focus && !grab && i-- > 0;)
    if (reachable(doc, i))
      if (const auto a = anchor_part_at(doc.layers[i].graphic->nodes, p, part_reach, {}))
        grab = Grab{i, a->anchor, AnchorPart::Anchor, {}};
  // A segment of the focused path wins over the body under it.
  if (!grab && focus_index && !now.ids.empty())
    if (const auto segment = segment_at(doc.layers[*focus_index].graphic->nodes, now.ids.front(), p, points_reach(app, 6.0f)))
      grab = Grab{*focus_index, {segment->object_id, segment->subpath, segment->segment}, AnchorPart::Anchor, segment};
  if (grab) {
    const Layer& layer = doc.layers[grab->layer];
    const bool same_layer = now.layer == layer.id;
    std::vector<SelectedAnchorEntry> anchors = same_layer ? now.anchors : std::vector<SelectedAnchorEntry>{};
    std::vector<SelectedAnchorEntry>& corners = st.corner_selection;
    if (!same_layer) corners.clear();
    // Without Shift a press keeps a selection the part is in, else takes just the part; Shift
    // adds the part or takes it out.
    const auto choose = [&](std::vector<SelectedAnchorEntry>& list) {
      const bool in = std::find(list.begin(), list.end(), grab->at) != list.end();
      if (app.shift && in) std::erase(list, grab->at);
      else if (app.shift) list.push_back(grab->at);
      else if (!in) list = {grab->at};
    };
    const bool corner = grab->part == AnchorPart::CornerRadius;
    if (grab->segment || (grab->part != AnchorPart::Anchor && !corner)) {
      anchors.clear();
      corners.clear();
    } else if (corner) {
      std::erase_if(corners, [&](const SelectedAnchorEntry& c) { return c.object_id != grab->at.object_id; });
      choose(corners);
      anchors.clear();
    } else {
      choose(anchors);
      corners.clear();
    }
    select_only(app, layer.id, focused_ids(now, layer.id, grab->at.object_id, app.shift), anchors);
    st.pressed_anchor = grab->at;
    VectorToolsState::Drag d;
    d.layer_id = layer.id;
    d.before = layer.graphic->nodes;
    d.start = d.current = p;
    if (grab->segment) {
      d.segment = grab->segment;
    } else if (corner) {
      d.corner = CornerGrab{grab->at.object_id, grab->at.subpath, grab->at.anchor};
      d.corners = corners;
    } else if (grab->part != AnchorPart::Anchor) {
      d.handle = AnchorPartHit{grab->at, grab->part == AnchorPart::InHandle ? AnchorPartKind::InHandle
                                                                           : AnchorPartKind::OutHandle};
      d.pressed = grab->at;
    } else {
      // Pressed among two or more selected anchors, the drag moves them all; else just this one.
      const bool among = std::find(anchors.begin(), anchors.end(), grab->at) != anchors.end();
      d.anchors = among ? anchors : std::vector<SelectedAnchorEntry>{grab->at};
      d.pressed = grab->at;
    }
    st.drag = std::move(d);
    return;
  }
  st.corner_selection.clear();
  st.pressed_anchor.reset();
  if (const auto body = direct_body_at(app, p, points_reach(app, 4.0f))) {
    // The path under the press is selected, nothing dragged. With Alt (outside isolation)
    // each press on the same spot climbs one group further out from the selected node.
    const auto [index, leaf] = *body;
    const Layer& layer = doc.layers[index];
    std::uint64_t chosen = leaf;
    if (app.alt && isolation_of(app).empty()) {
      const std::vector<std::uint64_t> chain = group_chain_of(layer.graphic->nodes, leaf);
      const auto at = now.ids.size() == 1 && now.layer == layer.id ? std::find(chain.begin(), chain.end(), now.ids.front())
                                                                    : chain.end();
      if (at != chain.end()) chosen = std::next(at) != chain.end() ? *std::next(at) : *at;
    }
    select_only(app, layer.id, {chosen});
    return;
  }
  st.marquee = VectorToolsState::Marquee{p, p, true, app.shift};
  if (!app.shift) deselect_objects(app);
}

void direct_event(App& app, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  if (e.phase == kPointerDown) {
    direct_press(app, e, p);
  } else if (e.phase == kPointerMoved || e.phase == kPointerUp) {
    if (st.marquee) st.marquee->current = p;
    if (drag_arc_handle(app, p)) {
    } else if (st.drag && !drag_begun(app, *st.drag, p)) {
      // A click on an anchor, a handle or a segment selects it and moves nothing.
    } else if (st.drag && st.drag->anchor_box) {
      st.drag->current = p;
      update_drag_offset(app, *st.drag);
    } else if (st.drag) {
      // A dragged anchor snaps as a point; a handle, a corner widget or a segment follows
      // the pointer.
      const bool free = st.drag->handle || st.drag->corner || st.drag->segment;
      st.drag->current = free ? p : snap_point(app, p);
      const VectorPoint raw{st.drag->current[0] - st.drag->start[0], st.drag->current[1] - st.drag->start[1]};
      st.drag->offset = app.shift && !st.drag->corner && !st.drag->segment ? constrain_offset_45(raw) : raw;
    }
    if (e.phase == kPointerUp) {
      st.last_snap.reset();
      commit_marquee(app);
      commit_drag(app);
    }
  }
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The cutting tools: Knife, Scissors and Shape Builder run one cut engine over every layer

// Runs the cut on the layers' lists as one undo step; the pieces become the selection. A
// refusal is told under `title` and nothing changes.
bool run_cut(App& app, const PathCutRequest& request, std::vector<std::uint64_t> selected, const std::string& title) {
  if (!vector_tools_have_history(app)) return false;
  const DocumentLayers& doc = layers_of(app);
  std::vector<VectorNodeList> lists;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    lists.push_back(reachable(doc, i) ? doc.layers[i].graphic->nodes : VectorNodeList{});
  auto cut = run_path_cut(lists, selected, request, app.live->content.next_object_id);
  if (!cut) {
    show_notice(app, title, tr_error_text(cut.error()));
    return false;
  }
  std::vector<SceneChange> changes;
  std::optional<std::uint64_t> first_layer;
  for (std::size_t i = 0; i < doc.layers.size() && i < cut->layers.size(); ++i) {
    if (!reachable(doc, i) || cut->layers[i] == lists[i]) continue;
    changes.push_back({lists[i], doc.layers[i].id, std::move(cut->layers[i])});
    if (!first_layer) first_layer = doc.layers[i].id;
  }
  if (changes.empty()) return false;
  if (!commit_edited_objects(app, std::move(changes))) return false;
  app.live->content.next_object_id = cut->next_id;
  select_only(app, *first_layer, std::move(cut->selection));
  return true;
}

void scissors_press(App& app, VectorPoint p) {
  const DocumentLayers& doc = layers_of(app);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i)) continue;
    const auto hit = path_point_at(doc.layers[i].graphic->nodes, p, reach(app, 6.0f));
    if (!hit) continue;
    (void)run_cut(app, ScissorsCut{hit->subpath, hit->segment, hit->t}, {hit->object_id}, tr_text("notice.vtools.cut_failed"));
    return;
  }
}

float gesture_length(const std::vector<VectorPoint>& points) {
  float length = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    length += std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
  return length;
}

// The Object Lasso's polygon against the selection of the press: replaced, added to (Shift),
// taken from (Alt), or narrowed to what both hold (Shift and Alt).
void finish_lasso(App& app, const VectorToolsState::Gesture& g) {
  if (g.points.size() < 3) return;
  const DocumentLayers& doc = layers_of(app);
  std::vector<std::uint64_t> hits;
  std::optional<std::uint64_t> layer_id;
  std::uint64_t budget = kLassoWorkBudget;
  for (std::size_t i = doc.layers.size(); i-- > 0 && !layer_id;) {
    if (!reachable(doc, i)) continue;
    auto found = nodes_in_lasso(doc.layers[i].graphic->nodes, g.points, budget);
    // The selection stays as the press found it.
    if (!found) return show_notice(app, tr_text("notice.vtools.lasso_failed"), object_reason_text(found.error()));
    hits = std::move(*found);
    if (!hits.empty()) layer_id = doc.layers[i].id;
  }
  const auto hit = [&](std::uint64_t id) { return std::find(hits.begin(), hits.end(), id) != hits.end(); };
  std::vector<std::uint64_t> ids;
  const std::vector<std::uint64_t>& before = g.before.ids;
  if (!g.shift && !g.alt) {
    ids = hits;
  } else if (!g.shift) {
    for (std::uint64_t id : before)
      if (!hit(id)) ids.push_back(id);
  } else if (!g.alt) {
    ids = before;
    for (std::uint64_t id : hits)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  } else {
    for (std::uint64_t id : before)
      if (hit(id)) ids.push_back(id);
  }
  if (ids.empty()) return deselect_objects(app);
  select_only(app, layer_id.value_or(g.before.layer.value_or(0)), std::move(ids));
}

// The Vector Eraser over the selected paths of the selection's layer, one undo step. With
// nothing selected it erases from every visible, unlocked path of the active layer (outside
// isolation), and the selection stays empty.
void erase_selection(App& app, const std::vector<VectorPoint>& gesture) {
  ObjectSelection s = object_selection(app);
  const DocumentLayers& doc = layers_of(app);
  const bool everything = s.ids.empty();
  if (everything && isolation_of(app).empty() && doc.active_layer < doc.layers.size() &&
      reachable(doc, doc.active_layer)) {
    s.layer = doc.layers[doc.active_layer].id;
    s.ids = visible_unlocked_ids(doc.layers[doc.active_layer].graphic->nodes);
  }
  const auto index = selection_layer_index(app, s);
  if (!index) return;
  const VectorNodeList& before = doc.layers[*index].graphic->nodes;
  std::uint64_t next = app.live->content.next_object_id;
  auto erased = erase_with_gesture(before, s.ids, gesture, eraser_radius(state_of(app)), next);
  if (!erased) return show_notice(app, tr_text("notice.vtools.erase_failed"), object_reason_text(erased.error()));
  if (!erased->changed) return;
  // Inside a clipping group the eraser may not take the mask or the last content away.
  if (auto refusal = check_clip_group_integrity(before, erased->nodes))
    return show_notice(app, tr_text("notice.vtools.erase_failed"), object_reason_text(*refusal));
  const std::uint64_t layer_id = *s.layer;
  if (!commit_edited_objects(app, {SceneChange{before, layer_id, std::move(erased->nodes)}})) return;
  app.live->content.next_object_id = next;
  if (everything || erased->selection.empty()) return deselect_objects(app);
  select_only(app, layer_id, std::move(erased->selection));
}

void finish_gesture(App& app) {
  VectorToolsState& st = state_of(app);
  if (!st.gesture) return;
  const VectorToolsState::Gesture g = std::move(*st.gesture);
  st.gesture.reset();
  request_app_redraw(app);
  if (g.tool == kGraphicLasso) return finish_lasso(app, g);
  const std::vector<std::uint64_t> selected = object_selection(app).ids;
  // A Shape Builder press without filled paths to build from says so, whatever its length.
  if (g.tool == kShapeBuilder && selected.empty())
    return show_status(app, tr_text("notice.vtools.shape_builder"), tr_text("notice.vtools.shape_builder.text"), true);
  if (g.tool != kVectorEraser && gesture_length(g.points) < 2.0f) return;
  if (g.tool == kVectorEraser) {
    erase_selection(app, g.points);
  } else if (g.tool == kKnife) {
    (void)run_cut(app, KnifeCut{g.points}, selected, tr_text("notice.vtools.cut_failed"));
  } else if (g.tool == kShapeBuilder) {
    (void)run_cut(app, ShapeBuilderCut{g.points, g.alt}, selected, tr_text("notice.vtools.build_failed"));
  }
}

void gesture_event(App& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p) {
  VectorToolsState& st = state_of(app);
  // The Shape Builder highlights every region its gesture has crossed: those of the press
  // point, then those of each segment the drag adds.
  const auto cross = [&](std::span<const VectorPoint> piece) {
    if (tool != kShapeBuilder) return;
    if (const auto regions = shape_builder_regions(app)) add_regions_crossed(*regions, piece, st.builder_crossed);
  };
  if (e.phase == kPointerDown) {
    st.gesture = VectorToolsState::Gesture{tool, {p}, app.shift, app.alt, object_selection(app)};
    st.builder_crossed.clear();
    cross(std::span<const VectorPoint>(&p, 1));
  } else if (st.gesture && tool == kVectorEraser && app.shift && e.phase != kPointerDown) {
    // Shift makes the eraser's stroke one straight line from where it began.
    st.gesture->points = constrained_eraser_gesture(st.gesture->points.front(), p);
    if (e.phase == kPointerUp) finish_gesture(app);
  } else if (st.gesture && e.phase == kPointerMoved) {
    std::vector<VectorPoint>& pts = st.gesture->points;
    const VectorPoint last = pts.back();
    // The cutting gestures keep a point one screen pixel (at least half a unit) from the last;
    // the lasso, two pixels.
    const float scale = pixel_scale(app);
    const float spacing = tool == kGraphicLasso ? 2.0f / scale : std::max(1.0f / std::max(scale, 0.01f), 0.5f);
    if (pts.size() < kMaxGesturePoints && std::hypot(p[0] - last[0], p[1] - last[1]) >= spacing) {
      pts.push_back(p);
      cross(std::span<const VectorPoint>(pts).last(2));
    }
  } else if (st.gesture && e.phase == kPointerUp) {
    if (st.gesture->points.size() < kMaxGesturePoints) st.gesture->points.push_back(p);
    finish_gesture(app);
  }
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// The Width tool

void finish_width_drag(App& app) {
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

// The nearest width spot of the selected unlocked strokes that a Width press at `p` takes,
// with the stroke row it edits.
std::optional<std::pair<WidthSpot, AppearanceItem>> selected_width_spot(App& app, VectorPoint p) {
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

void width_event(App& app, const CanvasPointerEvent& e, VectorPoint p) {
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

// ---------------------------------------------------------------------------------------
// Join

// The Join tool: with fewer than two objects selected, the one under the press is selected
// first; then Join Selected Paths runs.
void join_press(App& app, VectorPoint p) {
  if (object_selection(app).ids.size() < 2) {
    const auto hit = node_under(app, p);
    if (!hit) return;
    select_only(app, layers_of(app).layers[hit->first].id, {hit->second});
  }
  join_selected_paths(app);
}

// ---------------------------------------------------------------------------------------
// Rotate, Scale and Reflect

PivotTool pivot_tool(ToolId t) {
  return t == kGraphicRotate ? PivotTool::Rotate : t == kGraphicScale ? PivotTool::Scale : PivotTool::Reflect;
}

// The pivot goes to the centre of the selection's box and belongs to the selection as it is
// now; false (the pivot belonging to nothing) without a selection that has a box.
bool center_pivot(App& app) {
  VectorToolsState::Pivot& pv = state_of(app).pivot;
  pv.ids.clear();
  const ObjectSelection s = object_selection(app);
  const auto index = selection_layer_index(app, s);
  if (!index) return false;
  const std::set<std::uint64_t> ids(s.ids.begin(), s.ids.end());
  const auto bounds = scoped_bounds(app, layers_of(app).layers[*index].graphic->nodes, ids);
  if (!bounds) return false;
  pv.ids = s.ids;
  pv.point = {((*bounds)[0] + (*bounds)[2]) / 2, ((*bounds)[1] + (*bounds)[3]) / 2};
  return true;
}

// `points` display points in canvas units for the pivot tools: the larger of the measures by
// the window's mapping and by the view's zoom, so that a click is not missed at any zoom.
float pivot_reach(const App& app, float points) {
  const double backing = app.main_window ? window_scale_factor(app.main_window) : 1.0;
  const float pixels = points * (std::isfinite(backing) && backing > 0 ? float(backing) : 1.0f);
  const float by_view = pixels / std::max(app.live ? app.live->view.zoom : 1.0f, 0.01f);
  const float by_window = points_reach(app, points);
  return std::isfinite(by_window) ? std::max(by_window, by_view) : by_view;
}

// Ends a pivot tool's press: one that stayed within a click of where it began places the
// pivot there and changes nothing else; a transform drag is applied as one step. A press on
// the pivot has moved it already.
void finish_pivot_drag(App& app) {
  VectorToolsState& st = state_of(app);
  VectorToolsState::Pivot& pv = st.pivot;
  using State = VectorToolsState::Pivot::State;
  const State was = pv.state;
  if (was == State::Idle) return;
  pv.state = State::Idle;
  if (was == State::Transforming && std::hypot(pv.current[0] - pv.press[0], pv.current[1] - pv.press[1]) <= pivot_reach(app, 2.0f)) {
    pv.point = pv.press;
    st.drag.reset();
  } else if (st.drag) {
    commit_drag(app);
  }
}

void pivot_event(App& app, ToolId tool, const CanvasPointerEvent& e, VectorPoint p) {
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
      st.drag.reset();
      st.marquee.reset();
      pv.ids.clear();
      return;
    }
    const std::set<std::uint64_t> ids(s.ids.begin(), s.ids.end());
    if (pv.ids != s.ids && !center_pivot(app)) return;
    pv.press = pv.current = p;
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
      st.drag->transform = pivot_transform(pivot_tool(tool), pv.point, pv.press, p, app.shift);
    }
  } else if (e.phase == kPointerUp && pv.state != State::Idle) {
    pv.current = p;
    if (pv.state == State::Transforming && st.drag) st.drag->transform = pivot_transform(pivot_tool(tool), pv.point, pv.press, p, app.shift);
    finish_pivot_drag(app);
  }
  request_app_redraw(app);
}

// ---------------------------------------------------------------------------------------
// Keys

// The arrow keys move the selection one unit (ten with Shift) as one undo step.
bool nudge_selection(App& app, VectorPoint delta) {
  const ObjectSelection s = object_selection(app);
  const DocumentLayers& doc = layers_of(app);
  const auto index = selection_layer_index(app, s);
  if (!index) return false;
  VectorToolsState::Drag d;
  d.layer_id = *s.layer;
  d.before = doc.layers[*index].graphic->nodes;
  d.offset = delta;
  if (canvas_tool(app) == kDirectSelect) {
    d.anchors = s.anchors;
  } else {
    d.ids = std::set<std::uint64_t>(s.ids.begin(), s.ids.end());
    d.scope = isolation_of(app);
  }
  state_of(app).drag = std::move(d);
  commit_drag(app);
  return true;
}

// Delete and Backspace with anchors selected: those anchors go; a path left without any is
// removed. One undo step.
bool delete_selected_anchors(App& app) {
  const ObjectSelection s = object_selection(app);
  const DocumentLayers& doc = layers_of(app);
  const auto index = selection_layer_index(app, s);
  if (s.anchors.empty() || !index) return false;
  const VectorNodeList& before = doc.layers[*index].graphic->nodes;
  VectorNodeList after = before;
  std::set<std::uint64_t> emptied;
  std::map<std::uint64_t, std::vector<SelectedAnchorEntry>> by_object;
  for (const SelectedAnchorEntry& a : s.anchors) by_object[a.object_id].push_back(a);
  for (auto& [id, anchors] : by_object) {
    (void)edit_node_by_id(after, id, [&](VectorNode& node) {
      VectorObject* o = node.object();
      if (o == nullptr) return;
      std::sort(anchors.begin(), anchors.end(), [](const SelectedAnchorEntry& x, const SelectedAnchorEntry& y) {
        return std::pair(x.subpath, x.anchor) > std::pair(y.subpath, y.anchor);
      });
      for (const SelectedAnchorEntry& a : anchors)
        if (a.subpath < o->subpaths.size() && a.anchor < o->subpaths[a.subpath].anchors.size())
          o->subpaths[a.subpath].anchors.erase(o->subpaths[a.subpath].anchors.begin() + std::ptrdiff_t(a.anchor));
      std::erase_if(o->subpaths, [](const SubPath& sp) { return sp.anchors.empty(); });
      o->live.reset();
      if (o->subpaths.empty()) emptied.insert(id);
    });
  }
  remove_objects_by_id(after, std::unordered_set<std::uint64_t>(emptied.begin(), emptied.end()));
  if (!commit_edited_objects(app, {SceneChange{before, *s.layer, std::move(after)}})) return true;
  std::vector<std::uint64_t> ids = s.ids;
  std::erase_if(ids, [&](std::uint64_t id) { return emptied.contains(id); });
  select_only(app, *s.layer, std::move(ids));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The pen path drawn point by point

void pen_path_press(App& app, VectorPoint at, double x, double y) {
  if (!app.live || !std::isfinite(at[0]) || !std::isfinite(at[1])) return;
  VectorToolsState& st = state_of(app);
  const VectorPoint p = snap_point(app, at);
  const float backing = app.main_window ? float(window_scale_factor(app.main_window)) : 1.0f;
  const float radius = pen_hit_radius(backing, app_view_zoom_factor(app).value_or(pixel_scale(app)), 1.0f / pixel_scale(app));
  const bool twice = pen_double_click(st.pen_path_click, std::chrono::steady_clock::now(), {x, y}, backing);
  const PenPressResult result = pen_path_press(st.pen_path, p, radius, twice);
  if (result == PenPressResult::Redraw) return request_app_redraw(app);
  finish_pen_path(app, result == PenPressResult::FinishClosed);
}

void pen_path_drag(App& app, VectorPoint at) {
  if (!app.live || !pen_path_pending(app) || !std::isfinite(at[0]) || !std::isfinite(at[1])) return;
  pen_path_drag(app.vector_tools->pen_path, snap_point(app, at));
  request_app_redraw(app);
}

void pen_path_release(App& app) {
  if (app.vector_tools) pen_path_release(app.vector_tools->pen_path);
}

bool pen_path_pending(const App& app) { return app.vector_tools && app.vector_tools->pen_path.state != PenPathState::None; }

void finish_pen_path(App& app, bool close) {
  if (!pen_path_pending(app)) return;
  std::optional<SubPath> path = finish_pen_path(app.vector_tools->pen_path, close);
  request_app_redraw(app);
  if (!path || !app.live || !vector_tools_have_history(app)) return;
  add_path_object(app, std::move(*path));
}

bool cancel_pen_path(App& app) {
  if (!pen_path_pending(app)) return false;
  cancel_pen_path(app.vector_tools->pen_path);
  request_app_redraw(app);
  return true;
}

std::optional<LiftedPlace> lifted_object_place(const App& app) {
  if (!app.vector_tools || !app.vector_tools->lifted || !app.vector_tools->lifted->node) return std::nullopt;
  const LiftedObject& lifted = *app.vector_tools->lifted;
  return LiftedPlace{lifted.layer_id, lifted.index, lifted.node};
}

VectorToolsState& vector_tools_state(App& app) { return state_of(app); }

void exit_vector_isolation(App& app) {
  if (isolation_of(app).empty()) return;
  std::vector<std::uint64_t> path = isolation_of(app);
  path.pop_back();
  set_isolation(app, std::move(path));
}

std::shared_ptr<const std::vector<DividedRegion>> shape_builder_regions(App& app) {
  if (!vector_tools_have_history(app)) return nullptr;
  const std::vector<std::uint64_t> ids = object_selection(app).ids;
  if (ids.empty()) return nullptr;
  const DocumentLayers& doc = layers_of(app);
  std::vector<std::shared_ptr<const GraphicContent>> graphics;
  std::vector<VectorNodeList> lists;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const bool open = reachable(doc, i);
    graphics.push_back(open ? doc.layers[i].graphic : nullptr);
    lists.push_back(open ? doc.layers[i].graphic->nodes : VectorNodeList{});
  }
  VectorToolsState& st = state_of(app);
  // An edit of any layer's artwork makes a new content record, so equal records hold the
  // same outlines.
  if (st.builder_regions && st.builder_regions->graphics == graphics && st.builder_regions->ids == ids)
    return st.builder_regions->regions;
  std::shared_ptr<const std::vector<DividedRegion>> regions;
  if (auto candidates = collect_cut_candidates(lists, ids, true, true))
    if (auto divided = divide_cut_candidates(*candidates))
      regions = std::make_shared<const std::vector<DividedRegion>>(std::move(*divided));
  st.builder_regions = VectorToolsState::BuilderRegions{std::move(graphics), ids, regions};
  return regions;
}

bool validate_vector_isolation(App& app) {
  if (isolation_of(app).empty()) return true;
  const DocumentLayers* doc = app.live ? &layers_of(app) : nullptr;
  const Layer* layer = doc && doc->active_layer < doc->layers.size() ? &doc->layers[doc->active_layer] : nullptr;
  if (layer && layer->graphic && resolve_isolation_path(layer->graphic->nodes, isolation_of(app))) return true;
  set_isolation(app, {});
  return false;
}
std::optional<VectorTransform> vector_canvas_to_window(const App& app) { return canvas_to_window(app); }
float vector_pixel_scale(const App& app) { return pixel_scale(app); }
const std::optional<VectorNodeList>& vector_dragged_list(VectorToolsState::Drag& drag) {
  const float angle = drag.arc ? drag.arc->angle : 0.0f;
  if (!drag.preview || drag.preview->offset != drag.offset || drag.preview->transform != drag.transform ||
      drag.preview->arc_angle != angle)
    drag.preview = VectorToolsState::Drag::Preview{drag.offset, angle, drag.transform, dragged_list(drag)};
  return drag.preview->list;
}
void vector_context_click(App& app, double x, double y) {
  if (!app.live || app_document_mode(app) != DocumentMode::Vector || !vector_tools_have_history(app)) return;
  // A gesture under way keeps its selection.
  if (app.vector_tools) {
    const VectorToolsState& st = *app.vector_tools;
    if (st.pen || st.shape || st.drag || st.marquee || st.gesture || st.freehand || st.width) return;
  }
  const auto p = canvas_point(app, x, y);
  if (!p) return;
  const VectorPoint at{std::clamp((*p)[0], 0.0f, float(app.live->content.width)),
                       std::clamp((*p)[1], 0.0f, float(app.live->content.height))};
  const auto hit = node_under(app, at);
  if (!hit) return;
  const ObjectSelection now = object_selection(app);
  if (std::find(now.ids.begin(), now.ids.end(), hit->second) != now.ids.end()) return;
  select_only(app, layers_of(app).layers[hit->first].id, {hit->second});
  request_app_redraw(app);
}

void end_vector_drag_preview(App& app) { end_drag_preview(app); }

std::optional<HandleLayout> vector_selection_handles(App& app) {
  const auto box = selection_box(app);
  if (!box) return std::nullopt;
  return handles_of(app, box->second);
}

std::vector<ArcHandleMark> vector_arc_handle_marks(App& app) {
  std::vector<ArcHandleMark> out;
  if (!app.live || !app.vector_tools) return out;
  const VectorToolsState& st = *app.vector_tools;
  // Another gesture of the tools hides them; the handle being dragged is marked.
  if ((st.drag && !st.drag->arc) || st.marquee) return out;
  const auto target = single_arc_object(app);
  if (!target) return out;
  for (const ArcHandleSpot& spot : arc_handle_spots(*target->object, target->world))
    out.push_back({spot.kind, spot.point, st.drag && st.drag->arc->kind == spot.kind});
  return out;
}

bool vector_hover_shows(App& app, ToolId tool) {
  if (!app.vector_tools || !app.vector_tools->hover) return false;
  const VectorToolsState& st = *app.vector_tools;
  if (tool != kPen && tool != kDirectSelect && tool != kGraphicSelect) return false;
  if (tool == kPen && (st.pen || pen_path_pending(app))) return false;
  return !st.drag && !st.marquee && !st.shape && !st.gesture && !st.width && !st.gradient && !st.curvature &&
         !st.freehand && !st.artboard;
}

std::string vector_pen_hover_label(App& app) {
  if (!app.vector_tools || !app.vector_tools->hover) return {};
  const VectorToolsState& st = *app.vector_tools;
  if (st.pen) {
    const PenSession& s = *st.pen;
    const bool near_first =
        s.anchors.size() >= 2 && !s.pressed && point_distance(s.preview, s.anchors.front().pos) <= points_reach(app, 16.0f);
    return near_first ? tr_text("canvas.pen.close") : std::string{};
  }
  if (pen_path_pending(app)) {
    const PendingPenPath& path = st.pen_path;
    const bool near_first = path.points.size() >= 2 && path.state != PenPathState::Dragging &&
                            point_distance(path.last_pointer, path.points.front().pos) <= points_reach(app, 16.0f);
    return near_first ? tr_text("canvas.pen.close") : std::string{};
  }
  const auto& hit = st.hover->pen;
  if (!hit) return {};
  switch (hit->kind) {
    case PenHit::Kind::Anchor: return app.alt ? tr_text("canvas.pen.convert") : std::string("-");
    case PenHit::Kind::Segment: return "+";
    case PenHit::Kind::OpenEnd: return tr_text("canvas.pen.continue");
  }
  return {};
}

std::optional<HandleLayout> vector_anchor_box_handles(App& app) {
  if (!app.live) return std::nullopt;
  const ObjectSelection s = object_selection(app);
  const auto index = selection_layer_index(app, s);
  if (!index || s.anchors.size() < 2) return std::nullopt;
  const auto box = selected_anchors_box(layers_of(app).layers[*index].graphic->nodes, s.anchors);
  if (!box) return std::nullopt;
  return handles_of(app, *box);
}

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
  } else {
    end_drag_preview(app);
  }
}

std::optional<VectorObject> vector_shape_preview(App& app, const VectorToolsState::ShapeDrag& drag) {
  return shape_of(app, drag, 0);
}

// ---------------------------------------------------------------------------------------
// Entry points

bool vector_tool_event(App& app, ToolId tool, const CanvasPointerEvent& e) {
  const bool gestures = tool == kKnife || tool == kShapeBuilder || tool == kGraphicLasso || tool == kVectorEraser;
  const bool pivots = tool >= kGraphicRotate && tool <= kGraphicReflect;
  const bool freehand = tool == kPencil || tool == kGraphicBrush;
  const bool ours = tool == kPen || tool == kCurvature || tool == kDirectSelect || is_selection_tool(tool) ||
                    is_shape_tool(tool) || tool == kScissors || tool == kJoin || tool == kGraphicWidth || gestures ||
                    pivots || freehand || tool == kGraphicGradient || tool == kGraphicStylePicker || tool == kArtboard;
  if (!ours) return false;
  if (e.phase == kPointerDown) (void)land_vector_redraw(app);  // a press edits what the tiles show
  // While a layer's vector mask is being edited, Direct Selection drags its points.
  if (tool == kDirectSelect && vector_mask_point_event(app, e)) return true;
  if (!vector_tools_have_history(app)) return true;
  auto p = canvas_point(app, e.x, e.y);
  if (!p) return true;
  // Tools receive points on the canvas: one outside is held at its edge.
  *p = {std::clamp((*p)[0], 0.0f, float(app.live->content.width)), std::clamp((*p)[1], 0.0f, float(app.live->content.height))};
  if (e.phase == kPointerDown) {
    state_of(app).last_snap.reset();
    // The drawing tools do nothing on a locked layer; the others still select and cut.
    const DocumentLayers& doc = layers_of(app);
    const bool locked = doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].locked;
    if (locked && (is_shape_tool(tool) || pivots || freehand || tool == kJoin)) return true;
  }
  if (tool == kArtboard) {
    artboard_tool_event(app, e, *p);
  } else if (tool == kCurvature) {
    curvature_event(app, e, *p);
  } else if (tool == kScissors) {
    if (e.phase == kPointerDown) scissors_press(app, *p);
  } else if (tool == kJoin) {
    if (e.phase == kPointerDown) join_press(app, *p);
  } else if (tool == kGraphicWidth) {
    width_event(app, e, *p);
  } else if (tool == kGraphicGradient) {
    gradient_tool_event(app, e, *p);
  } else if (tool == kGraphicStylePicker) {
    if (e.phase == kPointerDown) pick_style_at_point(app, *p);
  } else if (gestures) {
    gesture_event(app, tool, e, *p);
  } else if (pivots) {
    pivot_event(app, tool, e, *p);
  } else if (freehand) {
    freehand_event(app, tool, e, *p);
  } else if (is_shape_tool(tool)) {
    shape_event(app, tool, e, *p);
  } else if (tool == kPen) {
    pen_event(app, e, *p);
  } else if (tool == kDirectSelect) {
    direct_event(app, e, *p);
  } else {
    selection_event(app, e, *p);
  }
  return true;
}

// The object under the pointer and what a Pen press there would meet, for the hover
// highlight and the Pen's label.
void update_vector_hover(App& app, ToolId tool, double x, double y) {
  VectorToolsState& st = state_of(app);
  st.hover.reset();
  if (tool != kPen && tool != kDirectSelect && tool != kGraphicSelect) return;
  const auto p = canvas_point(app, x, y);
  if (!p || (*p)[0] < 0 || (*p)[1] < 0 || (*p)[0] > float(app.live->content.width) ||
      (*p)[1] > float(app.live->content.height))
    return;
  VectorToolsState::Hover h;
  h.window = {float(x), float(y)};
  // Inside an isolated group only its children, on the active layer, are offered.
  const std::vector<std::uint64_t>& path = isolation_of(app);
  const DocumentLayers& doc = layers_of(app);
  for (std::size_t i = doc.layers.size(); i-- > 0;) {
    if (!reachable(doc, i) || (!path.empty() && i != doc.active_layer)) continue;
    const Layer& layer = doc.layers[i];
    const VectorNodeList& nodes = layer.graphic->nodes;
    if (tool == kPen && !st.pen && !h.pen && path.empty())
      h.pen = pen_hit_test(nodes, *p, reach(app, 7.0f), reach(app, 5.0f));
    if (h.leaf) continue;
    const auto scope = resolve_isolation_path(nodes, path);
    const auto into_scope = scope ? invert_affine_2d(scope->world) : std::nullopt;
    if (!into_scope) continue;
    const auto id = leaf_object_at(*scope->children, apply_transform(*into_scope, *p), reach(app, 4.0f));
    if (!id) continue;
    std::vector<EditableLeaf> leaves;
    editable_node_leaves(*scope->children, scope->world, 0, leaves);
    for (const EditableLeaf& leaf : leaves)
      if (leaf.node->id() == *id) {
        h.layer_id = layer.id;
        h.graphic = layer.graphic;
        h.leaf = leaf.node;
        h.world = leaf.world;
        break;
      }
    if (tool != kPen || st.pen || h.pen) break;
  }
  st.hover = std::move(h);
}

void vector_tool_hover(App& app, ToolId tool, double x, double y) {
  if (app.live && vector_tools_have_history(app)) {
    const bool had = app.vector_tools && app.vector_tools->hover;
    update_vector_hover(app, tool, x, y);
    if (had || state_of(app).hover) request_app_redraw(app);
  }
  if (tool == kGraphicWidth && app.live && vector_tools_have_history(app)) {
    // The width point a press would take is marked while the pointer hovers over it.
    VectorToolsState& st = state_of(app);
    const bool had = st.width_hover.has_value();
    st.width_hover.reset();
    if (const auto p = canvas_point(app, x, y); p && !st.width)
      if (auto picked = selected_width_spot(app, *p)) st.width_hover = picked->first;
    if (had || st.width_hover) request_app_redraw(app);
    return;
  }
  if (tool == kCurvature && app.vector_tools && app.vector_tools->curvature && app.live) {
    if (const auto p = canvas_point(app, x, y)) {
      app.vector_tools->curvature->pointer = snap_point(app, *p);
      request_app_redraw(app);
    }
    return;
  }
  if (tool != kPen || !app.vector_tools || !app.vector_tools->pen || !app.live) return;
  const auto p = canvas_point(app, x, y);
  if (!p) return;
  PenSession& s = *app.vector_tools->pen;
  s.preview = snap_pen_point(s.anchors, snap_point(app, *p), app.shift ? Constrain::Yes : Constrain::No, Snapping::Off,
                             pixel_scale(app));
  request_app_redraw(app);
}

bool vector_tool_key(App& app, std::string_view code, bool shift) {
  if (!app.live) return false;
  const auto tool = canvas_tool(app);
  if (!tool || *tool < kPen || *tool > kGraphicReflect) return false;
  if (code == "Escape") {
    if (cancel_vector_gestures(app)) return true;
    if (isolation_of(app).empty()) return false;
    exit_vector_isolation(app);
    return true;
  }
  if (code == "Enter" || code == "NumpadEnter") {
    if (app.vector_tools && app.vector_tools->curvature) {
      finish_curvature_path(app, false);
      return true;
    }
    if (!app.vector_tools || !app.vector_tools->pen) return false;
    finish_path_edit(app, false);
    return true;
  }
  if (!vector_tools_have_history(app)) return false;
  // With anchors picked they go; otherwise the selected objects do, as Edit > Delete.
  if ((code == "Delete" || code == "Backspace") && (*tool == kDirectSelect || *tool == kGraphicSelect)) {
    if (*tool == kDirectSelect && delete_selected_anchors(app)) return true;
    return delete_selected_objects(app);
  }
  const float step = shift ? 10.0f : 1.0f;
  VectorPoint delta{};
  if (code == "ArrowLeft") delta = {-step, 0};
  else if (code == "ArrowRight") delta = {step, 0};
  else if (code == "ArrowUp") delta = {0, -step};
  else if (code == "ArrowDown") delta = {0, step};
  else return false;
  VectorToolsState& st = state_of(app);
  // While a polygon, star or spiral is dragged out, Up and Down step its count or turns.
  if (st.shape && (*tool == kGraphicPolygon || *tool == kGraphicStar || *tool == kGraphicSpiral)) {
    if (delta[1] == 0) return false;
    const int step = delta[1] < 0 ? 1 : -1;
    ShapeToolOptions& o = st.shape_options;
    if (*tool == kGraphicPolygon) o.polygon_sides = std::uint32_t(std::clamp(int(o.polygon_sides) + step, 3, 100));
    if (*tool == kGraphicStar) o.star_points = std::uint32_t(std::clamp(int(o.star_points) + step, 3, 100));
    if (*tool == kGraphicSpiral) o.spiral_turns = std::clamp(o.spiral_turns + 0.5f * float(step), 0.5f, 20.0f);
    request_app_redraw(app);
    return true;
  }
  const bool objects = *tool == kGraphicSelect || *tool == kPathfinder;
  if ((!objects && *tool != kDirectSelect) || st.drag || st.pen) return false;
  if (*tool == kDirectSelect && object_selection(app).anchors.empty()) return false;
  return nudge_selection(app, delta);
}

// Ends a held drag unapplied: the layer gets the list the press found back, a lifted object
// its old place and pixels, and the history no step.
void drop_held_drag(App& app) {
  VectorToolsState& st = state_of(app);
  st.drag.reset();
  st.pivot.state = VectorToolsState::Pivot::State::Idle;
  end_drag_preview(app);
}

// A move that holds its object lifted out of the layer is not applied by a save or a switch:
// the object goes back where the press found it, as Escape puts it back.
bool put_back_lifted_drag(App& app) {
  if (!app.vector_tools || !app.vector_tools->drag || !app.vector_tools->lifted || !app.vector_tools->lifted->node)
    return false;
  drop_held_drag(app);
  request_app_redraw(app);
  return true;
}

bool finish_vector_gestures(App& app) {
  if (!app.vector_tools) return false;
  VectorToolsState& st = *app.vector_tools;
  const bool lifted = put_back_lifted_drag(app);
  const bool any = lifted || st.pen || st.shape || st.drag || st.marquee || st.gesture || st.freehand || st.width ||
                   st.curvature || st.gradient || st.artboard || pen_path_pending(app);
  if (st.pen) finish_path_edit(app, false);
  (void)finish_artboard_tool_drag(app);
  finish_gradient_drag(app);
  if (st.curvature) finish_curvature_path(app, false);
  if (st.width) finish_width_drag(app);
  if (st.freehand) finish_drawn_path(app);
  finish_pen_path(app, false);
  // A gesture or drag still under the button is applied where it has got to, as its release
  // would apply it: a save, a switch or a resize keeps what the user has drawn or moved.
  finish_gesture(app);
  finish_shape_drag(app);
  commit_marquee(app);
  finish_pivot_drag(app);
  commit_drag(app);
  st.last_snap.reset();
  end_drag_preview(app);
  // Whatever settles the gestures reads or changes the document next.
  (void)land_vector_redraw(app);
  if (any) request_app_redraw(app);
  return any;
}

bool cancel_vector_gestures(App& app) {
  if (!app.vector_tools) return false;
  (void)land_vector_redraw(app);
  VectorToolsState& st = *app.vector_tools;
  const bool any = st.pen || st.shape || st.drag || st.marquee || st.gesture || st.freehand || st.width ||
                   st.curvature || st.gradient || st.artboard;
  cancel_gradient_drag(app);
  (void)cancel_artboard_tool_drag(app);
  st.pen.reset();
  st.curvature.reset();
  st.width.reset();
  st.width_preview.reset();
  st.pen_source.reset();
  st.freehand.reset();
  st.gesture.reset();
  st.builder_crossed.clear();  // the Shape Builder's highlight goes with its gesture
  st.shape.reset();
  st.marquee.reset();
  st.last_snap.reset();
  drop_held_drag(app);
  if (any) request_app_redraw(app);
  return any;
}

bool finish_pending_object_edit(App& app) {
  if (put_back_lifted_drag(app)) return true;
  if (!app.vector_tools || !app.vector_tools->drag || !app.vector_tools->drag->scrub) return false;
  commit_drag(app);
  return true;
}

bool pending_path_open(const App& app) {
  return app.vector_tools && (app.vector_tools->pen || app.vector_tools->curvature || pen_path_pending(app));
}

bool step_back_pending_path(App& app) {
  if (!app.vector_tools) return false;
  VectorToolsState& st = *app.vector_tools;
  if (st.pen) {
    PenSession& pen = *st.pen;
    if (pen.pressed && pen.close_pending) {
      pen.close_pending = false;
      pen.pressed = false;
    } else {
      if (!pen.anchors.empty()) pen.anchors.pop_back();
      pen.pressed = false;
      pen.close_pending = false;
      if (pen.anchors.empty()) {
        st.pen.reset();
        st.pen_source.reset();
      }
    }
    request_app_redraw(app);
    return true;
  }
  if (st.curvature) {
    VectorToolsState::Curvature& path = *st.curvature;
    if (!path.points.empty()) path.points.pop_back();
    path.active.reset();
    path.dragging = false;
    if (path.points.empty()) st.curvature.reset();
    request_app_redraw(app);
    return true;
  }
  if (pen_path_pending(app)) {
    // The path drawn point by point loses its last point, and itself with it.
    PendingPenPath& path = st.pen_path;
    if (!path.points.empty()) path.points.pop_back();
    if (path.points.empty()) {
      cancel_pen_path(path);
    } else {
      path.state = PenPathState::Idle;
      path.drag_index = std::min<std::uint32_t>(path.drag_index, std::uint32_t(path.points.size() - 1));
    }
    request_app_redraw(app);
    return true;
  }
  return false;
}

void vector_tool_chosen(App& app, ToolId tool) {
  (void)finish_pending_object_edit(app);
  if (app.vector_tools && app.vector_tools->pen && tool != kPen) finish_path_edit(app, false);
  if (tool != kPen) finish_pen_path(app, false);
  if (app.vector_tools && app.vector_tools->curvature && tool != kCurvature) finish_curvature_path(app, false);
  if (app.vector_tools && app.vector_tools->gradient && tool != kGraphicGradient) finish_gradient_drag(app);
}


void fill_vector_tool_bar_state(App& app, const VectorPanelState& frame, VectorToolBarState& state) {
  const ShapeToolOptions& o = state_of(app).shape_options;
  state.polygon_sides = o.polygon_sides;
  state.star_points = o.star_points;
  state.star_inner_radius = o.star_ratio;
  state.spiral_turns = o.spiral_turns;
  state.spiral_start = o.spiral_inner;
  state.vector_eraser_size = state_of(app).eraser_size;
  state.style_picker_mode = static_cast<std::uint8_t>(app.settings.vector_style_picker);
  state.path_in_progress = frame.tool_settings.path_in_progress;
  state.scale_strokes = frame.tool_settings.scale_strokes;
  state.selected_object_count = frame.object_count;
  state.selected_anchor_count = frame.selected_anchor_count;
  state.selection_anchor_kind = frame.common_anchor_kind;
  // A move holds the object off its layer: the box follows the object the drag carries.
  state.selection_rect = frame.selection_bounds;
}

namespace {

// Counts below 4 become 3 (a triangle), above 100 become 100.
std::uint32_t shape_count(std::uint32_t v) { return v < 4 ? 3 : std::min<std::uint32_t>(v, 100); }
float clamped_or(float v, float lo, float hi, float otherwise) { return std::isfinite(v) ? std::clamp(v, lo, hi) : otherwise; }

template <typename P, typename F>
void shape_option_route(App& app, ActionRoutes& routes, ActionTag tag, F&& set) {
  App* a = &app;
  routes.add(action_owner(tag), tag, [a, set](AppAction&& action) {
    if (const auto* v = action.get<P>()) {
      set(state_of(*a).shape_options, *v);
      request_app_redraw(*a);
    }
  });
}

}  // namespace

// The Rotate or Shear row's scrub (kind 4 or 5, degrees) about the reference point of the
// selection's box as the first change found it; shown live until the release applies it.
void preview_object_transform(App& app, std::uint32_t kind, float degrees) {
  if ((kind != 4 && kind != 5) || !std::isfinite(degrees) || !vector_tools_have_history(app)) return;
  VectorToolsState& st = state_of(app);
  if (st.drag && !st.drag->scrub) return;  // a pointer gesture runs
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
    d.scrub = true;
    d.scale_strokes = st.scale_strokes;
    st.drag = std::move(d);
  }
  const BoundsRect& b = st.drag->box;
  const auto t = numeric_transform(TransformField(kind), {b[0], b[1]}, {b[2], b[3]},
                                   vector_panels_state(app).reference_point, KeepProportions::No, degrees);
  if (t) st.drag->transform = *t;
  request_app_redraw(app);
}

void register_vector_tool_routes(App& app, ActionRoutes& routes) {
  shape_option_route<std::uint32_t>(app, routes, ActionTag::SetPolygonSides,
                                    [](ShapeToolOptions& o, std::uint32_t v) { o.polygon_sides = shape_count(v); });
  shape_option_route<std::uint32_t>(app, routes, ActionTag::SetStarPoints,
                                    [](ShapeToolOptions& o, std::uint32_t v) { o.star_points = shape_count(v); });
  shape_option_route<float>(app, routes, ActionTag::SetStarInnerRatio,
                            [](ShapeToolOptions& o, float v) { o.star_ratio = clamped_or(v, 0.05f, 0.95f, 0.42f); });
  shape_option_route<float>(app, routes, ActionTag::SetSpiralTurns,
                            [](ShapeToolOptions& o, float v) { o.spiral_turns = clamped_or(v, 0.5f, 20.0f, 3.0f); });
  shape_option_route<float>(app, routes, ActionTag::SetSpiralStart,
                            [](ShapeToolOptions& o, float v) { o.spiral_inner = clamped_or(v, 0.0f, 0.9f, 0.0f); });
  App* a = &app;
  routes.add(action_owner(ActionTag::CreateShapeAtPoint), ActionTag::CreateShapeAtPoint, [a](AppAction&& action) {
    const RecordPayload* record = action.get<RecordPayload>();
    const CreateShapeRequest* r = record ? record->get<CreateShapeRequest>() : nullptr;
    if (a->live && r) create_shape_at(*a, r->tool, {r->point.x, r->point.y}, r->first, r->second);
  });
  routes.add(action_owner(ActionTag::SetVectorEraserSize), ActionTag::SetVectorEraserSize, [a](AppAction&& action) {
    if (const auto* v = action.get<float>()) state_of(*a).eraser_size = clamped_or(*v, 1.0f, 200.0f, 16.0f);
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::VectorOutlineView), ActionTag::VectorOutlineView, [a](AppAction&&) {
    state_of(*a).outline_view = !state_of(*a).outline_view;
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::FinishPath), ActionTag::FinishPath, [a](AppAction&& action) {
    const auto* closed = action.get<std::uint8_t>();
    if (state_of(*a).pen) return finish_path_edit(*a, closed && *closed != 0);
    if (state_of(*a).curvature) return finish_curvature_path(*a, closed && *closed != 0);
    if (state_of(*a).freehand) return finish_drawn_path(*a);
    finish_pen_path(*a, closed && *closed != 0);
  });
  // The Pen's anchor session and the Curvature path go first, as Finish takes them first.
  routes.add(action_owner(ActionTag::CancelPath), ActionTag::CancelPath, [a](AppAction&&) {
    VectorToolsState& st = state_of(*a);
    st.pen.reset();
    st.pen_source.reset();
    st.curvature.reset();
    (void)cancel_pen_path(*a);
    (void)cancel_vector_gestures(*a);
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::PreviewObjectTransform), ActionTag::PreviewObjectTransform, [a](AppAction&& action) {
    if (const auto* p = action.get<payload::U32F32>()) preview_object_transform(*a, p->a, p->b);
  });
  routes.add(action_owner(ActionTag::ApplyObjectTransform), ActionTag::ApplyObjectTransform, [a](AppAction&&) {
    if (state_of(*a).drag && state_of(*a).drag->scrub) commit_drag(*a);
  });
  // The numeric field's scrub and its end, as the panels' fields send them: an open raster
  // Transform, Mesh Warp or Liquefy lands first, so the two edits never interleave.
  routes.add(action_owner(ActionTag::PreviewTransformField), ActionTag::PreviewTransformField, [a](AppAction&& action) {
    (void)commit_open_interaction(*a);
    if (const auto* p = action.get<payload::U32F32>()) preview_object_transform(*a, p->a, p->b);
  });
  routes.add(action_owner(ActionTag::FinishObjectEdit), ActionTag::FinishObjectEdit, [a](AppAction&&) {
    (void)commit_open_interaction(*a);
    (void)finish_pending_object_edit(*a);
  });
  // A pivot placed by a click goes back to the selection's centre.
  routes.add(action_owner(ActionTag::CenterReference), ActionTag::CenterReference, [a](AppAction&&) {
    (void)center_pivot(*a);
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::SetPencilFidelity), ActionTag::SetPencilFidelity, [a](AppAction&& action) {
    if (const auto* v = action.get<float>()) state_of(*a).pencil_fidelity = clamped_or(*v, 0.0f, 20.0f, 2.0f);
    request_app_redraw(*a);
  });
  // The Pencil's two switches and the brushes' paint-transparently are kept where the options
  // bar's own controls keep them; these names reach the same switches.
  const auto forward = [&routes, a](ActionTag tag, ActionTag to) {
    routes.add(action_owner(tag), tag, [a, to](AppAction&& action) {
      if (const auto* on = action.get<std::uint8_t>()) run_app_action(*a, AppAction{to, ActionPayload(std::in_place_type<std::uint8_t>, *on != 0)});
    });
  };
  forward(ActionTag::SetPencilFill, ActionTag::SetFillNewPencilStrokes);
  forward(ActionTag::SetPencilReshape, ActionTag::SetReshapeSelectedPaths);
  forward(ActionTag::SetPaintTransparently, ActionTag::SetEraseMode);
  // The switch first lands an open Rotate or Shear scrub, which it would otherwise change.
  routes.add(action_owner(ActionTag::SetScaleStrokes), ActionTag::SetScaleStrokes, [a](AppAction&& action) {
    const auto* on = action.get<std::uint8_t>();
    if (!on) return;
    if (state_of(*a).drag && state_of(*a).drag->scrub) commit_drag(*a);
    state_of(*a).scale_strokes = *on != 0;
    request_app_redraw(*a);
  });
  routes.add(action_owner(ActionTag::SetStylePickerMode), ActionTag::SetStylePickerMode, [a](AppAction&& action) {
    const auto* mode = action.get<std::uint8_t>();
    if (mode == nullptr || *mode > 3) return;
    a->settings.vector_style_picker = static_cast<VectorStylePicker>(*mode);
    request_app_redraw(*a);
  });
}

bool begin_live_object_edit(App& app) {
  if (!app.live || !app.store || recorded_tile_fault(*app.store)) return false;
  (void)land_vector_redraw(app);
  const ObjectSelection s = object_selection(app);
  if (s.ids.empty()) return false;
  DocumentLayers& doc = layers_of(app);
  if (doc.active_layer >= doc.layers.size()) return false;
  const Layer& layer = doc.layers[doc.active_layer];
  if (!layer.graphic || layer.graphic->nodes.empty()) return false;
  const VectorNodeList before = layer.graphic->nodes;
  const auto at = std::find_if(before.begin(), before.end(), [&](const VectorNodeRef& n) { return n->id() == s.ids.front(); });
  if (at == before.end()) return false;
  auto textures = lend_stroke_textures(app);
  if (!textures) return false;
  auto lift = std::make_shared<LiftedObject>();
  lift->layer_id = layer.id;
  lift->index = std::size_t(at - before.begin());
  lift->node = *at;
  lift->patterns = render_pattern_tiles({*at}, doc.symbols);
  lift->textures = std::move(*textures);
  VectorNodeList without = before;
  without.erase(without.begin() + std::ptrdiff_t(lift->index));
  VectorToolsState& st = state_of(app);
  st.landing.reset();
  end_drag_preview(app);
  std::vector<std::uint64_t> left;
  show_drag_preview(app, layer.id, before, without, &left);
  if (recorded_tile_fault(*app.store) || !st.live || st.live->shown != without) {
    end_drag_preview(app);
    return false;
  }
  std::sort(left.begin(), left.end());
  left.erase(std::unique(left.begin(), left.end()), left.end());
  lift->settling = std::move(left);
  st.lifted = std::move(lift);
  return true;
}

bool land_vector_redraw(App& app) { return land_artwork_redraw(app, true); }

std::vector<std::uint64_t> vector_redraw_cells(const App& app) {
  return app.vector_tools && app.vector_tools->redraw ? app.vector_tools->redraw->cells : std::vector<std::uint64_t>{};
}

VectorNodeRef vector_lifted_node(const App& app) {
  return app.vector_tools && app.vector_tools->lifted ? app.vector_tools->lifted->node : nullptr;
}

void accumulate_dirty_rects(App& app, const PixelRect& rect) {
  if (!app.vector_tools || !app.vector_tools->lifted) return;
  LiftedObject& lift = *app.vector_tools->lifted;
  for (std::optional<PixelRect>* r : {&lift.preview, &lift.dirty}) *r = *r ? union_rect(**r, rect) : rect;
}

namespace {

// The lifted object's layer is the top of the visible stack, plain and fully opaque.
bool lift_tops_the_stack(const DocumentLayers& layers, const LiftedObject& lift) {
  const auto run = sharp_view_run(layers);
  if (!run) return false;
  const Layer& top = layers.layers[run->layers.back()];
  return top.id == lift.layer_id && top.opacity >= 1.0f;
}

}  // namespace

namespace {

// The landing picture still stands for the artwork: the layer holds what the release or
// Escape left, nothing else has changed the document since, and the layer still tops the
// stack, plain and opaque (a change of its opacity leaves the revision as it was).
bool landing_holds(const App& app, const LiftedObject& lift) {
  if (!app.live) return false;
  const DocumentLayers& doc = app.live->content.layers_state;
  const auto index = layer_index_of(doc, lift.layer_id);
  return index && doc.layers[*index].graphic.get() == lift.landed_graphic && doc.revision == lift.landed_revision &&
         lift_tops_the_stack(doc, lift);
}

// The settling tiles still to be composited.
bool settling_pending(const Compositor& c, const LiftedObject& lift, std::uint64_t cell) {
  return cell < c.dirty.size() && c.dirty[cell] != 0 && std::binary_search(lift.settling.begin(), lift.settling.end(), cell);
}

// The tiles a landed picture lies over: those still to be drawn, and the settling ones still
// to be composited, ascending.
std::vector<std::uint64_t> landing_cells(const Compositor& c, const LiftedObject& lift) {
  std::vector<std::uint64_t> pending;
  for (const std::uint64_t cell : lift.settling)
    if (settling_pending(c, lift, cell)) pending.push_back(cell);
  std::vector<std::uint64_t> out;
  std::ranges::set_union(pending, lift.drawing, std::back_inserter(out));
  return out;
}

// The canvas rectangles of the tiles a landed picture shows over: the settling ones still to
// be composited; a row's neighbouring tiles make one rectangle, and rows of the same span one.
std::vector<std::array<float, 4>> settling_clips(const App& app, const LiftedObject& lift) {
  const Compositor& c = *app.gpu->compositor;
  const std::uint32_t w = app.live->content.width, h = app.live->content.height;
  const GridSize grid = grid_size_for_canvas(w, h);
  std::vector<std::array<float, 4>> out;
  std::optional<std::array<std::uint64_t, 3>> run;  // row, first column, last column
  const auto close_run = [&] {
    if (!run) return;
    const auto [row, x0, x1] = *run;
    const std::array<float, 4> r{float(x0 * kTileSize), float(row * kTileSize),
                                 float(std::min<std::uint64_t>((x1 + 1) * kTileSize, w)),
                                 float(std::min<std::uint64_t>((row + 1) * kTileSize, h))};
    if (!out.empty() && out.back()[0] == r[0] && out.back()[2] == r[2] && out.back()[3] == r[1])
      out.back()[3] = r[3];
    else
      out.push_back(r);
    run.reset();
  };
  for (const std::uint64_t cell : landing_cells(c, lift)) {
    const std::uint64_t row = cell / grid.tiles_across, col = cell % grid.tiles_across;
    if (run && (*run)[0] == row && (*run)[2] + 1 == col) {
      (*run)[2] = col;
      continue;
    }
    close_run();
    run = std::array<std::uint64_t, 3>{row, col, col};
  }
  close_run();
  return out;
}

// The settling tiles composited since go from the list: a later change that marks one again
// does not put back what it showed.
void prune_settling(const App& app, LiftedObject& lift) {
  const Compositor& c = *app.gpu->compositor;
  std::erase_if(lift.settling, [&](std::uint64_t cell) { return cell >= c.dirty.size() || c.dirty[cell] == 0; });
}

}  // namespace

std::vector<std::uint64_t> held_move_tiles(const App& app) {
  std::vector<std::uint64_t> out;
  if (!app.vector_tools || !app.live || !app.gpu || !app.gpu->compositor) return out;
  const VectorToolsState& st = *app.vector_tools;
  const LiftedObject* lift = st.lifted ? st.lifted.get() : st.landing.get();
  if (!lift || !lift->on_screen) return out;
  for (const std::uint64_t cell : lift->settling)
    if (settling_pending(*app.gpu->compositor, *lift, cell)) out.push_back(cell);
  return out;
}

bool composite_held_move_first(App& app, const CompositeInputs& inputs) {
  Compositor& c = *app.gpu->compositor;
  const DocumentLayers& doc = app.live->content.layers_state;
  const auto fault = [&](const std::expected<void, GpuTileError>& done) {
    if (!done) record_tile_fault(*app.store, done.error());
    return !done;
  };
  const std::vector<std::uint64_t> first = held_move_tiles(app);
  if (first.empty()) return !fault(composite_canvas(c, doc, inputs));
  std::vector<std::uint8_t> ahead(c.dirty.size(), 0), others(c.dirty.size(), 0);
  for (const std::uint64_t t : first) ahead[t] = 1;
  for (std::size_t t = 0; t < c.dirty.size(); ++t)
    if (c.dirty[t] != 0 && ahead[t] == 0) others[t] = std::exchange(c.dirty[t], std::uint8_t{0});
  const std::uint64_t before = dirty_tile_count(c);
  const auto done = composite_canvas(c, doc, inputs);
  const std::uint64_t spent = before - dirty_tile_count(c);
  for (std::size_t t = 0; t < c.dirty.size(); ++t)
    if (others[t] != 0) c.dirty[t] = 1;
  if (fault(done)) return false;
  if (spent >= inputs.tile_budget) return true;
  CompositeInputs rest = inputs;
  rest.tile_budget -= spent;
  return !fault(composite_canvas(c, doc, rest));
}

std::optional<LiftedScreenPicture> lifted_screen_picture(const App& app) {
  if (!app.vector_tools || !app.live || !app.gpu || !app.gpu->compositor) return std::nullopt;
  const VectorToolsState& st = *app.vector_tools;
  const bool landing = !st.lifted && st.landing && landing_holds(app, *st.landing);
  if (!st.lifted && !landing) return std::nullopt;
  const LiftedObject& lift = st.lifted ? *st.lifted : *st.landing;
  if (!lift.on_screen || (!lift.last && !lift.moved) || !lift.textures.color_view) return std::nullopt;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size() || layers.layers[layers.active_layer].id != lift.layer_id)
    return std::nullopt;  // as the tiles' stroke pass, nothing shows over another layer
  // Lifted, the picture follows the pointer at once, over every tile: the tiles the object
  // left still show it there for the frames their composite takes (they go first), which an
  // artist sees as the original staying put; a picture held back until then reads as lag.
  // Landed, it shows only over the tiles still waiting to show the object where it is.
  std::vector<std::array<float, 4>> clips;
  const VectorPoint shift = lift.shift;
  if (landing) {
    clips = settling_clips(app, lift);
    if (clips.empty()) return std::nullopt;
  }
  const float w = float(app.live->content.width), h = float(app.live->content.height);
  if (lift.moved) {
    // The moved picture's place, held to the canvas; its texels follow the part kept.
    const std::array<float, 4>& r = lift.moved->rect;
    const float dx = shift[0], dy = shift[1];
    const std::array<float, 4> area{std::max(r[0] + dx, 0.0f), std::max(r[1] + dy, 0.0f), std::min(r[2] + dx, w),
                                    std::min(r[3] + dy, h)};
    if (!(area[0] < area[2] && area[1] < area[3])) return std::nullopt;
    const float pw = r[2] - r[0], ph = r[3] - r[1];
    return LiftedScreenPicture{lift.moved->view, area,
                               {(area[0] - dx - r[0]) / pw, (area[1] - dy - r[1]) / ph, (area[2] - dx - r[0]) / pw,
                                (area[3] - dy - r[1]) / ph},
                               std::move(clips)};
  }
  const PixelRect& r = *lift.last;
  const std::array<float, 4> area{float(r.x0), float(r.y0), float(r.x1 + 1), float(r.y1 + 1)};
  return LiftedScreenPicture{lift.textures.color_view, area, {area[0] / w, area[1] / h, area[2] / w, area[3] / h},
                             std::move(clips)};
}

bool composite_lifted_object(App& app, const CompositeInputs& inputs) {
  if (!app.vector_tools || !app.live || !app.gpu || !app.gpu->compositor) return true;
  VectorToolsState& st = *app.vector_tools;
  // Tiles a worker drew land once done; at once when no picture shows them any more.
  if (st.redraw) (void)land_artwork_redraw(app, !st.landing || st.lifted || !landing_holds(app, *st.landing));
  // The landing picture goes once its tiles show the object, or the artwork changed under it.
  for (const std::shared_ptr<LiftedObject>& lift : {st.lifted, st.landing})
    if (lift) prune_settling(app, *lift);
  if (st.landing && (st.lifted || !landing_holds(app, *st.landing) || (st.landing->settling.empty() && st.landing->drawing.empty())))
    st.landing.reset();
  step_shape_drag_preview(app, st);
  if (!st.lifted) return true;
  LiftedObject& lift = *st.lifted;
  const DocumentLayers& layers = app.live->content.layers_state;
  // The stroke pass draws over the active layer: nothing shows while another one is active.
  if (layers.active_layer >= layers.layers.size() || layers.layers[layers.active_layer].id != lift.layer_id) return true;
  // Over the top of the stack the screen lays the picture on the composite itself: nothing to
  // composite. Decided once at the first frame; the stack cannot change during the gesture.
  if (!lift.shown_generation && lift_tops_the_stack(layers, lift)) lift.on_screen = true;
  draw_lifted_object(app, st, lift);
  Compositor& c = *app.gpu->compositor;
  if (lift.on_screen) {
    lift.dirty.reset();
    lift.shown_generation = c.canvas_generation;
    return true;
  }
  std::optional<PixelRect> redraw = std::exchange(lift.dirty, std::nullopt);
  // The canvas was composited again under the object: it is laid on again.
  if (lift.shown_generation && *lift.shown_generation != c.canvas_generation && lift.last)
    redraw = redraw ? union_rect(*redraw, *lift.last) : *lift.last;
  lift.shown_generation = c.canvas_generation;
  if (!redraw) return true;
  const GridSize grid = grid_size_for_canvas(app.live->content.width, app.live->content.height);
  const auto cells = tiles_in_rect(redraw->x0, redraw->y0, redraw->x1, redraw->y1, grid.tiles_across, grid.tiles_down);
  PreviewInputs preview;
  preview.stroke = LiveStroke{lift.textures.color_view, nullptr, nullptr};
  if (auto done = composite_canvas_for_screen(c, layers, inputs, cells, preview); !done) {
    record_tile_fault(*app.store, done.error());
    return false;
  }
  return true;
}

std::optional<PixelRect> draw_lifted_picture(const VectorNodeRef& node, const VectorTransform& edit, float stroke_scale,
                                             const PatternTileCache& patterns, std::span<std::uint8_t> scratch,
                                             std::uint32_t width, std::uint32_t height) {
  if (!node || std::size_t(width) * height * 4 != scratch.size()) return std::nullopt;
  VectorNodeList one{node};
  (void)transform_top_nodes(one, {node->id()}, edit, stroke_scale);
  const std::vector<DrawItem> items = build_draw_list(one);
  const auto bounds = draw_list_paint_bounds(items);
  const auto rect = bounds ? canvas_pixels_of(*bounds, width, height, 2.0f) : std::nullopt;
  if (!rect) return std::nullopt;
  const CanvasRegion region{std::int64_t(rect->x0), std::int64_t(rect->y0), std::int64_t(rect->x1) + 1,
                            std::int64_t(rect->y1) + 1};
  const std::vector<std::uint8_t> pixels = render_vector_region(items, region, &patterns);
  // The renderer gives the tiles' premultiplied form; the stroke texture takes straight colour.
  const std::size_t row = std::size_t(region.width()) * 4;
  for (std::int64_t y = 0; y < region.height(); ++y) {
    std::uint8_t* out = &scratch[((rect->y0 + std::uint64_t(y)) * width + rect->x0) * 4];
    std::copy_n(&pixels[std::size_t(y) * row], row, out);
    for (std::size_t k = 0; k < row; k += 4)
      if (out[k + 3] != 0) unpremultiply_linear_rgba8(std::span(out + k, 4));
  }
  return rect;
}

}  // namespace quoril
