#include "app/effects/filter_host.h"

#include "common/release_off_thread.h"
#include "app/layers_panel_state.h"

#include <tbb/parallel_for.h>

#include <atomic>
#include <thread>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/large_edit.h"
#include "app/effects/effects_host.h"
#include "app/effects/filter_graphs.h"
#include "app/live_document.h"
#include "app/effects/live_effects_check.h"
#include "app/documents/recovery.h"
#include "app/app_gpu.h"
#include "canvas/coarse_composite.h"
#include "canvas/composite_keep.h"
#include "canvas/compositor.h"
#include "tiles/tile.h"
#include "color/commands/filter_preview.h"
#include "color/commands/filter_target.h"
#include "color/panels/filter_panel_model.h"
#include "color/panels/option_rows_model.h"
#include "document/canvas_raster.h"
#include "document/tile_grid.h"
#include "edit/selection_mask.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/commands/value_format.h"
#include "ui/gui/choice_lists.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/widgets.h"

namespace quoril {

// The menus number the filters from 4 (Hue / Saturation); the settings from 0.
constexpr std::uint8_t kMenuKindOffset = 4;

// The undo step of an Apply, made on a thread of its own while the final pass runs: the kept
// tiles' bytes of the cells the result changes, each a copy of its own (a whole 8000-pixel
// layer's copy held the frame that installed the result most of a tenth of a second). Dropping
// it waits for the copy.
struct PreparedFilterUndo {
  std::vector<std::uint64_t> cells;  // ascending, as the result's
  std::vector<TileSnapshot> tiles;
  std::atomic<bool> done{false};
  std::thread worker;
  ~PreparedFilterUndo() {
    if (worker.joinable()) worker.join();
  }
};

// One filter edit of one layer: the dialog's, or a repeated filter's (no dialog).
struct FilterEdit {
  const OpenDocument* document = nullptr;  // the live document it belongs to
  std::uint64_t layer_id = 0;
  bool on_mask = false;  // the edit filters the layer's mask, not its pixels
  // The tiles (of the mask, when `on_mask`) when the edit began: what Cancel gives back.
  TileGrid original;
  TileOccupancy original_occupancy;
  FilterSettings settings;
  std::unique_ptr<FilterPreviewSession> session;
  std::uint64_t wanted = 0;   // the newest preview asked for
  std::uint64_t shown = 0;    // the preview the layer shows (0: the kept tiles)
  bool preview = true;
  bool dialog = true;         // false: a repeated filter, which shows only its progress
  bool placed = false;        // the window was placed at the canvas centre once
  std::optional<std::uint64_t> applying;  // the final pass asked for
  Instant applying_since{};
  // Levels and Curves show the layer's histogram: plane 0 lightness, then red, green, blue.
  std::optional<LayerHistogram> histogram;
  bool log_scale = false;  // the Levels histogram's scale
  float resolution_dpi = 96.0f;
  // The zoomed-out levels of the composite as the kept tiles showed them, taken before the
  // first preview went in: Cancel puts them back, so a large canvas shows its pixels again at
  // once while its tiles are composited again behind them. Valid while the document is as it
  // was (its layers' revision and its history unchanged).
  std::optional<KeptCompositeLevels> kept_levels;
  std::uint64_t kept_revision = 0, kept_changes = 0;
  std::vector<std::uint64_t> cells;  // the cells a result may change, ascending; empty: every cell
  std::unique_ptr<PreparedFilterUndo> undo_ahead;  // the Apply's undo step, being made
};

struct FilterHost {
  std::unique_ptr<FilterEdit> edit;
  FilterSettings last;  // the last filter applied with an effect; empty before the first
};

void FilterHostDeleter::operator()(FilterHost* host) const { delete host; }

namespace {

// A shown text whose widget keeps one id in every language.
std::string filter_widget_label(const char* key, const char* id) { return std::string(tr(key)) + "###filter_" + id; }

// The filter model's own English texts (check boxes, hovers, descriptions, presets) in the
// interface language, by their stored forms; one no form knows shows as it came.
std::string shown_filter_text(std::string_view english) { return tr_error_text(english, "filter_text."); }

// The filters' names by kind, as their menu entries read without the dots.
constexpr std::array<const char*, kFilterKindCount> kFilterNameKeys = {
    "menu.hue_saturation_adj",   "menu.levels_adj",         "menu.curves_adj",
    "menu.color_balance_7d8d",   "menu.gradient_map_98c0",  "menu.gaussian_blur_4a8b",
    "menu.sharpen_adj",          "menu.invert",             "menu.posterize_adj",
    "menu.threshold_adj",        "menu.brightness_contrast_adj", "cmd.filter_halftone.name",
    "cmd.filter_color_to_alpha.name", "menu.median_adj",    "cmd.filter_lens_blur.name",
    "menu.motion_blur_5d23",     "cmd.filter_emboss.name",  "cmd.filter_edge_detect.name"};



// A repeated filter shows its progress only when it takes longer than this.
constexpr auto kProgressDelay = std::chrono::milliseconds(250);

FilterHost& host_of(EffectsPart& app) {
  if (!app.filters) app.filters.reset(new FilterHost);
  return *app.filters;
}

FilterEdit* edit_of(const EffectsPart& app) { return app.filters ? app.filters->edit.get() : nullptr; }

FilterSettings settings_from_request(const FilterOpenRequest& r) {
  if (r.kind < kMenuKindOffset) return {};
  FilterSettings s = new_filter_settings(static_cast<std::uint8_t>(r.kind - kMenuKindOffset));
  const auto& v = r.values;
  std::visit(
      [&](auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, GaussianBlurFilter>) {
          f.radius = v[0];
        } else if constexpr (std::is_same_v<F, LensBlurFilter>) {
          f.radius = static_cast<std::uint32_t>(std::clamp(v[0], 0.0f, 1000.0f));
        } else if constexpr (std::is_same_v<F, MotionBlurFilter>) {
          f.angle = v[0];
          f.distance = static_cast<std::uint32_t>(std::clamp(v[1], 0.0f, 1000.0f));
        } else if constexpr (std::is_same_v<F, SharpenData>) {
          f.amount = v[0];
          f.radius = v[1];
          f.lightness_only = r.flag != 0;
        } else if constexpr (std::is_same_v<F, MedianFilter>) {
          f.radius = static_cast<std::uint32_t>(std::clamp(v[0], 0.0f, 1000.0f));
          f.percentile = v[1];
        } else if constexpr (std::is_same_v<F, EmbossFilter>) {
          f.light_angle = v[0];
          f.amount = v[1];
        } else if constexpr (std::is_same_v<F, EdgeDetectFilter>) {
          f.invert = r.flag != 0;
        } else if constexpr (std::is_same_v<F, HalftoneParams>) {
          f.frequency = v[0];
          f.angle = v[1];
          f.density = v[2];
        } else if constexpr (std::is_same_v<F, ColorToAlphaFilter>) {
          f.transparency = v[0];
          f.opacity = v[1];
          f.color = Rgb8{r.color[0], r.color[1], r.color[2]};
        }
      },
      s);
  // The menus' values go through the panel's own clamps.
  (void)apply_panel_rules(s, false);
  return s;
}

Layer* edit_layer(DocumentsPart& app, const FilterEdit& edit) {
  if (!app.live || app.live.get() != edit.document) return nullptr;
  DocumentLayers& layers = app.live->content.layers_state;
  const auto index = layer_index_of(layers, edit.layer_id);
  if (!index) return nullptr;
  Layer& layer = layers.layers[*index];
  return edit.on_mask && !layer.mask ? nullptr : &layer;
}

// The kept tiles with the result's cells put in, made on all cores (the tiles of a whole
// 8000-pixel layer held the frame that installed them a third of a second on one). The final
// result's blobs are taken over, not copied: a copy of a whole layer of noise was a quarter
// gigabyte, 27 ms of the installing frame.
TileGrid grid_with_result(DocumentsPart& app, const FilterEdit& edit, const FilterPreviewResult& result, CellBlobs* taken) {
  TileGrid grid = edit.original;
  grid.resize(app.live->content.layers_state.tile_count);
  const std::size_t count = std::min(result.cells.size(), result.blobs.size());
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t k) {
    if (result.cells[k] >= grid.size()) return;
    const auto& blob = result.blobs[k];
    if (!blob) grid[result.cells[k]] = TileRef{};
    else if (taken) grid[result.cells[k]] = std::make_shared<Tile>(app.store, SharedBytes(std::move(*(*taken)[k])));
    else grid[result.cells[k]] = std::make_shared<Tile>(app.store, *blob);
  });
  return grid;
}

// Gives the edited grid (the pixels' or the mask's) a result's tiles, or the kept ones back
// when `result` is null; `taken`: the result's own blobs, which its tiles take over.
void set_edited_tiles(DocumentsPart& app, const FilterEdit& edit, Layer& layer, const FilterPreviewResult* result,
                      CellBlobs* taken = nullptr) {
  TileGrid tiles = result ? grid_with_result(app, edit, *result, taken) : edit.original;
  if (edit.on_mask) {
    layer.mask->tiles = std::move(tiles);
  } else {
    layer.tiles = std::move(tiles);
    layer.occupancy = result ? tile_occupancy(layer.tiles, app.live->content.layers_state.tiles_across)
                             : edit.original_occupancy;
  }
}

void composite_again(DocumentsPart& app) {
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

// The layer's live effects follow the pixels it shows (a preview or the kept tiles).
void effects_follow(EffectsPart& app, const Layer& layer) {
  if (layer.live_effects) mark_app_layer_effects_dirty(app, layer.id, 1);
}

// Where the kept levels' document stands: they show it only while this is unchanged.
std::pair<std::uint64_t, std::uint64_t> document_state(const DocumentsPart& app) {
  const LoadedDocument& doc = app.live->content;
  return {doc.layers_state.revision, doc.undo_history ? doc.undo_history->change_counter : 0};
}

// Takes the levels the view reads while the composite still shows the kept tiles.
void keep_shown_levels(EffectsPart& app, FilterEdit& edit) {
  if (edit.shown != 0 || !app.gpu || !app.gpu->compositor) return;
  if (edit.kept_levels && edit.kept_levels->first_level == app.gpu->lookup.view_level &&
      document_state(app) == std::pair(edit.kept_revision, edit.kept_changes))
    return;
  const auto state = document_state(app);
  if (auto fresh = keep_composite_levels(*app.gpu->compositor, app.gpu->lookup.view_level)) {
    edit.kept_levels = std::move(fresh);
    std::tie(edit.kept_revision, edit.kept_changes) = state;
  } else if (state != std::pair(edit.kept_revision, edit.kept_changes)) {
    edit.kept_levels.reset();  // a copy of the document as it was no longer shows it
  }
}

// The kept levels go back into the composite, when they still show the document.
void restore_shown_levels(EffectsPart& app, FilterEdit& edit) {
  if (!edit.kept_levels || !app.gpu || !app.gpu->compositor) return;
  if (document_state(app) != std::pair(edit.kept_revision, edit.kept_changes)) {
    edit.kept_levels.reset();
    return;
  }
  if (!restore_composite_levels(*app.gpu->compositor, *edit.kept_levels)) edit.kept_levels.reset();
}

// The layer shows the kept tiles again.
void show_original(EffectsPart& app, FilterEdit& edit) {
  if (Layer* layer = edit_layer(app, edit); layer && edit.shown != 0) {
    edit.shown = 0;
    // A picture of the preview asked for by an apply must not land over the tiles given back.
    if (app.gpu && app.gpu->compositor) drop_coarse_picture_of_edit(*app.gpu->compositor);
    set_edited_tiles(app, edit, *layer, nullptr);
    effects_follow(app, *layer);
    restore_shown_levels(app, edit);
    composite_again(app);
  }
}

// While the final pass runs the layer shows the preview, which over a large canvas composites a
// band of tiles at a time (seconds on a poster-sized one, the rest still the old picture): an
// apply shows it whole at once at the view's level, as the result's first look, sharp as the
// tiles follow. A preview while the dialog is still open does not ask: a slider's drag would
// start a picture a frame.
std::uint64_t edit_cell_count(const DocumentsPart& app, const FilterEdit& edit) {
  return edit.cells.empty() ? app.live->content.layers_state.tile_count : edit.cells.size();
}

void show_applying_preview_whole(EffectsPart& app, const FilterEdit& edit) {
  if (!edit.applying || edit.shown == 0 || !app.live) return;
  show_large_edit_whole(app, edit_cell_count(app, edit));
}

void show_preview(EffectsPart& app, FilterEdit& edit, const FilterPreviewResult& result) {
  Layer* layer = edit_layer(app, edit);
  if (layer == nullptr || !edit.preview || result.failed) return;
  keep_shown_levels(app, edit);
  edit.shown = result.generation;
  set_edited_tiles(app, edit, *layer, &result);
  request_live_effects_preview(app, LiveEffectsPreviewTarget::FilterPreview, layer->id);
  show_applying_preview_whole(app, edit);
  composite_again(app);
}

void request_preview(FilterEdit& edit) {
  if (edit.preview && !edit.applying) edit.wanted = edit.session->request(edit.settings);
}

void close_edit(EffectsPart& app) {
  if (app.filters) app.filters->edit.reset();
  end_live_preview(app);
}

std::expected<void, GpuTileError> push_filter_undo(DocumentsPart& app, FilterEdit& edit, Layer& layer,
                                                   UndoHistory& history, std::span<const std::uint64_t> cells);

// The final result arrived: the layer gets its kept tiles back, the undo step keeps those of
// the cells that change, and the cells take the result.
void install_result(App& app, FilterEdit& edit, FilterPreviewResult& result) {
  Layer* layer = edit_layer(app, edit);
  // A preview composited whole already shows the edited picture: its tiles follow under it.
  const bool preview_whole =
      edit.shown != 0 && app.gpu && app.gpu->compositor && dirty_tile_count(*app.gpu->compositor) == 0;
  if (layer != nullptr) {
    if (edit.shown != 0) effects_follow(app, *layer);  // also when nothing is installed below
    edit.shown = 0;
    set_edited_tiles(app, edit, *layer, nullptr);
  }
  LoadedDocument* doc = layer ? &app.live->content : nullptr;
  // On a held animation frame the layer first gets a drawing of this frame's own (a mask
  // belongs to the layer on every frame).
  FrameEditPrep prep = FrameEditPrep::Go;
  if (layer != nullptr && doc->undo_history && !result.failed && !edit.on_mask)
    prep = app.canvas_asks.prepare_frame_edit(app, std::span<const std::uint64_t>(&layer->id, 1));
  if (layer == nullptr || !doc->undo_history || prep == FrameEditPrep::Refused) {
    // The layer went away meanwhile, or its frame could not be split: nothing to install.
  } else if (result.failed) {
    show_notice(app, std::string(tr("filterdlg.cannot.title")), std::string(tr("filterdlg.cannot.memory")));
  } else if (auto pushed = push_filter_undo(app, edit, *layer, *doc->undo_history, result.cells); !pushed) {
    show_notice(app, std::string(tr("filterdlg.cannot.title")), std::string(tr("filterdlg.cannot.read")));
  } else {
    set_edited_tiles(app, edit, *layer, &result, &result.blobs);
    // A filtered raster mask keeps its new pixels: the vector points it came from go, and the
    // entry just pushed brings them back on undo.
    if (edit.on_mask) app.canvas_asks.raster_mask_edited_directly(app, layer->id);
    ++doc->layers_state.revision;
    note_layer_change(app, std::chrono::steady_clock::now());
    if (!preview_whole) show_large_edit_whole(app, result.cells.size());
  }
  if (prep == FrameEditPrep::GoAndCloseGroup) end_undo_group(*doc->undo_history);
  close_edit(app);
  composite_again(app);
}

// Shows a refusal of the target check where it belongs.
void show_refusal(AppCore& app, const FilterTargetDecision& decision) {
  switch (decision.slot) {
    case RefusalSlot::None: return;
    case RefusalSlot::Notice:
      show_notice(app, decision.title.empty() ? std::string(tr("filterdlg.cannot.title")) : tr_error_text(decision.title), tr_error_text(decision.text));
      return;
    case RefusalSlot::Status:
    case RefusalSlot::CanvasHint:
    case RefusalSlot::CloneCheck:
      show_status(app, decision.title.empty() ? decision.text : decision.title,
                  decision.title.empty() ? std::string() : decision.text, true);
      return;
  }
}

// The histogram of the layer's visible pixels (as stored; translucent ones count too).
LayerHistogram layer_histogram(std::span<const std::uint8_t> rgba) {
  LayerHistogram h{};
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (rgba[i + 3] == 0) continue;
    const std::uint8_t r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
    ++h[0][(r * 54 + g * 183 + b * 19 + 128) >> 8];
    ++h[1][r];
    ++h[2][g];
    ++h[3][b];
  }
  return h;
}

// Starts an edit of the active layer with these settings; false (with the reason shown) when
// the layer cannot be filtered.
bool begin_edit(EffectsPart& app, FilterSettings settings, bool dialog) {
  if (!app.live || !app.store || !filter_kind_of(settings)) return false;
  settle_canvas_paint(app);
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  if (layers.active_layer >= layers.layers.size()) return false;
  const Layer& layer = layers.layers[layers.active_layer];

  FilterTargetInputs in;
  in.document_open = true;
  in.mask_editing = painting_on_layer_mask(app);
  in.locked = layer.locked;
  in.lock_transparency = layer.transparency_locked;
  in.has_mask = layer.mask.has_value();
  in.mask_enabled = layer.mask && layer.mask->enabled;
  in.clone = layer.clone_source.has_value();
  in.text = layer.text != nullptr;
  in.vector = layer.vector_strokes != nullptr || layer.graphic != nullptr;
  in.fill = layer.fill != nullptr;
  in.adjustment = layer.adjustment != nullptr;
  in.colorize = layer.colorize != nullptr;
  in.color_to_alpha = std::holds_alternative<ColorToAlphaFilter>(settings);
  const FilterTargetDecision decision = check_filter_target(in);
  if (decision.target == FilterTarget::Refused) {
    show_refusal(app, decision);
    return false;
  }
  // A preview draws the layer's live effects again from the previewed pixels: they must be
  // drawable within the preview's budget.
  const std::uint64_t target = layer.id;
  if (dialog && !check_live_effects_preview(app, std::span(&target, 1), false, "Filter preview")) return false;
  const bool on_mask = decision.target == FilterTarget::LayerMask;
  // A snapshot of the tiles' blobs, unpacked on the session's worker; Levels and Curves show
  // the layer's histogram at once, so their dialog reads the pixels here.
  auto blobs = snapshot_grid_blobs(app.store, on_mask ? layer.mask->tiles : layer.tiles);
  if (!blobs) {
    show_notice(app, std::string(tr("filterdlg.cannot.title")), std::string(tr("filterdlg.cannot.read")));
    return false;
  }
  const bool histogram = dialog && !on_mask &&
                         (std::holds_alternative<ChannelLevels>(settings) || std::holds_alternative<CurvesData>(settings));
  auto read = [blobs = std::move(*blobs), on_mask, width = doc.width, height = doc.height] {
    return on_mask ? mask_plane_from_blobs(blobs, width, height) : pixels_from_blobs(blobs, width, height);
  };

  auto edit = std::make_unique<FilterEdit>();
  edit->document = app.live.get();
  edit->layer_id = layer.id;
  edit->on_mask = on_mask;
  edit->original = on_mask ? layer.mask->tiles : layer.tiles;
  edit->original_occupancy = layer.occupancy;
  edit->settings = std::move(settings);
  edit->dialog = dialog;
  FilterPreviewSource source;
  if (histogram) {
    source.pixels = read();
    edit->histogram = layer_histogram(source.pixels);
  } else {
    source.read = std::move(read);
  }
  source.tile_form = !on_mask;
  source.mask_plane = on_mask;
  source.width = doc.width;
  source.height = doc.height;
  source.resolution_dpi = doc.dpi > 0 ? static_cast<float>(doc.dpi) : 96.0f;
  edit->resolution_dpi = source.resolution_dpi;
  source.lock_transparency = layer.transparency_locked && !on_mask;
  // A selection limits the filter to itself, and the edit to the tiles it touches.
  if (SelectionMask* mask = app.canvas_asks.live_selection_mask(app); mask && mask->non_empty && mask->selection_box &&
                                                     mask->selection_plane.size() == std::size_t{doc.width} * doc.height) {
    source.mask.assign(mask->selection_plane.begin(), mask->selection_plane.end());
    source.first_row = static_cast<std::uint32_t>(mask->selection_box->y0);
    source.last_row = static_cast<std::uint32_t>(mask->selection_box->y1);
    source.cells = selection_tiles(*mask);
    edit->cells = source.cells;
  }
  edit->session = std::make_unique<FilterPreviewSession>(std::move(source));
  host_of(app).edit = std::move(edit);
  request_app_redraw(app);
  return true;
}

// Starts copying the kept tiles the result will change into the Apply's undo step (the
// layer's pixels; a mask's step records more than its tiles and is made when the result lands).
void prepare_undo(DocumentsPart& app, FilterEdit& edit) {
  if (edit.on_mask || edit.undo_ahead || !app.store) return;
  auto blobs = snapshot_grid_blobs(app.store, edit.original);
  if (!blobs) return;  // the step is made when the result lands, which reports the fault
  auto undo = std::make_unique<PreparedFilterUndo>();
  undo->cells = edit.cells;
  if (undo->cells.empty()) {
    undo->cells.resize(edit.original.size());
    for (std::uint64_t k = 0; k < undo->cells.size(); ++k) undo->cells[k] = k;
  }
  std::vector<bool> present(edit.original.size());
  for (std::size_t k = 0; k < present.size(); ++k) present[k] = edit.original[k] != nullptr;
  undo->worker = std::thread([u = undo.get(), blobs = std::move(*blobs), present = std::move(present)]() mutable {
    u->tiles.resize(u->cells.size());
    tbb::parallel_for(std::size_t{0}, u->cells.size(), [&](std::size_t k) {
      const std::uint64_t cell = u->cells[k];
      u->tiles[k].tile_index = cell;
      if (cell < present.size() && present[cell]) u->tiles[k].blob = blobs[cell].bytes();
    });
    blobs.clear();
    u->done.store(true);
  });
  edit.undo_ahead = std::move(undo);
}

// Records the Apply's undo step for the layer as it holds the kept tiles again: the step made
// ahead when it is of these cells and tiles, else one read now.
std::expected<void, GpuTileError> push_filter_undo(DocumentsPart& app, FilterEdit& edit, Layer& layer,
                                                   UndoHistory& history, std::span<const std::uint64_t> cells) {
  if (edit.on_mask) return push_mask_tiles_undo(history, *app.store, layer, cells);
  const std::unique_ptr<PreparedFilterUndo> undo = std::move(edit.undo_ahead);
  if (undo && std::ranges::equal(undo->cells, cells) && layer.tiles == edit.original) {
    undo->worker.join();
    push_undo_entry(history, LayerTilesEntry{std::move(undo->tiles), history.current_edit_frame, layer.id});
    return {};
  }
  return push_layer_tiles_undo(history, *app.store, layer, cells);
}

// Asks for the final pass; neutral settings close the edit at once with the layer as it was.
void start_apply(EffectsPart& app, FilterEdit& edit) {
  if (edit.applying) return;
  if (filter_settings_is_neutral(edit.settings)) {
    show_original(app, edit);
    close_edit(app);
    composite_again(app);
    return;
  }
  host_of(app).last = edit.settings;  // remembered even if the pass later fails
  // A preview of these settings still being made is let finish first over a large canvas: it
  // shows the result's look in a fraction of the final pass's time, which would otherwise
  // show the old picture until it lands.
  const bool spare_preview = edit.preview && edit.wanted != 0 && edit.wanted != edit.shown && app.live &&
                             edit_cell_count(app, edit) > kCoarseAfterTiles;
  edit.applying = edit.session->request_final(edit.settings, spare_preview ? edit.wanted : 0);
  show_applying_preview_whole(app, edit);
  prepare_undo(app, edit);
  edit.applying_since = std::chrono::steady_clock::now();
  request_app_redraw(app);
}

// Takes what the worker finished; true when the edit ended.
bool take_results(App& app, FilterEdit& edit) {
  auto result = edit.session->poll();
  if (!result) return false;
  if (edit.applying && result->generation == *edit.applying) {
    install_result(app, edit, *result);
    release_off_thread(std::move(result->pixels));  // the whole filtered layer, not needed now
    return true;
  }
  if (result->mode == FilterMode::Preview) show_preview(app, edit, *result);
  edit.session->recycle(std::move(result->pixels));  // the shown preview keeps only its tiles
  return false;
}

std::optional<ParamId> param_id_named(std::string_view name) {
  for (int id = 0; id < kParamCount; ++id)
    if (param_name(static_cast<ParamId>(id)) == name) return static_cast<ParamId>(id);
  return std::nullopt;
}

// The parameter rows; true when a value changed.
bool draw_rows(FilterEdit& state) {
  bool changed = false, opacity_changed = false;
  const std::vector<FilterPanelRow> rows = filter_panel_rows(state.settings);
  const bool balance = std::holds_alternative<ColorBalanceData>(state.settings);
  constexpr const char* kTones[3] = {"filterdlg.shadows", "filterdlg.midtones", "filterdlg.highlights"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FilterPanelRow& row = rows[i];
    if (balance && i % 3 == 0 && i / 3 < 3) ImGui::TextDisabled("%s", std::string(tr(kTones[i / 3])).c_str());
    ImGui::PushID(row.value ? static_cast<const void*>(row.value)
                            : row.int_value ? static_cast<const void*>(row.int_value) : static_cast<const void*>(row.flag));
    // The English label stays the widget's id, so a row keeps its state across languages.
    std::string label = row.label.empty() ? std::string() : shown_filter_text(row.label) + "###" + std::string(row.label);
    std::string hover = row.hover.empty() ? std::string() : shown_filter_text(row.hover);
    if (!row.param.empty()) {
      if (auto id = param_id_named(row.param)) {
        const ParamLabels labels = param_labels(*id);
        label = std::string(labels.word);
        if (hover.empty()) hover = std::string(labels.hover);
      }
    }
    bool row_changed = false;
    switch (row.kind) {
      case FilterRowKind::Float:
        if (row.value) row_changed = value_slider_float(label.c_str(), row.value, row.min, row.max, "%.2f");
        break;
      case FilterRowKind::Int:
        if (row.int_value) {
          int v = static_cast<int>(std::min<std::uint32_t>(*row.int_value, 1u << 30));
          if (value_slider_int(label.c_str(), &v, static_cast<int>(row.min), static_cast<int>(row.max))) {
            *row.int_value = static_cast<std::uint32_t>(std::max(0, v));
            row_changed = true;
          }
        }
        break;
      case FilterRowKind::Check:
        if (row.flag) row_changed = ImGui::Checkbox(label.c_str(), row.flag);
        break;
    }
    if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover.c_str());
    ImGui::PopID();
    changed |= row_changed;
    if (row_changed && row.param == "ColorToAlphaOpacity") opacity_changed = true;
    if (row.param == "HalftoneFrequency")
      ImGui::TextDisabled("%s", shown_filter_text(halftone_readout(state.resolution_dpi, *row.value)).c_str());
  }
  if (auto* sharpen = std::get_if<SharpenData>(&state.settings)) {
    int v = sharpen->threshold;
    const std::string label(param_id_named("SharpenThreshold") ? param_labels(*param_id_named("SharpenThreshold")).word
                                                              : std::string_view("Threshold"));
    if (value_slider_int(label.c_str(), &v, 0, 255)) {
      sharpen->threshold = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      changed = true;
    }
  }
  if (changed) (void)apply_panel_rules(state.settings, opacity_changed);
  return changed;
}

// The kinds' own rows around the parameter rows: the graphs, presets and option rows.
// True when a value changed.
bool draw_kind_rows(FilterEdit& state) {
  bool changed = false;
  if (auto* levels = std::get_if<ChannelLevels>(&state.settings)) {
    changed |= levels_graph(levels->master, state.histogram ? &(*state.histogram)[0] : nullptr, state.log_scale);
    ImGui::Checkbox(filter_widget_label("filterdlg.log_scale", "log_scale").c_str(), &state.log_scale);
    ImGui::SameLine();
    ImGui::BeginDisabled(!state.histogram);
    if (ImGui::Button(filter_widget_label("filterdlg.auto", "auto").c_str()) && state.histogram) {
      levels_auto(*levels, *state.histogram);
      changed = true;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(filter_widget_label("filterdlg.reset", "levels_reset").c_str())) {
      levels_reset(*levels);
      changed = true;
    }
    if (levels->per_channel) {
      auto b = [](float v) { return static_cast<int>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f)); };
      const auto span = [&](const auto& channel) {
        return std::to_string(b(channel.input_black)) + "-" + std::to_string(b(channel.input_white));
      };
      const std::string clip = tr_args("filterdlg.auto_clip", {{"r", span(levels->red)}, {"g", span(levels->green)},
                                                               {"b", span(levels->blue)}});
      ImGui::TextDisabled("%s", clip.c_str());
    }
    if (ImGui::CollapsingHeader(filter_widget_label("filterdlg.numeric", "numeric").c_str())) changed |= draw_rows(state);
  } else if (auto* curves = std::get_if<CurvesData>(&state.settings)) {
    std::uint8_t channel = static_cast<std::uint8_t>(curves->channel < 4 ? curves->channel : 0);
    ImGui::SetNextItemWidth(90);
    if (begin_click_combo("##curve_channel", choice_shown_label(curve_channel_items(), channel).c_str())) {
      if (curve_channel_choices(channel)) curves->channel = channel;
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button(filter_widget_label("filterdlg.reset_channel", "reset_channel").c_str())) {
      curves_reset_channel(*curves);
      changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(filter_widget_label("filterdlg.reset_all", "reset_all").c_str())) {
      curves_reset_all(*curves);
      changed = true;
    }
    ImGui::Dummy(ImVec2(0, 4));
    changed |= curves_graph(*curves, state.histogram ? &*state.histogram : nullptr);
    ImGui::Dummy(ImVec2(0, 2));
  } else if (auto* map = std::get_if<GradientMapData>(&state.settings)) {
    ImGui::TextUnformatted(std::string(tr("filterdlg.preset")).c_str());
    for (const GradientMapPreset& preset : gradient_map_presets()) {
      ImGui::SameLine();
      if (ImGui::SmallButton((shown_filter_text(preset.name) + "###" + std::string(preset.name)).c_str())) {
        apply_gradient_preset(*map, preset);
        changed = true;
      }
    }
    changed |= gradient_map_bar(*map);
    if (map->selected_stop < map->stop_count) {
      Rgb8& c = map->stops[map->selected_stop].color;
      float rgb[3] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
      ImGui::TextUnformatted(std::string(tr("filterdlg.stop")).c_str());
      ImGui::SameLine();
      if (ImGui::ColorEdit3("##stop_color", rgb, ImGuiColorEditFlags_NoInputs)) {
        for (int k = 0; k < 3; ++k) c[k] = static_cast<std::uint8_t>(std::clamp(rgb[k], 0.0f, 1.0f) * 255.0f + 0.5f);
        changed = true;
      }
      ImGui::SameLine();
    }
    ImGui::BeginDisabled(map->stop_count <= 2);
    if (ImGui::Button(filter_widget_label("filterdlg.remove_stop", "remove_stop").c_str())) changed |= remove_selected_stop(*map);
    ImGui::EndDisabled();
    ImGui::SameLine();
    changed |= ImGui::Checkbox(filter_widget_label("filterdlg.reverse", "reverse").c_str(), &map->reverse);
  } else {
    changed |= draw_rows(state);
  }
  if (auto* balance = std::get_if<ColorBalanceData>(&state.settings)) {
    if (ImGui::Button(filter_widget_label("filterdlg.reset", "balance").c_str())) {
      color_balance_reset(*balance);
      changed = true;
    }
  } else if (auto* halftone = std::get_if<HalftoneParams>(&state.settings)) {
    const char* shapes[3] = {"filterdlg.round", "filterdlg.square", "filterdlg.line"};
    for (int k = 0; k < 3; ++k) {
      if (k > 0) ImGui::SameLine();
      if (ImGui::RadioButton(filter_widget_label(shapes[k], shapes[k]).c_str(), halftone->shape == k)) {
        halftone->shape = static_cast<std::uint8_t>(k);
        changed = true;
      }
    }
  } else if (auto* to_alpha = std::get_if<ColorToAlphaFilter>(&state.settings)) {
    const bool black = to_alpha->color == Rgb8{0, 0, 0};
    ImGui::TextUnformatted(std::string(tr("filterdlg.remove")).c_str());
    ImGui::SameLine();
    if (ImGui::RadioButton(filter_widget_label("filterdlg.white", "white").c_str(), !black && to_alpha->color == Rgb8{255, 255, 255})) {
      to_alpha->color = Rgb8{255, 255, 255};
      changed = true;
    }
    ImGui::SameLine();
    if (ImGui::RadioButton(filter_widget_label("filterdlg.black", "black").c_str(), black)) {
      to_alpha->color = Rgb8{0, 0, 0};
      changed = true;
    }
  } else if (auto* median = std::get_if<MedianFilter>(&state.settings)) {
    for (std::size_t k = 0; k < kMedianPresets.size(); ++k) {
      if (k > 0) ImGui::SameLine();
      const std::string preset_label(kMedianPresets[k].label);
      if (ImGui::Button((shown_filter_text(preset_label) + "###" + preset_label).c_str())) {
        median->percentile = kMedianPresets[k].percentile;
        changed = true;
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown_filter_text(kMedianPresets[k].hover).c_str());
    }
  }
  if (const std::string_view hint = filter_hint(state.settings); !hint.empty()) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320);
    ImGui::TextDisabled("%s", shown_filter_text(hint).c_str());
    ImGui::PopTextWrapPos();
  }
  if (changed) (void)apply_panel_rules(state.settings, false);
  return changed;
}

// The progress of the final pass, with its Cancel; true when Cancel was pressed.
bool draw_progress(FilterEdit& edit) { return work_progress_row(edit.session->final_progress(), tr("filter.applying")); }

void place_window(FilterEdit& edit) {
  if (edit.placed) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.4f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowFocus();
  edit.placed = true;
}

}  // namespace

std::string filter_shown_name(std::optional<std::uint8_t> kind) {
  return std::string(kind && *kind < kFilterNameKeys.size() ? tr(kFilterNameKeys[*kind]) : tr("menu.filter"));
}

void open_filter_dialog(EffectsPart& app, const FilterOpenRequest& request) {
  if (edit_of(app)) cancel_filter_dialog(app);
  FilterSettings settings = settings_from_request(request);
  if (!begin_edit(app, std::move(settings), true)) return;
  request_preview(*edit_of(app));
}

bool filter_dialog_open(const EffectsPart& app) { return edit_of(app) != nullptr; }

bool apply_filter_dialog(App& app) {
  FilterEdit* edit = edit_of(app);
  if (edit == nullptr) return false;
  start_apply(app, *edit);
  edit = edit_of(app);
  if (edit == nullptr) return true;  // neutral: nothing to wait for
  const std::uint64_t wanted = *edit->applying;
  if (auto result = edit->session->wait_for(wanted)) {
    install_result(app, *edit, *result);
  } else {
    cancel_filter_dialog(app);
  }
  return true;
}

void cancel_filter_dialog(EffectsPart& app) {
  FilterEdit* edit = edit_of(app);
  if (edit == nullptr) return;
  show_original(app, *edit);
  close_edit(app);
  composite_again(app);
}

bool has_last_filter(const EffectsPart& app) {
  return app.filters && filter_kind_of(app.filters->last).has_value();
}

void repeat_last_filter(EffectsPart& app) {
  if (!app.live || edit_of(app) || !has_last_filter(app)) return;
  if (!begin_edit(app, app.filters->last, false)) return;
  start_apply(app, *edit_of(app));
}

void settle_filter_preview(EffectsPart& app) {
  FilterEdit* edit = edit_of(app);
  if (edit == nullptr || edit->wanted == 0 || edit->applying) return;
  if (auto result = edit->session->wait_for(edit->wanted)) show_preview(app, *edit, *result);
}

void filter_dialog_frame(App& app, std::vector<AppAction>& actions) {
  (void)actions;
  FilterEdit* edit = edit_of(app);
  if (edit == nullptr) return;
  if (edit_layer(app, *edit) == nullptr) {
    close_edit(app);  // the layer or its document is gone: nothing to give back
    return;
  }
  if (take_results(app, *edit)) return;
  FilterEdit& state = *edit;
  if (state.applying || (state.wanted != state.shown && state.preview)) request_app_redraw(app);  // keep polling

  if (!state.dialog) {
    // A repeated filter: its progress shows only when it takes a while.
    if (std::chrono::steady_clock::now() - state.applying_since < kProgressDelay) return;
    const auto kind = filter_kind_of(state.settings);
    const std::string title = filter_shown_name(kind) + "###filter_progress";
    if (work_progress_window(title, state.session->final_progress(), tr("filter.applying"))) cancel_filter_dialog(app);
    return;
  }

  const auto kind = filter_kind_of(state.settings);
  const std::string title = filter_shown_name(kind) + "###filter_dialog";
  place_window(state);
  ImGui::SetNextWindowSizeConstraints(ImVec2(360, 0), ImVec2(720, 900));
  bool apply = false, cancel = false;
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    const bool applying = state.applying.has_value();
    ImGui::BeginDisabled(applying);
    const bool changed = draw_kind_rows(state);
    if (const std::string_view text = filter_description(state.settings); !text.empty()) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 340);
      ImGui::TextDisabled("%s", shown_filter_text(text).c_str());
      ImGui::PopTextWrapPos();
    }
    ImGui::EndDisabled();
    ImGui::Separator();
    if (applying) {
      cancel = draw_progress(state);
    } else {
      bool reset = false;
      // Levels has its Reset in its option row.
      if (filter_has_reset(state.settings) && !std::holds_alternative<ChannelLevels>(state.settings)) {
        reset = ImGui::Button(filter_widget_label("filterdlg.reset", "dialog_reset").c_str());
        ImGui::SameLine();
      }
      if (ImGui::Checkbox(filter_widget_label("filterdlg.preview", "preview").c_str(), &state.preview)) {
        if (state.preview) {
          request_preview(state);
        } else {
          show_original(app, state);
        }
      }
      if (reset && reset_filter_settings(state.settings)) request_preview(state);
      if (changed) request_preview(state);
      ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 150);
      cancel = ImGui::Button(filter_widget_label("filterdlg.cancel", "cancel").c_str(), ImVec2(70, 0));
      ImGui::SameLine();
      apply = ImGui::Button(filter_widget_label("filterdlg.apply", "apply").c_str(), ImVec2(70, 0));
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
      // Return typed into a number field ends its typing and takes the value this frame, so it
      // applies too, from any field (after a Tab as well); a field still holding the keys keeps
      // them. Escape in a field only gives its value back.
      const bool enter = ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeyPadEnter);
      if (!applying && enter && !ImGui::IsAnyItemActive()) apply = true;
      if (!ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(ImGuiKey_Escape)) cancel = true;
    }
  }
  ImGui::End();
  if (cancel) {
    cancel_filter_dialog(app);
  } else if (apply) {
    start_apply(app, state);
  }
}

bool work_progress_row(float progress, std::string_view label) {
  const std::string text(label);
  ImGui::ProgressBar(progress, ImVec2(340, 0), text.c_str());
  ImGui::SameLine();
  const std::string cancel = std::string(tr("work.cancel")) + "###work_cancel";
  return ImGui::Button(cancel.c_str(), ImVec2(70, 0));
}

bool work_progress_window(std::string_view title, float progress, std::string_view label) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.4f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  bool cancel = false;
  const std::string name(title);
  if (ImGui::Begin(name.c_str(), nullptr,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
    cancel = work_progress_row(progress, label);
  ImGui::End();
  return cancel;
}

}  // namespace quoril
