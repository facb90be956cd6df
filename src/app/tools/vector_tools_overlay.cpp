// What the vector tools draw over the canvas each frame: the selection's outlines from the
// frame's panel record, what the gesture under way would leave (a drag's result, the shape
// being dragged out, the freehand stroke), and over them one read-out record painted as it
// stands: the selection's frame or box, Direct Selection's and the Pen's anchors, handles,
// corner widgets and anchor box, the object under the pointer, the Pen's and Curvature tool's
// paths, the cutting and lasso traces, the Width tool's points, the reference point, the Shape
// Builder's regions, the artboard and gradient axis being edited, a vector mask's points, the
// marquee, the snap marker and the measurements. The Outline view is drawn beside it.
#include "app/tools/vector_tools_host.h"
#include "app/tools/artboard_tool_host.h"

#include <imgui.h>

#include <algorithm>
#include <limits>
#include <array>
#include <cmath>
#include <set>
#include <span>
#include <string>

#include "app/app.h"
#include "app/canvas/brush_cursor_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/ui_access.h"
#include "app/live_document.h"
#include "app/workspace_state.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/vector_mask_points.h"
#include "app/tools/vector_tools_state.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "vector/vector_mask.h"
#include "ui/canvas_decor.h"
#include "ui/gui/painter.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_rect.h"
#include "tools/vector/builder_regions.h"
#include "tools/vector/canvas_readouts.h"
#include "tools/vector/pivot_tools.h"
#include "ui/commands/localisation.h"
#include "tools/vector/curvature.h"
#include "tools/vector/width_drag.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/on_canvas.h"

namespace quoril {

// What the Outline view's lines were built from (the visible graphic layers' artwork, the
// selection and the view) and the lines: equal keys draw the same lines.
struct OutlineViewCache {
  struct Key {
    std::vector<std::shared_ptr<const GraphicContent>> graphics;
    std::vector<std::uint64_t> selected;
    VectorTransform to_window{};
    float width = 0, height = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  Key key;
  OutlineView view;
};

namespace {

using namespace tool;

const DocumentLayers& overlay_layers(const DocumentsPart& app) { return app.live->content.layers_state; }

constexpr ImU32 kPathBlue = IM_COL32(30, 144, 255, 255);
constexpr ImU32 kGuideMagenta = IM_COL32(255, 0, 200, 255);


// How many outline lines the overlays made of paths on this thread (tests read it).
thread_local std::uint64_t outline_lines_built = 0;

// Every run of `o` as one polyline (a closed run ends on its first point again) and, with
// `marks`, its anchors as anchor marks and its pulled handles as handle lines and marks.
void add_overlay(CanvasHud& hud, const PathOverlay& o, HudLook look, std::uint8_t primary, bool marks,
                 float width = 0) {
  outline_lines_built += o.runs.size();
  for (std::size_t r = 0; r < o.runs.size(); ++r) {
    const std::size_t begin = o.runs[r], end = r + 1 < o.runs.size() ? o.runs[r + 1] : o.points.size();
    if (end - begin < 2) continue;
    HudPolyline line{{o.points.begin() + std::ptrdiff_t(begin), o.points.begin() + std::ptrdiff_t(end)}, primary, look,
                     width};
    if (o.closed[r]) line.points.push_back(line.points.front());
    hud.polylines.push_back(std::move(line));
  }
  if (!marks) return;
  for (const auto& [a, h] : o.handles) {
    hud.polylines.push_back({{a, h}, 0, HudLook::Handle});
    hud.handle_marks.push_back(h);
  }
  hud.anchor_marks.insert(hud.anchor_marks.end(), o.anchors.begin(), o.anchors.end());
}

// Canvas points as one polyline in window points.
HudPolyline window_polyline(const VectorTransform& to_window, std::span<const VectorPoint> points, std::uint8_t primary,
                            HudLook look, float width = 0) {
  HudPolyline line{{}, primary, look, width};
  line.points.reserve(points.size());
  for (VectorPoint q : points) line.points.push_back(apply_transform(to_window, q));
  return line;
}

// The artwork of the selection's layer; null without a selection or artwork there.
const VectorNodeList* selection_layer_nodes(const DocumentsPart& app, const ObjectSelection& s) {
  if (s.ids.empty() || !s.layer) return nullptr;
  const DocumentLayers& doc = overlay_layers(app);
  const auto index = layer_index_of(doc, *s.layer);
  if (!index || !doc.layers[*index].graphic) return nullptr;
  return &doc.layers[*index].graphic->nodes;
}


// The selected objects' anchors and the handles a path edit can take: those of the selected
// anchors, of their neighbours and of the anchor whose part was pressed last. Their outlines
// are the canvas's own, drawn under the read-out.
void add_path_edit_marks(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  const ObjectSelection s = object_selection(app);
  const VectorNodeList* nodes = selection_layer_nodes(app, s);
  if (!nodes) return;
  const std::set<std::uint64_t> ids(s.ids.begin(), s.ids.end());
  std::vector<SelectedAnchorEntry> sorted = s.anchors;
  const auto& pressed = vector_tools_state(app).pressed_anchor;
  if (pressed && pressed->object_id == s.ids.front()) sorted.push_back(*pressed);
  sort_anchor_entries(sorted);
  PathOverlay& o = vector_tools_state(app).overlay;
  o.clear();
  for (const auto& [object, world] : visible_leaves(*nodes)) {
    if (!ids.contains(object->id)) continue;
    const VectorObject* shown = object;
    const auto handles_of = [&](std::size_t sp, std::size_t a) {
      return anchor_handles_shown(sorted, shown->id, shown->subpaths[sp], sp, a);
    };
    append_path_overlay(object->subpaths, compose_transforms(to_window, world), OverlayAnchors::Yes, o, handles_of);
  }
  o.runs.clear();
  add_overlay(hud, o, HudLook::Line, 1, true);
  o.clear();
}

// The selected anchors, filled over the outlines' hollow ones.
void add_selected_anchors(DocumentsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  const ObjectSelection s = object_selection(app);
  const VectorNodeList* nodes = s.anchors.empty() ? nullptr : selection_layer_nodes(app, s);
  if (!nodes) return;
  for (const auto& [object, world] : visible_leaves(*nodes))
    for (const SelectedAnchorEntry& a : s.anchors) {
      if (a.object_id != object->id || a.subpath >= object->subpaths.size() ||
          a.anchor >= object->subpaths[a.subpath].anchors.size())
        continue;
      hud.highlight_marks.push_back(
          apply_transform(to_window, apply_transform(world, object->subpaths[a.subpath].anchors[a.anchor].pos)));
    }
}

// A layer's vector mask under Direct Selection: its outline, its anchors with the one the last
// press took highlighted, and its handles from 4 screen pixels out (what a press can take).
constexpr float kMaskHandleReadoutPixels = 4.0f;

void add_vector_mask_readout(ToolsPart& app, const VectorMask& mask, const VectorTransform& to_window, CanvasHud& hud) {
  PathOverlay& o = vector_tools_state(app).overlay;
  o.clear();
  const VectorTransform to_screen = compose_transforms(to_window, mask.path.transform);
  append_path_overlay(mask.path.subpaths, to_screen, OverlayAnchors::Yes, o, {}, kMaskHandleReadoutPixels);
  add_overlay(hud, o, HudLook::Line, 1, true);
  o.clear();
  const auto point = vector_mask_selected_point(app);
  const auto& subpaths = mask.path.subpaths;
  if (point && point->first < subpaths.size() && point->second < subpaths[point->first].anchors.size())
    hud.highlight_marks.push_back(apply_transform(to_screen, subpaths[point->first].anchors[point->second].pos));
}

bool is_live_shape(const VectorObject& o) {
  return o.live && !std::holds_alternative<AdvancedBox>(*o.live) && !std::holds_alternative<LiveClone>(*o.live) &&
         !std::holds_alternative<LiveOffset>(*o.live) && !std::holds_alternative<LiveText>(*o.live);
}

// The radius widgets of the focused path's corners, the selected ones filled: Direct
// Selection drags them; the other tools mark them on one selected live shape.
void add_corner_widgets(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud, bool any_path) {
  const ObjectSelection s = object_selection(app);
  if (s.ids.empty() || !s.layer || (!any_path && s.ids.size() != 1)) return;
  const VectorNodeList* nodes = selection_layer_nodes(app, s);
  if (!nodes) return;
  const std::vector<SelectedAnchorEntry>& chosen = vector_tools_state(app).corner_selection;
  const float reach = 8.0f / vector_pixel_scale(app);
  for (const auto& [object, world] : visible_leaves(*nodes)) {
    if (object->id != s.ids.front()) continue;
    if (!any_path && !is_live_shape(*object)) return;
    for (const CornerWidgetSpot& w : corner_widget_spots(*object, world, reach)) {
      const VectorPoint c = apply_transform(to_window, w.point);
      if (std::find(chosen.begin(), chosen.end(), SelectedAnchorEntry{object->id, w.subpath, w.anchor}) != chosen.end())
        hud.marks.push_back({HudMarkKind::WidgetSelected, c});
      else
        hud.widget_marks.push_back(c);
    }
    return;
  }
}

// The angle handles of a selected live ellipse or arc, the dragged one marked.
void add_arc_handles(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  for (const ArcHandleMark& m : vector_arc_handle_marks(app))
    hud.marks.push_back(
        {m.active ? HudMarkKind::ArcHandleActive : HudMarkKind::ArcHandle, apply_transform(to_window, m.point)});
}

// A guide line across the whole view: the painter keeps it to the canvas's area.
constexpr float kAcrossView = 1.0e5f;

// While Direct Selection drags a part of a path, the path's other anchors level with the
// pressed anchor (within half a screen pixel) show as lines across the canvas.
void add_alignment_guides(CanvasPart& app, VectorToolsState::Drag& d, const VectorTransform& to_window, CanvasHud& hud) {
  if (!d.pressed) return;
  const std::optional<VectorNodeList>& after = vector_dragged_list(d);
  const float tolerance = 0.5f / std::max(vector_pixel_scale(app), 0.05f);
  for (const auto& [object, world] : visible_leaves(after ? *after : d.before)) {
    if (object->id != d.pressed->object_id) continue;
    const auto& subpaths = object->subpaths;
    if (d.pressed->subpath >= subpaths.size() || d.pressed->anchor >= subpaths[d.pressed->subpath].anchors.size()) return;
    const VectorPoint at = apply_transform(world, subpaths[d.pressed->subpath].anchors[d.pressed->anchor].pos);
    bool vertical = false, horizontal = false;
    for (std::size_t s = 0; s < subpaths.size(); ++s)
      for (std::size_t a = 0; a < subpaths[s].anchors.size(); ++a) {
        if (s == d.pressed->subpath && a == d.pressed->anchor) continue;
        const VectorPoint q = apply_transform(world, subpaths[s].anchors[a].pos);
        vertical = vertical || std::fabs(q[0] - at[0]) <= tolerance;
        horizontal = horizontal || std::fabs(q[1] - at[1]) <= tolerance;
      }
    const VectorPoint w = apply_transform(to_window, at);
    if (vertical) hud.guide_segments.push_back({{w[0], w[1] - kAcrossView}, {w[0], w[1] + kAcrossView}});
    if (horizontal) hud.guide_segments.push_back({{w[0] - kAcrossView, w[1]}, {w[0] + kAcrossView, w[1]}});
    return;
  }
}

// The control points of the one selected object, numbered in their stored order.
void add_numbered_markers(DocumentsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  const ObjectSelection s = object_selection(app);
  const VectorNodeList* nodes = s.ids.size() == 1 ? selection_layer_nodes(app, s) : nullptr;
  if (!nodes) return;
  const VectorObject* object = nullptr;
  VectorTransform world = kIdentityTransform;
  for (const auto& [o, w] : visible_leaves(*nodes))
    if (o->id == s.ids.front()) object = o, world = w;
  if (!object) return;
  const std::vector<VectorPoint> points = object_control_points(*object);
  const VectorTransform to_screen = compose_transforms(to_window, world);
  for (std::size_t i = 0; i < points.size(); ++i)
    hud.marks.push_back({HudMarkKind::Numbered, apply_transform(to_screen, points[i]), float(i + 1)});
}

// A box with its scale handles and, off one side, the rotation handle.
void add_handle_frame(const std::optional<HandleLayout>& handles, const VectorTransform& to_window, CanvasHud& hud) {
  if (!handles) return;
  for (std::size_t i = 0; i < 4; ++i) hud.frame.corners[i] = apply_transform(to_window, handles->corners[i]);
  hud.frame.rotation_handle = apply_transform(to_window, handles->rotate);
  hud.has_frame = 1;
}

// The object under the hovering pointer: its outline, with its anchors for the Pen and
// Direct Selection; for the Pen, what a press there would do. Nothing when the object's layer
// changed since the pointer last moved.
void vector_hover_overlay(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud, ToolId tool) {
  const VectorToolsState& st = vector_tools_state(app);
  if (vector_hover_shows(app, tool)) {
    const VectorToolsState::Hover& h = *st.hover;
    const DocumentLayers& doc = overlay_layers(app);
    const auto index = h.leaf && h.leaf->object() ? layer_index_of(doc, h.layer_id) : std::nullopt;
    if (index && doc.layers[*index].graphic == h.graphic) {
      PathOverlay& o = vector_tools_state(app).overlay;
      o.clear();
      const bool anchors = tool == kPen || tool == kDirectSelect;
      append_path_overlay(h.leaf->object()->subpaths, compose_transforms(to_window, h.world),
                          anchors ? OverlayAnchors::Yes : OverlayAnchors::No, o);
      o.handles.clear();
      add_overlay(hud, o, HudLook::Hover, 1, anchors);
      o.clear();
    }
  }
  if (tool == kPen && st.hover) {
    std::string label = vector_pen_hover_label(app);
    if (!label.empty())
      hud.hint_labels.push_back(
          {std::move(label), {st.hover->window[0] + 14, st.hover->window[1] + 14}, HudLabelLook::Pointer});
  }
}

// Whether a drag only moves whole top-level nodes of its own layer.
bool plain_move(const VectorToolsState::Drag& d) {
  return !d.transform && d.anchors.empty() && !d.handle && !d.arc && !d.corner && !d.segment && d.copies.empty() &&
         d.scope.empty() && !d.ids.empty();
}

// A plain move: the lines of the outlines where the press found them, shifted by the move on
// the screen. They are built once for the drag (again only when the view or what it holds
// changes), so a frame costs the lines painted, not the paths held. Nothing while the move
// has not moved, as the drag's result then leaves nothing to show.
std::vector<HudPolyline> plain_move_preview(ToolsPart& app, VectorToolsState& st, const VectorToolsState::Drag& d,
                                            const VectorTransform& to_window) {
  if (d.offset[0] == 0.0f && d.offset[1] == 0.0f) return {};
  const bool lifted = vector_lifted_node(app) != nullptr;
  auto& cache = st.move_overlay;
  if (!cache || cache->ids != d.ids || cache->to_window != to_window || cache->lifted != lifted ||
      cache->before != d.before) {
    PathOverlay o;
    for (const VectorNodeRef& n : d.before)
      if (d.ids.contains(n->id()))
        for (const auto& [object, world] : visible_leaves(VectorNodeList{n}))
          append_path_overlay(object->subpaths, compose_transforms(to_window, world), OverlayAnchors::Yes, o);
    CanvasHud lines;
    add_overlay(lines, o, HudLook::Preview, 1, false);
    cache = VectorToolsState::MoveOverlay{d.before, d.ids, to_window, lifted,
                                          lifted ? drag_outlines_to_paint(std::move(lines.polylines))
                                                 : std::move(lines.polylines)};
  }
  const VectorPoint origin = apply_transform(to_window, {0, 0}), moved = apply_transform(to_window, d.offset);
  const float dx = moved[0] - origin[0], dy = moved[1] - origin[1];
  std::vector<HudPolyline> out = cache->at_rest;
  for (HudPolyline& line : out)
    for (VectorPoint& p : line.points) p = {p[0] + dx, p[1] + dy};
  return out;
}

// What a drag would leave: the edited objects' outlines at the pointer.
void overlay_drag(VectorToolsState::Drag& d, const VectorTransform& to_window, PathOverlay& o) {
  const std::optional<VectorNodeList>& after = vector_dragged_list(d);
  if (!after) return;
  std::set<std::uint64_t> ids = d.ids;
  for (const SelectedAnchorEntry& a : d.anchors) ids.insert(a.object_id);
  if (d.handle) ids.insert(d.handle->anchor.object_id);
  if (d.arc) ids.insert(d.arc->object_id);
  if (d.corner) ids.insert(d.corner->object_id);
  if (d.segment) ids.insert(d.segment->object_id);
  // A moved group shows every object inside it.
  const bool whole_nodes = d.ids.size() == ids.size();
  for (const VectorNodeRef& n : *after)
    if (ids.contains(n->id()) && (whole_nodes || n->object()))
      for (const auto& [object, world] : visible_leaves(VectorNodeList{n}))
        append_path_overlay(object->subpaths, compose_transforms(to_window, world), OverlayAnchors::Yes, o);
  if (!whole_nodes)
    for (const auto& [object, world] : visible_leaves(*after))
      if (ids.contains(object->id) && !std::any_of(after->begin(), after->end(), [&](const VectorNodeRef& n) {
            return n->id() == object->id;
          }))
        append_path_overlay(object->subpaths, compose_transforms(to_window, world), OverlayAnchors::Yes, o);
}

// The points the Outline view draws at most in one frame; past it the view says so.
constexpr std::size_t kOutlinePointBudget = 250000;

OutlineViewCache::Key outline_key(DocumentsPart& app, const VectorTransform& to_window) {
  const DocumentLayers& doc = overlay_layers(app);
  OutlineViewCache::Key key;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (doc.layers[i].graphic && layer_is_effectively_visible(doc, i)) key.graphics.push_back(doc.layers[i].graphic);
  key.selected = object_selection(app).ids;
  key.to_window = to_window;
  key.width = float(app.live->content.width);
  key.height = float(app.live->content.height);
  return key;
}

// Every visible path of the visible graphic layers as thin lines over the page, the
// selected ones in the accent colour.
OutlineView build_outline_view(const OutlineViewCache::Key& key) {
  const std::set<std::uint64_t> selected(key.selected.begin(), key.selected.end());
  OutlineView view;
  const VectorPoint corners[4] = {{0, 0}, {key.width, 0}, {key.width, key.height}, {0, key.height}};
  for (int i = 0; i < 4; ++i) {
    const VectorPoint c = apply_transform(key.to_window, corners[i]);
    view.page_quad[std::size_t(i)] = {c[0], c[1]};
  }
  std::size_t points = 0;
  PathOverlay o;
  for (const std::shared_ptr<const GraphicContent>& graphic : key.graphics) {
    for (const VectorNodeRef& top : graphic->nodes) {
      const bool chosen = selected.contains(top->id());
      for (const auto& [object, world] : visible_leaves(VectorNodeList{top})) {
        o.clear();
        append_path_overlay(object_drawn_subpaths(*object), compose_transforms(key.to_window, world), OverlayAnchors::No, o);
        points += o.points.size();
        if (points > kOutlinePointBudget) {
          view.limit_reached = true;
          view.outlines.clear();
          return view;
        }
        for (std::size_t r = 0; r < o.runs.size(); ++r) {
          const std::size_t begin = o.runs[r], end = r + 1 < o.runs.size() ? o.runs[r + 1] : o.points.size();
          OutlinePolyline line;
          line.selected = chosen || selected.contains(object->id);
          line.points.reserve(end - begin + 1);
          for (std::size_t k = begin; k < end; ++k) line.points.push_back({o.points[k][0], o.points[k][1]});
          if (o.closed[r] && !line.points.empty()) line.points.push_back(line.points.front());
          view.outlines.push_back(std::move(line));
        }
      }
    }
  }
  return view;
}


// The Shape Builder's highlight: while its gesture runs, every region it has crossed
// (removed ones when Alt is held); otherwise the region under the pointer.
void build_shape_builder_hud(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  VectorToolsState& st = vector_tools_state(app);
  const bool running = st.gesture && st.gesture->tool == kShapeBuilder;
  const auto pointer = last_canvas_pointer(app);
  if (!running && !pointer) return;
  const auto regions = shape_builder_regions(app);
  if (!regions) return;
  std::vector<std::size_t> shown = running ? st.builder_crossed : std::vector<std::size_t>{};
  if (!running) {
    if (!st.builder_hover || st.builder_hover->window != *pointer || st.builder_hover->regions != regions) {
      std::optional<std::size_t> region;
      if (auto q = app_window_to_canvas(app, (*pointer)[0], (*pointer)[1])) {
        const VectorPoint p{std::clamp((*q)[0], 0.0f, float(app.live->content.width)),
                            std::clamp((*q)[1], 0.0f, float(app.live->content.height))};
        region = builder_region_at(*regions, p);
      }
      st.builder_hover = VectorToolsState::BuilderHover{*pointer, regions, region};
    }
    if (st.builder_hover->region) shown.push_back(*st.builder_hover->region);
  }
  const HudLook look = running && st.gesture->alt ? HudLook::RegionRemove : HudLook::Region;
  for (std::size_t r : shown) {
    if (r >= regions->size()) continue;
    for (const Contour& c : (*regions)[r].contours) {
      if (c.size() < 3) continue;
      HudPolyline line{{}, 1, look};
      for (const Vec2d& v : c) line.points.push_back(apply_transform(to_window, {float(v.x), float(v.y)}));
      line.points.push_back(line.points.front());
      hud.polylines.push_back(std::move(line));
    }
  }
}

void draw_outline_view(ToolsPart& app, const VectorTransform& to_window, const UiRect& canvas) {
  UiContext* ui = ui_host_context(app);
  if (ui == nullptr) return;
  std::shared_ptr<OutlineViewCache>& cache = vector_tools_state(app).outline_cache;
  OutlineViewCache::Key key = outline_key(app, to_window);
  if (!cache || !(cache->key == key)) {
    OutlineView view = build_outline_view(key);
    cache = std::make_shared<OutlineViewCache>(OutlineViewCache{std::move(key), std::move(view)});
  }
  DrawListPainter painter(ImGui::GetWindowDrawList(), *ui);
  paint_outline_view(painter, cache->view, canvas, 1.0f, ui_palette(*ui));
}

}  // namespace

// A measurement beside the pointer: the text and its top-left corner, window points.
struct CanvasReadout {
  std::string text;
  VectorPoint at{};
};

VectorPoint window_plus(const VectorTransform& to_window, VectorPoint p, float dx, float dy) {
  const VectorPoint w = apply_transform(to_window, p);
  return {w[0] + dx, w[1] + dy};
}

// What a Selection drag reads: the move's delta, the box's size while a handle resizes it,
// or the turn about the box's centre while the rotation handle is dragged.
std::optional<CanvasReadout> selection_drag_readout(const VectorToolsState::Drag& d, const VectorTransform& to_window) {
  if (!d.anchors.empty() || d.handle || d.scrub || d.arc) return std::nullopt;
  if (!d.box_handle) return CanvasReadout{move_readout(d.offset), window_plus(to_window, d.current, 14, 14)};
  const BoundsRect& b = d.box;
  if (d.box_handle->kind == HandleKind::Rotate) {
    const VectorPoint centre{(b[0] + b[2]) / 2, (b[1] + b[3]) / 2};
    return CanvasReadout{degrees_readout(swept_angle(centre, d.start, d.current)), window_plus(to_window, d.current, 14, -6)};
  }
  const VectorTransform t = d.transform.value_or(kIdentityTransform);
  const std::array<VectorPoint, 4> c{apply_transform(t, {b[0], b[1]}), apply_transform(t, {b[2], b[1]}),
                                     apply_transform(t, {b[2], b[3]}), apply_transform(t, {b[0], b[3]})};
  const std::string text = size_readout(std::hypot(c[1][0] - c[0][0], c[1][1] - c[0][1]),
                                        std::hypot(c[2][0] - c[1][0], c[2][1] - c[1][1]));
  const std::size_t i = std::min<std::size_t>(d.box_handle->index, 3);
  const VectorPoint at = d.box_handle->kind == HandleKind::Corner
                             ? c[i]
                             : VectorPoint{(c[i][0] + c[(i + 1) % 4][0]) / 2, (c[i][1] + c[(i + 1) % 4][1]) / 2};
  return CanvasReadout{text, window_plus(to_window, at, 14, -14)};
}

// A shape being dragged out: a line's length and angle, another shape's size, as the tool
// will build it from the two points.
CanvasReadout shape_drag_readout(CanvasPart& app, const VectorToolsState::ShapeDrag& shape, const VectorTransform& to_window) {
  const auto [a, b] = constrained_shape_drag(shape.tool, shape.start, shape.current, {app.shift, app.alt});
  const std::string text =
      shape.tool == kGraphicLine ? line_readout(a, b) : size_readout(std::fabs(b[0] - a[0]), std::fabs(b[1] - a[1]));
  return CanvasReadout{text, window_plus(to_window, shape.current, 14, 14)};
}

// The measurement of the Pen's, the Curvature tool's and the reference-point tools' gestures.
std::optional<CanvasReadout> gesture_readout(ToolsPart& app, const VectorTransform& to_window, ToolId tool) {
  VectorToolsState& st = vector_tools_state(app);
  if (st.marquee) return std::nullopt;
  if (tool == kPen && st.pen && !st.pen->anchors.empty() && !st.pen->pressed)
    return CanvasReadout{distance_readout(st.pen->anchors.back().pos, st.pen->preview),
                         window_plus(to_window, st.pen->preview, 14, 14)};
  if (tool == kCurvature && st.curvature && st.curvature->points.size() == 1 && !st.curvature->dragging)
    return CanvasReadout{distance_readout(st.curvature->points[0], st.curvature->pointer),
                         window_plus(to_window, st.curvature->pointer, 14, 14)};
  const auto& pv = st.pivot;
  if (tool >= kGraphicRotate && tool <= kGraphicReflect && st.drag &&
      pv.state == VectorToolsState::Pivot::State::Transforming) {
    std::string text;
    if (tool == kGraphicRotate) text = degrees_readout(pivot_rotation(pv.point, pv.press, pv.current, app.shift));
    else if (tool == kGraphicScale) text = scale_readout(pivot_scale_factors(pv.point, pv.press, pv.current, app.shift));
    else
      text = tr_args("canvas.readout.axis",
                     {{"angle", degrees_readout(pivot_reflect_axis(pv.point, pv.current, app.shift))}});
    return CanvasReadout{text, window_plus(to_window, pv.current, 14, 14)};
  }
  return std::nullopt;
}

constexpr ImU32 kReadoutColour = IM_COL32(60, 200, 255, 255);

// A label on a dark rounded plate, so it reads over any artwork.
void draw_canvas_label(ImDrawList* list, const std::string& text, VectorPoint at, float size, ImU32 colour,
                       ImVec2 margin, float radius, ImU32 plate) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  list->AddRectFilled(ImVec2(at[0] - margin.x, at[1] - margin.y),
                      ImVec2(at[0] + extent.x + margin.x, at[1] + extent.y + margin.y), plate, radius);
  list->AddText(font, size, ImVec2(at[0], at[1]), colour, text.c_str());
}

// A "+" beside the end of a trace whose gesture adds to the selection (Shift held).
void draw_add_badge(ImDrawList* list, VectorPoint last) {
  const ImVec2 c(last[0] + 7, last[1] + 7);
  list->AddRectFilled(ImVec2(c.x - 6, c.y - 6), ImVec2(c.x + 6, c.y + 6), IM_COL32(175, 45, 40, 255), 2.0f);
  ImFont* font = ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, "+");
  list->AddText(font, 12.0f, ImVec2(c.x - size.x / 2, c.y - size.y / 2), IM_COL32(255, 255, 255, 255), "+");
}

namespace {

// A width point's bar across the centreline, `half` each side, with its ends as anchor marks
// and its centre as a handle mark (the active point's as its own mark).
void push_width_marker(CanvasHud& hud, const VectorTransform& to_window, VectorPoint at, VectorPoint normal, float half,
                       bool active) {
  const VectorPoint a = apply_transform(to_window, {at[0] - normal[0] * half, at[1] - normal[1] * half});
  const VectorPoint b = apply_transform(to_window, {at[0] + normal[0] * half, at[1] + normal[1] * half});
  hud.polylines.push_back({{a, b}, std::uint8_t(active ? 1 : 0)});
  hud.anchor_marks.push_back(a);
  hud.anchor_marks.push_back(b);
  if (active) hud.marks.push_back({HudMarkKind::WidthPoint, apply_transform(to_window, at)});
  else hud.handle_marks.push_back(apply_transform(to_window, at));
}

// The Width tool's marks on the selected stroked objects: at each width point a bar as wide as
// the stroke is there; then the point a press would take, or the one being dragged.
void add_width_markers(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  const ObjectSelection s = object_selection(app);
  if (const VectorNodeList* nodes = selection_layer_nodes(app, s)) {
    const std::set<std::uint64_t> ids(s.ids.begin(), s.ids.end());
    for (const auto& [object, world] : visible_leaves(*nodes)) {
      if (!ids.contains(object->id)) continue;
      for (const WidthMarker& m : width_markers(*object, world))
        push_width_marker(hud, to_window, m.point, m.normal, m.half, false);
    }
  }
  const VectorToolsState& st = vector_tools_state(app);
  if (st.width && st.width->moved) {
    const WidthSpot& w = st.width->spot;
    const float half =
        std::fabs(w.normal[0] * (st.width->current[0] - w.point[0]) + w.normal[1] * (st.width->current[1] - w.point[1]));
    push_width_marker(hud, to_window, w.point, w.normal, half, true);
  } else if (st.width_hover && !st.width) {
    const WidthSpot& h = *st.width_hover;
    push_width_marker(hud, to_window, h.point, h.normal, h.width * h.factor * 0.5f, true);
  }
}

// The Pen's rubber band to the pointer, bending through the last anchor's out handle as the
// next segment will; the handles being shaped; the anchors; smart guides from anchors level
// with the pointer; and the path hint.
void add_pen_readout(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  const PenSession& pen = *vector_tools_state(app).pen;
  const float zoom = vector_pixel_scale(app);
  if (!pen.pressed) {
    const Anchor& last = pen.anchors.back();
    std::vector<VectorPoint> band{last.pos};
    flatten_cubic(last.pos, last.out_handle, pen.preview, pen.preview, band, std::max(zoom, 0.01f));
    for (VectorPoint& q : band) q = apply_transform(to_window, q);
    hud.polylines.push_back({std::move(band), 1});
    if (app.settings.smart_guides.value_or(true)) {
      const float reach = 0.5f / std::max(zoom, 0.05f);
      const VectorPoint h = apply_transform(to_window, pen.preview);
      for (const Anchor& a : pen.anchors)
        if (std::fabs(a.pos[0] - pen.preview[0]) <= reach || std::fabs(a.pos[1] - pen.preview[1]) <= reach)
          hud.guide_segments.push_back({apply_transform(to_window, a.pos), h});
    }
  } else if (const Anchor& edited = pen.anchors.back(); edited.in_handle != edited.pos || edited.out_handle != edited.pos) {
    const VectorPoint in = apply_transform(to_window, edited.in_handle), out = apply_transform(to_window, edited.out_handle);
    hud.polylines.push_back({{in, apply_transform(to_window, edited.pos), out}, 0});
    hud.handle_marks.push_back(in);
    hud.handle_marks.push_back(out);
  }
  for (const Anchor& a : pen.anchors) hud.anchor_marks.push_back(apply_transform(to_window, a.pos));
  // The path hint: the anchor count under the distance to the next anchor, or, while the
  // button shapes an anchor, its handle's length beside the handle's end.
  if (const auto hint = pen_path_hint(pen)) {
    std::string text = hint->handle ? tr_args("canvas.hint.pen_handle", {{"length", hint->value}})
                                    : tr_args("canvas.hint.pen_anchors", {{"count", hint->value}});
    const VectorPoint at = hint->handle ? window_plus(to_window, pen.anchors.back().out_handle, 14, 14)
                                        : window_plus(to_window, pen.preview, 14, 40);
    hud.hint_labels.push_back({std::move(text), at});
  }
}

// Rotate, Scale and Reflect: the selection's box and the reference point (where the tool last
// put it for this selection, else the box's centre) as a small circle with a cross; during a
// drag, the line from the point to the pointer that the amount is measured along.
void add_pivot_readout(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  const auto box = vector_selection_handles(app);
  if (!box) return;
  HudPolyline frame{{}, 1};
  for (std::size_t i = 0; i <= 4; ++i) frame.points.push_back(apply_transform(to_window, box->corners[i % 4]));
  hud.polylines.push_back(std::move(frame));
  const VectorToolsState& st = vector_tools_state(app);
  const VectorPoint centre{(box->corners[0][0] + box->corners[2][0]) / 2, (box->corners[0][1] + box->corners[2][1]) / 2};
  const VectorPoint c = apply_transform(to_window, st.pivot.ids == object_selection(app).ids ? st.pivot.point : centre);
  HudPolyline circle{{}, 1};
  for (int i = 0; i <= 16; ++i) {
    const float a = float(i % 16) * 0.39269908f;  // steps of 22.5 degrees
    circle.points.push_back({c[0] + 6.0f * std::cos(a), c[1] + 6.0f * std::sin(a)});
  }
  hud.polylines.push_back(std::move(circle));
  hud.polylines.push_back({{{c[0] - 3, c[1]}, {c[0] + 3, c[1]}}, 1});
  hud.polylines.push_back({{{c[0], c[1] - 3}, {c[0], c[1] + 3}}, 1});
  if (st.drag && st.pivot.state == VectorToolsState::Pivot::State::Transforming)
    hud.polylines.push_back(
        {{apply_transform(to_window, st.pivot.point), apply_transform(to_window, st.pivot.current)}, 0});
}

// Where a gesture that snaps has snapped to, in window points; none while nothing snaps.
std::optional<VectorPoint> snap_marker(ToolsPart& app, const VectorTransform& to_window) {
  const VectorToolsState& st = vector_tools_state(app);
  if (!st.last_snap || st.last_snap->kind == SnapKind::None || !(st.shape || st.drag || st.pen || st.curvature))
    return std::nullopt;
  return apply_transform(to_window, st.last_snap->marker);
}

// The cross at the snapped point, for the read-outs that mark it.
void add_snap_cross(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  const auto c = snap_marker(app, to_window);
  if (!c) return;
  hud.guide_segments.push_back({{(*c)[0] - 6, (*c)[1] - 6}, {(*c)[0] + 6, (*c)[1] + 6}});
  hud.guide_segments.push_back({{(*c)[0] - 6, (*c)[1] + 6}, {(*c)[0] + 6, (*c)[1] - 6}});
}

// The snap target's name beside the snapped point.
void add_snap_name(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  const auto c = snap_marker(app, to_window);
  if (!c) return;
  hud.hint_labels.push_back({std::string(tr(snap_kind_label_key(vector_tools_state(app).last_snap->kind))),
                             {(*c)[0] + 10, (*c)[1] - 24}});
}

ImVec2 im(VectorPoint p) { return ImVec2(p[0], p[1]); }


}  // namespace

std::uint64_t outline_lines_built_on_this_thread() { return outline_lines_built; }

// What the gesture under way would leave, drawn under the read-out: a drag's edited objects
// at the pointer, the shape being dragged out, the freehand stroke being drawn.
std::vector<HudPolyline> build_vector_drag_preview(ToolsPart& app, const VectorTransform& to_window) {
  CanvasHud preview;
  VectorToolsState& st = vector_tools_state(app);
  if (st.drag && plain_move(*st.drag)) {
    preview.polylines = plain_move_preview(app, st, *st.drag, to_window);
    if (!st.shape && !st.freehand) return std::move(preview.polylines);
  }
  PathOverlay& o = st.overlay;
  o.clear();
  if (!st.drag) st.move_overlay.reset();
  else if (!plain_move(*st.drag)) overlay_drag(*st.drag, to_window, o);
  if (st.shape)
    if (const auto shape = vector_shape_preview(app, *st.shape))
      append_path_overlay(shape->subpaths, to_window, OverlayAnchors::No, o);
  add_overlay(preview, o, HudLook::Preview, 1, false);
  o.clear();
  if (st.freehand && st.freehand->points.size() > 1)
    preview.polylines.push_back(window_polyline(to_window, st.freehand->points, 0, HudLook::Preview));
  return std::move(preview.polylines);
}

namespace {

// The path the Pen has placed so far with its pulled handles, then its rubber band, anchors,
// guides, distance and hint.
void add_pen_path(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  VectorToolsState& st = vector_tools_state(app);
  PathOverlay& o = st.overlay;
  o.clear();
  const SubPath path = pen_session_subpath(*st.pen, false);
  append_path_overlay(std::span(&path, 1), to_window, OverlayAnchors::Yes, o);
  o.anchors.clear();  // the read-out marks them
  add_overlay(hud, o, HudLook::Preview, 0, true);
  o.clear();
  add_pen_readout(app, to_window, hud);
  add_snap_cross(app, to_window, hud);
}

// The curve through the placed points, on through the pointer while no point is held; the
// points, the held one highlighted.
void add_curvature_path(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  VectorToolsState& st = vector_tools_state(app);
  const VectorToolsState::Curvature& c = *st.curvature;
  std::vector<VectorPoint> points = c.points;
  if (!c.dragging) points.push_back(c.pointer);
  const SubPath path{curvature_anchors(points, false), false};
  PathOverlay& o = st.overlay;
  o.clear();
  append_path_overlay(std::span(&path, 1), to_window, OverlayAnchors::No, o);
  add_overlay(hud, o, HudLook::Preview, c.points.size() >= 2 ? 1 : 0, false);
  o.clear();
  for (std::size_t i = 0; i < c.points.size(); ++i) {
    const VectorPoint a = apply_transform(to_window, c.points[i]);
    hud.anchor_marks.push_back(a);
    if (c.dragging && c.active == i) hud.highlight_marks.push_back(a);
  }
}

// The traces of the Knife (a cut), the Vector Eraser (a band as wide as its circle, and the
// circle from the press on), the lasso (closed, with a "+" while Shift adds) and the Shape
// Builder.
void add_traces(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud) {
  const VectorToolsState& st = vector_tools_state(app);
  if (!st.gesture) return;
  const auto& g = *st.gesture;
  const float zoom = vector_pixel_scale(app);
  if (g.points.size() > 1) {
    HudPolyline line = g.tool == kKnife          ? window_polyline(to_window, g.points, 1, HudLook::Cut)
                       : g.tool == kVectorEraser ? window_polyline(to_window, g.points, 1, HudLook::Erase,
                                                                   std::max(2 * eraser_radius(st) * zoom, 1.5f))
                                                 : window_polyline(to_window, g.points, 1, HudLook::Preview);
    if (g.tool == kGraphicLasso) {
      line.points.push_back(line.points.front());
      if (g.shift) hud.marks.push_back({HudMarkKind::AddBadge, line.points[line.points.size() - 2]});
    }
    hud.polylines.push_back(std::move(line));
  }
  if (g.tool == kVectorEraser && !g.points.empty())
    hud.marks.push_back(
        {HudMarkKind::Ring, apply_transform(to_window, g.points.back()), std::max(eraser_radius(st) * zoom, 1.0f)});
}

// The gradient axis of the targeted paint on the first selected object, start then end.
void build_gradient_tool_hud(App& app, const VectorTransform& to_window, CanvasHud& hud) {
  const auto axis = selected_gradient_axis(app);
  if (!axis) return;
  const VectorPoint a = apply_transform(to_window, axis->start), b = apply_transform(to_window, axis->end);
  hud.polylines.push_back({{a, b}, 1, HudLook::Axis});
  hud.marks.push_back({HudMarkKind::AxisStart, a});
  hud.marks.push_back({HudMarkKind::AxisEnd, b});
}

// What the Pen and Direct Selection show of the selected paths over their outlines: the
// anchors with the selected ones filled, the handles a press can take, the corner widgets,
// the box round the selected anchors, a live arc's angle handles, an advanced object's
// numbered points while nothing is dragged, and the guides of the part being dragged.
void build_path_edit_hud(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud, ToolId tool) {
  VectorToolsState& st = vector_tools_state(app);
  add_snap_cross(app, to_window, hud);
  add_path_edit_marks(app, to_window, hud);
  add_selected_anchors(app, to_window, hud);
  add_corner_widgets(app, to_window, hud, true);
  if (!st.drag || st.drag->anchor_box) add_handle_frame(vector_anchor_box_handles(app), to_window, hud);
  add_arc_handles(app, to_window, hud);
  if (!st.drag) return add_numbered_markers(app, to_window, hud);
  add_alignment_guides(app, *st.drag, to_window, hud);
  for (const GuideSegment& g : st.drag->guides)
    hud.guide_segments.push_back({apply_transform(to_window, g.a), apply_transform(to_window, g.b)});
  // How far the pressed anchor, handle, corner or segment has gone.
  if (tool == kDirectSelect && !st.drag->anchor_box && !st.drag->arc)
    hud.labels.push_back({move_readout({st.drag->current[0] - st.drag->start[0], st.drag->current[1] - st.drag->start[1]}),
                          window_plus(to_window, st.drag->current, 14, 14)});
}

// Whether the Selection tool's drag transforms the selected objects as a whole (a move, a box
// handle, a scrub), not a part of one.
bool object_transform_drag(const VectorToolsState::Drag& d) {
  return !d.ids.empty() && d.anchors.empty() && !d.handle && !d.arc && !d.corner && !d.segment && !d.anchor_box;
}

// The selection's frame in canvas units: while the Selection tool transforms the selection,
// the box it pressed on carried by the transform so far; otherwise the selection's box.
std::optional<HandleLayout> object_frame_geometry(ToolsPart& app, ToolId tool) {
  const VectorToolsState& st = vector_tools_state(app);
  // A drag that took no box at its press (nothing of the selection had bounds) frames what
  // the selection is now.
  if (tool != kGraphicSelect || !st.drag || !object_transform_drag(*st.drag) || st.drag->box == BoundsRect{})
    return vector_selection_handles(app);
  const VectorToolsState::Drag& d = *st.drag;
  HandleLayout h = transform_handle_layout(d.box, vector_pixel_scale(app), float(app.live->content.width),
                                           float(app.live->content.height));
  const VectorTransform t = d.transform.value_or(VectorTransform{1, 0, 0, 1, d.offset[0], d.offset[1]});
  for (VectorPoint& c : h.corners) c = apply_transform(t, c);
  for (VectorPoint& e : h.edges) e = apply_transform(t, e);
  h.rotate = apply_transform(t, h.rotate);
  return h;
}

// What the tools without a read-out of their own show, the first that applies: the marquee
// alone; a shape being dragged out (its size is the gesture's measurement, the shape itself
// the drag preview); nothing without a selection; the path marks for the Pen and Direct
// Selection; the gradient axis; otherwise the selection's frame with its handles for the
// Selection and shape tools, or its bare box for any other tool, with the one live shape's
// corner widgets.
void add_common_readout(App& app, const VectorTransform& to_window, CanvasHud& hud, ToolId tool) {
  VectorToolsState& st = vector_tools_state(app);
  const bool shape_tool = tool >= kGraphicRectangle && tool <= kGraphicSpiral;
  if (st.marquee) {
    hud.has_rect = 1;
    hud.rect_start = apply_transform(to_window, st.marquee->start);
    hud.rect_end = apply_transform(to_window, st.marquee->current);
    if (st.marquee->add) hud.marks.push_back({HudMarkKind::AddBadge, hud.rect_end});
    return;
  }
  if (shape_tool && st.shape) {
    CanvasReadout size = shape_drag_readout(app, *st.shape, to_window);
    hud.labels.push_back({std::move(size.text), size.at});
    return add_snap_cross(app, to_window, hud);
  }
  // Raster layers chosen beside the objects (or alone) move with them when aligned: the
  // Selection tool frames everything chosen with a plain box, as the handles act on the
  // objects alone.
  if (tool == kGraphicSelect && !st.drag &&
      !cached_movable_chosen_raster_layers(app, st.chosen_layers).empty())
    if (const auto all = chosen_things_box(app)) {
      HudPolyline box{{}, 1};
      for (const VectorPoint& c : {VectorPoint{(*all)[0], (*all)[1]}, VectorPoint{(*all)[2], (*all)[1]},
                                   VectorPoint{(*all)[2], (*all)[3]}, VectorPoint{(*all)[0], (*all)[3]},
                                   VectorPoint{(*all)[0], (*all)[1]}})
        box.points.push_back(apply_transform(to_window, c));
      hud.polylines.push_back(std::move(box));
    }
  if (object_selection(app).ids.empty()) return;
  if (tool == kPen || tool == kDirectSelect) return build_path_edit_hud(app, to_window, hud, tool);
  if (tool == kGraphicGradient) return build_gradient_tool_hud(app, to_window, hud);
  const auto frame = object_frame_geometry(app, tool);
  if (!frame) return;
  if (tool == kGraphicSelect || shape_tool) {
    add_handle_frame(frame, to_window, hud);
    if (tool == kGraphicSelect && st.drag) {
      if (object_transform_drag(*st.drag))
        for (const GuideSegment& g : st.drag->guides)
          hud.guide_segments.push_back({apply_transform(to_window, g.a), apply_transform(to_window, g.b)});
      if (auto readout = selection_drag_readout(*st.drag, to_window))
        hud.labels.push_back({std::move(readout->text), readout->at});
    }
    add_arc_handles(app, to_window, hud);
  } else {
    HudPolyline box{{}, 1};
    for (std::size_t i = 0; i <= 4; ++i) box.points.push_back(apply_transform(to_window, frame->corners[i % 4]));
    hud.polylines.push_back(std::move(box));
  }
  add_corner_widgets(app, to_window, hud, false);
  if (!st.drag) add_numbered_markers(app, to_window, hud);
  add_snap_cross(app, to_window, hud);
}

// The active tool's own read-out, the first that applies in this order: the Width tool's
// points, a lasso in progress (whatever the tool), the Pen's and the Curvature tool's paths in
// progress, the reference point of Rotate, Scale and Reflect, the Knife's, Vector Eraser's,
// Artboard's and Shape Builder's, then the common ones.
void add_tool_readout(App& app, const VectorTransform& to_window, CanvasHud& hud, ToolId tool) {
  const VectorToolsState& st = vector_tools_state(app);
  if (tool == kGraphicWidth) return add_width_markers(app, to_window, hud);
  if (st.gesture && st.gesture->tool == kGraphicLasso) return add_traces(app, to_window, hud);
  if (tool == kPen && st.pen) {
    if (!st.pen->anchors.empty()) add_pen_path(app, to_window, hud);
    return;
  }
  if (tool == kCurvature && st.curvature) {
    if (!st.curvature->points.empty()) add_curvature_path(app, to_window, hud);
    return;
  }
  if (tool >= kGraphicRotate && tool <= kGraphicReflect) return add_pivot_readout(app, to_window, hud);
  if (tool == kKnife || tool == kVectorEraser) return add_traces(app, to_window, hud);
  if (tool == kArtboard) return build_artboard_hud(app, to_window, hud);
  if (tool == kShapeBuilder) {
    build_shape_builder_hud(app, to_window, hud);
    return add_traces(app, to_window, hud);
  }
  add_common_readout(app, to_window, hud, tool);
}

constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kArtboardBlue = IM_COL32(0, 170, 255, 255);

void paint_polyline(ImDrawList* list, std::span<const VectorPoint> line_points, HudLook look, std::uint8_t primary,
                    float band_width) {
  if (line_points.size() < 2) return;
  const auto* points = reinterpret_cast<const ImVec2*>(line_points.data());
  int n = int(line_points.size());
  static_assert(sizeof(ImVec2) == sizeof(VectorPoint));
  // A line that ends where it began is drawn closed, so its first corner joins as the others.
  ImDrawFlags flags = ImDrawFlags_None;
  if (n > 2 && line_points.front() == line_points.back()) {
    flags = ImDrawFlags_Closed;
    --n;
  }
  const auto draw = [&](ImU32 colour, float width) { list->AddPolyline(points, n, colour, flags, width); };
  // Handle lines and the gradient axis stand on pixel centres, as single lines do.
  const auto segments = [&](ImU32 colour, float width) {
    for (int i = 0; i + 1 < int(line_points.size()); ++i) list->AddLine(points[i], points[i + 1], colour, width);
  };
  switch (look) {
    case HudLook::Line: draw(primary ? kPathBlue : IM_COL32(30, 144, 255, 220), 1.0f); return;
    case HudLook::Handle: segments(kPathBlue, 1.0f); return;
    case HudLook::Preview: draw(kPathBlue, 1.5f); return;
    case HudLook::Hover: draw(kPathBlue, 2.0f); return;
    case HudLook::Cut: draw(kGuideMagenta, 1.5f); return;
    case HudLook::Erase: draw(IM_COL32(255, 255, 255, 110), band_width); return;
    case HudLook::Region: draw(kPathBlue, 2.0f); return;
    case HudLook::RegionRemove: draw(kGuideMagenta, 2.0f); return;
    case HudLook::Axis:
      // A white line under the blue one keeps the axis readable over any paint.
      segments(kWhite, 3.0f);
      segments(kPathBlue, 1.5f);
      return;
    case HudLook::Artboard: draw(kArtboardBlue, 1.5f); return;
    case HudLook::ArtboardDrag: draw(kArtboardBlue, 2.0f); return;
    case HudLook::Caret: segments(IM_COL32(20, 20, 20, 255), 1.5f); return;
  }
}

void paint_polyline(ImDrawList* list, const HudPolyline& line) {
  paint_polyline(list, line.points, line.look, line.primary, line.width);
}

void paint_square(ImDrawList* list, VectorPoint c, float half, ImU32 fill, ImU32 edge, float thickness = 1.0f) {
  list->AddRectFilled(ImVec2(c[0] - half, c[1] - half), ImVec2(c[0] + half, c[1] + half), fill);
  list->AddRect(ImVec2(c[0] - half, c[1] - half), ImVec2(c[0] + half, c[1] + half), edge, 0.0f, 0, thickness);
}

void paint_corner_widget(ImDrawList* list, VectorPoint c, bool selected) {
  list->AddCircleFilled(im(c), 3.5f, selected ? kPathBlue : kWhite);
  list->AddCircle(im(c), 3.5f, kPathBlue, 0, 1.0f);
  list->AddCircle(im(c), 1.2f, kPathBlue);
}

void paint_mark(ImDrawList* list, const HudMark& m) {
  const VectorPoint c = m.at;
  switch (m.kind) {
    case HudMarkKind::WidgetSelected: paint_corner_widget(list, c, true); return;
    case HudMarkKind::WidthPoint: list->AddCircleFilled(im(c), 3.5f, kGuideMagenta); return;
    case HudMarkKind::ArcHandle:
    case HudMarkKind::ArcHandleActive: {
      const ImVec2 top(c[0], c[1] - 5), right(c[0] + 5, c[1]), bottom(c[0], c[1] + 5), left(c[0] - 5, c[1]);
      list->AddQuadFilled(top, right, bottom, left, m.kind == HudMarkKind::ArcHandleActive ? kPathBlue : kWhite);
      list->AddQuad(top, right, bottom, left, kPathBlue, 1.5f);
      return;
    }
    case HudMarkKind::Numbered: {
      list->AddCircleFilled(im(c), 5.0f, IM_COL32(0, 0, 0, 255));
      list->AddCircle(im(c), 4.0f, kPathBlue, 0, 1.5f);
      const std::string n = std::to_string(std::lround(m.value));
      ImFont* font = ImGui::GetFont();
      const float h = font->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, n.c_str()).y;
      // Bottom-left aligned above and right of the point, a dark copy behind as a shadow.
      list->AddText(font, 10.0f, ImVec2(c[0] + 7, c[1] - 5 - h), IM_COL32(0, 0, 0, 255), n.c_str());
      list->AddText(font, 10.0f, ImVec2(c[0] + 6, c[1] - 6 - h), kPathBlue, n.c_str());
      return;
    }
    case HudMarkKind::AxisStart:
      list->AddCircleFilled(im(c), 5.0f, kWhite);
      list->AddCircle(im(c), 5.0f, kPathBlue, 0, 1.5f);
      return;
    case HudMarkKind::AxisEnd: paint_square(list, c, 4.5f, kWhite, kPathBlue, 1.5f); return;
    case HudMarkKind::ArtboardHandle: paint_square(list, c, 3.5f, kWhite, kArtboardBlue); return;
    case HudMarkKind::Ring: list->AddCircle(im(c), m.value, kPathBlue, 32, 1.0f); return;
    case HudMarkKind::AddBadge: draw_add_badge(list, c); return;
  }
}

// A box with square scale handles at its corners and edges' middles and a round rotation
// handle.
void paint_frame(ImDrawList* list, const HudFrame& f) {
  std::array<ImVec2, 4> corners;
  for (std::size_t i = 0; i < 4; ++i) corners[i] = im(f.corners[i]);
  list->AddPolyline(corners.data(), 4, kPathBlue, ImDrawFlags_Closed, 1.0f);
  for (VectorPoint p : f.corners) paint_square(list, p, 4.0f, kWhite, kPathBlue);
  for (std::size_t i = 0; i < 4; ++i) {
    const VectorPoint a = f.corners[i], b = f.corners[(i + 1) % 4];
    paint_square(list, {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}, 4.0f, kWhite, kPathBlue);
  }
  list->AddCircleFilled(im(f.rotation_handle), 4.5f, kWhite);
  list->AddCircle(im(f.rotation_handle), 4.5f, kPathBlue, 0, 1.5f);
}

// The record's looks: outlines in the path colour (what goes with the proposal a little
// fainter), anchors as hollow squares, handles as dots, selected anchors filled, corner
// widgets as rings, guides in the guide colour (kept to the canvas), the marquee as a washed
// box, measurements on dark plates.
void paint_canvas_hud(ImDrawList* list, const CanvasHud& hud, const UiRect& canvas) {
  for (const HudPolyline& line : hud.polylines)
    if (line.look != HudLook::Caret) paint_polyline(list, line);
  // The caret and the guides stay on the canvas, as the text and the guides do.
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
  for (const HudPolyline& line : hud.polylines)
    if (line.look == HudLook::Caret) paint_polyline(list, line);
  for (const HudSegment& g : hud.guide_segments) list->AddLine(im(g.a), im(g.b), kGuideMagenta, 1.0f);
  list->PopClipRect();
  for (VectorPoint a : hud.anchor_marks) paint_square(list, a, 3.0f, kWhite, kPathBlue);
  for (VectorPoint h : hud.handle_marks) list->AddCircleFilled(im(h), 3.0f, kPathBlue);
  for (VectorPoint h : hud.highlight_marks) paint_square(list, h, 3.5f, kPathBlue, kPathBlue);
  for (VectorPoint w : hud.widget_marks) paint_corner_widget(list, w, false);
  // Numbered control points lie under the box's handles; the other widgets over them.
  for (const HudMark& m : hud.marks)
    if (m.kind == HudMarkKind::Numbered) paint_mark(list, m);
  if (hud.has_frame) paint_frame(list, hud.frame);
  for (const HudMark& m : hud.marks)
    if (m.kind != HudMarkKind::AddBadge && m.kind != HudMarkKind::Numbered) paint_mark(list, m);
  // A text selection's characters are shaded line by line by the text edit itself; its span
  // drawn as one box would cover characters that are not selected.
  if (hud.has_rect && hud.rect_look == HudRectLook::Marquee) {
    const ImVec2 lo(std::min(hud.rect_start[0], hud.rect_end[0]), std::min(hud.rect_start[1], hud.rect_end[1]));
    const ImVec2 hi(std::max(hud.rect_start[0], hud.rect_end[0]), std::max(hud.rect_start[1], hud.rect_end[1]));
    // A faint wash of the outline's colour shows what the marquee covers.
    list->AddRectFilled(lo, hi, IM_COL32(30, 144, 255, 20));
    list->AddRect(lo, hi, kPathBlue, 0.0f, 0, 1.0f);
  }
  for (const HudLabel& l : hud.hint_labels) {
    if (l.look == HudLabelLook::Pointer)
      draw_canvas_label(list, l.text, l.position, 13.0f, kWhite, ImVec2(4, 2), 3.0f, IM_COL32(0, 0, 0, 160));
    else
      draw_canvas_label(list, l.text, l.position, 11.5f, kWhite, ImVec2(4, 2), 3.0f, IM_COL32(0, 0, 0, 150));
  }
  for (const HudLabel& l : hud.labels) {
    if (l.look == HudLabelLook::Artboard)
      list->AddText(im(l.position), kArtboardBlue, l.text.c_str());
    else
      draw_canvas_label(list, l.text, l.position, 17.0f, kReadoutColour, ImVec2(7, 4), 4.0f, IM_COL32(0, 0, 0, 180));
  }
  for (const HudMark& m : hud.marks)
    if (m.kind == HudMarkKind::AddBadge) paint_mark(list, m);
}

}  // namespace

std::optional<CanvasHud> finish_vector_hud(ToolsPart& app, const VectorTransform& to_window, std::optional<CanvasHud> hud) {
  CanvasHud out = hud ? std::move(*hud) : CanvasHud{};
  add_snap_name(app, to_window, out);
  if (out.blank()) return std::nullopt;
  return out;
}

std::optional<CanvasHud> build_vector_hud(App& app) {
  if (!app.live) return std::nullopt;
  const auto to_window = vector_canvas_to_window(app);
  const auto tool = canvas_tool(app);
  if (!to_window || !tool || *tool < kPen || *tool > kGraphicReflect) return std::nullopt;
  CanvasHud hud;
  // A layer's vector mask is edited in any mode: its read-out is all Direct Selection shows.
  if (const VectorMask* mask = *tool == kDirectSelect ? vector_mask_overlay_path(app) : nullptr) {
    add_vector_mask_readout(app, *mask, *to_window, hud);
    if (hud.blank()) return std::nullopt;
    return hud;
  }
  if (app_document_mode(app) != DocumentMode::Vector) return std::nullopt;
  if (*tool == kGraphicType)
    if (auto text = build_text_tool_hud(app, *to_window)) return finish_vector_hud(app, *to_window, std::move(text));
  add_tool_readout(app, *to_window, hud, *tool);
  vector_hover_overlay(app, *to_window, hud, *tool);
  if (auto readout = gesture_readout(app, *to_window, *tool)) hud.labels.push_back({std::move(readout->text), readout->at});
  return finish_vector_hud(app, *to_window, std::move(hud));
}

bool vector_canvas_overlay_shown(App& app) {
  if (build_vector_hud(app) || app.tools_asks.selection_outlines_shown(app)) return true;
  const VectorToolsState* st = app.vector_tools.get();
  return st && (st->drag || st->shape || st->freehand);
}

void draw_vector_tool_overlay(App& app, const VectorPanelState& frame, const UiRect& canvas) {
  if (!app.live) return;
  update_vector_live_preview(app);
  const auto to_window = vector_canvas_to_window(app);
  if (!to_window) return;
  if (app.vector_tools && app.vector_tools->outline_view && app_document_mode(app) == DocumentMode::Vector)
    draw_outline_view(app, *to_window, canvas);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The selection's outlines, then what the gesture would leave, then the tool's read-out.
  if (frame.selection_outlines && frame.selection_outlines->polylines)
    for (const std::vector<VectorPoint>& line : *frame.selection_outlines->polylines)
      paint_polyline(list, line, HudLook::Line, 1, 0.0f);
  if (app_document_mode(app) == DocumentMode::Vector) {
    std::vector<HudPolyline> lines = build_vector_drag_preview(app, *to_window);
    if (vector_lifted_node(app)) lines = drag_outlines_to_paint(std::move(lines));
    for (const HudPolyline& line : lines) paint_polyline(list, line);
  }
  if (const std::optional<CanvasHud> hud = build_vector_hud(app)) paint_canvas_hud(list, *hud, canvas);
}

std::vector<HudPolyline> drag_outlines_to_paint(std::vector<HudPolyline> lines) {
  std::size_t points = 0;
  for (const HudPolyline& line : lines) points += line.points.size();
  if (points <= kDragOutlinePoints) return lines;
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const HudPolyline& line : lines)
    for (const VectorPoint& p : line.points) {
      x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]);
      x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
    }
  HudPolyline frame = lines.front();
  frame.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  return {std::move(frame)};
}

}  // namespace quoril
