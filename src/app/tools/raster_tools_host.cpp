// Fill Bucket clicks and the transform session in the live document.
#include "app/tools/canvas_tool_input.h"
#include "app/tools/raster_tools_host.h"
#include "app/animation/timeline_host.h"

#include "app/tools/stroke_lines_host.h"
#include "app/tools/text_tool_host.h"
#include "app/dialogs/dialogs_host.h"
#include "app/effects/linked_layers_host.h"
#include "app/tools/liquefy_host.h"
#include "app/tools/panel_tool_host.h"
#include "app/effects/live_effects_check.h"
#include "app/effects/filter_host.h"
#include "app/tools/colorize_host.h"
#include "app/tools/retained_transform_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/selection/selection_host.h"
#include "app/tools/smart_shape_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/tools/aid_tools_host.h"
#include "app/live_document.h"
#include "app/effects/effects_host.h"
#include "document_commands/structure_commands.h"
#include "app/app_gpu.h"
#include "app/canvas/canvas_view_input.h"
#include "app/tools/tool_host.h"
#include "app/tools/transform_render.h"
#include "app/layers_panel_state.h"
#include "app/tools/mask_paint.h"
#include "app/ui_access.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/busy_overlay.h"
#include "ui/tools/tool_settings.h"
#include "canvas/compositor.h"
#include "ui/pointer_shape.h"
#include "color/paint/gradient_fill.h"
#include "color/paint/swatch_palettes.h"
#include "canvas/cpu/stroke_merge.h"
#include "tiles/tile_store.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "edit/undo_steps.h"
#include "app/tools/pending_sessions.h"
#include "common/memory_guard.h"
#include "common/zeroed_buffer.h"
#include "edit/selection_mask.h"
#include "tools/transform/selection_lift.h"
#include "tools/fill/enclose_fill.h"
#include "tools/fill/fill_click_points.h"
#include "tools/fill/fill_patch.h"
#include "tools/fill/fill_region.h"
#include "tools/shapes/shape_raster.h"
#include "tools/transform/live_layer_edit.h"
#include "tools/transform/mesh_warp.h"
#include "tools/transform/transform_geometry.h"
#include "tools/transform/transform_pass.h"
#include "tools/view_placement.h"
#include "vector/vector_mask.h"

#include <imgui.h>

namespace quoril {

namespace {

// Whether the layer at `at` shows nothing and changes nothing about the layers above it: no
// pixels, Normal at full strength, not clipped, and no clipped layer above that would now
// clip to it.
bool layer_leaves_composite_as_it_was(const DocumentLayers& layers, std::size_t at) {
  if (at >= layers.layers.size()) return false;
  const Layer& l = layers.layers[at];
  const bool empty = l.occupancy.present == 0 && !l.graphic && !l.live_effects && !l.clone_source && !l.mask;
  if (!empty || l.blend_mode != BlendMode::Normal || l.clipped) return false;
  return at + 1 >= layers.layers.size() || !layers.layers[at + 1].clipped;
}

}  // namespace

bool add_paint_layer_above_paper(DocumentsPart& app) {
  if (!app.live || !app.live->content.undo_history) return false;
  DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer != 0 || layers.layers.empty() || painting_on_layer_mask(app)) return false;
  const bool composite_wanted = app.canvas_needs_composite;
  // The same layer command a stroke on the paper runs, so both leave one identical undo step.
  run_layer_command(app, [](LayerCommandContext& ctx) { add_layer_above_bottom(ctx); });
  // An empty layer leaves every composited pixel as it was, so the canvas keeps its composite:
  // composited again, a 16384-pixel canvas kept the software renderer busy for a minute before
  // the stroke that asked for the layer, which touches a few tiles, could show.
  if (!composite_wanted && layers.active_layer != 0 && layer_leaves_composite_as_it_was(layers, layers.active_layer))
    app.canvas_needs_composite = false;
  return layers.active_layer != 0;
}

RasterToolsState& raster_tools_state(ToolsPart& app) {
  if (!app.raster_tools) app.raster_tools = std::make_shared<RasterToolsState>();
  return *app.raster_tools;
}

namespace {

// An enclosed fill's stop reason in the interface language.
std::string enclose_fill_error_words(EncloseFillError e) {
  switch (e) {
    case EncloseFillError::InputInvalid: return std::string(tr("notice.enclose_fill.input_invalid"));
    case EncloseFillError::Memory: return std::string(tr("notice.enclose_fill.memory"));
    case EncloseFillError::Contour: return std::string(tr("notice.enclose_fill.contour"));
    case EncloseFillError::Steps:
    case EncloseFillError::Time: return std::string(tr("notice.enclose_fill.steps"));
  }
  return std::string(enclose_fill_error_text(e));
}

void show_enclose_fill_stop(AppCore& app, EncloseFillError e) {
  show_notice(app, std::string(tr("notice.enclose_fill.stopped.title")), enclose_fill_error_words(e));
}

RasterToolsState& raster_state_of(ToolsPart& app) { return raster_tools_state(app); }

std::uint8_t fill_tolerance(const FillSettings& f) {
  if (f.tolerance_units) return std::min<std::uint8_t>(*f.tolerance_units, 100);
  const float t = std::clamp(f.tolerance, 0.0f, 1.0f) * 100.0f;
  return static_cast<std::uint8_t>(std::lround(t));
}

// The first visible reference layer from the bottom, read whole (premultiplied).
std::optional<std::vector<std::uint8_t>> reference_layer_pixels(DocumentsPart& app) {
  const LoadedDocument& doc = app.live->content;
  for (const Layer& l : doc.layers_state.layers) {
    if (!l.visible || !l.reference) continue;
    auto px = read_grid_pixels(app.store, l.tiles, doc.width, doc.height);
    if (!px) return std::nullopt;
    return std::move(*px);
  }
  return std::nullopt;
}

// Merges a straight RGBA patch over `rect` into the target layers (the selected layers but the
// bottom one, or the active layer) as one undo step; false when nothing could be committed.
bool commit_patch(SelectionPart& app, RasterToolsState& st, const RegionBounds& rect, std::span<const std::uint8_t> rgba,
                  bool erase, bool selected_layers) {
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  const std::uint32_t w = doc.width, h = doc.height;
  // The patch goes into the canvas-sized scratch the merge reads; only its rectangle is
  // written and cleared again.
  st.stroke.resize(std::size_t{w} * h * 4);
  const std::uint32_t pw = rect.x1 - rect.x0 + 1, ph = rect.y1 - rect.y0 + 1;
  for (std::uint32_t row = 0; row < ph; ++row)
    std::copy_n(rgba.data() + std::size_t{row} * pw * 4, std::size_t{pw} * 4,
                st.stroke.data() + (std::size_t{rect.y0 + row} * w + rect.x0) * 4);
  clip_paint_to_live_selection(app, st.stroke, PixelRect{rect.x0, rect.y0, rect.x1, rect.y1});
  const StrokeMerge merge{st.stroke, w, h, PixelRect{rect.x0, rect.y0, rect.x1, rect.y1}, 1.0f,
                          erase ? StrokeMergeMode::Erase : StrokeMergeMode::Paint};
  const std::vector<std::uint64_t> cells = stroke_tiles(merge);
  auto clear_scratch = [&] {
    for (std::uint32_t row = 0; row < ph; ++row)
      std::fill_n(st.stroke.data() + (std::size_t{rect.y0 + row} * w + rect.x0) * 4, std::size_t{pw} * 4, 0);
  };
  // While mask editing is on, fills, gradients and shapes go to the active layer's mask.
  if (painting_on_layer_mask(app)) {
    const bool had_vector_mask = active_layer_has_vector_mask(layers);
    auto masked = commit_mask_stroke(layers, *doc.undo_history, app.store, {st.stroke, w, h, merge.rect, 1.0f, erase});
    if (had_vector_mask && !active_layer_has_vector_mask(layers))
      show_status_keys(app, "notice.vector_mask.converted.title", "notice.vector_mask.converted.text", true);
    clear_scratch();
    if (!masked) {
      record_tile_fault(*app.store, masked.error());
      return false;
    }
    if (!masked->empty()) mark_tiles_dirty(*app.gpu->compositor, *masked);
    ++layers.revision;
    request_app_redraw(app);
    return true;
  }

  std::vector<std::uint64_t> targets;
  if (selected_layers)
    for (std::uint64_t i : layers.selected_layers)
      if (i != 0 && i < layers.layers.size() && !layers.layers[i].locked) targets.push_back(i);
  if (targets.empty()) targets.push_back(layers.active_layer);
  UndoHistory& history = *doc.undo_history;
  // On a held animation frame each target first gets a drawing of this frame's own.
  std::vector<std::uint64_t> target_ids;
  for (std::uint64_t t : targets) target_ids.push_back(layers.layers[t].id);
  const FrameEditPrep prep = prepare_frame_edit(app, target_ids);
  if (prep == FrameEditPrep::Refused) {
    clear_scratch();
    return false;
  }
  const bool group = targets.size() > 1;
  if (group) begin_undo_group(history);
  std::vector<std::uint64_t> changed;
  bool failed = false;
  for (std::uint64_t t : targets) {
    if (auto pushed = push_layer_tiles_undo(history, *app.store, layers.layers[t], cells); !pushed) {
      record_tile_fault(*app.store, pushed.error());
      failed = true;
      break;
    }
    auto c = merge_stroke_into_layer(layers, t, app.store, merge);
    changed.insert(changed.end(), c.begin(), c.end());
  }
  if (group) end_undo_group(history);
  if (prep == FrameEditPrep::GoAndCloseGroup) end_undo_group(history);
  clear_scratch();
  if (failed) return false;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  if (!changed.empty()) {
    layers.change_stamp = draw_layer_change_stamp();
    mark_tiles_dirty(*app.gpu->compositor, changed);
  }
  ++layers.revision;
  request_app_redraw(app);
  return true;
}

}  // namespace

bool drawn_from_vectors(const Layer& l) { return l.vector_strokes || l.graphic || l.text; }

// What a fill needs off the main thread: the pixels it measures (a snapshot), the click and
// the options.
struct FillJobInput {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0, height = 0;
  // The click, then its symmetric copies: each fills from its own pixel.
  std::vector<std::array<std::uint32_t, 2>> seeds;
  bool premultiplied = true;
  bool soft_from_layer = false;  // the soft edge reads the region as the layer's own pixels
  std::uint8_t tolerance = 0;
  FillRegionOptions region;
  FillPatchOptions patch;
  ToolGradient gradient;
  // Clicked with the paper base active: the fill lands on a new layer above it, added only once
  // the fill lands, so a cancelled or failed fill leaves no empty layer behind.
  bool above_paper = false;
};

// A fill that runs longer than this (seconds) shows the busy state.
constexpr float kFillBusyAfter = 0.15f;

// A fill computed on a worker thread. The main thread polls `done`; a dropped job's thread
// finishes on its own and its result goes with the last reference.
struct FillJob {
  FillJobInput input;
  std::vector<std::uint8_t> mask;
  std::vector<FillPatch> result;  // one a seed that filled, in seed order
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};          // cancelled: the worker stops at its next stage
  std::atomic<std::uint32_t> stages{0};   // stages finished, three a seed (region, expand, patch)
  std::mutex lock;
  std::condition_variable finished;
  const OpenDocument* document = nullptr;  // the document the click was on
  std::chrono::steady_clock::time_point started;
  std::filesystem::path hold;  // QUORIL_HOLD_FILL as the fill started; empty: none
};

namespace {

// With QUORIL_HOLD_FILL naming a file, a fill waits after its first region while that file
// exists (or until it is cancelled): tests look at the window while a fill is surely running,
// however fast the machine computes it. The variable is read as the fill starts, on the
// window's thread: a worker reading the environment could race a setenv there.
void wait_while_fill_held(const FillJob& job) {
  if (job.hold.empty()) return;
  std::error_code error;
  while (!job.stop && std::filesystem::exists(job.hold, error)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Region, expand and patch from one seed: pure work over the snapshot, counting its stages and
// stopping between them once cancelled. None when nothing is filled or the job was stopped.
std::optional<FillPatch> compute_fill(FillJob& job, std::uint32_t x, std::uint32_t y) {
  FillJobInput& in = job.input;
  std::vector<std::uint8_t>& mask = job.mask;
  const std::span<const std::uint8_t> pixels(*in.pixels);
  auto bounds = flood_fill_region(mask, pixels, in.width, in.height, x, y, in.tolerance, {}, in.region,
                                  in.premultiplied);
  ++job.stages;
  wait_while_fill_held(job);
  if (!bounds || job.stop) return std::nullopt;
  const FillSource src{pixels, in.width, in.height, in.premultiplied, x, y, in.tolerance, in.region.sample};
  in.patch.gradient = &in.gradient;
  std::vector<std::uint8_t> soft_copy;
  if (in.patch.soft_edge && in.soft_from_layer) soft_copy = mask;
  bounds = expand_fill_region(mask, *bounds, src, in.patch);
  ++job.stages;
  if (!bounds || job.stop) return std::nullopt;
  return build_fill_patch(mask, *bounds, src, in.patch, soft_copy);
}

// Every seed's patch, measured on the pixels as they were at the click. A seed inside the
// region an earlier seed filled is skipped: it would fill the same region again, doubling the
// soft edges.
std::vector<FillPatch> compute_fills(FillJob& job) {
  const FillJobInput& in = job.input;
  const std::vector<std::uint8_t>& mask = job.mask;
  std::vector<FillPatch> out;
  std::vector<bool> taken(in.seeds.size(), false);
  for (std::size_t i = 0; i < in.seeds.size(); ++i) {
    if (job.stop) return {};
    job.stages = static_cast<std::uint32_t>(i * 3);
    if (taken[i]) continue;
    auto patch = compute_fill(job, in.seeds[i][0], in.seeds[i][1]);
    if (job.stop) return {};
    if (!patch) continue;
    for (std::size_t j = i + 1; j < in.seeds.size(); ++j)
      if (mask[std::size_t{in.seeds[j][1]} * in.width + in.seeds[j][0]] == 1) taken[j] = true;
    out.push_back(std::move(*patch));
  }
  return out;
}

// One click at (x, y) checked and its pixels taken (on the main thread); none when refused.
std::optional<FillJobInput> prepare_fill(ToolsPart& app, std::uint32_t x, std::uint32_t y) {
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  if (layers.active_layer >= layers.layers.size() || !doc.undo_history) return std::nullopt;
  const Layer& active = layers.layers[layers.active_layer];
  if (active.graphic) {
    show_vector_layer_notice(app, "Fill");
    return std::nullopt;
  }
  if (refuse_on_vector_strokes_layer(app, "Fill")) return std::nullopt;
  if (layers.active_layer != 0 && drawn_from_vectors(active)) {
    show_status_keys(app, "notice.fill.vector_layer.title", "notice.fill.vector_layer.text", true);
    return std::nullopt;
  }
  if (active.locked || refuse_on_clone_layer(app, "Fill")) return std::nullopt;
  // The Fill Bucket's options as the tool options bar holds them.
  const ToolSettings& ts = app_tool_settings(app);
  FillSettings fs;
  fs.tolerance_units = ts.fill_tolerance;
  fs.sample_all_layers = ts.fill_sample_all_layers;
  fs.expand = ts.fill_expand;
  fs.close_gap = ts.fill_close_gap;
  fs.contiguous = ts.fill_contiguous;
  fs.wall_canvas_edge = ts.fill_wall_canvas_edge;
  fs.aa = ts.fill_anti_aliasing;
  fs.soft_edge = ts.fill_soft_edge;
  fs.sample = ts.fill_sample;
  fs.expand_mode = ts.fill_expand_mode;
  fs.gradient = ts.fill_gradient;
  const std::uint32_t w = doc.width, h = doc.height;
  // What a fill holds at once over the canvas: the pixel snapshot, the region mask, the
  // colour-match cache, the merge scratch and, closing gaps, the gap planes and distances.
  const std::uint64_t fill_bytes = std::uint64_t{w} * h * (fs.close_gap > 0 ? 19 : 10);
  if (!allocation_may_succeed(fill_bytes)) {
    show_notice_keys(app, "notice.fill.stopped.title", "notice.fill.stopped.memory");
    return std::nullopt;
  }

  FillJobInput in;
  // On the paper base the fill lands on a new layer above it, and an empty layer is measured.
  in.above_paper = layers.active_layer == 0 && !painting_on_layer_mask(app);
  // The pixels the region is measured on.
  std::optional<std::vector<std::uint8_t>> owned = reference_layer_pixels(app);
  const bool use_reference = owned.has_value();
  if (!owned && fs.sample_all_layers) {
    in.pixels = app_composite_pixels(app);
    if (!in.pixels || in.pixels->empty()) return std::nullopt;
    in.premultiplied = false;
  } else if (!owned && in.above_paper) {
    auto clear = try_zeroed_buffer(std::uint64_t{w} * h * 4);
    if (!clear) {
      show_notice_keys(app, "notice.fill.stopped.title", "notice.fill.stopped.memory");
      return std::nullopt;
    }
    owned = std::move(*clear);
  } else if (!owned) {
    auto px = read_grid_pixels(app.store, layers.layers[layers.active_layer].tiles, w, h);
    if (!px) return std::nullopt;
    owned = std::move(*px);
  }
  if (tile_store_fault(*app.store)) return std::nullopt;
  if (owned) in.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(*owned));
  if (in.pixels->size() != std::size_t{w} * h * 4) return std::nullopt;

  in.width = w;
  in.height = h;
  in.seeds = symmetric_click_pixels(stroke_symmetry(app), x, y, w, h);
  in.region.close_gap = std::min<std::uint32_t>(fs.close_gap, 16);
  in.region.sample = fs.sample;
  in.region.contiguous = fs.contiguous;
  in.region.wall_canvas_edge = fs.wall_canvas_edge;
  in.tolerance = fill_tolerance(fs);
  in.patch.expand = fs.expand;
  in.patch.expand_mode = fs.expand_mode;
  in.patch.anti_alias = fs.aa;
  in.patch.soft_edge = fs.soft_edge.value_or(false);
  in.patch.gradient_fill = fs.gradient;
  in.patch.main_color = canvas_paint_color(app);
  in.gradient = app.settings.tool_gradient.value_or(ToolGradient{});
  in.soft_from_layer = !use_reference && !fs.sample_all_layers;
  return in;
}

void start_fill_job(DocumentsPart& app, RasterToolsState& st, FillJobInput in) {
  auto job = std::make_shared<FillJob>();
  job->input = std::move(in);
  job->mask = std::move(st.fill_mask);
  job->document = app.live.get();
  job->started = std::chrono::steady_clock::now();
  if (const char* held = std::getenv("QUORIL_HOLD_FILL")) job->hold = held;
  st.fill_job = job;
  try {
    std::thread([job, wake = st.wake_loop] {
      auto patch = compute_fills(*job);
      {
        std::lock_guard hold(job->lock);
        job->result = std::move(patch);
        job->done = true;
      }
      job->finished.notify_all();
      if (wake) wake();
    }).detach();
  } catch (...) {
    // No thread to fill on: the fill is not left listed as running, which a wait for it would
    // never see end; the failure goes on to the event loop's notice.
    st.fill_mask = std::move(job->mask);
    st.fill_job.reset();
    throw;
  }
}

// Merges a finished fill into the layers as one undo step (when its document is still open
// at the same size).
void finish_fill_job(SelectionPart& app, RasterToolsState& st) {
  std::shared_ptr<FillJob> job = std::exchange(st.fill_job, nullptr);
  if (!job) return;
  st.fill_mask = std::move(job->mask);
  request_app_redraw(app);
  if (job->result.empty() || app.live.get() != job->document || !app.gpu || !app.store) return;
  const LoadedDocument& doc = app.live->content;
  if (doc.width != job->input.width || doc.height != job->input.height || !doc.undo_history) return;
  // The paper itself is never filled: without the new layer above it nothing lands.
  if (job->input.above_paper && doc.layers_state.active_layer == 0 && !add_paint_layer_above_paper(app)) return;
  // The symmetric copies of one click undo together.
  UndoHistory& history = *doc.undo_history;
  const bool group = job->result.size() > 1;
  if (group) begin_undo_group(history);
  bool painted = false;
  for (const FillPatch& patch : job->result) {
    if (tile_store_fault(*app.store) || !commit_patch(app, st, patch.bounds, patch.rgba, job->input.patch.transparent, true))
      break;
    painted = true;
  }
  if (group) end_undo_group(history);
  if (painted && !job->input.patch.transparent) (void)remember_color(app.settings, job->input.patch.main_color);
}

// Settles pending edits before a selection fill and answers the selection to fill, or none
// (with the user told why) when the active layer cannot take it. `name` is the command's
// name in the refusals.
SelectionMask* settle_for_selection_fill(App& app, std::string_view name) {
  if (!app.live || !app.store || !app.gpu || !app.live->content.undo_history) return nullptr;
  {
    const SelectionMask* before = live_selection_mask(app);
    if (before == nullptr || !before->non_empty) return nullptr;
  }
  // Settling may re-shape the canvas (a pending crop) or change the selection (a Quick Mask
  // stroke): the selection is read after it.
  commit_every_session(app);
  process_fill_clicks(app);
  settle_canvas_paint(app);
  if (!app.live || !app.live->content.undo_history) return nullptr;
  SelectionMask* selection = live_selection_mask(app);
  if (selection == nullptr || !selection->non_empty || !selection->selection_box) return nullptr;
  DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size()) return nullptr;
  const bool to_mask = painting_on_layer_mask(app);
  const Layer& active = layers.layers[layers.active_layer];
  if (active.locked) return nullptr;
  const std::string what(name);
  if (!to_mask) {
    if (active.graphic || active_layer_holds_strokes(app)) {
      show_vector_layer_notice(app, what);
      return nullptr;
    }
    if (refuse_fill_on_text_layer(app)) return nullptr;
    if (refuse_on_clone_layer(app, what)) return nullptr;
    if (layers.active_layer != 0 && drawn_from_vectors(active)) {
      show_notice(app, what, std::string(tr("notice.fill.vector_layer.hint")));
      return nullptr;
    }
    if (active.fill || active.adjustment || active.colorize) return nullptr;
  }
  if (layer_transform_keyed_now(app, active.id)) {
    show_notice_keys(app, "notice.fill.transform_key.title", "notice.fill.transform_key.text");
    return nullptr;
  }
  return selection;
}

// Fill Selection: the selection painted with one colour at full opacity, directly (no
// tolerance, no contiguity), as one undo step. A soft selection edge gives a soft fill.
void run_fill_selection(App& app, Rgb8 colour) {
  SelectionMask* selection = settle_for_selection_fill(app, "Fill Selection");
  if (selection == nullptr) return;
  const PixelRect& box = *selection->selection_box;
  const RegionBounds bounds{std::uint32_t(box.x0), std::uint32_t(box.y0), std::uint32_t(box.x1), std::uint32_t(box.y1)};
  const std::uint32_t bw = bounds.x1 - bounds.x0 + 1, bh = bounds.y1 - bounds.y0 + 1;
  auto rgba = try_zeroed_buffer(std::uint64_t{bw} * bh * 4);
  if (!rgba) {
    show_notice(app, std::string(tr("notice.fill_selection.stopped.title")),
                enclose_fill_error_words(EncloseFillError::Memory));
    return;
  }
  for (std::size_t i = 0; i < std::size_t{bw} * bh; ++i) {
    std::uint8_t* p = rgba->data() + i * 4;
    p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = 255;
  }
  if (!painting_on_layer_mask(app)) (void)remember_color(app.settings, colour);
  add_paint_layer_above_paper(app);
  // The patch is clipped to the selection's coverage as it lands.
  (void)commit_raster_patch(app, bounds, *rgba);
}

// Enclose and Fill: every area inside the selection that does not reach its outline is
// painted with the paint colour as one undo step.
void run_enclose_and_fill(App& app) {
  SelectionMask* selection = settle_for_selection_fill(app, "Enclose and Fill");
  if (selection == nullptr) return;
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  const bool to_mask = painting_on_layer_mask(app);
  EncloseFillBudget budget = start_enclose_fill_budget();
  const std::uint32_t w = doc.width, h = doc.height;
  const ToolSettings& ts = app_tool_settings(app);
  FillSettings fs;
  fs.tolerance_units = ts.fill_tolerance;
  fs.tolerance = 0;
  const std::uint8_t tolerance = fill_tolerance(fs);
  // The pixels read, as the Fill Bucket reads them.
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  bool premultiplied = true;
  if (auto reference = reference_layer_pixels(app)) {
    pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(*reference));
  } else if (ts.fill_sample_all_layers) {
    pixels = app_composite_pixels(app);
    premultiplied = false;
  } else {
    if (!allocation_may_succeed(std::uint64_t{w} * h * 4)) {
      show_enclose_fill_stop(app, EncloseFillError::Memory);
      return;
    }
    if (layers.active_layer == 0 && !to_mask) {
      // The paper base is never filled: the fill goes to a new layer above it, so an empty
      // layer is what is measured.
      auto clear = try_zeroed_buffer(std::uint64_t{w} * h * 4);
      if (!clear) {
        show_enclose_fill_stop(app, EncloseFillError::Memory);
        return;
      }
      pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(*clear));
    } else {
      auto px = read_grid_pixels(app.store, layers.layers[layers.active_layer].tiles, w, h);
      if (!px) return;
      pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(*px));
    }
  }
  if (tile_store_fault(*app.store) || !pixels || pixels->size() != std::size_t{w} * h * 4) return;
  const PixelRect& box = *selection->selection_box;
  const RegionBounds bounds{std::uint32_t(box.x0), std::uint32_t(box.y0), std::uint32_t(box.x1), std::uint32_t(box.y1)};
  auto regions = enclose_and_fill_regions(*pixels, w, h, tolerance, selection->selection_plane, bounds, premultiplied,
                                          ts.fill_sample, budget);
  if (!regions) {
    show_enclose_fill_stop(app, regions.error());
    return;
  }
  if (regions->count == 0) {
    show_notice_keys(app, "notice.enclose_fill.nothing.title", "notice.enclose_fill.nothing.text");
    return;
  }
  const Rgb8 colour = canvas_paint_color(app);
  if (!to_mask) (void)remember_color(app.settings, colour);
  add_paint_layer_above_paper(app);
  const std::uint32_t bw = bounds.x1 - bounds.x0 + 1, bh = bounds.y1 - bounds.y0 + 1;
  auto rgba = try_zeroed_buffer(std::uint64_t{bw} * bh * 4);
  if (!rgba) {
    show_enclose_fill_stop(app, EncloseFillError::Memory);
    return;
  }
  for (std::size_t i = 0; i < regions->mask.size(); ++i) {
    if (regions->mask[i] == 0) continue;
    std::uint8_t* p = rgba->data() + i * 4;
    p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = 255;
  }
  (void)commit_raster_patch(app, bounds, *rgba);
}

void wait_for_fill(FillJob& job) {
  std::unique_lock hold(job.lock);
  job.finished.wait(hold, [&] { return job.done.load(); });
}

// Waits for a running fill and merges it.
void settle_fill_job(SelectionPart& app, RasterToolsState& st) {
  if (!st.fill_job) return;
  wait_for_fill(*st.fill_job);
  finish_fill_job(app, st);
}

void mark_cells_dirty(AppCore& app, std::span<const std::uint64_t> cells) {
  if (!cells.empty() && app.gpu && app.gpu->compositor) mark_tiles_dirty(*app.gpu->compositor, cells);
  request_app_redraw(app);
}

// Writes a finished preview into the layer's tiles over the union of the last and the new
// bounds.
void apply_transform_render(EffectsPart& app, TransformLive& t, const TransformRendered& r) {
  if (!app.live) return;
  LoadedDocument& doc = app.live->content;
  const auto index = layer_index_of(doc.layers_state, t.edit.layer_id);
  if (!index) return;
  const auto& bounds = r.bounds;
  if (!bounds && !t.last_bounds) return;
  PixelBox region = bounds ? *bounds : *t.last_bounds;
  if (bounds && t.last_bounds) {
    region = {std::min(bounds->x0, t.last_bounds->x0), std::min(bounds->y0, t.last_bounds->y0),
              std::max(bounds->x1, t.last_bounds->x1), std::max(bounds->y1, t.last_bounds->y1)};
  }
  const auto cells = write_live_cells(t.edit, doc.layers_state.layers[*index], app.store, doc.width, doc.height,
                                      region, r.drawn, bounds);
  t.last_bounds = bounds;
  mark_cells_dirty(app, cells);
  request_live_effects_preview(app, t.tool == tool::kMesh ? LiveEffectsPreviewTarget::MeshWarp : LiveEffectsPreviewTarget::Transform,
                               t.edit.layer_id, cells);
}

// Per frame: lands a finished preview, then starts the next one when the numbers changed since.
void poll_transform_render(EffectsPart& app, TransformLive& t) {
  if (t.render && transform_render_done(*t.render)) apply_transform_render(app, t, take_transform_render(*std::exchange(t.render, nullptr)));
  if (!t.render && t.rerender && app.live) {
    t.rerender = false;
    t.render = start_transform_render(t, app.live->content.width, app.live->content.height);
  }
  if (t.render) request_app_redraw(app);  // keep frames coming until it lands
}

// Waits until the layer shows the session's current numbers.
void settle_transform_render(EffectsPart& app, TransformLive& t) {
  if (t.render) apply_transform_render(app, t, take_transform_render(*std::exchange(t.render, nullptr)));
  if (t.rerender && app.live) {
    t.rerender = false;
    auto job = start_transform_render(t, app.live->content.width, app.live->content.height);
    apply_transform_render(app, t, take_transform_render(*job));
  }
}

void end_transform(App& app, TransformLive& t) {
  end_live_preview(app);
  if (t.selection_after) put_back_selection(app, t.selection_after->plane, t.selection_after->anchor);
  // The strip and the options bar go back with the canvas, or they would pull it back.
  ToolId& chosen = app_tool_settings(app).active;
  if (chosen == tool::kTransform || chosen == tool::kMesh) chosen = t.saved_tool;
  set_canvas_tool(app, t.saved_tool);
  request_app_redraw(app);
}

namespace {

// A Free Transform of a selection's pixels takes the selection along, in the same undo step,
// so the marching ants outline what moved. Layer Move keeps the selection from before, and a
// Mesh Warp's grid says nothing of the selection outside it: both leave it as it was.

void carry_selection_through(SelectionPart& app, const TransformLive& t, UndoHistory& history) {
  if (!t.moves_selection || t.selection_after || t.tool != tool::kTransform || !app.live) return;
  const SelectionMask* selection = live_selection_mask(app);
  const auto forward = transform_forward_map(t.geo.params);
  if (!selection || !selection->non_empty || !selection->selection_box || !forward) return;
  const std::uint32_t w = app.live->content.width, h = app.live->content.height;
  replace_live_selection(app, history,
                         transform_selection_plane(std::span<const std::uint8_t>(selection->selection_plane), w, h,
                                                   *selection->selection_box, *forward));
}

}  // namespace

void commit_transform(App& app) {
  RasterToolsState& st = raster_state_of(app);
  if (!st.transform || !app.live) return;
  TransformLive& t = *st.transform;
  settle_transform_render(app, t);
  LoadedDocument& doc = app.live->content;
  const auto index = layer_index_of(doc.layers_state, t.edit.layer_id);
  if (index && doc.undo_history) {
    UndoHistory& history = *doc.undo_history;
    // The result and what the layer keeps for Edit Transform undo together; a session that
    // Edit Transform opened holds its group already.
    if (!t.reopened) begin_undo_group(history);
    // On a held animation frame the result goes to a drawing of this frame's own.
    if (prepare_live_frame_edit(app, t.edit) == FrameEditPrep::Refused) {
      if (!t.reopened) end_undo_group(history);  // nothing was pushed; the session stays open
      return;
    }
    auto cells = commit_live_layer_edit(t.edit, doc.layers_state.layers[*index], history, *app.store);
    if (!cells) {
      if (!t.reopened) end_undo_group(history);  // nothing was pushed
      // The session stays open: Escape still puts the pixels back.
      record_tile_fault(*app.store, cells.error());
      show_notice_keys(app, "notice.transform.failed.title", "notice.transform.failed.text");
      return;
    }
    retain_committed_transform(app, t, *cells);
    carry_selection_through(app, t, history);
    end_undo_group(history);
    doc.layers_state.change_stamp = draw_layer_change_stamp();
    ++doc.layers_state.revision;
    mark_cells_dirty(app, *cells);
  } else if (t.reopened && doc.undo_history) {
    end_undo_group(*doc.undo_history);
  }
  TransformLive done = std::move(*st.transform);
  st.transform.reset();
  end_transform(app, done);
}

// Enter and the bar's Commit: at once, or as soon as a preview still resampling has landed
// (the window stays live meanwhile and shows the busy state).
void request_transform_commit(App& app) {
  RasterToolsState& st = raster_state_of(app);
  if (!st.transform) return;
  if (!st.transform->render && !st.transform->rerender) {
    commit_transform(app);
    return;
  }
  st.transform->commit_pending = true;
  request_app_redraw(app);
}

void cancel_transform(App& app) {
  RasterToolsState& st = raster_state_of(app);
  if (!st.transform || !app.live) return;
  TransformLive& t = *st.transform;
  if (t.render) st.dropped_renders.push_back(std::exchange(t.render, nullptr));
  LoadedDocument& doc = app.live->content;
  if (const auto index = layer_index_of(doc.layers_state, t.edit.layer_id))
    mark_cells_dirty(app, cancel_live_layer_edit(t.edit, doc.layers_state.layers[*index]));
  // After Edit Transform, the result from before it comes back.
  if (t.reopened && doc.undo_history)
    mark_cells_dirty(app, rollback_undo_group(*doc.undo_history, doc.layers_state, app.store, doc.layers_state.tile_count));
  TransformLive done = std::move(*st.transform);
  st.transform.reset();
  end_transform(app, done);
}

// Lifts the active layer's pixels inside the selection into a new Free Transform (tool Transform) or Mesh Warp
// (tool Mesh) session; the tool to go back to afterwards.
void begin_transform(App& app, ToolId saved_tool, ToolId kind = tool::kTransform) {
  RasterToolsState& st = raster_state_of(app);
  if (st.transform || !app.live || !app.store) return;
  process_fill_clicks(app);
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  if (layers.active_layer >= layers.layers.size()) return;
  Layer& layer = layers.layers[layers.active_layer];
  if (layer.graphic || layer.vector_strokes || layer.text) {
    const bool mesh = kind == tool::kMesh;
    show_status_keys(app, mesh ? "notice.mesh_warp.vector_layer.title" : "notice.transform.vector_layer.title",
                     mesh ? "notice.mesh_warp.vector_layer.text" : "notice.transform.vector_layer.text", true);
    return;
  }
  if (refuse_on_clone_layer(app, kind == tool::kMesh ? "Mesh Warp" : "Transform")) return;
  if (layer.locked || layer.fill || layer.adjustment || layer.clone_source) return;
  const std::uint64_t target = layer.id;
  if (!check_live_effects_preview(app, std::span(&target, 1), kind == tool::kMesh,
                                  kind == tool::kMesh ? "Mesh Warp" : "Transform"))
    return;
  const std::uint32_t w = doc.width, h = doc.height;
  auto pixels = read_grid_pixels(app.store, layer.tiles, w, h);
  if (!pixels) {
    record_tile_fault(*app.store, pixels.error());
    return;
  }
  // Only what the selection holds moves; without a selection, the whole layer.
  const SelectionMask* selection = live_selection_mask(app);
  const bool selected = selection && selection->non_empty && selection->selection_box;
  LiftedPixels lift = lift_selected_pixels(std::move(*pixels), w, h,
                                           selected ? std::span<const std::uint8_t>(selection->selection_plane)
                                                    : std::span<const std::uint8_t>{},
                                           selected ? selection->selection_box : std::nullopt);
  if (!lift.bounds) {
    show_status_keys(app, "notice.transform.empty.title", "notice.transform.empty.text", true);
    return;
  }
  const PixelBox box = *lift.bounds;
  TransformLive t;
  t.edit = begin_live_layer_edit(layer);
  t.edit.background = std::move(lift.background);
  t.tool = kind;
  const std::uint32_t ax = lift.area.x0, ay = lift.area.y0, ax1 = lift.area.x1 + 1, ay1 = lift.area.y1 + 1;
  t.lifted = std::make_shared<const std::vector<std::uint8_t>>(std::move(lift.lifted));
  t.source = TransformSource{*t.lifted, ax, ay, ax1 - ax, ay1 - ay};
  t.geo = start_transform_geometry(box.x0, box.y0, box.x1, box.y1,
                                   {float(ax), float(ay), float(ax1 - ax), float(ay1 - ay)},
                                   static_cast<TransformMode>(std::min<std::uint8_t>(app_tool_settings(app).transform_mode, 3)));
  t.opened_at = t.geo.params;
  // Points per side as the options bar set them (3, 5, 7 or 9), read when the session opens.
  const std::uint64_t grid = mesh_warp_density(app_tool_settings(app).mesh_grid_size);
  t.mesh = build_mesh_grid_points(float(box.x0), float(box.y0), float(box.x1 + 1), float(box.y1 + 1), grid, grid);
  t.mesh_points = t.mesh.points;
  t.saved_tool = saved_tool;
  t.moves_selection = selected;
  // The whole area is redrawn at the first preview, which takes the pixels off the layer.
  t.last_bounds = PixelBox{ax, ay, ax1 - 1, ay1 - 1};
  set_canvas_tool(app, kind);  // settles open edits first, so before the session exists
  st.transform = std::move(t);
  poll_transform_render(app, *st.transform);
}

// The canvas-to-window map of the view, from the window-to-canvas conversion sampled at three
// points, so handles and previews follow a turned or mirrored view as well as zoom and pan.
std::optional<ViewAffine> canvas_window_affine(const CanvasPart& app) {
  constexpr double kStep = 100.0;
  const auto a = app_window_to_canvas(app, 0.0, 0.0), b = app_window_to_canvas(app, kStep, 0.0),
             c = app_window_to_canvas(app, 0.0, kStep);
  if (!a || !b || !c) return std::nullopt;
  return invert_affine(affine_from_samples(*a, *b, *c, kStep));
}

// Window pixels per canvas pixel.
float view_scale(const CanvasPart& app) {
  const auto m = canvas_window_affine(app);
  return m ? float(affine_length_scale(*m)) : 1.0f;
}

std::optional<Vec2> canvas_to_window(const CanvasPart& app, Vec2 p) {
  const auto m = canvas_window_affine(app);
  if (!m) return std::nullopt;
  const auto w = apply_affine(*m, p.x, p.y);
  return Vec2{float(w[0]), float(w[1])};
}

void transform_pointer(App& app, ToolId tool, const CanvasPointerEvent& e) {
  RasterToolsState& st = raster_state_of(app);
  if (!st.transform) {
    if (e.phase != kPointerDown) return;
    begin_transform(app, st.last_tool == tool ? tool::kBrush : st.last_tool, tool);
    if (!st.transform) return;
  }
  TransformLive& t = *st.transform;
  if (t.commit_pending) return;  // committing: the numbers stay as they are
  const auto at = app_window_to_canvas(app, e.x, e.y);
  if (!at) return;
  const Vec2 p{(*at)[0], (*at)[1]};
  const float scale = view_scale(app);
  if (t.tool == tool::kMesh) {
    // The grid point nearest the press within the handle radius follows the pointer.
    if (e.phase == kPointerDown) {
      t.mesh_drag.reset();
      float best = 14.0f / scale;
      for (std::size_t i = 0; i < t.mesh_points.size(); ++i) {
        const float d = std::hypot(t.mesh_points[i].x - p.x, t.mesh_points[i].y - p.y);
        if (d < best) {
          best = d;
          t.mesh_drag = i;
        }
      }
    } else if (e.phase == kPointerMoved && t.mesh_drag) {
      t.mesh_points[*t.mesh_drag] = p;
      t.rerender = true;
    } else if (e.phase == kPointerUp) {
      t.mesh_drag.reset();
    }
    request_app_redraw(app);
    return;
  }
  if (e.phase == kPointerDown) {
    const auto& doc = app.live->content;
    const float radius = 14.0f / scale;
    transform_press(t.geo, p, hit_test_transform_handle(t.geo, p, radius, doc.width, doc.height, radius));
  } else if (e.phase == kPointerMoved) {
    if (transform_drag_to(t.geo, p, TransformModifiers{app.shift, app.alt, raster_state_of(app).aspect_locked})) t.rerender = true;
  } else {
    transform_release(t.geo);
  }
  request_app_redraw(app);
}

bool vector_content(const Layer& l) { return l.graphic || l.vector_strokes || l.text; }

// Rectangle, Ellipse and Gradient: the drag spans the shape or the gradient's axis; the release
// paints it into the active layer as one undo step.
void shape_pointer(App& app, ToolId tool, const CanvasPointerEvent& e) {
  RasterToolsState& st = raster_state_of(app);
  LoadedDocument& doc = app.live->content;
  const auto at = app_window_to_canvas(app, e.x, e.y);
  if (!at) return;
  const Vec2 p{std::clamp((*at)[0], 0.0f, float(doc.width)), std::clamp((*at)[1], 0.0f, float(doc.height))};
  if (e.phase == kPointerDown) {
    process_fill_clicks(app);
    const DocumentLayers& layers = doc.layers_state;
    if (layers.active_layer >= layers.layers.size()) return;
    const Layer& active = layers.layers[layers.active_layer];
    // A rectangle or ellipse on an editable stroke layer becomes a line there.
    const bool to_lines = tool != tool::kGradient && active_line_set(app) != nullptr && !painting_on_layer_mask(app);
    if (vector_content(active) || (active_layer_holds_strokes(app) && !to_lines)) {
      show_vector_layer_notice(app, tool == tool::kGradient ? "Gradient" : tool == tool::kRectangle ? "Rectangle" : "Ellipse");
      return;
    }
    if (refuse_on_locked_layer(app) || refuse_on_clone_layer(app, tool == tool::kGradient ? "Gradient" : "Shape")) return;
    if (!to_lines) add_paint_layer_above_paper(app);
    st.shape_drag = RasterToolsState::Drag{tool, p, p};
  } else if (e.phase == kPointerMoved) {
    if (st.shape_drag) st.shape_drag->current = p;
  } else if (auto drag = std::exchange(st.shape_drag, std::nullopt)) {
    const Vec2 s = drag->start;
    const Rgb8 color = canvas_paint_color(app);
    if (drag->tool == tool::kGradient) {
      if ((p.x - s.x) * (p.x - s.x) + (p.y - s.y) * (p.y - s.y) < 1.0f) return;
      ToolGradient g = app.settings.tool_gradient.value_or(ToolGradient{});
      sanitize_gradient_stops(g.stops);
      const GradientRamp ramp = build_gradient_ramp(g.stops, color, g.reverse);
      std::vector<std::uint8_t> rgba(std::size_t{doc.width} * doc.height * 4, 0);
      if (!fill_gradient(rgba, doc.width, doc.height, GradientGeometry{g.shape, s.x, s.y, p.x, p.y}, ramp, g.dither))
        return;
      commit_patch(app, st, RegionBounds{0, 0, doc.width - 1, doc.height - 1}, rgba, false, false);
    } else if (active_line_set(app) != nullptr && !painting_on_layer_mask(app)) {
      const SnapShape shape = drag->tool == tool::kRectangle
                                  ? SnapShape{snap::Rectangle{{std::min(s.x, p.x), std::min(s.y, p.y)}, {std::max(s.x, p.x), std::max(s.y, p.y)}}}
                                  : SnapShape{snap::Ellipse{(s.x + p.x) * 0.5f, (s.y + p.y) * 0.5f, std::abs(p.x - s.x) * 0.5f,
                                                            std::abs(p.y - s.y) * 0.5f}};
      const SnapOutline outline = snap_shape_outline(shape);
      (void)add_shape_line(app, outline.points, outline.closed, app_tool_settings(app).shape_line_width);
    } else {
      const auto patch = render_shape_border(drag->tool == tool::kRectangle ? ShapeKind::Rectangle : ShapeKind::Ellipse,
                                             s.x, s.y, p.x, p.y, app_tool_settings(app).shape_line_width, color,
                                             doc.width, doc.height);
      if (!patch) return;
      if (commit_patch(app, st, patch->bounds, patch->rgba, false, false)) (void)remember_color(app.settings, color);
    }
  }
  request_app_redraw(app);
}

}  // namespace

bool raster_tool_event(App& app, ToolId tool, const CanvasPointerEvent& e) {
  if (!app.live) return false;
  if (tool == tool::kFill) {
    if (e.phase != kPointerDown) return true;
    const auto at = app_window_to_canvas(app, e.x, e.y);
    if (!at) return true;
    const auto& doc = app.live->content;
    auto clamp_px = [](float v, std::uint32_t size) -> std::uint64_t {
      if (!(v > 0.0f)) return 0;
      return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::min(v, float(size))), size - 1);
    };
    if (doc.width == 0 || doc.height == 0) return true;
    raster_state_of(app).fill_clicks.push_back({clamp_px((*at)[0], doc.width), clamp_px((*at)[1], doc.height)});
    request_app_redraw(app);
    return true;
  }
  if (tool == tool::kTransform || tool == tool::kMesh) {
    transform_pointer(app, tool, e);
    return true;
  }
  if (tool == tool::kGradient || tool == tool::kRectangle || tool == tool::kEllipse) {
    shape_pointer(app, tool, e);
    return true;
  }
  if (tool == tool::kLine || tool == tool::kCurve) {
    line_tool_pointer(app, tool, e);
    return true;
  }
  if (tool == tool::kCrop) return crop_tool_event(app, e);
  if (tool == tool::kLiquefy) {
    liquefy_tool_event(app, e);
    return true;
  }
  if (tool == tool::kColorize) {
    colorize_tool_event(app, e);
    return true;
  }
  if (tool == tool::kPanel) {
    panel_tool_event(app, e);
    return true;
  }
  return false;
}

void update_raster_tools(App& app) {
  poll_fill_clicks(app);
  // Choosing the Transform tool starts a session on the active layer.
  const ToolId tool = canvas_tool(app).value_or(tool::kBrush);
  RasterToolsState& st = raster_state_of(app);
  const ToolId previous = std::exchange(st.last_tool, tool);
  // Leaving Liquefy in the middle of a stroke drops the stroke.
  if (previous == tool::kLiquefy && tool != previous) end_liquefy_session(app);
  if (tool != previous) commit_snapped_shape(app);  // a pending shape is painted before another tool acts
  if (previous == tool::kPanel && tool != previous) leave_panel_tool(app);
  if ((tool == tool::kTransform || tool == tool::kMesh) && previous != tool && !st.transform && app.live)
    begin_transform(app, previous, tool);
  if (tool == tool::kLayerMove && previous != tool) start_layer_move(app, previous);
  update_crop_box(app, tool, previous);
  std::erase_if(st.dropped_renders, [](const auto& job) { return transform_render_done(*job); });
  if (st.transform) {
    poll_transform_render(app, *st.transform);
    if (st.transform->commit_pending && !st.transform->render && !st.transform->rerender) commit_transform(app);
  }
  update_liquefy(app);
}

void settle_raster_tools(App& app) {
  commit_snapped_shape(app);
  process_fill_clicks(app);
  commit_transform(app);
  commit_liquefy(app);
  settle_colorize(app);
}

RasterToolsState::~RasterToolsState() {
  if (fill_job) wait_for_fill(*fill_job);
  for (const auto& job : dropped_fills) wait_for_fill(*job);
  if (transform && transform->render) take_transform_render(*transform->render);
  for (const auto& job : dropped_renders) take_transform_render(*job);
}

void process_fill_clicks(ToolsPart& app) {
  if (!app.raster_tools) return;
  RasterToolsState& st = *app.raster_tools;
  settle_fill_job(app, st);
  auto clicks = std::exchange(st.fill_clicks, {});
  if (!app.live || !app.gpu || !app.store) return;
  for (const auto& c : clicks) {
    if (tile_store_fault(*app.store)) break;
    if (auto in = prepare_fill(app, static_cast<std::uint32_t>(c[0]), static_cast<std::uint32_t>(c[1]))) {
      start_fill_job(app, st, std::move(*in));
      settle_fill_job(app, st);
    }
  }
  request_app_redraw(app);
}

void poll_fill_clicks(ToolsPart& app) {
  if (!app.raster_tools) return;
  RasterToolsState& st = *app.raster_tools;
  std::erase_if(st.dropped_fills, [](const auto& job) { return job->done.load(); });
  if (st.fill_job) {
    // Still running: the loop's poll brings the progress's frames and the worker's wake-up the
    // landing one; asking for a frame here would spin the window at full speed against the fill.
    if (!st.fill_job->done) return;
    finish_fill_job(app, st);
  }
  if (st.fill_clicks.empty() || !app.live || !app.gpu || !app.store || tile_store_fault(*app.store)) return;
  // One fill at a time, oldest click first; the window stays live while it runs.
  const auto c = st.fill_clicks.front();
  st.fill_clicks.pop_front();
  if (auto in = prepare_fill(app, static_cast<std::uint32_t>(c[0]), static_cast<std::uint32_t>(c[1])))
    start_fill_job(app, st, std::move(*in));
  request_app_redraw(app);
}

bool cancel_fill(ToolsPart& app) {
  if (!app.raster_tools || (!app.raster_tools->fill_job && app.raster_tools->fill_clicks.empty())) return false;
  RasterToolsState& st = *app.raster_tools;
  // The worker stops at its next stage; its result is dropped with the job.
  if (st.fill_job) {
    st.fill_job->stop = true;
    st.dropped_fills.push_back(std::exchange(st.fill_job, nullptr));
  }
  st.fill_clicks.clear();
  show_status(app, std::string(tr("notice.fill.cancelled")), "", false);
  request_app_redraw(app);
  return true;
}

namespace {

const TransformRenderJob* running_render(const ToolsPart& app) {
  if (!app.raster_tools || !app.raster_tools->transform) return nullptr;
  return app.raster_tools->transform->render.get();
}

}  // namespace

bool raster_tools_working(const ToolsPart& app) {
  return app.raster_tools && (app.raster_tools->fill_job || running_render(app));
}

bool raster_tools_want_frame(const ToolsPart& app) {
  if (!raster_tools_working(app)) return false;
  if (const TransformRenderJob* r = running_render(app); r && transform_render_done(*r)) return true;
  if (!app.raster_tools->fill_job) return transform_commit_waiting_seconds(app).value_or(0.0f) > kFillBusyAfter;
  return app.raster_tools->fill_job->done || fill_running_seconds(app).value_or(0.0f) > kFillBusyAfter;
}

bool fill_landed(const ToolsPart& app) {
  return app.raster_tools && app.raster_tools->fill_job && app.raster_tools->fill_job->done;
}

std::optional<float> fill_running_seconds(const ToolsPart& app) {
  // A finished fill no longer counts: the frame that merges it must not show the busy state,
  // or that picture could stay on screen until the next event.
  if (!app.raster_tools || !app.raster_tools->fill_job || app.raster_tools->fill_job->done) return std::nullopt;
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - app.raster_tools->fill_job->started).count();
}

namespace {

// The mesh's grid lines and its point handles.
void draw_mesh_overlay(CanvasPart& app, const TransformLive& t) {
  const std::size_t cols = t.mesh.columns, rows = t.mesh.rows;
  std::vector<ImVec2> pts;
  for (const Vec2& p : t.mesh_points) {
    const auto w = canvas_to_window(app, p);
    if (!w) return;
    pts.emplace_back(w->x, w->y);
  }
  if (pts.size() != cols * rows) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 light = IM_COL32(255, 255, 255, 255), accent = IM_COL32(40, 130, 255, 255);
  // The grid lines follow the bent surface the pixels follow.
  constexpr int kPieces = 8;
  const auto line = [&](float u, float v, float du, float dv) {
    ImVec2 path[kPieces + 1];
    for (int k = 0; k <= kPieces; ++k) {
      const float f = float(k) / kPieces;
      const auto w = canvas_to_window(app, mesh_surface_point(t.mesh, t.mesh_points, u + du * f, v + dv * f));
      if (!w) return;
      path[k] = ImVec2(w->x, w->y);
    }
    list->AddPolyline(path, kPieces + 1, accent, 0, 1.0f);
  };
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i) {
      if (i + 1 < cols) line(float(i), float(j), 1, 0);
      if (j + 1 < rows) line(float(i), float(j), 0, 1);
    }
  for (const ImVec2& p : pts) {
    list->AddCircleFilled(p, 5.0f, light);
    list->AddCircle(p, 5.0f, accent, 0, 1.5f);
  }
}

}  // namespace

void draw_raster_tool_overlay(App& app, const UiRect&, std::vector<AppAction>&) {
  if (!app.live) return;
  draw_liquefy_overlay(app);
  draw_colorize_overlay(app);
  draw_snapped_shape_overlay(app);
  draw_panel_overlay(app);
  if (!app.raster_tools) return;
  draw_crop_overlay(app);
  if (const auto& drag = app.raster_tools->shape_drag) {
    // The drag's outline: the gradient's axis, or the shape's box or ellipse. The outline is
    // made in canvas pixels and each point mapped, so it follows a turned or mirrored view.
    const Vec2 s0 = drag->start, s1 = drag->current;
    const auto a = canvas_to_window(app, s0), b = canvas_to_window(app, s1);
    if (!a || !b) return;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 accent = IM_COL32(40, 130, 255, 255), dark = IM_COL32(20, 20, 20, 200);
    if (drag->tool == tool::kLine || drag->tool == tool::kCurve) {
      // The line as it will be painted: stroked with the brush at the line width.
      draw_brush_polyline_preview(app, {{s0.x, s0.y}, {s1.x, s1.y}}, false, app_tool_settings(app).shape_line_width);
      return;
    }
    if (drag->tool == tool::kGradient) {
      list->AddLine(ImVec2(a->x, a->y), ImVec2(b->x, b->y), dark, 3.0f);
      list->AddLine(ImVec2(a->x, a->y), ImVec2(b->x, b->y), accent, 1.5f);
      list->AddCircleFilled(ImVec2(a->x, a->y), 4.0f, accent);
      list->AddCircleFilled(ImVec2(b->x, b->y), 4.0f, accent);
      return;
    }
    std::vector<Vec2> outline;
    if (drag->tool == tool::kRectangle) {
      outline = {s0, Vec2{s1.x, s0.y}, s1, Vec2{s0.x, s1.y}};
    } else {
      const float cx = (s0.x + s1.x) / 2, cy = (s0.y + s1.y) / 2, rx = std::abs(s1.x - s0.x) / 2,
                  ry = std::abs(s1.y - s0.y) / 2;
      for (int i = 0; i < 48; ++i) {
        const float t = 6.2831853f * float(i) / 48.0f;
        outline.push_back(Vec2{cx + rx * std::cos(t), cy + ry * std::sin(t)});
      }
    }
    std::vector<ImVec2> ring;
    for (const Vec2& p : outline) {
      const auto w = canvas_to_window(app, p);
      if (!w) return;
      ring.emplace_back(w->x, w->y);
    }
    list->AddPolyline(ring.data(), int(ring.size()), accent, ImDrawFlags_Closed, 1.5f);
    return;
  }
  if (!app.raster_tools->transform) return;
  const TransformLive& t = *app.raster_tools->transform;
  if (t.tool == tool::kMesh) {
    draw_mesh_overlay(app, t);
    return;
  }
  const TransformQuad box = transform_quad(t.geo.params);
  const float scale = view_scale(app);
  const Vec2 handle = transform_rotation_handle(box, app.live->content.width, app.live->content.height, 14.0f / scale);
  ImVec2 pts[4];
  for (int i = 0; i < 4; ++i) {
    const auto w = canvas_to_window(app, box[i]);
    if (!w) return;
    pts[i] = ImVec2(w->x, w->y);
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImU32 dark = IM_COL32(20, 20, 20, 220), light = IM_COL32(255, 255, 255, 255), accent = IM_COL32(40, 130, 255, 255);
  list->AddPolyline(pts, 4, dark, ImDrawFlags_Closed, 3.0f);
  list->AddPolyline(pts, 4, accent, ImDrawFlags_Closed, 1.5f);
  const auto hw = canvas_to_window(app, handle);
  if (hw) {
    const ImVec2 top_mid((pts[0].x + pts[1].x) / 2, (pts[0].y + pts[1].y) / 2);
    list->AddLine(top_mid, ImVec2(hw->x, hw->y), accent, 1.0f);
    list->AddCircleFilled(ImVec2(hw->x, hw->y), 6.0f, light);
    list->AddCircle(ImVec2(hw->x, hw->y), 6.0f, accent, 0, 1.5f);
  }
  for (const ImVec2& p : pts) {
    list->AddRectFilled(ImVec2(p.x - 5, p.y - 5), ImVec2(p.x + 5, p.y + 5), light);
    list->AddRect(ImVec2(p.x - 5, p.y - 5), ImVec2(p.x + 5, p.y + 5), accent, 0, 0, 1.5f);
  }
}

std::optional<float> transform_commit_waiting_seconds(const ToolsPart& app) {
  const TransformRenderJob* r = running_render(app);
  if (r == nullptr || !app.raster_tools->transform->commit_pending || transform_render_done(*r)) return std::nullopt;
  return transform_render_seconds(*r);
}

void draw_raster_tool_windows(ToolsPart& app, std::vector<AppAction>& actions) {
  draw_crop_toolbar(app, actions);
  if (const auto waiting = transform_commit_waiting_seconds(app); waiting && *waiting > kFillBusyAfter)
    if (UiContext* ui = ui_host_context(app)) busy_overlay(*ui, std::string(tr("notice.transform.busy")));
  // A fill that takes longer than a blink shows its progress and Cancel until it lands.
  if (const auto running = fill_running_seconds(app); running && *running > kFillBusyAfter) {
    const FillJob& job = *app.raster_tools->fill_job;
    const float progress = std::min(1.0f, static_cast<float>(job.stages.load()) /
                                              static_cast<float>(std::max<std::size_t>(1, job.input.seeds.size() * 3)));
    const std::string title = std::string(tr("tooloptions.fill")) + "###fill_progress";
    if (work_progress_window(title, progress, tr("notice.fill.busy"))) cancel_fill(app);
  }
}

void register_raster_tool_routes(App& app) {
  app.asks.add_app_route(app, ActionTag::FreeTransform, [a = &app](AppAction&&) {
    begin_transform_session(*a, canvas_tool(*a).value_or(tool::kBrush));
    // The strip and the options bar show the session's tool; else the next frame hands the
    // canvas back to the tool they still show, which ends the session at once.
    if (a->raster_tools && a->raster_tools->transform) app_tool_settings(*a).active = tool::kTransform;
  });
  for (ActionTag tag : {ActionTag::CommitTransform, ActionTag::CommitMeshWarp})
    app.asks.add_app_route(app, tag, [a = &app](AppAction&&) { request_transform_commit(*a); });
  for (ActionTag tag : {ActionTag::CancelTransform, ActionTag::CancelMeshWarp})
    app.asks.add_app_route(app, tag, [a = &app](AppAction&&) { cancel_transform(*a); });
  // The action bar's buttons of an open session: flips of a Transform, its aspect lock, and
  // the mesh back at rest.
  auto on_session = [&app](ActionTag tag, ToolId kind, void (*run)(TransformLive&)) {
    app.asks.add_app_route(app, tag, [a = &app, kind, run](AppAction&&) {
      if (!a->raster_tools || !a->raster_tools->transform || a->raster_tools->transform->tool != kind) return;
      run(*a->raster_tools->transform);
      a->raster_tools->transform->rerender = true;
      request_app_redraw(*a);
    });
  };
  on_session(ActionTag::FlipTransformHorizontal, tool::kTransform, [](TransformLive& t) { mirror_transform(t.geo, true); });
  on_session(ActionTag::FlipTransformVertical, tool::kTransform, [](TransformLive& t) { mirror_transform(t.geo, false); });
  on_session(ActionTag::ResetMeshWarp, tool::kMesh, [](TransformLive& t) { t.mesh_points = t.mesh.points; });
  on_session(ActionTag::ResetTransform, tool::kTransform, [](TransformLive& t) {
    t.geo.params = t.opened_at;
    t.geo.drag = TransformDrag{};
  });
  // A new grid density starts the warp over on a grid of that many points per side (3 to 9, odd).
  app.asks.add_app_route(app, ActionTag::SetMeshWarpDensity, [a = &app](AppAction&& action) {
    const auto* count = action.get<std::uint64_t>();
    if (count == nullptr || !a->raster_tools || !a->raster_tools->transform) return;
    TransformLive& t = *a->raster_tools->transform;
    if (t.tool != tool::kMesh) return;
    const std::uint64_t grid = mesh_warp_density(*count);
    app_tool_settings(*a).mesh_grid_size = grid;
    if (grid == t.mesh.columns && grid == t.mesh.rows) return;
    t.mesh = build_mesh_grid_points(t.mesh.x0, t.mesh.y0, t.mesh.x1, t.mesh.y1, grid, grid);
    t.mesh_points = t.mesh.points;
    t.mesh_drag.reset();
    t.rerender = true;
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, ActionTag::ToggleTransformAspectLock, [a = &app](AppAction&&) {
    raster_tools_state(*a).aspect_locked = !raster_tools_state(*a).aspect_locked;
    request_app_redraw(*a);
  });
  app.asks.add_app_route(app, ActionTag::EncloseAndFill, [a = &app](AppAction&&) { run_enclose_and_fill(*a); });
  app.asks.add_app_route(app, ActionTag::FillSelectionForeground, [a = &app](AppAction&&) { run_fill_selection(*a, a->main_color); });
  app.asks.add_app_route(app, ActionTag::FillSelectionBackground,
                [a = &app](AppAction&&) { run_fill_selection(*a, a->secondary_color); });
  register_crop_routes(app);
  register_colorize_routes(app);
  register_panel_routes(app);
  register_retained_transform_routes(app);
  // SelectTool belongs to the tool options host, which records the tool and hands it to the
  // canvas; picking Transform there starts the session through update_raster_tools.
}

void show_notice_keys(AppCore& app, std::string_view title_key, std::string_view text_key) {
  show_notice(app, std::string(tr(title_key)), std::string(tr(text_key)));
}

void show_status_keys(AppCore& app, std::string_view title_key, std::string_view text_key, bool warning) {
  show_status(app, std::string(tr(title_key)), std::string(tr(text_key)), warning);
}

std::uint64_t mesh_warp_density(std::uint64_t count) { return std::clamp<std::uint64_t>(count, 3, 9) | 1; }

void begin_transform_session(App& app, ToolId return_to) {
  begin_transform(app, return_to);
  if (app.raster_tools && app.raster_tools->transform) app.raster_tools->last_tool = tool::kTransform;
}

std::optional<std::array<float, 2>> transform_box_anchor(const ToolsPart& app) {
  if (!app.raster_tools || !app.raster_tools->transform || app.raster_tools->transform->tool != tool::kTransform)
    return std::nullopt;
  const TransformQuad q = transform_quad(app.raster_tools->transform->geo.params);
  float min_x = q[0].x, max_x = q[0].x, max_y = q[0].y;
  for (const Vec2& p : q) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  return std::array<float, 2>{(min_x + max_x) * 0.5f, max_y};
}

bool cancel_raster_tool_session(App& app) {
  if (!app.raster_tools) return false;
  RasterToolsState& st = *app.raster_tools;
  if (st.transform) {
    cancel_transform(app);
    return true;
  }
  if (st.shape_drag) {
    st.shape_drag.reset();
    request_app_redraw(app);
    return true;
  }
  return end_liquefy_session(app);
}

bool transform_aspect_locked(const ToolsPart& app) { return app.raster_tools && app.raster_tools->aspect_locked; }

std::optional<ToolId> open_transform_session(const ToolsPart& app) {
  if (!app.raster_tools || !app.raster_tools->transform) return std::nullopt;
  return app.raster_tools->transform->tool;
}

std::optional<PointerShape> transform_handle_cursor(const ToolsPart& app, double x, double y) {
  if (!app.raster_tools || !app.raster_tools->transform || !app.live) return std::nullopt;
  const TransformLive& t = *app.raster_tools->transform;
  const auto at = app_window_to_canvas(app, x, y);
  if (!at) return std::nullopt;
  const Vec2 p{(*at)[0], (*at)[1]};
  const float radius = 14.0f / view_scale(app);
  if (t.tool == tool::kMesh) {
    for (const Vec2& q : t.mesh_points)
      if (std::hypot(q.x - p.x, q.y - p.y) < radius) return PointerShape::Grab;
    return std::nullopt;
  }
  const auto& doc = app.live->content;
  const auto [kind, index] = hit_test_transform_handle(t.geo, p, radius, doc.width, doc.height, radius);
  if (kind <= 0) return std::nullopt;  // off the box, or inside it: Move
  if (kind != 1) return PointerShape::Grab;  // the rotation handle
  // A corner: the arrow follows the corner's direction on screen, turned and flipped views too.
  const TransformQuad quad = transform_quad(t.geo.params);
  Vec2 centre{};
  for (const Vec2& c : quad) centre = Vec2{centre.x + c.x / 4.0f, centre.y + c.y / 4.0f};
  const auto c_px = canvas_to_window(app, centre), k_px = canvas_to_window(app, quad[std::min<std::uint64_t>(index, 3)]);
  if (!c_px || !k_px) return PointerShape::ResizeNwSe;
  return corner_resize_shape({c_px->x, c_px->y}, {k_px->x, k_px->y});
}

namespace {

TransformLive* free_transform(const ToolsPart& app) {
  if (!app.raster_tools || !app.raster_tools->transform || app.raster_tools->transform->tool != tool::kTransform)
    return nullptr;
  return &*app.raster_tools->transform;
}

}  // namespace

std::optional<std::array<float, 5>> transform_session_numbers(const ToolsPart& app) {
  const TransformLive* t = free_transform(app);
  if (t == nullptr) return std::nullopt;
  const TransformParams& p = t->geo.params;
  return std::array<float, 5>{p.scale.x * 100.0f, p.scale.y * 100.0f, p.rotation * 57.29577951f, p.translation.x,
                              p.translation.y};
}

bool set_transform_session_number(ToolsPart& app, std::uint32_t field, float value) {
  TransformLive* t = free_transform(app);
  if (t == nullptr || field > 4 || !set_transform_field(t->geo, static_cast<int>(field), value)) return false;
  t->rerender = true;
  request_app_redraw(app);
  return true;
}

bool set_transform_session_mode(ToolsPart& app, std::uint8_t mode) {
  TransformLive* t = free_transform(app);
  if (t == nullptr || mode > 3) return false;
  set_transform_mode(t->geo, static_cast<TransformMode>(mode));
  t->rerender = true;
  request_app_redraw(app);
  return true;
}

bool raster_tool_key(App& app, std::string_view code) {
  if (code == "Escape" && (cancel_fill(app) || end_liquefy_session(app) || drop_snapped_shape(app))) return true;
  if ((code == "Enter" || code == "NumpadEnter") && smart_shape_pending(app)) {
    commit_snapped_shape(app);
    return true;
  }
  if (crop_key(app, code)) return true;
  if (!app.raster_tools || !app.raster_tools->transform) return false;
  if (code == "Enter" || code == "NumpadEnter") {
    request_transform_commit(app);
    return true;
  }
  if (code == "Escape") {
    cancel_transform(app);
    return true;
  }
  return false;
}

float canvas_view_scale(const CanvasPart& app) { return view_scale(app); }

std::optional<Vec2> canvas_point_to_window(const CanvasPart& app, Vec2 p) { return canvas_to_window(app, p); }

bool commit_raster_patch(ToolsPart& app, const RegionBounds& rect, std::span<const std::uint8_t> rgba) {
  if (!app.live || !app.live->content.undo_history || !app.store || !app.gpu) return false;
  return commit_patch(app, raster_state_of(app), rect, rgba, false, false);
}

}  // namespace quoril
