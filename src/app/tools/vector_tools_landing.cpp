// Where a lifted move lands: its picture held over the tiles still to show it, the layer's
// changed tiles drawn again by a worker, and the frame's composite with the lifted object and
// the tiles it waits for.
#include "app/tools/vector_tools_parts.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <tbb/task_arena.h>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "canvas/compositor.h"
#include "canvas/cpu/sharp_view.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "canvas/layer_pixels.h"
#include "common/pixel_rect.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "tiles/tile_store.h"
#include "app/app_gpu.h"

namespace quoril {

namespace {

// The tiles waiting for a composite now.
std::vector<std::uint64_t> dirty_cells_of(const Compositor& c) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < c.dirty.size(); ++i)
    if (c.dirty[i] != 0) out.push_back(i);
  return out;
}

// The landing of that drawing (waiting for it with `wait`, else only once it is done); false
// when nothing was left to land.
bool land_artwork_redraw(ToolsPart& app, bool wait) {
  if (!app.vector_tools || !app.vector_tools->redraw) return false;
  VectorToolsState& st = *app.vector_tools;
  if (!wait && !st.redraw->done.load(std::memory_order_acquire)) return false;
  const std::shared_ptr<ArtworkRedraw> job = std::exchange(st.redraw, nullptr);
  if (job->worker.joinable()) job->worker.join();
  const bool leaving = st.lifted && st.lifted->leaving == job;
  if (leaving) st.lifted->leaving.reset();
  if (!app.live || &app.live->content.layers_state != job->doc) return true;
  LoadedDocument& doc = app.live->content;
  const auto index = layer_index_of(doc.layers_state, job->layer_id);
  if (!index || !doc.layers_state.layers[*index].graphic) return true;
  Layer& layer = doc.layers_state.layers[*index];
  // Whatever changed the artwork since drew what it changed; these cells show it as it is now.
  if (layer.graphic == job->graphic)
    set_vector_layer_cells(layer, job->cells, std::move(job->tiles));
  else
    redraw_vector_layer_cells(layer, app.store, doc.width, doc.height, job->cells, doc.layers_state.symbols,
                              doc.layers_state.color_mixing);
  doc.layers_state.change_stamp = draw_layer_change_stamp();  // the panel's thumbnails follow
  mark_canvas_cells_dirty(app, job->cells);
  // The tiles the lift left now show it gone: they settle under its picture, first.
  if (leaving) {
    std::vector<std::uint64_t>& settling = st.lifted->settling;
    std::vector<std::uint64_t> both;
    std::ranges::set_union(settling, job->cells, std::back_inserter(both));
    settling = std::move(both);
  }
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

// The lifted object's layer is the top of the visible stack, plain and fully opaque.
bool lift_tops_the_stack(const DocumentLayers& layers, const LiftedObject& lift) {
  const auto run = sharp_view_run(layers);
  if (!run) return false;
  const Layer& top = layers.layers[run->layers.back()];
  return top.id == lift.layer_id && top.opacity >= 1.0f;
}

// The lifted object's picture still shows over the screen as it was decided: its layer tops
// the stack, or the layers above it are still the plain ones its picture carries, as they were.
bool lift_still_shows(const DocumentLayers& layers, const LiftedObject& lift) {
  if (!lift.above) return lift_tops_the_stack(layers, lift);
  const auto run = sharp_view_run(layers);
  if (!run) return false;
  const auto at = std::ranges::find_if(run->layers, [&](std::uint64_t i) { return layers.layers[i].id == lift.layer_id; });
  if (at == run->layers.end() || layers.layers[*at].opacity < 1.0f) return false;
  const auto& carried = lift.above->layers;
  if (std::size_t(run->layers.end() - at - 1) != carried.size()) return false;
  for (std::size_t k = 0; k < carried.size(); ++k) {
    const Layer& l = layers.layers[*(at + 1 + std::ptrdiff_t(k))];
    if (l.id != carried[k]->layer_id || l.opacity != carried[k]->opacity || l.graphic.get() != carried[k]->graphic.get())
      return false;
  }
  return true;
}

// The landing picture still stands for the artwork: the layer holds what the release or
// Escape left, nothing else has changed the document since, and the layer still tops the
// stack, plain and opaque (a change of its opacity leaves the revision as it was).
bool landing_holds(const DocumentsPart& app, const LiftedObject& lift) {
  if (!app.live) return false;
  const DocumentLayers& doc = app.live->content.layers_state;
  const auto index = layer_index_of(doc, lift.layer_id);
  return index && doc.layers[*index].graphic.get() == lift.landed_graphic && doc.revision == lift.landed_revision &&
         lift_still_shows(doc, lift);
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
std::vector<std::array<float, 4>> settling_clips(const DocumentsPart& app, const LiftedObject& lift) {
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
void prune_settling(const AppCore& app, LiftedObject& lift) {
  const Compositor& c = *app.gpu->compositor;
  std::erase_if(lift.settling, [&](std::uint64_t cell) { return cell >= c.dirty.size() || c.dirty[cell] == 0; });
}

}  // namespace

bool landing_can_hold(DocumentsPart& app, const std::shared_ptr<LiftedObject>& lift, const VectorTransform& edit) {
  if (!lift || !lift->on_screen || !lift->moved || !app.live || !app.gpu || !app.gpu->compositor) return false;
  if (edit[0] != 1.0f || edit[1] != 0.0f || edit[2] != 0.0f || edit[3] != 1.0f) return false;
  const LiftedObject::MovedPicture& m = *lift->moved;
  const VectorPoint shift{edit[4] - m.drawn[4], edit[5] - m.drawn[5]};
  if (!moved_picture_covers(m.rect, m.painted, shift, app.live->content.width, app.live->content.height)) return false;
  const DocumentLayers& doc = layers_of(app);
  const auto index = layer_index_of(doc, lift->layer_id);
  return index && doc.layers[*index].graphic;
}

void hold_landing_picture(ToolsPart& app, const std::shared_ptr<LiftedObject>& lift, const VectorTransform& edit,
                          std::vector<std::uint64_t> drawing) {
  VectorToolsState& st = state_of(app);
  st.landing.reset();
  if (!landing_can_hold(app, lift, edit)) return;
  const LiftedObject::MovedPicture& m = *lift->moved;
  const DocumentLayers& doc = layers_of(app);
  lift->settling = dirty_cells_of(*app.gpu->compositor);
  lift->drawing = std::move(drawing);
  if (lift->settling.empty() && lift->drawing.empty()) return;
  lift->shift = {edit[4] - m.drawn[4], edit[5] - m.drawn[5]};
  carry_layers_above(app, *lift);
  lift->landed_graphic = doc.layers[*layer_index_of(doc, lift->layer_id)].graphic.get();
  lift->landed_revision = doc.revision;
  st.landing = lift;
  request_app_redraw(app);
}

void start_artwork_redraw(ToolsPart& app, std::size_t layer_index, std::vector<std::uint64_t> cells) {
  VectorToolsState& st = state_of(app);
  (void)land_vector_redraw(app);
  LoadedDocument& doc = app.live->content;
  const Layer& layer = doc.layers_state.layers[layer_index];
  auto job = std::make_shared<ArtworkRedraw>();
  job->doc = &doc.layers_state;
  job->layer_id = layer.id;
  job->graphic = layer.graphic;
  job->cells = std::move(cells);
  job->gate = st.redraw_gate;
  job->wake = st.wake_loop;
  job->worker = std::thread([j = job.get(), store = app.store, w = doc.width, h = doc.height,
                             symbols = doc.layers_state.symbols,
                             mixing = doc.layers_state.color_mixing] {
    if (j->gate) j->gate();
    // On half the cores: the frames meanwhile (a software renderer's included) keep the rest.
    tbb::task_arena half(std::max(1, tbb::this_task_arena::max_concurrency() / 2));
    half.execute([&] { j->tiles = draw_vector_cells(j->graphic->nodes, store, w, h, j->cells, symbols, mixing); });
    j->done.store(true, std::memory_order_release);
    if (j->wake) j->wake();
  });
  st.redraw = std::move(job);
}

bool drop_lift_redraw(ToolsPart& app, LiftedObject& lift) {
  const std::shared_ptr<ArtworkRedraw> job = std::exchange(lift.leaving, nullptr);
  VectorToolsState& st = state_of(app);
  if (!job || st.redraw != job) return false;
  st.dropped_redraws.push_back(std::exchange(st.redraw, nullptr));
  return true;
}

bool land_vector_redraw(ToolsPart& app) { return land_artwork_redraw(app, true); }

std::vector<std::uint64_t> vector_redraw_cells(const ToolsPart& app) {
  return app.vector_tools && app.vector_tools->redraw ? app.vector_tools->redraw->cells : std::vector<std::uint64_t>{};
}

std::vector<std::uint64_t> held_move_tiles(const ToolsPart& app) {
  std::vector<std::uint64_t> out;
  if (!app.vector_tools || !app.live || !app.gpu || !app.gpu->compositor) return out;
  const VectorToolsState& st = *app.vector_tools;
  const LiftedObject* lift = st.lifted ? st.lifted.get() : st.landing.get();
  if (!lift || !lift->on_screen) return out;
  for (const std::uint64_t cell : lift->settling)
    if (settling_pending(*app.gpu->compositor, *lift, cell)) out.push_back(cell);
  return out;
}

bool composite_held_move_first(ToolsPart& app, const CompositeInputs& inputs) {
  Compositor& c = *app.gpu->compositor;
  const DocumentLayers& doc = app.live->content.layers_state;
  const auto fault = [&](const std::expected<void, GpuTileError>& done) {
    if (!done) record_tile_fault(*app.store, done.error());
    return !done;
  };
  // A frame with a brush stroke's tiles to show gives them its time: a slice of the canvas's
  // other tiles beside them (a large canvas still filling in, the last stroke's landed tiles,
  // which show it already) held frames past a tenth of a second on a software renderer.
  if (live_stroke_tiles_waiting(app)) return true;
  if (lift_picture_drawing(app)) {
    // The tiles the lift left wait for its picture: composited now, they would show the
    // object gone for the frames until the picture comes.
    std::vector<std::uint8_t> held(c.dirty.size(), 0);
    for (const std::uint64_t t : app.vector_tools->lifted->settling)
      if (t < c.dirty.size()) held[t] = std::exchange(c.dirty[t], std::uint8_t{0});
    const auto done = composite_canvas(c, doc, inputs);
    for (std::size_t t = 0; t < c.dirty.size(); ++t)
      if (held[t] != 0) c.dirty[t] = held[t];
    return !fault(done);
  }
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

std::optional<LiftedScreenPicture> lifted_screen_picture(const ToolsPart& app) {
  if (!app.vector_tools || !app.live || !app.gpu || !app.gpu->compositor) return std::nullopt;
  const VectorToolsState& st = *app.vector_tools;
  const bool landing = !st.lifted && st.landing && landing_holds(app, *st.landing);
  if (!st.lifted && !landing) return std::nullopt;
  const LiftedObject& lift = st.lifted ? *st.lifted : *st.landing;
  if (!lift.on_screen || (!lift.last && !lift.moved) || (!lift.moved && !lift.textures.color_view)) return std::nullopt;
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

bool composite_lifted_object(ToolsPart& app, const CompositeInputs& inputs) {
  if (!app.vector_tools || !app.live || !app.gpu || !app.gpu->compositor) return true;
  VectorToolsState& st = *app.vector_tools;
  std::erase_if(st.dropped_redraws, [](const auto& job) { return job->done.load(std::memory_order_acquire); });
  // Tiles a worker drew land once done; at once when no picture shows them any more. Those
  // the lift left are never waited for: the tiles show the layer as it was meanwhile.
  const bool lift_leaves = st.lifted && st.lifted->leaving && st.lifted->leaving == st.redraw;
  if (st.redraw)
    (void)land_artwork_redraw(app, !lift_leaves && (!st.landing || st.lifted || !landing_holds(app, *st.landing)));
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
  // composite. Under plain graphic layers too, the picture carrying them over the object.
  // Decided once at the first frame; the stack cannot change during the gesture.
  if (!lift.shown_generation && lift.node) {
    if (lift_tops_the_stack(layers, lift)) {
      lift.on_screen = true;
    } else if (auto above = layers_above(layers, lift.layer_id)) {
      lift.above = std::move(above);
      lift.on_screen = true;
    }
  } else if (!lift.shown_generation && lift_tops_the_stack(layers, lift)) {
    lift.on_screen = true;
  }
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

}  // namespace quoril
