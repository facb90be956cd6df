#include "app/tools/stroke_lines_host.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/app.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "brush/preset_record.h"
#include "canvas/compositor.h"
#include "canvas/tiles/tile_store.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_carried.h"
#include "app/tools/tool_host.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/localisation.h"
#include "ui/tools/tool_settings.h"
#include "ui/tools/tool_options_view.h"

namespace quoril {

namespace {

// A click picks a line within this many view pixels of its painted body.
constexpr float kLinePickReach = 4.0f;

Layer* active_layer_of(App& app) {
  if (!app.live) return nullptr;
  DocumentLayers& layers = app.live->content.layers_state;
  return layers.active_layer < layers.layers.size() ? &layers.layers[layers.active_layer] : nullptr;
}

std::span<const VStrokeSet> line_sets(const App& app) {
  if (!app.live || !app.live->content.carried) return {};
  return app.live->content.carried->record.vector_strokes;
}

std::span<const BrushData> document_brushes(const App& app) {
  if (!app.live || !app.live->content.carried) return {};
  return app.live->content.carried->record.brushes;
}

std::optional<std::uint64_t> active_line_layer_id(const App& app) {
  if (!app.live) return std::nullopt;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size()) return std::nullopt;
  const std::uint64_t id = layers.layers[layers.active_layer].id;
  return find_line_set(line_sets(app), id) ? std::optional(id) : std::nullopt;
}

// The canvas is composited again over the cells whose pixels changed.
void show_changed_cells(App& app, const std::vector<std::uint64_t>& cells) {
  if (app.gpu && !cells.empty()) mark_tiles_dirty(*app.gpu->compositor, cells);
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

}  // namespace

StrokeLinesState& stroke_lines_of(App& app) {
  if (!app.stroke_lines) app.stroke_lines = std::make_shared<StrokeLinesState>();
  return *app.stroke_lines;
}

const VStrokeSet* active_line_set(const App& app) {
  const auto id = active_line_layer_id(app);
  return id ? find_line_set(line_sets(app), *id) : nullptr;
}

const LineSelection& current_line_selection(App& app) {
  StrokeLinesState& s = stroke_lines_of(app);
  prune_line_selection(s.selection, active_line_layer_id(app), active_line_set(app));
  return s.selection;
}

void begin_recorded_line(App& app, const BrushPreset& preset, Rgb8 colour, std::array<float, 2> at, float pressure,
                         std::array<float, 2> tilt, double time) {
  StrokeLinesState& s = stroke_lines_of(app);
  s.recording_layer = active_line_layer_id(app);
  s.samples.clear();
  s.brush.reset();
  if (!s.recording_layer) return;
  s.brush = brush_data_base_from_preset(preset);
  s.colour = colour;
  s.samples.push_back(recorded_line_sample(at[0], at[1], pressure, tilt, time));
}

void add_recorded_line_sample(App& app, std::array<float, 2> at, float pressure, std::array<float, 2> tilt,
                              double time) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (s.recording_layer) s.samples.push_back(recorded_line_sample(at[0], at[1], pressure, tilt, time));
}

void drop_recorded_line(App& app) {
  StrokeLinesState& s = stroke_lines_of(app);
  s.recording_layer.reset();
  s.samples.clear();
  s.brush.reset();
}

void keep_recorded_line(App& app, bool painted) {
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
  line.brush_index = intern_line_brush(carried->record.brushes, *s.brush);
  set->strokes.push_back(std::move(line));
  ++set->next_stroke_id;
  doc.carried = std::move(carried);
}

namespace {

// One eraser segment of the pass: the working lines are cut and their stretch painted again
// at once (into the pass's open undo step), so the user sees the cut while erasing.
void erase_line_segment(App& app, Vec2 from, Vec2 to) {
  StrokeLinesState& s = stroke_lines_of(app);
  Layer* layer = active_layer_of(app);
  if (!s.erasing_layer || !layer || layer->id != *s.erasing_layer || !app.store || !app.live->content.undo_history)
    return;
  LoadedDocument& doc = app.live->content;
  const std::vector<BrushPreset> presets = line_brush_presets(document_brushes(app));
  LineEraseOutcome cut = erase_lines_along(s.erased_lines, presets, from, to, s.erase_radius, s.erase_mode);
  if (cut.fell_back) {
    const std::string mode(tr("tooloptions.eraser_mode.touched"));
    show_status(app, tr_args("status.line_eraser_fell_back", {TrArg{"mode", mode}}), {}, true);
  }
  if (!cut.dirty) return;
  s.erased_lines = std::move(cut.lines);
  s.erase_changed = true;
  if (const auto region = line_box_pixels(*cut.dirty, doc.width, doc.height)) {
    auto repainted = repaint_line_layer_region(doc.layers_state, doc.layers_state.active_layer, app.store,
                                               *doc.undo_history, s.erased_lines, presets, *region, doc.width, doc.height);
    if (!repainted) {
      record_tile_fault(*app.store, repainted.error());
      return;
    }
    doc.layers_state.change_stamp = draw_layer_change_stamp();
    show_changed_cells(app, *repainted);
  }
}

}  // namespace

void begin_line_erase(App& app, std::array<float, 2> at, float size) {
  StrokeLinesState& s = stroke_lines_of(app);
  end_line_erase(app, {s.last_erased.x, s.last_erased.y});
  const Layer* layer = active_layer_of(app);
  const VStrokeSet* set = active_line_set(app);
  if (!layer || layer->locked || !set || !app.live->content.undo_history) return;
  s.erasing_layer = layer->id;
  s.erased_lines = set->strokes;
  s.lines_before_erase = std::make_shared<const std::vector<VStrokeSet>>(app.live->content.carried->record.vector_strokes);
  s.erase_changed = false;
  s.erase_radius = std::max(0.5f * size, 0.5f);
  s.erase_mode = static_cast<LineEraseMode>(std::min<std::uint8_t>(app_tool_settings(app).eraser_vector_mode, 2));
  s.last_erased = Vec2{at[0], at[1]};
  // The pass's repaints and its lines are one undo step, opened here and closed at the release.
  begin_undo_group(*app.live->content.undo_history);
  erase_line_segment(app, s.last_erased, s.last_erased);
}

void continue_line_erase(App& app, std::array<float, 2> at) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (!s.erasing_layer) return;
  const Vec2 to{at[0], at[1]};
  if (std::hypot(to.x - s.last_erased.x, to.y - s.last_erased.y) < 0.5f) return;
  erase_line_segment(app, s.last_erased, to);
  s.last_erased = to;
}

void end_line_erase(App& app, std::array<float, 2> at) {
  StrokeLinesState& s = stroke_lines_of(app);
  if (!s.erasing_layer) return;
  erase_line_segment(app, s.last_erased, Vec2{at[0], at[1]});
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

bool commit_active_lines(App& app, std::vector<VStrokeData> lines, std::vector<BrushData> brushes) {
  Layer* layer = active_layer_of(app);
  if (!layer || layer->locked || !app.store || !app.live->content.undo_history) return false;
  LoadedDocument& doc = app.live->content;
  const VStrokeSet* set = active_line_set(app);
  if (!set) return false;
  const std::vector<BrushPreset> presets_before = line_brush_presets(document_brushes(app));
  const std::vector<BrushPreset> presets_after = line_brush_presets(brushes);
  const auto box = changed_lines_box(set->strokes, lines, presets_before, presets_after);
  if (!box) return false;
  const auto region = line_box_pixels(*box, doc.width, doc.height);
  UndoHistory& history = *doc.undo_history;
  begin_undo_group(history);
  std::vector<std::uint64_t> cells;
  if (region) {
    auto repainted = repaint_line_layer_region(doc.layers_state, doc.layers_state.active_layer, app.store, history, lines,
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
  find_line_set(carried->record.vector_strokes, layer->id)->strokes = std::move(lines);
  carried->record.brushes = std::move(brushes);
  doc.carried = std::move(carried);
  end_undo_group(history);
  doc.layers_state.change_stamp = draw_layer_change_stamp();
  show_changed_cells(app, cells);
  return true;
}

void select_all_active_lines(App& app) {
  const auto id = active_line_layer_id(app);
  if (!id) return;
  select_all_lines(stroke_lines_of(app).selection, *id, *active_line_set(app));
  request_app_redraw(app);
}

void delete_selected_lines(App& app) {
  const LineSelection selection = current_line_selection(app);
  const VStrokeSet* set = active_line_set(app);
  const Layer* layer = active_layer_of(app);
  if (!set || !layer || layer->locked || selection.lines.empty()) return;
  std::vector<VStrokeData> kept = lines_without(*set, selection.lines);
  stroke_lines_of(app).selection = {};
  commit_active_lines(app, std::move(kept), std::vector<BrushData>(document_brushes(app).begin(), document_brushes(app).end()));
}

void restyle_selected_lines(App& app, LineRestyle restyle) {
  const LineSelection selection = current_line_selection(app);
  const VStrokeSet* set = active_line_set(app);
  const Layer* layer = active_layer_of(app);
  if (!set || !layer || layer->locked || selection.lines.empty()) return;
  std::vector<BrushData> brushes(document_brushes(app).begin(), document_brushes(app).end());
  std::vector<VStrokeData> lines = restyled_lines(*set, selection.lines, restyle, brushes);
  // A restyle keeps every line in its place, so the selection stays as it was.
  commit_active_lines(app, std::move(lines), std::move(brushes));
}

bool stroke_object_tool_event(App& app, const CanvasPointerEvent& e) {
  const VStrokeSet* set = active_line_set(app);
  if (!set) return false;
  if (e.phase != kPointerDown) return true;
  const auto at = app_window_to_canvas(app, e.x, e.y);
  if (!at) return true;
  const float zoom = std::max(app_view_zoom_factor(app).value_or(1.0f), 0.05f);
  const std::vector<BrushPreset> presets = line_brush_presets(document_brushes(app));
  const auto hit = line_at_point(*set, presets, (*at)[0], (*at)[1], kLinePickReach / zoom);
  LineSelection& selection = stroke_lines_of(app).selection;
  prune_line_selection(selection, active_line_layer_id(app), set);
  std::vector<std::uint32_t>& lines = selection.lines;
  if (!hit) {
    if (!app.shift) lines.clear();
  } else if (app.shift) {
    auto it = std::lower_bound(lines.begin(), lines.end(), *hit);
    if (it != lines.end() && *it == *hit) lines.erase(it);
    else lines.insert(it, *hit);
  } else {
    lines = {*hit};
  }
  request_app_redraw(app);
  return true;
}

void fill_line_tool_options(App& app, ToolOptionsBarInput& in) {
  const LineSelection& selection = current_line_selection(app);
  const VStrokeSet* set = active_line_set(app);
  in.facts.lines_selected = selection.lines.size();
  if (!set || selection.lines.empty()) return;
  const VStrokeData& first = set->strokes[selection.lines.front()];
  // Only the first line's brush is read: this runs every frame.
  const std::span<const BrushData> brushes = document_brushes(app);
  const std::vector<BrushPreset> presets =
      first.brush_index < brushes.size() ? line_brush_presets(brushes.subspan(first.brush_index, 1)) : std::vector<BrushPreset>{};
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
    restyle_selected_lines(*a, LineRestyle{LineRestyleKind::ApplyBrush, a->main_color, 0, brush_data_base_from_preset(brush)});
  });
}

}  // namespace quoril
