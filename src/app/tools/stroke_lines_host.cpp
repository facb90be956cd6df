#include "app/tools/stroke_lines_host.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/document_save.h"
#include "app/live_document.h"
#include "app/selection/selection_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/tool_host.h"
#include "animation/timeline_ops.h"
#include "brush/preset_record.h"
#include "canvas/compositor.h"
#include "tiles/tile_store.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/selection_mask.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_carried.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/localisation.h"
#include "ui/tools/tool_options_view.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

namespace {

// A click picks a line within this many view pixels of its painted body.
constexpr float kLinePickReach = 4.0f;

Layer* active_layer_of(DocumentsPart& app) {
  if (!app.live) return nullptr;
  DocumentLayers& layers = app.live->content.layers_state;
  return layers.active_layer < layers.layers.size() ? &layers.layers[layers.active_layer] : nullptr;
}

std::span<const VStrokeSet> line_sets(const DocumentsPart& app) {
  if (!app.live || !app.live->content.carried) return {};
  return app.live->content.carried->record.vector_strokes;
}

std::span<const BrushData> document_brushes(const DocumentsPart& app) {
  if (!app.live || !app.live->content.carried) return {};
  return app.live->content.carried->record.brushes;
}

std::span<const VectorAutoSpacingData> document_auto_spacing(const DocumentsPart& app) {
  if (!app.live || !app.live->content.carried) return {};
  return app.live->content.carried->record.auto_spacing;
}

// The brushes the document's lines replay through.
std::vector<BrushPreset> document_line_presets(const DocumentsPart& app) {
  return line_brush_presets(document_brushes(app), document_auto_spacing(app));
}

// The auto-spacing a line painted with the preset keeps.
std::optional<float> line_spacing_of(const BrushPreset& preset) {
  return preset.auto_spacing ? std::optional(preset.auto_spacing_coefficient) : std::nullopt;
}

std::optional<std::uint64_t> active_line_layer_id(const DocumentsPart& app) {
  if (!app.live) return std::nullopt;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size()) return std::nullopt;
  const std::uint64_t id = layers.layers[layers.active_layer].id;
  return find_line_set(line_sets(app), id) ? std::optional(id) : std::nullopt;
}

// The canvas is composited again over the cells whose pixels changed.
void show_changed_cells(DocumentsPart& app, const std::vector<std::uint64_t>& cells) {
  if (app.gpu && !cells.empty()) mark_tiles_dirty(*app.gpu->compositor, cells);
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

StrokeBox unite_line_boxes(const StrokeBox& a, const StrokeBox& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

StrokeLinesState& stroke_lines_of(ToolsPart& app) {
  if (!app.stroke_lines) app.stroke_lines = std::make_shared<StrokeLinesState>();
  return *app.stroke_lines;
}

const VStrokeSet* active_line_set(const DocumentsPart& app) {
  const auto id = active_line_layer_id(app);
  return id ? find_line_set(line_sets(app), *id) : nullptr;
}

const LineSelection& current_line_selection(ToolsPart& app) {
  StrokeLinesState& s = stroke_lines_of(app);
  prune_line_selection(s.selection, active_line_layer_id(app), active_line_set(app));
  return s.selection;
}

void begin_recorded_line(ToolsPart& app, const BrushPreset& preset, Rgb8 colour, std::array<float, 2> at, float pressure,
                         std::array<float, 2> tilt, double time) {
  StrokeLinesState& s = stroke_lines_of(app);
  s.recording_layer = active_line_layer_id(app);
  s.samples.clear();
  s.brush.reset();
  if (!s.recording_layer) return;
  s.brush = brush_data_base_from_preset(preset);
  s.brush_spacing = line_spacing_of(preset);
  s.colour = colour;
  s.samples.push_back(recorded_line_sample(at[0], at[1], pressure, tilt, time));
}

void add_recorded_line_sample(ToolsPart& app, std::array<float, 2> at, float pressure, std::array<float, 2> tilt,
                              double time) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (s.recording_layer) s.samples.push_back(recorded_line_sample(at[0], at[1], pressure, tilt, time));
}

void drop_recorded_line(ToolsPart& app) {
  StrokeLinesState& s = stroke_lines_of(app);
  s.recording_layer.reset();
  s.samples.clear();
  s.brush.reset();
}

void keep_recorded_line(ToolsPart& app, bool painted) {
  StrokeLinesState& s = stroke_lines_of(app);
  const auto layer = std::exchange(s.recording_layer, std::nullopt);
  std::vector<VPoint> samples = std::move(s.samples);
  s.samples.clear();
  if (!painted || !layer || !s.brush || samples.empty() || !app.live || !app.live->content.undo_history) return;
  LoadedDocument& doc = app.live->content;
  // The carried records are shared with saves in flight: the document takes a changed copy.
  auto carried = doc.carried ? std::make_shared<CarriedRecords>(*doc.carried) : std::make_shared<CarriedRecords>();
  VStrokeSet* set = find_line_set(carried->record.vector_strokes, *layer);
  if (!set) return;
  push_undo_entry(*doc.undo_history,
                  RecordedStrokesEntry{std::make_shared<const std::vector<VStrokeSet>>(doc.carried->record.vector_strokes)});
  VStrokeData line;
  line.points = std::move(samples);
  line.color = s.colour;
  line.brush_index = intern_line_brush(carried->record.brushes, carried->record.auto_spacing, *s.brush, s.brush_spacing);
  // The Magnet: a new line's ends land on a nearby end of a line already there (12 view
  // pixels), and the stretch is painted again from the lines so the pixels follow.
  std::optional<StrokeBox> snapped;
  if (app.settings.vector_magnet.value_or(false) && line.points.size() > 1) {
    const float reach = 12.0f / std::max(app_view_zoom_factor(app).value_or(1.0f), 0.05f);
    const std::vector<BrushPreset> presets = line_brush_presets(carried->record.brushes, carried->record.auto_spacing);
    const StrokeBox before = recorded_line_bounds(line, presets);
    for (VPoint* end : {&line.points.front(), &line.points.back()})
      if (const auto found = nearest_line_end(set->strokes, Vec2{end->x, end->y}, std::nullopt, reach)) {
        const Vec2 at = line_end_position(set->strokes[found->line], found->first);
        if (at.x != end->x || at.y != end->y) snapped = before;
        end->x = at.x;
        end->y = at.y;
      }
    if (snapped) snapped = unite_line_boxes(*snapped, recorded_line_bounds(line, presets));
  }
  set->strokes.push_back(std::move(line));
  ++set->next_stroke_id;
  doc.carried = std::move(carried);
  if (snapped && app.store)
    if (const auto region = line_box_pixels(*snapped, doc.width, doc.height)) {
      auto repainted = repaint_line_layer_region(doc.layers_state, doc.layers_state.active_layer, app.store,
                                                 doc.undo_history.get(), find_line_set(line_sets(app), *layer)->strokes,
                                                 document_line_presets(app), *region, doc.width, doc.height);
      if (!repainted) record_tile_fault(*app.store, repainted.error());
      else show_changed_cells(app, *repainted);
    }
}

void queue_pending_layer_region(ToolsPart& app, std::uint64_t layer_id, const StrokeBox& rect) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (s.pending_region && s.pending_region->layer_id == layer_id) {
    s.pending_region->rect = unite_line_boxes(s.pending_region->rect, rect);
    return;
  }
  if (s.pending_region) take_pending_layer_region(app);
  s.pending_region = PendingLayerRegion{layer_id, rect};
}

void take_pending_layer_region(ToolsPart& app) {
  if (!app.stroke_lines) return;
  const auto held = std::exchange(app.stroke_lines->pending_region, std::nullopt);
  if (!held || !app.live) return;
  const auto& layers = app.live->content.layers_state.layers;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i].id == held->layer_id) {
      flush_pending_layer_region(app, i, held->rect);
      return;
    }
}

namespace {

// The pixel box of the whole tiles that the rectangle covers, none when the rectangle misses
// the canvas or is empty.
std::optional<PixelRect> covered_tiles_box(const StrokeBox& r, std::uint32_t width, std::uint32_t height) {
  if (!(r.x1 >= 0.0f) || !(r.y1 >= 0.0f) || !(r.x0 <= r.x1) || !(r.y0 <= r.y1) || !(r.x0 < float(width)) ||
      !(r.y0 < float(height)))
    return std::nullopt;
  const auto clamp = [](float v, std::uint32_t limit) {
    return static_cast<std::uint64_t>(std::clamp(v, 0.0f, float(limit - 1)));
  };
  constexpr std::uint64_t kTile = kTileSize;
  const std::uint64_t x0 = clamp(r.x0, width) / kTile * kTile, y0 = clamp(r.y0, height) / kTile * kTile;
  const std::uint64_t x1 = std::min<std::uint64_t>(clamp(r.x1, width) / kTile * kTile + kTile - 1, width - 1);
  const std::uint64_t y1 = std::min<std::uint64_t>(clamp(r.y1, height) / kTile * kTile + kTile - 1, height - 1);
  return PixelRect{x0, y0, x1, y1};
}

}  // namespace

void flush_pending_layer_region(ToolsPart& app, std::uint64_t layer_index, const StrokeBox& rect) {
  if (!app.live || !app.store || tile_store_fault(*app.store)) return;
  LoadedDocument& doc = app.live->content;
  if (doc.width == 0 || doc.height == 0) return;
  DocumentLayers& layers = doc.layers_state;
  if (layer_index >= layers.layers.size()) return;
  const std::uint64_t id = layers.layers[layer_index].id;
  const VStrokeSet* set = find_line_set(line_sets(app), id);
  if (!set) return;  // a layer without lines keeps its pixels
  StrokeLinesState& s = stroke_lines_of(app);
  const std::optional<PixelRect> region = covered_tiles_box(rect, doc.width, doc.height);
  if (!region) return;
  // While an eraser pass runs on the layer its working lines are the layer's lines, and the
  // tiles as they were go into the pass's undo step.
  const bool erasing = s.erasing_layer == id;
  const std::span<const VStrokeData> lines = erasing ? std::span<const VStrokeData>(s.erased_lines) : set->strokes;
  auto repainted = repaint_line_layer_region(layers, layer_index, app.store, erasing ? doc.undo_history.get() : nullptr,
                                             lines, document_line_presets(app), *region, doc.width,
                                             doc.height);
  if (!repainted) {
    record_tile_fault(*app.store, repainted.error());
    return;
  }
  layers.change_stamp = draw_layer_change_stamp();
  show_changed_cells(app, *repainted);
}

namespace {

// One eraser segment of the pass: the working lines are cut and the stretch they left is
// queued to be painted again (once a frame, and at the release), so many moves cost one repaint.
void erase_line_segment(ToolsPart& app, Vec2 from, Vec2 to) {
  StrokeLinesState& s = stroke_lines_of(app);
  Layer* layer = active_layer_of(app);
  if (!s.erasing_layer || !layer || layer->id != *s.erasing_layer || !app.store || !app.live->content.undo_history)
    return;
  const std::vector<BrushPreset> presets = document_line_presets(app);
  LineEraseOutcome cut = erase_lines_along(s.erased_lines, presets, from, to, s.erase_radius, s.erase_mode);
  if (cut.fell_back) {
    const std::string mode(tr("tooloptions.eraser_mode.touched"));
    show_status(app, tr_args("status.line_eraser_fell_back", {TrArg{"mode", mode}}), {}, true);
  }
  if (!cut.dirty) return;
  s.erased_lines = std::move(cut.lines);
  s.erase_changed = true;
  s.erase_dirty = s.erase_dirty ? unite_line_boxes(*s.erase_dirty, *cut.dirty) : *cut.dirty;
  queue_pending_layer_region(app, layer->id, *cut.dirty);
  request_app_redraw(app);
}

}  // namespace

void begin_line_erase(ToolsPart& app, std::array<float, 2> at, float size) {
  StrokeLinesState& s = stroke_lines_of(app);
  end_line_erase(app, {s.last_erased.x, s.last_erased.y});
  const Layer* layer = active_layer_of(app);
  const VStrokeSet* set = active_line_set(app);
  if (!layer || layer->locked || !set || !app.live->content.undo_history) return;
  s.erasing_layer = layer->id;
  s.erased_lines = set->strokes;
  s.lines_before_erase = std::make_shared<const std::vector<VStrokeSet>>(app.live->content.carried->record.vector_strokes);
  s.erase_changed = false;
  s.erase_dirty.reset();
  s.erase_radius = std::max(0.5f * size, 0.5f);
  s.erase_mode = static_cast<LineEraseMode>(std::min<std::uint8_t>(app_tool_settings(app).eraser_vector_mode, 2));
  s.last_erased = Vec2{at[0], at[1]};
  // The pass's repaints and its lines are one undo step, opened here and closed at the release.
  begin_undo_group(*app.live->content.undo_history);
  erase_line_segment(app, s.last_erased, s.last_erased);
}

void continue_line_erase(ToolsPart& app, std::array<float, 2> at) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (!s.erasing_layer) return;
  const Vec2 to{at[0], at[1]};
  if (std::hypot(to.x - s.last_erased.x, to.y - s.last_erased.y) < 0.5f) return;
  erase_line_segment(app, s.last_erased, to);
  s.last_erased = to;
}

void end_line_erase(ToolsPart& app, std::array<float, 2> at) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (!s.erasing_layer) return;
  erase_line_segment(app, s.last_erased, Vec2{at[0], at[1]});
  // Painted while the pass's undo step is still open, so that undo brings the pixels back.
  take_pending_layer_region(app);
  const std::uint64_t id = *std::exchange(s.erasing_layer, std::nullopt);
  if (!app.live || !app.live->content.undo_history) return;
  LoadedDocument& doc = app.live->content;
  if (s.erase_changed && doc.carried && find_line_set(doc.carried->record.vector_strokes, id)) {
    push_undo_entry(*doc.undo_history, RecordedStrokesEntry{s.lines_before_erase});
    auto carried = std::make_shared<CarriedRecords>(*doc.carried);
    find_line_set(carried->record.vector_strokes, id)->strokes = std::move(s.erased_lines);
    doc.carried = std::move(carried);
    s.selection = {};  // cut lines were renumbered
  }
  end_undo_group(*doc.undo_history);
  s.erased_lines.clear();
  s.lines_before_erase.reset();
  s.erase_changed = false;
}

bool commit_active_lines(DocumentsPart& app, std::vector<VStrokeData> lines, std::vector<BrushData> brushes,
                         std::uint64_t ids_taken, std::optional<std::vector<VectorAutoSpacingData>> auto_spacing) {
  Layer* layer = active_layer_of(app);
  if (!layer || layer->locked || !app.store || !app.live->content.undo_history) return false;
  LoadedDocument& doc = app.live->content;
  const VStrokeSet* set = active_line_set(app);
  if (!set) return false;
  const std::vector<BrushPreset> presets_before = document_line_presets(app);
  const std::vector<BrushPreset> presets_after =
      line_brush_presets(brushes, auto_spacing ? std::span<const VectorAutoSpacingData>(*auto_spacing) : document_auto_spacing(app));
  const auto box = changed_lines_box(set->strokes, lines, presets_before, presets_after);
  if (!box) return false;
  const auto region = line_box_pixels(*box, doc.width, doc.height);
  UndoHistory& history = *doc.undo_history;
  begin_undo_group(history);
  std::vector<std::uint64_t> cells;
  if (region) {
    auto repainted = repaint_line_layer_region(doc.layers_state, doc.layers_state.active_layer, app.store, &history, lines,
                                               presets_after, *region, doc.width, doc.height);
    if (!repainted) {
      // The layer keeps its lines and pixels; nothing of the step was recorded.
      record_tile_fault(*app.store, repainted.error());
      end_undo_group(history);
      return false;
    }
    cells = std::move(*repainted);
  }
  push_undo_entry(history, RecordedStrokesEntry{std::make_shared<const std::vector<VStrokeSet>>(doc.carried->record.vector_strokes)});
  auto carried = std::make_shared<CarriedRecords>(*doc.carried);
  VStrokeSet* changed = find_line_set(carried->record.vector_strokes, layer->id);
  changed->strokes = std::move(lines);
  changed->next_stroke_id += ids_taken;
  carried->record.brushes = std::move(brushes);
  if (auto_spacing) carried->record.auto_spacing = std::move(*auto_spacing);
  doc.carried = std::move(carried);
  end_undo_group(history);
  doc.layers_state.change_stamp = draw_layer_change_stamp();
  show_changed_cells(app, cells);
  return true;
}

bool add_shape_line(App& app, std::span<const ShapePoint> outline, bool closed, float width) {
  const VStrokeSet* set = active_line_set(app);
  const Layer* layer = active_layer_of(app);
  if (!set || !layer || layer->locked) return false;
  VStrokeData line;
  line.points = shape_line_samples(outline, closed);
  if (line.points.size() < 2) return false;
  line.closed = closed;
  line.color = app.main_color;
  std::vector<BrushData> brushes(document_brushes(app).begin(), document_brushes(app).end());
  std::vector<VectorAutoSpacingData> spacing(document_auto_spacing(app).begin(), document_auto_spacing(app).end());
  const BrushPreset& preset = app.canvas_brush.current_preset(app);
  line.brush_index = intern_line_brush(brushes, spacing, shape_line_brush(brush_data_base_from_preset(preset), width),
                                       line_spacing_of(preset));
  std::vector<VStrokeData> lines = set->strokes;
  lines.push_back(std::move(line));
  return commit_active_lines(app, std::move(lines), std::move(brushes), 0, std::move(spacing));
}

void select_all_active_lines(ToolsPart& app) {
  const auto id = active_line_layer_id(app);
  if (!id) return;
  select_all_lines(stroke_lines_of(app).selection, *id, *active_line_set(app));
  request_app_redraw(app);
}

bool select_lines_for_transform(ToolsPart& app) {
  const auto id = active_line_layer_id(app);
  if (!id) return false;
  const VStrokeSet& set = *active_line_set(app);
  LineSelection& selection = stroke_lines_of(app).selection;
  const SelectionMask* mask = live_selection_mask(app);
  if (mask && mask->non_empty) {
    selection = LineSelection{id, lines_in_mask(set, mask->selection_plane, std::uint32_t(mask->width), std::uint32_t(mask->height))};
  } else {
    select_all_lines(selection, *id, set);
  }
  request_app_redraw(app);
  return true;
}

void delete_selected_lines(ToolsPart& app) {
  const LineSelection selection = current_line_selection(app);
  const VStrokeSet* set = active_line_set(app);
  const Layer* layer = active_layer_of(app);
  if (!set || !layer || layer->locked || selection.lines.empty()) return;
  std::vector<VStrokeData> kept = lines_without(*set, selection.lines);
  stroke_lines_of(app).selection = {};
  commit_active_lines(app, std::move(kept), std::vector<BrushData>(document_brushes(app).begin(), document_brushes(app).end()));
}

void restyle_selected_lines(ToolsPart& app, LineRestyle restyle) {
  const LineSelection selection = current_line_selection(app);
  const VStrokeSet* set = active_line_set(app);
  const Layer* layer = active_layer_of(app);
  if (!set || !layer || layer->locked || selection.lines.empty()) return;
  std::vector<BrushData> brushes(document_brushes(app).begin(), document_brushes(app).end());
  std::vector<VectorAutoSpacingData> spacing(document_auto_spacing(app).begin(), document_auto_spacing(app).end());
  std::vector<VStrokeData> lines = restyled_lines(*set, selection.lines, restyle, brushes, spacing);
  // A restyle keeps every line in its place, so the selection stays as it was.
  commit_active_lines(app, std::move(lines), std::move(brushes), 0, std::move(spacing));
}

namespace {

StrokeBox unite_boxes(std::optional<StrokeBox> a, const StrokeBox& b) { return a ? unite_line_boxes(*a, b) : b; }

std::optional<StrokeBox> lines_box(std::span<const VStrokeData> lines, std::span<const std::uint32_t> which,
                                   std::span<const BrushPreset> presets) {
  std::optional<StrokeBox> box;
  for (std::uint32_t i : which)
    if (i < lines.size() && !lines[i].points.empty()) box = unite_boxes(box, recorded_line_bounds(lines[i], presets));
  return box;
}

// Paints the box again from `lines`; with `undoable` into the open undo step.
void repaint_lines_box(DocumentsPart& app, std::span<const VStrokeData> lines, std::span<const BrushPreset> presets,
                       const StrokeBox& box, bool undoable) {
  LoadedDocument& doc = app.live->content;
  const auto region = line_box_pixels(box, doc.width, doc.height);
  if (!region || !app.store) return;
  auto repainted = repaint_line_layer_region(doc.layers_state, doc.layers_state.active_layer, app.store,
                                             undoable ? doc.undo_history.get() : nullptr, lines, presets, *region,
                                             doc.width, doc.height);
  if (!repainted) {
    record_tile_fault(*app.store, repainted.error());
    return;
  }
  doc.layers_state.change_stamp = draw_layer_change_stamp();
  show_changed_cells(app, *repainted);
}

// Drops what the open undo step of a gesture holds: the gesture put every pixel back itself.
void discard_open_undo_step(UndoHistory& history) {
  if (history.open_group) history.open_group->clear();
  end_undo_group(history);
}

void begin_line_drag(ToolsPart& app, Vec2 start, StrokeLinesState::Drag::Kind kind = StrokeLinesState::Drag::Kind::Move,
                     std::uint8_t corner = 0) {
  StrokeLinesState& s = stroke_lines_of(app);
  const Layer* layer = active_layer_of(app);
  const VStrokeSet* set = active_line_set(app);
  if (!layer || layer->locked || !set || s.selection.lines.empty() || !app.live->content.undo_history) return;
  StrokeLinesState::Drag d;
  d.layer = layer->id;
  d.start_lines = d.lines = set->strokes;
  d.moved = s.selection.lines;
  d.start = start;
  d.before = std::make_shared<const std::vector<VStrokeSet>>(app.live->content.carried->record.vector_strokes);
  // The first step clears where the lines start from.
  d.shown = lines_box(d.start_lines, d.moved, document_line_presets(app));
  d.kind = kind;
  d.corner = corner;
  if (d.shown) d.box = *d.shown;
  s.drag = std::move(d);
  begin_undo_group(*app.live->content.undo_history);
}

void transform_dragged_lines(ToolsPart& app, StrokeLinesState::Drag& d, Vec2 p);

void apply_line_drag(ToolsPart& app, Vec2 p) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (!s.drag) return;
  StrokeLinesState::Drag& d = *s.drag;
  const std::vector<BrushPreset> presets = document_line_presets(app);
  if (d.kind == StrokeLinesState::Drag::Kind::Point) {
    const std::uint32_t i = d.moved.empty() ? 0 : d.moved.front();
    if (i >= d.lines.size()) return;
    const float zoom = std::max(app_view_zoom_factor(app).value_or(1.0f), 0.05f);
    std::optional<Vec2> snap;
    if (d.edit.mode == LineEditMode::MovePoint && app.settings.vector_snap_to_control_points.value_or(true))
      if (const auto end = nearest_line_end(d.start_lines, p, i, 15.0f / zoom))
        snap = line_end_position(d.start_lines[end->line], end->first);
    d.lines[i] = dragged_line(d.start_lines[i], presets, d.edit, p, zoom, snap);
  } else {
    transform_dragged_lines(app, d, p);
  }
  const auto now = lines_box(d.lines, d.moved, presets);
  if (!now) return;
  // Where the lines were last and where they are now, in one pass.
  const StrokeBox region = unite_boxes(d.shown, *now);
  repaint_lines_box(app, d.lines, presets, region, true);
  d.shown = now;
  d.dirty = unite_boxes(d.dirty, region);
}

// The Object tool's move, scale or rotation of the selected lines.
void transform_dragged_lines(ToolsPart& app, StrokeLinesState::Drag& d, Vec2 p) {
  StrokeLinesState& s = stroke_lines_of(app);
  using Kind = StrokeLinesState::Drag::Kind;
  const LineDragKind kind = d.kind == Kind::Scale ? LineDragKind::Scale : d.kind == Kind::Rotate ? LineDragKind::Rotate
                                                                                                  : LineDragKind::Move;
  // Shift or the Transform's Lock aspect ratio keeps the proportions (and the factor positive).
  const LineDragAffine m = line_drag_affine(kind, d.corner, d.box, d.start, p, app.shift || transform_aspect_locked(app));
  const float a = m.a, b = m.b, c = m.c, e = m.e, tx = m.tx, ty = m.ty;
  const float k = std::sqrt(std::abs(a * e - b * c));
  const bool rescale = d.kind == StrokeLinesState::Drag::Kind::Scale && s.scale_width && std::abs(k - 1.0f) > 1e-4f;
  const std::span<const BrushData> brushes = document_brushes(app);
  for (std::uint32_t i : d.moved) {
    if (i >= d.lines.size()) continue;
    d.lines[i] = d.start_lines[i];
    for (VPoint& v : d.lines[i].points) {
      const float x = v.x, y = v.y;
      v.x = a * x + b * y + tx;
      v.y = c * x + e * y + ty;
    }
    if (rescale) {
      const float base = d.lines[i].brush_index < brushes.size() ? brushes[d.lines[i].brush_index].size : BrushData{}.size;
      const float size = std::clamp(base * d.start_lines[i].size_scale * k, 0.1f, 2048.0f);
      d.lines[i].size_scale = base > 0.0f ? size / base : 1.0f;
    }
  }
}

void end_line_drag(ToolsPart& app) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (!s.drag) return;
  if (s.pending_drag_point) apply_line_drag(app, *std::exchange(s.pending_drag_point, std::nullopt));
  StrokeLinesState::Drag d = std::move(*s.drag);
  s.drag.reset();
  LoadedDocument& doc = app.live->content;
  if (d.dirty && doc.carried && find_line_set(doc.carried->record.vector_strokes, d.layer)) {
    push_undo_entry(*doc.undo_history, RecordedStrokesEntry{d.before});
    auto carried = std::make_shared<CarriedRecords>(*doc.carried);
    find_line_set(carried->record.vector_strokes, d.layer)->strokes = std::move(d.lines);
    doc.carried = std::move(carried);
  }
  end_undo_group(*doc.undo_history);
}

}  // namespace

void update_stroke_lines(ToolsPart& app) {
  // The eraser's cut shows in the frame it was made in.
  if (app.stroke_lines && app.stroke_lines->pending_region) take_pending_layer_region(app);
  if (!app.stroke_lines || !app.stroke_lines->pending_drag_point) return;
  const Vec2 p = *std::exchange(app.stroke_lines->pending_drag_point, std::nullopt);
  if (app.stroke_lines->drag && app.live) apply_line_drag(app, p);
}

void finish_stroke_line_gestures(ToolsPart& app) {
  if (!app.stroke_lines || !app.live) return;
  StrokeLinesState& s = *app.stroke_lines;
  if (s.erasing_layer) end_line_erase(app, {s.last_erased.x, s.last_erased.y});
  if (s.drag) end_line_drag(app);
  s.marquee.reset();  // a box still being drawn selects nothing
}

bool cancel_stroke_line_gesture(ToolsPart& app) {
  if (!app.stroke_lines || !app.live || !app.live->content.undo_history) return false;
  StrokeLinesState& s = *app.stroke_lines;
  UndoHistory& history = *app.live->content.undo_history;
  const std::vector<BrushPreset> presets = document_line_presets(app);
  if (s.drag) {
    StrokeLinesState::Drag d = std::move(*s.drag);
    s.drag.reset();
    s.pending_drag_point.reset();
    if (d.dirty) repaint_lines_box(app, d.start_lines, presets, *d.dirty, false);
    discard_open_undo_step(history);
    return true;
  }
  if (s.erasing_layer) {
    // The pass's whole area is painted from the lines it started with below.
    if (s.pending_region && s.pending_region->layer_id == *s.erasing_layer) s.pending_region.reset();
    s.erasing_layer.reset();
    if (s.erase_dirty)
      if (const VStrokeSet* set = active_line_set(app)) repaint_lines_box(app, set->strokes, presets, *s.erase_dirty, false);
    discard_open_undo_step(history);
    s.erased_lines.clear();
    s.lines_before_erase.reset();
    s.erase_changed = false;
    return true;
  }
  if (s.marquee) {
    s.marquee.reset();
    request_app_redraw(app);
    return true;
  }
  return false;
}

std::span<const VStrokeData> shown_lines(ToolsPart& app) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (s.drag) return s.drag->lines;
  if (s.erasing_layer) return s.erased_lines;
  const VStrokeSet* set = active_line_set(app);
  return set ? std::span<const VStrokeData>(set->strokes) : std::span<const VStrokeData>{};
}

bool stroke_object_tool_event(ToolsPart& app, const CanvasPointerEvent& e) {
  const VStrokeSet* set = active_line_set(app);
  StrokeLinesState& s = stroke_lines_of(app);
  if (!set && !s.drag && !s.marquee) {
    // The tool has nothing to act on elsewhere: the press says where it works.
    if (e.phase == kPointerDown) show_status(app, std::string(tr("status.object_tool_needs_lines")), {}, false);
    return true;
  }
  const auto raw = app_window_to_canvas(app, e.x, e.y);
  if (!raw) return true;
  const LoadedDocument& doc = app.live->content;
  const Vec2 at{std::clamp((*raw)[0], 0.0f, float(doc.width)), std::clamp((*raw)[1], 0.0f, float(doc.height))};
  if (e.phase == kPointerMoved) {
    if (s.drag) s.pending_drag_point = at;
    else if (s.marquee) (*s.marquee)[1] = at;
    request_app_redraw(app);
    return true;
  }
  if (e.phase == kPointerUp) {
    if (s.drag) {
      s.pending_drag_point = at;
      end_line_drag(app);
    } else if (s.marquee && set) {
      // The box adds every line with a sample inside it.
      const auto [a, b] = *std::exchange(s.marquee, std::nullopt);
      const float x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
      prune_line_selection(s.selection, active_line_layer_id(app), set);
      for (std::uint32_t i = 0; i < set->strokes.size(); ++i) {
        const auto& pts = set->strokes[i].points;
        if (std::any_of(pts.begin(), pts.end(), [&](const VPoint& p) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }))
          s.selection.lines.push_back(i);
      }
      std::sort(s.selection.lines.begin(), s.selection.lines.end());
      s.selection.lines.erase(std::unique(s.selection.lines.begin(), s.selection.lines.end()), s.selection.lines.end());
    }
    s.marquee.reset();
    request_app_redraw(app);
    return true;
  }
  if (!set) return true;
  const Layer* layer = active_layer_of(app);
  if (!layer || layer->locked) return true;
  const float zoom = std::max(app_view_zoom_factor(app).value_or(1.0f), 0.05f);
  const std::vector<BrushPreset> presets = document_line_presets(app);
  prune_line_selection(s.selection, active_line_layer_id(app), set);
  // The selection box's handles come first: the rotation handle, then the corners.
  if (const auto handles = line_box_handles(app)) {
    const auto near = [&](const std::array<float, 2>& h) { return std::hypot(h[0] - float(e.x), h[1] - float(e.y)) <= 12.0f; };
    if (near(handles->rotation)) {
      begin_line_drag(app, at, StrokeLinesState::Drag::Kind::Rotate);
      request_app_redraw(app);
      return true;
    }
    for (std::uint8_t c = 0; c < 4; ++c)
      if (near(handles->corners[c])) {
        begin_line_drag(app, at, StrokeLinesState::Drag::Kind::Scale, c);
        request_app_redraw(app);
        return true;
      }
  }
  const auto hit = line_at_point(*set, presets, at.x, at.y, kLinePickReach / zoom);
  std::vector<std::uint32_t>& lines = s.selection.lines;
  if (hit) {
    auto it = std::lower_bound(lines.begin(), lines.end(), *hit);
    const bool selected = it != lines.end() && *it == *hit;
    if (app.shift && selected) lines.erase(it);
    else if (app.shift) lines.insert(it, *hit);
    else if (!selected) lines = {*hit};
    if (std::binary_search(lines.begin(), lines.end(), *hit)) begin_line_drag(app, at);
  } else if (const auto box = lines_box(set->strokes, lines, presets);
             box && at.x >= box->x0 && at.x <= box->x1 && at.y >= box->y0 && at.y <= box->y1) {
    begin_line_drag(app, at);
  } else {
    if (!app.shift) lines.clear();
    s.marquee = std::array<Vec2, 2>{at, at};
  }
  request_app_redraw(app);
  return true;
}

namespace {

// Starts the Line Edit drag of one line from the layer's lines as they are now.
void begin_point_drag(ToolsPart& app, std::uint32_t line, const LineEditDragStart& edit) {
  StrokeLinesState& s = stroke_lines_of(app);
  const VStrokeSet* set = active_line_set(app);
  if (!set || line >= set->strokes.size() || !app.live->content.undo_history) return;
  StrokeLinesState::Drag d;
  d.kind = StrokeLinesState::Drag::Kind::Point;
  d.edit = edit;
  d.layer = active_layer_of(app)->id;
  d.start_lines = d.lines = set->strokes;
  d.moved = {line};
  d.start = edit.press;
  d.before = std::make_shared<const std::vector<VStrokeSet>>(app.live->content.carried->record.vector_strokes);
  d.shown = lines_box(d.start_lines, d.moved, document_line_presets(app));
  s.drag = std::move(d);
  begin_undo_group(*app.live->content.undo_history);
}

// Line `index` becomes `pieces` in its place (none deletes it): the first keeps its place in
// the selection, each further piece takes a new id from the layer's counter; one undo step.
void replace_line_with_pieces(ToolsPart& app, std::uint32_t index, std::vector<std::vector<VPoint>> pieces) {
  const VStrokeSet* set = active_line_set(app);
  if (!set || index >= set->strokes.size()) return;
  const VStrokeData old = set->strokes[index];
  std::vector<VStrokeData> lines = set->strokes;
  lines.erase(lines.begin() + index);
  for (std::size_t k = 0; k < pieces.size(); ++k)
    lines.insert(lines.begin() + index + std::ptrdiff_t(k), line_from_piece(old, std::move(pieces[k])));
  const std::int64_t shift = std::int64_t(pieces.size()) - 1;
  LineSelection& selection = stroke_lines_of(app).selection;
  const LineSelection before = selection;
  selection.lines.clear();
  for (std::uint32_t i : before.lines) {
    if (i == index && pieces.empty()) continue;
    selection.lines.push_back(i > index ? std::uint32_t(std::int64_t(i) + shift) : i);
  }
  const std::uint64_t ids = pieces.size() > 1 ? pieces.size() - 1 : 0;
  if (!commit_active_lines(app, std::move(lines), std::vector<BrushData>(document_brushes(app).begin(), document_brushes(app).end()), ids))
    selection = before;
}

// A click edit's one piece, or none when it leaves no line.
std::vector<std::vector<VPoint>> pieces_of(std::optional<std::vector<VPoint>> piece) {
  std::vector<std::vector<VPoint>> out;
  if (piece) out.push_back(std::move(*piece));
  return out;
}

std::vector<std::uint32_t> eligible_lines(const StrokeLinesState& s, const VStrokeSet& set) {
  if (!s.edit_all_lines) return s.selection.lines;
  std::vector<std::uint32_t> all(set.strokes.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

void line_edit_press(ToolsPart& app, const CanvasPointerEvent& e, Vec2 at, float zoom) {
  StrokeLinesState& s = stroke_lines_of(app);
  // A drag whose release never came ends where it got to, as its own step.
  if (s.drag) end_line_drag(app);
  const VStrokeSet* set = active_line_set(app);
  if (!set) return;
  const bool double_tap = completes_double_tap(s.last_tap, e.time, Vec2{float(e.x), float(e.y)});
  prune_line_selection(s.selection, active_line_layer_id(app), set);
  const std::vector<BrushPreset> presets = document_line_presets(app);
  const std::span<const VStrokeData> lines = set->strokes;
  const float line_reach = 6.0f / zoom, point_reach = 10.0f / zoom;
  if (s.edit_mode == LineEditMode::Connect) {
    s.connect_from = nearest_line_end(lines, at, std::nullopt, point_reach);
    return;
  }
  if (!s.edit_all_lines) {
    const auto hit = line_edit_focus_hit(lines, presets, at, line_reach, point_reach);
    if (!hit) {
      s.selection.lines.clear();
      return;
    }
    if (!std::binary_search(s.selection.lines.begin(), s.selection.lines.end(), *hit)) {
      s.selection.lines = {*hit};  // the first click only focuses the line
      return;
    }
  }
  const std::vector<std::uint32_t> eligible = eligible_lines(s, *set);
  if (double_tap && line_edit_mode_drags(s.edit_mode)) {
    if (const auto point = nearest_line_point(lines, eligible, at, point_reach)) {
      auto rest = line_without_point(lines[point->line], point->sample);
      replace_line_with_pieces(app, point->line, pieces_of(std::move(rest)));
    } else if (const auto place = nearest_line_place(lines, eligible, presets, at, line_reach)) {
      replace_line_with_pieces(app, place->line, {line_with_point_added(lines[place->line], presets, place->param)});
    }
    return;
  }
  const LineEditMode mode = s.edit_mode;
  if (line_edit_mode_picks_point(mode)) {
    const auto point = nearest_line_point(lines, eligible, at, point_reach);
    if (!point) return;
    if (mode == LineEditMode::DeletePoint) {
      auto rest = line_without_point(lines[point->line], point->sample);
      replace_line_with_pieces(app, point->line, pieces_of(std::move(rest)));
    } else {
      begin_point_drag(app, point->line, LineEditDragStart{mode, point->sample, at, float(point->sample), s.pinch_range});
    }
    return;
  }
  const auto place = nearest_line_place(lines, eligible, presets, at, line_reach);
  if (!place) return;
  const VStrokeData& line = lines[place->line];
  switch (mode) {
    case LineEditMode::Pinch:
      begin_point_drag(app, place->line, LineEditDragStart{mode, 0, at, place->param, s.pinch_range});
      break;
    case LineEditMode::AddPoint:
      replace_line_with_pieces(app, place->line, {line_with_point_added(line, presets, place->param)});
      break;
    case LineEditMode::SplitLine:
      if (auto halves = line_split(line, presets, place->param))
        replace_line_with_pieces(app, place->line, {std::move((*halves)[0]), std::move((*halves)[1])});
      break;
    case LineEditMode::Simplify:
      if (auto fewer = line_simplified(line, s.simplify_tolerance)) replace_line_with_pieces(app, place->line, {std::move(*fewer)});
      break;
    default: break;
  }
}

void line_edit_release(ToolsPart& app, Vec2 at, float zoom) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (const auto from = std::exchange(s.connect_from, std::nullopt)) {
    const VStrokeSet* set = active_line_set(app);
    const Layer* layer = active_layer_of(app);
    if (!set || !layer || layer->locked || from->line >= set->strokes.size()) return;
    const auto onto = nearest_line_end(set->strokes, at, from->line, 10.0f / zoom);
    if (!onto) return;
    auto joined = lines_connected(set->strokes, *from, *onto);
    if (!joined) return;
    // The joined line keeps the dragged line's place; the one it joined leaves the list.
    const std::uint32_t kept = from->line > onto->line ? from->line - 1 : from->line;
    LineSelection& selection = s.selection;
    const LineSelection before = selection;
    selection.lines.clear();
    for (std::uint32_t i : before.lines)
      if (i != onto->line) selection.lines.push_back(i == from->line ? kept : (i > onto->line ? i - 1 : i));
    std::sort(selection.lines.begin(), selection.lines.end());
    if (!commit_active_lines(app, std::move(*joined),
                             std::vector<BrushData>(document_brushes(app).begin(), document_brushes(app).end())))
      selection = before;
    return;
  }
  if (!s.drag || s.drag->kind != StrokeLinesState::Drag::Kind::Point) return;
  // A click that never moved leaves the point where it is.
  const bool moved = s.drag->dirty || s.pending_drag_point || at.x != s.drag->start.x || at.y != s.drag->start.y;
  s.pending_drag_point.reset();
  if (moved) s.pending_drag_point = at;
  end_line_drag(app);
}

}  // namespace

bool stroke_line_edit_event(ToolsPart& app, const CanvasPointerEvent& e) {
  const VStrokeSet* set = active_line_set(app);
  StrokeLinesState& s = stroke_lines_of(app);
  if (!set && !s.drag) {
    if (e.phase == kPointerDown) show_status(app, std::string(tr("status.line_edit_needs_lines")), {}, false);
    return true;
  }
  const auto raw = app_window_to_canvas(app, e.x, e.y);
  if (!raw) return true;
  const LoadedDocument& doc = app.live->content;
  const Vec2 at{std::clamp((*raw)[0], 0.0f, float(doc.width)), std::clamp((*raw)[1], 0.0f, float(doc.height))};
  const float zoom = std::max(app_view_zoom_factor(app).value_or(1.0f), 0.05f);
  if (e.phase == kPointerMoved) {
    if (s.drag) s.pending_drag_point = at;
  } else if (e.phase == kPointerUp) {
    line_edit_release(app, at, zoom);
  } else if (set) {
    const Layer* layer = active_layer_of(app);
    if (layer && !layer->locked) line_edit_press(app, e, at, zoom);
  }
  request_app_redraw(app);
  return true;
}

Vec2 label_anchor_in_canvas(CanvasPart& app, std::span<const Vec2, 4> candidates) {
  const float zoom = std::max(app_view_zoom_factor(app).value_or(1.0f), 0.05f);
  const float m = 14.0f / zoom;
  const float w = app.live ? float(app.live->content.width) : 0.0f, h = app.live ? float(app.live->content.height) : 0.0f;
  for (const Vec2& c : candidates)
    if (c.x >= m && c.x <= w - m && c.y >= m && c.y <= h - m) return c;
  // A canvas narrower than two margins has no inside: the first candidate stays where it is.
  if (w < 2 * m || h < 2 * m) return candidates[0];
  return Vec2{std::clamp(candidates[0].x, m, w - m), std::clamp(candidates[0].y, m, h - m)};
}

std::optional<LineBoxHandles> line_box_handles(ToolsPart& app) {
  const LineSelection& selection = current_line_selection(app);
  if (selection.lines.empty()) return std::nullopt;
  const auto box = lines_box(shown_lines(app), selection.lines, document_line_presets(app));
  if (!box) return std::nullopt;
  const float zoom = std::max(app_view_zoom_factor(app).value_or(1.0f), 0.05f);
  const float d = 26.0f / zoom, cx = 0.5f * (box->x0 + box->x1), cy = 0.5f * (box->y0 + box->y1);
  const std::array<Vec2, 4> candidates{Vec2{cx, box->y0 - d}, Vec2{cx, box->y1 + d}, Vec2{box->x1 + d, cy},
                                       Vec2{box->x0 - d, cy}};
  const Vec2 knob = label_anchor_in_canvas(app, candidates);
  LineBoxHandles out;
  const float xs[4] = {box->x0, box->x1, box->x1, box->x0}, ys[4] = {box->y0, box->y0, box->y1, box->y1};
  for (int c = 0; c < 4; ++c) {
    const auto w = app_canvas_to_window(app, xs[c], ys[c]);
    if (!w) return std::nullopt;
    out.corners[c] = *w;
  }
  const auto r = app_canvas_to_window(app, knob.x, knob.y);
  if (!r) return std::nullopt;
  out.rotation = *r;
  return out;
}

void fill_line_tool_options(ToolsPart& app, ToolOptionsBarInput& in) {
  const LineSelection& selection = current_line_selection(app);
  const VStrokeSet* set = active_line_set(app);
  const StrokeLinesState& s = stroke_lines_of(app);
  in.facts.lines_selected = selection.lines.size();
  in.line_scale_width = s.scale_width;
  in.facts.line_edit_mode = static_cast<std::uint8_t>(s.edit_mode);
  in.line_edit_all = s.edit_all_lines;
  in.line_magnet = app.settings.vector_magnet.value_or(false);
  in.line_snap_to_points = app.settings.vector_snap_to_control_points.value_or(true);
  in.line_pinch_range = s.pinch_range;
  in.line_simplify_tolerance = s.simplify_tolerance;
  if (!set || selection.lines.empty()) return;
  const VStrokeData& first = set->strokes[selection.lines.front()];
  // Only the first line's brush is read: this runs every frame.
  const std::span<const BrushData> brushes = document_brushes(app);
  const std::vector<BrushPreset> presets =
      first.brush_index < brushes.size() ? line_brush_presets(brushes.subspan(first.brush_index, 1), document_auto_spacing(app), first.brush_index) : std::vector<BrushPreset>{};
  VStrokeData shown = first;
  shown.brush_index = 0;
  const BrushPreset brush = line_brush(shown, presets);
  in.line_width = brush.size;
  in.line_opacity = brush.opacity;
}

void register_stroke_line_routes(App& app, ActionRoutes& routes) {
  App* a = &app;
  using T = ActionTag;
  const auto add = [&](T tag, auto handler) { routes.add(action_owner(tag), tag, std::move(handler)); };
  add(T::SetShowEditableStrokePaths, [a](AppAction&& action) {
    if (const auto* on = action.get<std::uint8_t>()) stroke_lines_of(*a).show_paths = *on != 0;
    request_app_redraw(*a);
  });
  add(T::SetScaleWidthWithSelection, [a](AppAction&& action) {
    if (const auto* on = action.get<std::uint8_t>()) stroke_lines_of(*a).scale_width = *on != 0;
  });
  add(T::SetLineEditOption, [a](AppAction&& action) {
    const auto* mode = action.get<std::uint8_t>();
    if (!mode || *mode >= kLineEditModeTotal) return;
    // A gesture of the old mode ends as it stands before the new mode takes over.
    finish_stroke_line_gestures(*a);
    stroke_lines_of(*a).edit_mode = static_cast<LineEditMode>(*mode);
    request_app_redraw(*a);
  });
  add(T::SetEditAllLines, [a](AppAction&& action) {
    if (const auto* on = action.get<std::uint8_t>()) stroke_lines_of(*a).edit_all_lines = *on != 0;
    request_app_redraw(*a);
  });
  add(T::SetSnapToControlPointsSave, [a](AppAction&& action) {
    if (const auto* on = action.get<std::uint8_t>()) a->settings.vector_snap_to_control_points = *on != 0;
    save_settings_or_notify(*a);
  });
  add(T::SetVectorMagnet, [a](AppAction&& action) {
    if (const auto* on = action.get<std::uint8_t>()) a->settings.vector_magnet = *on != 0;
    save_settings_or_notify(*a);
  });
  add(T::SetLinePinchRange, [a](AppAction&& action) {
    if (const auto* v = action.get<float>()) stroke_lines_of(*a).pinch_range = clamp_pinch_range(*v);
  });
  add(T::SetLineSimplifyTolerance, [a](AppAction&& action) {
    if (const auto* v = action.get<float>()) stroke_lines_of(*a).simplify_tolerance = clamp_simplify_tolerance(*v);
  });
  add(T::SelectAllLines, [a](AppAction&&) { select_all_active_lines(*a); });
  add(T::DeleteSelectedLines, [a](AppAction&&) { delete_selected_lines(*a); });
  add(T::RecolorSelectedLines, [a](AppAction&&) {
    restyle_selected_lines(*a, LineRestyle{LineRestyleKind::Recolor, a->main_color, 0, std::nullopt});
  });
  add(T::SetSelectedLineWidth, [a](AppAction&& action) {
    if (const auto* v = action.get<float>()) restyle_selected_lines(*a, LineRestyle{LineRestyleKind::Width, {}, *v, std::nullopt});
  });
  add(T::SetSelectedLineOpacity, [a](AppAction&& action) {
    if (const auto* v = action.get<float>()) restyle_selected_lines(*a, LineRestyle{LineRestyleKind::Opacity, {}, *v, std::nullopt});
  });
  add(T::ApplyBrushToLines, [a](AppAction&&) {
    const BrushPreset brush = a->canvas_brush.current_preset(*a);
    restyle_selected_lines(*a, LineRestyle{LineRestyleKind::ApplyBrush, a->main_color, 0, brush_data_base_from_preset(brush),
                                           line_spacing_of(brush)});
  });
}

}  // namespace quoril
