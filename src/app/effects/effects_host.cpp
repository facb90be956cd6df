#include "app/workspace_state.h"
#include "app/effects/effects_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/effects/effects_mode.h"
#include "app/effects/filter_host.h"
#include "app/ui_access.h"
#include "canvas/compositor.h"
#include "effects/effects_edit.h"
#include "effects/generated_layers.h"
#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"
#include "document/tile_grid.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/effects/layer_effects_window.h"
#include "app/app_gpu.h"

namespace quoril {

// The edit whose uncommitted pixels the live effects show.
struct LiveEffectsPreview {
  LiveEffectsPreviewTarget target = LiveEffectsPreviewTarget::Transform;
  std::vector<std::uint64_t> owners;  // its layers that carry live effects
  std::optional<Frame> touched;       // every cell it rewrote so far
  bool touched_whole = false;
  // The generated layers' tiles before the edit, given back when it is stopped because its
  // effects can no longer be drawn.
  std::vector<std::pair<std::uint64_t, TileGrid>> kept;
};

// One render of an edited stack's effect layers on a worker, from the owner's pixels as the
// edit read them at opening and the stack as the editor held it when the render began. The
// document is touched only when the result lands on the main thread. A render that is no
// longer wanted runs to its end and is dropped: dropping joins the thread.
struct EffectsRender {
  std::uint64_t owner_id = 0;
  LayerEffects stack;
  EffectTargets targets;
  std::expected<std::vector<EffectOutput>, std::string> result;
  std::atomic<bool> done{false};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::filesystem::path hold;  // QUORIL_HOLD_EFFECTS_RENDER as the render began; empty: none
  std::atomic<bool> dropped{false};
  std::thread worker;
  ~EffectsRender() {
    dropped.store(true);  // a held render ends its hold, so the join below never waits on it
    if (worker.joinable()) worker.join();
  }
};

// A refresh of generated layers too large for one frame, worked out on a worker from the
// owners' pixels as read when it began; the generated layers keep their last pixels until it
// lands. Dropping it joins the thread.
struct EffectsRefreshRun {
  std::vector<EffectRefreshJob> jobs;
  std::uint32_t width = 0, height = 0;
  std::uint64_t serial = 0;  // which refresh of the run of the program
  std::atomic<bool> done{false};
  std::thread worker;
  ~EffectsRefreshRun() {
    if (worker.joinable()) worker.join();
  }
};

struct AppEffects {
  EffectDirtyMap dirty;
  std::optional<LiveEffectsPreview> live;
  EffectDirtyRegions regions;  // owners whose pixels changed only there
  std::optional<LayerEffectsEdit> edit;
  std::optional<LayerEffectsEditorState> editor;
  const void* seen_document = nullptr;
  std::uint64_t seen_changes = 0;
  std::unique_ptr<EffectsRender> render;            // the render under way
  std::optional<LayerEffectsRequest> next;          // the newest settings asked for meanwhile
  bool apply_wanted = false;                        // Apply once the settings asked for are shown
  std::vector<std::unique_ptr<EffectsRender>> dropped;  // renders no longer wanted, still running
  std::unique_ptr<EffectsRefreshRun> refresh;           // a large refresh under way
  std::uint64_t refreshes_started = 0;
  std::vector<std::unique_ptr<EffectsRefreshRun>> dropped_refreshes;  // of a document gone, still running
};

void AppEffectsDeleter::operator()(AppEffects* effects) const { delete effects; }

namespace {
// A quick render lands before its progress would flash up.
constexpr auto kShowRenderProgressAfter = std::chrono::milliseconds(250);
// A refresh reading more of the owners' pixels than this (about a 2048-pixel square, some
// 70 ms of effects) is worked out on a worker rather than in the frame.
constexpr std::uint64_t kRefreshAsideFromPixels = std::uint64_t{1} << 22;
}  // namespace

namespace {

using T = ActionTag;

AppEffects& effects_of(EffectsPart& app) {
  if (!app.effects) app.effects.reset(new AppEffects);
  return *app.effects;
}

// The effects' modes follow the workspaces' numbering.
EffectsMode app_effects_mode(AppCore& app) {
  const std::uint8_t code = app_workspace_code(app);
  return code == 1 ? EffectsMode::Vector : code == 2 ? EffectsMode::Animation : EffectsMode::Illustration;
}

EffectsCanvas canvas_of(DocumentsPart& app) {
  const LoadedDocument& doc = app.live->content;
  return EffectsCanvas{app.store, doc.width, doc.height, std::max<std::uint32_t>(doc.timeline.frame_count, 1)};
}

Frame frame_union(Frame a, Frame b) {
  const std::uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const std::uint32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return Frame{x0, y0, x1 - x0, y1 - y0};
}

// The pixels of these canvas cells, as the rectangle holding them all; none when a cell lies
// outside the canvas (or there are none).
std::optional<Frame> cells_frame(std::span<const std::uint64_t> cells, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t across = grid_size_for_canvas(width, height).tiles_across;
  std::optional<Frame> out;
  for (const std::uint64_t index : cells) {
    const std::uint64_t x = index % across * kTileSize, y = index / across * kTileSize;
    if (x >= width || y >= height) return std::nullopt;
    const Frame cell{std::uint32_t(x), std::uint32_t(y), std::uint32_t(std::min<std::uint64_t>(kTileSize, width - x)),
                     std::uint32_t(std::min<std::uint64_t>(kTileSize, height - y))};
    out = out ? frame_union(*out, cell) : cell;
  }
  return out;
}

// What an undo step changed of a layer's pixels: nothing, a rectangle of whole tiles, or (for
// anything but plain tile snapshots) the whole layer.
struct TouchedPixels {
  bool whole = false;
  std::optional<Frame> region;
};
void collect_touched(const UndoEntry& entry, std::uint64_t id, std::uint32_t width, std::uint32_t height,
                     TouchedPixels& out) {
  if (const auto* group = entry.as<GroupEntry>()) {
    for (const UndoEntry& member : group->entries) collect_touched(member, id, width, height, out);
    return;
  }
  if (!undo_entry_touches_layer(entry, id)) return;
  const auto* tiles = entry.as<LayerTilesEntry>();
  if (!tiles || tiles->frame || tiles->tiles.empty()) {
    out.whole = true;
    return;
  }
  std::vector<std::uint64_t> cells;
  cells.reserve(tiles->tiles.size());
  for (const TileSnapshot& t : tiles->tiles) cells.push_back(t.tile_index);
  const auto frame = cells_frame(cells, width, height);
  if (!frame) {
    out.whole = true;
    return;
  }
  out.region = out.region ? frame_union(*out.region, *frame) : *frame;
}

void recomposite(AppCore& app, const std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>>& changed) {
  if (!app.gpu || !app.gpu->compositor) return;
  for (const auto& [layer, cells] : changed) mark_tiles_dirty(*app.gpu->compositor, cells);
}

// A render under way is no longer wanted: it is set aside (Cancel never waits for it).
void drop_render(AppEffects& fx) {
  if (fx.render) fx.dropped.push_back(std::move(fx.render));
  fx.next.reset();
  fx.apply_wanted = false;
}

void close_edit(EffectsPart& app, bool roll_back) {
  AppEffects& fx = effects_of(app);
  drop_render(fx);
  if (fx.edit && roll_back && app.live) {
    rollback_layer_effects_edit(app.live->content.layers_state, canvas_of(app), *fx.edit);
    app.canvas_needs_composite = true;
  }
  fx.edit.reset();
  fx.editor.reset();
  request_app_redraw(app);
}

void fail_edit(EffectsPart& app, std::string_view title_key, const std::string& why) {
  close_edit(app, true);
  show_notice(app, std::string(tr(title_key)),
              tr_args("effects.failed.restored", {{"reason", tr_error_text(why)}}));
}

// An edit leaves the undo history changed; the owner's layers are current already.
void note_changes_seen(EffectsPart& app) {
  AppEffects& fx = effects_of(app);
  if (app.live && app.live->content.undo_history) fx.seen_changes = app.live->content.undo_history->change_counter;
}

void open_editor(App& app, std::uint64_t layer_id) {
  if (!app.live || !app.store) return;
  AppEffects& fx = effects_of(app);
  if (fx.edit) return;
  DocumentLayers& layers = app.live->content.layers_state;
  const auto index = layer_index_of(layers, layer_id);
  if (!index) return;
  const EffectsCanvas canvas = canvas_of(app);
  const EffectsMode mode = app_effects_mode(app);
  if (auto key = layer_effects_unavailable_key(&layers, *index, mode, canvas.frame_count)) {
    const std::string_view title = mode == EffectsMode::Animation                  ? "effects.unavailable_animation.title"
                                   : *key == "cmd.reason.layer_effects_locked" ? "effects.locked.title"
                                                                                 : "effects.unavailable_here.title";
    show_notice(app, std::string(tr(title)), std::string(tr(*key)));
    return;
  }
  settle_canvas_paint(app);
  refresh_layer_effects(app);
  auto edit = open_layer_effects_edit(layers, canvas, layer_id);
  if (!edit) {
    if (!edit.error().silent)
      show_notice(app, tr_error_text(edit.error().title), tr_error_text(edit.error().body));
    return;
  }
  const Layer& owner = layers.layers[*layer_index_of(layers, layer_id)];
  fx.editor = make_effects_editor_state(layer_id, owner.name, edit->stack_at_open);
  if (canvas.frame_count >= 2)
    fx.editor->note = std::string(tr("cmd.reason.layer_effects_frames"));
  else if (mode == EffectsMode::Vector)
    fx.editor->note = std::string(tr("cmd.not_available_in_vector_mode"));
  fx.edit = std::move(*edit);
  request_app_redraw(app);
}

const LayerEffectsRequest* request_of(const AppAction& action) {
  const auto* record = action.get<RecordPayload>();
  return record ? record->get<LayerEffectsRequest>() : nullptr;
}

bool same_settings(const EffectsRender& render, const LayerEffectsRequest& req) {
  return render.owner_id == req.layer_id && render.targets == req.targets && render.stack == req.stack;
}

// The layer shows the effects of these settings already: Apply only records the step.
bool shown_already(EffectsPart& app, const LayerEffectsRequest& req) {
  const AppEffects& fx = *app.effects;
  if (!fx.edit->previewed || fx.edit->last_targets != req.targets) return false;
  const DocumentLayers& layers = app.live->content.layers_state;
  const auto at = layer_index_of(layers, req.layer_id);
  if (!at) return false;
  const Layer& owner = layers.layers[*at];
  return owner.live_effects ? layer_effects_settings_eq(*owner.live_effects, req.stack)
                            : layer_effect_output_count(req.stack) == 0;
}

void start_render(EffectsPart& app, const LayerEffectsRequest& req) {
  AppEffects& fx = effects_of(app);
  auto render = std::make_unique<EffectsRender>();
  render->owner_id = req.layer_id;
  render->stack = req.stack;
  render->targets = req.targets;
  const LoadedDocument& doc = app.live->content;
  // With QUORIL_HOLD_EFFECTS_RENDER naming a file, a render waits before its work while that
  // file exists (or until it is dropped): tests look at the window while a render surely runs,
  // however fast the machine renders. Read here, on the window's thread: a worker reading the
  // environment could race a setenv there.
  if (const char* held = std::getenv("QUORIL_HOLD_EFFECTS_RENDER")) render->hold = held;
  render->worker = std::thread([r = render.get(), pixels = fx.edit->owner_pixels, w = doc.width, h = doc.height] {
    std::error_code error;
    while (!r->hold.empty() && !r->dropped.load() && std::filesystem::exists(r->hold, error))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    static const std::vector<std::uint8_t> kNone;
    r->result = render_effect_layers(pixels ? pixels->pixels() : kNone, w, h, r->stack);
    r->done.store(true);
  });
  fx.render = std::move(render);
  request_app_redraw(app);
}

bool edit_matches(EffectsPart& app, std::uint64_t layer_id) {
  const AppEffects& fx = effects_of(app);
  return app.live && fx.edit && fx.edit->owner_id == layer_id;
}

// The preview runs on a worker: while one is under way the newest settings wait for it, so a
// dragged slider never queues more than one render behind the one running.
void preview(EffectsPart& app, const LayerEffectsRequest& req) {
  AppEffects& fx = effects_of(app);
  if (!edit_matches(app, req.layer_id) || fx.apply_wanted) return;
  if (fx.render) {
    fx.next = same_settings(*fx.render, req) ? std::nullopt : std::optional(req);
    return;
  }
  start_render(app, req);
}

void record_apply(EffectsPart& app, const LayerEffectsRequest& req) {
  AppEffects& fx = effects_of(app);
  auto done = apply_layer_effects_edit(app.live->content.layers_state, *app.live->content.undo_history, canvas_of(app),
                                       *fx.edit, req.stack, req.targets);
  if (!done) {
    fail_edit(app, "effects.apply_failed.title", done.error());
    return;
  }
  fx.dirty.erase(req.layer_id);
  fx.regions.erase(req.layer_id);
  note_changes_seen(app);
  close_edit(app, false);
  app.canvas_needs_composite = true;
}

// Apply: the settings' render (the one under way, or a new one) lands first, then the edit
// is recorded as one undo step. Until then the document stays held and the progress shows.
void apply(EffectsPart& app, const LayerEffectsRequest& req) {
  AppEffects& fx = effects_of(app);
  if (app.store && tile_store_fault(*app.store)) {
    close_edit(app, true);
    return;
  }
  if (!edit_matches(app, req.layer_id) || !app.live->content.undo_history) return;
  fx.apply_wanted = true;
  if (fx.render) {
    fx.next = same_settings(*fx.render, req) ? std::nullopt : std::optional(req);
    return;
  }
  if (shown_already(app, req)) {
    record_apply(app, req);
    return;
  }
  start_render(app, req);
}

}  // namespace

bool land_layer_effects_render(EffectsPart& app) {
  if (!app.effects) return false;
  AppEffects& fx = *app.effects;
  std::erase_if(fx.dropped, [](const auto& r) { return r->done.load(); });
  if (!fx.render) return false;
  if (!fx.render->done.load()) {
    request_app_redraw(app);  // the progress moves on
    return false;
  }
  const std::unique_ptr<EffectsRender> render = std::move(fx.render);
  render->worker.join();
  if (!edit_matches(app, render->owner_id)) {
    drop_render(fx);
    return true;
  }
  const LayerEffectsRequest shown{render->owner_id, render->stack, render->targets};
  const char* failed = fx.apply_wanted ? "effects.apply_failed.title" : "effects.preview_failed.title";
  if (!render->result) {
    fail_edit(app, failed, render->result.error());
    return true;
  }
  auto done = install_effect_outputs(app.live->content.layers_state, *fx.edit, canvas_of(app), render->stack,
                                     render->targets, std::move(*render->result));
  if (!done) {
    fail_edit(app, failed, done.error());
    return true;
  }
  fx.edit->previewed = true;
  fx.edit->last_targets = render->targets;
  app.canvas_needs_composite = true;
  request_app_redraw(app);
  if (fx.next) {
    const LayerEffectsRequest next = *std::exchange(fx.next, std::nullopt);
    start_render(app, next);
  } else if (fx.apply_wanted) {
    record_apply(app, shown);
  }
  return true;
}

void settle_layer_effects_render(EffectsPart& app) {
  while (app.effects && app.effects->render) {
    if (!land_layer_effects_render(app)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool layer_effects_applying(const EffectsPart& app) { return app.effects && app.effects->apply_wanted; }

std::optional<double> layer_effects_preview_seconds(const EffectsPart& app) {
  if (!app.effects || !app.effects->render || app.effects->apply_wanted) return std::nullopt;
  const auto since = std::chrono::steady_clock::now() - app.effects->render->started;
  if (since < kShowRenderProgressAfter) return std::nullopt;
  return std::chrono::duration<double>(since).count();
}

void mark_app_layer_effects_dirty(EffectsPart& app, std::uint64_t layer_id, std::uint8_t flags) {
  if (!app.live) return;
  AppEffects& fx = effects_of(app);
  if (mark_layer_effects_dirty(fx.dirty, app.live->content.layers_state, layer_id, flags)) {
    if (flags & kEffectPixelsChanged) fx.regions.erase(layer_id);
    request_app_redraw(app);
  }
}

namespace {

void request_preview(EffectsPart& app, LiveEffectsPreviewTarget target, std::uint64_t layer_id,
                     std::optional<std::span<const std::uint64_t>> cells) {
  if (!app.live) return;
  const LoadedDocument& doc = app.live->content;
  const auto index = layer_index_of(doc.layers_state, layer_id);
  if (!index || !doc.layers_state.layers[*index].live_effects) return;  // nothing follows these pixels
  std::optional<Frame> area;
  if (cells) {
    if (cells->empty()) return;
    area = cells_frame(*cells, doc.width, doc.height);
  }
  AppEffects& fx = effects_of(app);
  if (!fx.live || fx.live->target != target) {
    fx.live.emplace();
    fx.live->target = target;
  }
  LiveEffectsPreview& live = *fx.live;
  if (std::ranges::find(live.owners, layer_id) == live.owners.end()) {
    live.owners.push_back(layer_id);
    for (const std::uint64_t output : doc.layers_state.layers[*index].live_effects->outputs)
      if (const auto at = layer_index_of(doc.layers_state, output)) live.kept.emplace_back(output, doc.layers_state.layers[*at].tiles);
  }
  if (area) {
    live.touched = live.touched ? frame_union(*live.touched, *area) : *area;
  } else {
    live.touched_whole = true;
  }
  if (mark_layer_effects_region_dirty(fx.dirty, fx.regions, doc.layers_state, layer_id, area)) request_app_redraw(app);
}

}  // namespace

void request_live_effects_preview(EffectsPart& app, LiveEffectsPreviewTarget target, std::uint64_t layer_id,
                                  std::span<const std::uint64_t> cells) {
  request_preview(app, target, layer_id, cells);
}

void request_live_effects_preview(EffectsPart& app, LiveEffectsPreviewTarget target, std::uint64_t layer_id) {
  request_preview(app, target, layer_id, std::nullopt);
}

void end_live_preview(EffectsPart& app) {
  if (!app.effects || !app.effects->live) return;
  AppEffects& fx = *app.effects;
  const LiveEffectsPreview live = *std::exchange(fx.live, std::nullopt);
  if (!app.live || (!live.touched && !live.touched_whole)) return;
  const DocumentLayers& layers = app.live->content.layers_state;
  for (const std::uint64_t owner : live.owners)
    mark_layer_effects_region_dirty(fx.dirty, fx.regions, layers, owner,
                                    live.touched_whole ? std::nullopt : live.touched);
  request_app_redraw(app);
}

void abort_edit_for_live_effects(App& app, LiveEffectsPreviewTarget target, const std::string& reason) {
  if (app.live && app.effects && app.effects->live) {
    DocumentLayers& layers = app.live->content.layers_state;
    for (auto& [id, grid] : app.effects->live->kept) {
      const auto at = layer_index_of(layers, id);
      if (!at) continue;
      Layer& layer = layers.layers[*at];
      std::vector<std::uint64_t> cells;
      const std::size_t n = std::min(layer.tiles.size(), grid.size());  // the canvas keeps its size meanwhile
      for (std::uint64_t cell = 0; cell < n; ++cell) {
        if (layer.tiles[cell] == grid[cell]) continue;
        set_layer_cell(layer, cell, grid[cell]);
        cells.push_back(cell);
      }
      if (!cells.empty() && app.gpu && app.gpu->compositor) mark_tiles_dirty(*app.gpu->compositor, cells);
    }
  }
  end_live_preview(app);
  switch (target) {
    case LiveEffectsPreviewTarget::Transform:
    case LiveEffectsPreviewTarget::MeshWarp: app.canvas_asks.cancel_raster_tool_session(app); break;
    case LiveEffectsPreviewTarget::Liquefy: app.canvas_asks.end_liquefy_session(app); break;
    case LiveEffectsPreviewTarget::FilterPreview: cancel_filter_dialog(app); break;
    case LiveEffectsPreviewTarget::TextEdit: app.canvas_asks.discard_text_edit(app); break;
  }
  show_notice(app, std::string(tr("effects.live_stopped.title")),
              tr_args("effects.live_stopped.text", {{"reason", tr_error_text(reason)}}));
}

namespace {

// After a refresh: the compositor redraws what changed, and a failure stops the preview whose
// effects it could not draw, or says why.
void finish_refresh(App& app, const EffectRefresh& done) {
  AppEffects& fx = effects_of(app);
  recomposite(app, done.changed_cells);
  if (done.properties_changed) app.canvas_needs_composite = true;
  for (const auto& [owner, why] : done.failures) {
    // A preview that cannot show its effects is stopped rather than shown with wrong ones.
    if (fx.live && std::ranges::find(fx.live->owners, owner) != fx.live->owners.end()) {
      abort_edit_for_live_effects(app, fx.live->target, why);
      return;
    }
  }
  if (!done.failures.empty()) show_notice(app, std::string(tr("effects.refresh_failed.title")), tr_error_text(done.failures.front().second));
}

// Installs a finished refresh; owners changed meanwhile (their stack, their generated layers,
// the canvas size) are marked to be drawn again whole.
void land_refresh(App& app) {
  AppEffects& fx = effects_of(app);
  const std::unique_ptr<EffectsRefreshRun> run = std::move(fx.refresh);
  run->worker.join();
  LoadedDocument& doc = app.live->content;
  std::vector<std::uint64_t> stale;
  EffectRefresh done;
  if (run->width == doc.width && run->height == doc.height) {
    install_effect_refresh(doc.layers_state, app.store, run->jobs, doc.width, doc.height, done, &stale);
  } else {
    for (const EffectRefreshJob& job : run->jobs) stale.push_back(job.owner_id);
  }
  for (std::uint64_t owner : stale) mark_layer_effects_region_dirty(fx.dirty, fx.regions, doc.layers_state, owner, std::nullopt);
  finish_refresh(app, done);
  request_app_redraw(app);
}

void start_refresh(EffectsPart& app, std::vector<EffectRefreshJob> jobs) {
  AppEffects& fx = effects_of(app);
  auto run = std::make_unique<EffectsRefreshRun>();
  run->jobs = std::move(jobs);
  run->serial = ++fx.refreshes_started;
  run->width = app.live->content.width;
  run->height = app.live->content.height;
  run->worker = std::thread([r = run.get()] {
    for (EffectRefreshJob& job : r->jobs) render_effect_refresh(job, r->width, r->height);
    r->done.store(true);
  });
  fx.refresh = std::move(run);
  request_app_redraw(app);
}

}  // namespace

std::optional<std::uint64_t> layer_effects_refresh_running(const EffectsPart& app) {
  if (!app.live || !app.effects || !app.effects->refresh) return std::nullopt;
  const EffectsRefreshRun& run = *app.effects->refresh;
  if (app.effects->seen_document != app.live.get() || run.done.load()) return std::nullopt;
  return run.serial;
}

void settle_layer_effects_refresh(App& app) {
  if (!app.live || !app.effects || !app.effects->refresh) return;
  AppEffects& fx = *app.effects;
  if (fx.seen_document != app.live.get()) {
    fx.dropped_refreshes.push_back(std::move(fx.refresh));
    return;
  }
  land_refresh(app);
  // What was marked meanwhile is drawn now too, so the caller reads every generated layer as
  // its owner is.
  if (fx.dirty.empty() || fx.live) return;
  LoadedDocument& doc = app.live->content;
  const std::optional<std::uint64_t> editing = fx.edit ? std::optional(fx.edit->owner_id) : std::nullopt;
  finish_refresh(app, compute_effect_outputs(fx.dirty, doc.layers_state, app.store, doc.width, doc.height, editing, &fx.regions));
}

void refresh_layer_effects(App& app) {
  if (!app.live || !app.store) return;
  AppEffects& fx = effects_of(app);
  LoadedDocument& doc = app.live->content;
  const UndoHistory* history = doc.undo_history.get();
  const std::uint64_t changes = history ? history->change_counter : 0;
  std::erase_if(fx.dropped_refreshes, [](const auto& r) { return r->done.load(); });
  if (fx.seen_document != app.live.get()) {
    // A document as opened already carries its generated pixels.
    fx.seen_document = app.live.get();
    fx.seen_changes = changes;
    fx.dirty.clear();
    fx.regions.clear();
    fx.live.reset();
    if (fx.refresh) fx.dropped_refreshes.push_back(std::move(fx.refresh));  // it read another document
  } else if (changes != fx.seen_changes) {
    fx.seen_changes = changes;
    // The newest entry on either list is the step that just ran: re-render the owners whose
    // pixels it touched.
    for (const Layer& l : doc.layers_state.layers) {
      if (!l.live_effects) continue;
      TouchedPixels touched;
      if (!history->undo.empty()) collect_touched(history->undo.back(), l.id, doc.width, doc.height, touched);
      if (!history->redo.empty()) collect_touched(history->redo.back(), l.id, doc.width, doc.height, touched);
      if (touched.whole || touched.region) {
        mark_layer_effects_region_dirty(fx.dirty, fx.regions, doc.layers_state, l.id,
                                        touched.whole ? std::nullopt : touched.region);
      } else {
        fx.dirty[l.id] |= 0;  // properties may have changed either way
      }
    }
  }
  if (fx.refresh) {
    // Marks made meanwhile wait for the refresh under way.
    if (!fx.refresh->done.load()) {
      request_app_redraw(app);
      return;
    }
    land_refresh(app);
  }
  if (fx.dirty.empty()) return;
  if (!fx.live && !fx.edit) {
    // Outside a preview, a refresh too large for the frame goes to a worker, and the window
    // keeps drawing while it runs.
    EffectRefreshPlan plan = plan_effect_refresh(fx.dirty, doc.layers_state, app.store, doc.width, doc.height,
                                                 std::nullopt, &fx.regions);
    if (plan.pixel_count >= kRefreshAsideFromPixels) return start_refresh(app, std::move(plan.jobs));
    for (EffectRefreshJob& job : plan.jobs) render_effect_refresh(job, doc.width, doc.height);
    EffectRefresh done;
    install_effect_refresh(doc.layers_state, app.store, plan.jobs, doc.width, doc.height, done, nullptr);
    return finish_refresh(app, done);
  }
  if (fx.live && std::ranges::any_of(fx.live->owners, [&](std::uint64_t id) { return fx.dirty.contains(id); })) {
    // The edit's effects are planned again before each refresh: a generated layer changed or
    // removed meanwhile stops the edit rather than showing wrong effects.
    const bool mesh = fx.live->target == LiveEffectsPreviewTarget::MeshWarp;
    if (auto refusal = effect_preview_refusal(doc.layers_state.layers, fx.live->owners, doc.width, doc.height, mesh ? 1 : 0)) {
      abort_edit_for_live_effects(app, fx.live->target, *refusal);
      return;
    }
  }
  const std::optional<std::uint64_t> editing = fx.edit ? std::optional(fx.edit->owner_id) : std::nullopt;
  finish_refresh(app, compute_effect_outputs(fx.dirty, doc.layers_state, app.store, doc.width, doc.height, editing, &fx.regions));
}

bool app_effects_editor_open(const EffectsPart& app) { return app.effects && app.effects->edit.has_value(); }

std::optional<std::string_view> active_layer_effects_unavailable_key(DocumentsPart& app) {
  if (!app.live) return "cmd.reason.no_doc";
  const DocumentLayers& layers = app.live->content.layers_state;
  return layer_effects_unavailable_key(&layers, layers.active_layer, app_effects_mode(app),
                                       app.live->content.timeline.frame_count);
}

void cancel_any_layer_effects_edit(EffectsPart& app) {
  if (app_effects_editor_open(app)) close_edit(app, true);
}

void register_effects_routes(App& app, ActionRoutes& r) {
  App* a = &app;
  auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  add(T::OpenActiveLayerEffects, [a](AppAction&&) {
    if (a->live) {
      const DocumentLayers& layers = a->live->content.layers_state;
      if (layers.active_layer < layers.layers.size()) open_editor(*a, layers.layers[layers.active_layer].id);
    }
  });
  add(T::OpenLayerEffectsEditor, [a](AppAction&& action) {
    if (const auto* id = action.get<std::uint64_t>()) open_editor(*a, *id);
  });
  add(T::RestoreLayerEffects, [a](AppAction&& action) {
    if (const auto* req = request_of(action)) preview(*a, *req);
  });
  add(T::ApplyLayerEffects, [a](AppAction&& action) {
    if (const auto* req = request_of(action)) apply(*a, *req);
  });
  add(T::CloseLayerEffects, [a](AppAction&& action) {
    const auto* id = action.get<std::uint64_t>();
    if (id && a->effects && a->effects->edit && a->effects->edit->owner_id == *id) close_edit(*a, true);
  });
}

void layer_effects_editor_host(EffectsPart& app, const UiRect& content, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  if (app.effects && app.effects->apply_wanted && app.effects->render && ui != nullptr) {
    const auto since = std::chrono::steady_clock::now() - app.effects->render->started;
    if (since >= kShowRenderProgressAfter) {
      // How far the render got is not known: the bar sweeps once a second to show it is alive.
      const float sweep = float(std::fmod(std::chrono::duration<double>(since).count(), 1.0));
      const std::string title = std::string(tr("effects.apply.title")) + "###layer_effects_apply";
      if (work_progress_window(title, sweep, tr("effects.apply.progress"))) close_edit(app, true);
    }
  }
  if (!app.effects || !app.effects->editor || ui == nullptr) return;
  LayerEffectsEditorState& state = *app.effects->editor;
  const EffectsWindowFrame frame = draw_layer_effects_window(*ui, state, content);
  const EditorVerdict verdict = settle_editor_verdict({frame.verdict, frame.window_open, app.notice.has_value(),
                                                       frame.escape, frame.enter, frame.widget_focused});
  auto request = [&] { return RecordPayload::of(LayerEffectsRequest{state.layer_id, state.stack, state.targets}); };
  if (frame.changed) actions.push_back(make_action<T::RestoreLayerEffects>(request()));
  if (verdict == EditorVerdict::Apply) actions.push_back(make_action<T::ApplyLayerEffects>(request()));
  if (verdict == EditorVerdict::Cancel) actions.push_back(make_action<T::CloseLayerEffects>(state.layer_id));
  if (verdict != EditorVerdict::None) app.effects->editor.reset();
}

}  // namespace quoril
