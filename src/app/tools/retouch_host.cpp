#include "app/tools/retouch_host.h"
#include "app/dialogs/dialogs_host.h"
#include "app/effects/linked_layers_host.h"

#include <imgui.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <memory>

#include "app/tools/aid_tools_host.h"
#include "app/tools/vector_mask_points.h"
#include "app/app.h"
#include "app/canvas/eyedropper_source.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "app/layers_panel_state.h"
#include "app/animation/timeline_host.h"
#include "app/selection/selection_host.h"
#include "app/selection/selection_host_state.h"
#include "app/tools/tool_host.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_rect.h"
#include "brush/blur_stroke.h"
#include "brush/mixing_stroke.h"
#include "brush/stamp_worker.h"
#include "brush/stroke_builder.h"
#include "canvas/layer_pixels.h"
#include "canvas/mixing_pickup.h"
#include "common/pixel_resize.h"
#include "common/zero_pages.h"
#include "canvas/compositor.h"
#include "canvas/stroke_tiles.h"
#include "canvas/tile_readback.h"
#include "color/adjustments/compositor_adjustment.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"
#include "document/tile_grid.h"
#include "edit/undo_snapshots.h"
#include "edit/selection_commands.h"
#include "edit/selection_mask.h"
#include "document/canvas_raster.h"
#include "document/layers.h"
#include "document/color_sample.h"
#include "tools/pick/pointer_pick.h"
#include "tools/retouch/retouch_dabs.h"
#include "tools/transform/live_layer_edit.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

struct RetouchState {
  // The open stroke.
  bool active = false;
  ToolId tool = tool::kSmudge;
  LiveLayerEdit edit;
  std::uint32_t width = 0, height = 0;
  // Canvas-sized on zero pages: a stroke that reads the layer tile by tile (Smudge, Blur) costs
  // memory, and time to set up, only where it reaches.
  ZeroPageVector<std::uint8_t> work;      // the layer as the stroke changes it, premultiplied
  ZeroPageVector<std::uint8_t> original;  // the layer before the stroke: what Smudge, Clone and Heal read
  BrushPreset brush;
  StrokeBuilder builder;
  std::vector<Dab> dabs;
  std::optional<PixelRect> pending;  // changed since the layer's tiles were last rewritten
  SharedTip tip;                     // the brush's tip; Smudge's own round tip when it has none
  // Smudge and Blur on the layer's mask: `work` holds the mask as grey opaque pixels, shown
  // through the stroke pass while the stroke runs, and the mask's cells are rewritten at the
  // release; `mask_original` keeps them as they were for the undo.
  bool on_mask = false;
  // Smudge and Blur while Quick Mask is on work the selection the same way: `work` holds it as
  // grey opaque pixels, the plane follows live, and `selection_before` is what the undo restores.
  bool on_selection = false;
  std::vector<std::uint8_t> selection_before;
  TileGrid mask_original;
  std::vector<std::uint64_t> mask_touched;  // ascending
  // The symmetric copies of every dab.
  SymmetrySettings symmetry;
  std::uint32_t copies = 1;
  // Smudge and Blur paint into the stroke buffers; what the layer shows is the stroke laid
  // over `original` (Smudge) or the blur's snapshot, which hold the layer as the press found it
  // and are read tile by tile as the stroke reaches them. `work` receives the result.
  MixingStrokeState mixing;
  BlurStrokeState blur;
  StrokePreviewBuffers buffers;
  std::vector<std::uint8_t> original_loaded;  // per canvas tile, for Smudge's `original`
  Rgbf start_color{};
  std::int32_t dx = 0, dy = 0;
  std::array<float, 2> pointer{};  // the stroke's latest canvas point
  // Clone and Heal: the aimed source, and the offset Aligned keeps from stroke to stroke.
  std::optional<std::array<float, 2>> clone_source;
  std::optional<std::array<std::int32_t, 2>> aligned_offset;
  bool aligned_seen = true;
  // The Eyedropper's source, held while the button is down.
  std::optional<EyedropperSource> pick;
  // A pick under another tool, from its press to its release (the tool sees none of it).
  PointerPick pointer_pick = PointerPick::None;
  bool pick_for_stop = false;  // the pick began for an armed gradient stop, which takes one colour
  // Smudge and Blur on a layer or its mask, with a GPU: the stroke is shown through the
  // canvas tiles it touches (`tiles`, each a slot of a small atlas page with its coverage
  // beside it), so its GPU memory follows what it paints; the reused bytes of the coverage
  // upload, and the compositor's canvas generation when the stroke was last shown (a change
  // means tiles may have been composited again without it).
  bool shown_on_gpu = false;
  StrokeTiles tiles;
  std::vector<std::uint8_t> coverage_upload;
  std::optional<std::uint64_t> shown_generation;
};

namespace {

RetouchState& retouch_state_of(ToolsPart& app) {
  if (!app.retouch) app.retouch = std::make_shared<RetouchState>();
  return *app.retouch;
}

std::int32_t rounded_offset(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0f, 2147483520.0f));
}

// The canvas point under the window point, clamped to the canvas.
std::optional<std::array<float, 2>> retouch_point(const CanvasPart& app, const CanvasPointerEvent& e) {
  const auto p = app_window_to_canvas(app, e.x, e.y);
  if (!p || !app.live) return std::nullopt;
  const auto& doc = app.live->content;
  return std::array<float, 2>{std::clamp((*p)[0], 0.0f, float(doc.width)), std::clamp((*p)[1], 0.0f, float(doc.height))};
}

float retouch_view_scale(const CanvasPart& app) {
  const auto zoom = app_view_zoom_factor(app);
  return zoom ? std::clamp(*zoom, 0.05f, 32.0f) : 1.0f;
}

std::string_view tool_word(ToolId tool) {
  switch (tool) {
    case tool::kSmudge: return "Smudge";
    case tool::kBlur: return "Blur";
    default: return "Cloning";
  }
}

bool paints_stroke_buffers(ToolId tool) { return tool == tool::kSmudge || tool == tool::kBlur; }

// Hands the dabs just placed to the stroke: Smudge and Blur queue them for the next frame,
// Clone and Heal change the working copy at once.
void apply_dabs(ToolsPart& app, RetouchState& st, float pressure) {
  if (st.tool == tool::kSmudge) {
    MixQueueInput in;
    in.placed = st.dabs;
    in.runs = st.builder.spacing;
    in.brush = &st.brush;
    in.tip = st.tip;
    in.symmetry = st.symmetry;
    in.pressure = pressure;
    const Rgb8 c = app.main_color;
    in.brush_color = {float(c[0]), float(c[1]), float(c[2])};
    queue_mixing_dabs(st.mixing, in);
  } else if (st.tool == tool::kBlur) {
    for (const Dab& placed : st.dabs)
      for (std::uint32_t copy = 0; copy < st.copies; ++copy)
        st.blur.queued.push_back(copy == 0 ? placed : symmetric_dab_copy(st.symmetry, copy, placed));
  } else {
    const RetouchCanvas c{st.work, st.width, st.height};
    const TipImage* tip = st.tip.get();
    for (const Dab& placed : st.dabs)
      for (std::uint32_t copy = 0; copy < st.copies; ++copy) {
        const Dab dab = copy == 0 ? placed : symmetric_dab_copy(st.symmetry, copy, placed);
        if (const auto changed = clone_dab(c, st.original, dab, st.dx, st.dy, st.tool == tool::kHeal, tip))
          st.pending = st.pending ? union_rect(*st.pending, *changed) : *changed;
      }
  }
  st.dabs.clear();
}

// The pixels of the listed cells of a canvas-sized RGBA buffer, one 256 x 256 tile each.
std::vector<PickupTile> cells_of_canvas(std::span<const std::uint8_t> canvas, std::uint32_t width,
                                        std::uint32_t height, std::span<const std::uint64_t> cells) {
  const GridSize grid = grid_size_for_canvas(width, height);
  std::vector<PickupTile> out;
  for (std::uint64_t cell : cells) {
    PickupTile tile(kTileBytes, 0);
    const std::uint64_t x = cell % grid.tiles_across * kTileSize, y = cell / grid.tiles_across * kTileSize;
    const std::uint64_t w = std::min<std::uint64_t>(kTileSize, width - x), h = std::min<std::uint64_t>(kTileSize, height - y);
    for (std::uint64_t row = 0; row < h; ++row)
      std::copy_n(canvas.data() + ((y + row) * width + x) * 4, w * 4, tile.data() + row * kTileSize * 4);
    out.push_back(std::move(tile));
  }
  return out;
}

ZeroPageVector<std::uint8_t>& snapshot_of(RetouchState& st) { return st.tool == tool::kBlur ? st.blur.source : st.original; }
std::vector<std::uint8_t>& snapshot_flags(RetouchState& st) {
  return st.tool == tool::kBlur ? st.blur.source_loaded : st.original_loaded;
}

// Reads the listed cells of the layer as the press found it into the canvas-sized `into`
// (a mask or the selection is read whole at the press). False after a recorded read fault.
bool load_layer_cells(AppCore& app, const RetouchState& st, std::span<const std::uint64_t> cells,
                      std::span<std::uint8_t> into) {
  if (st.on_mask || st.on_selection) return true;
  auto read = read_grid_cells(*app.store, st.edit.original, cells);
  if (!read) {
    record_tile_fault(*app.store, read.error());
    return false;
  }
  const GridSize grid = grid_size_for_canvas(st.width, st.height);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const std::uint64_t x = cells[k] % grid.tiles_across * kTileSize, y = cells[k] / grid.tiles_across * kTileSize;
    const std::uint64_t w = std::min<std::uint64_t>(kTileSize, st.width - x), h = std::min<std::uint64_t>(kTileSize, st.height - y);
    for (std::uint64_t row = 0; row < h; ++row) {
      std::uint8_t* dst = into.data() + ((y + row) * st.width + x) * 4;
      if ((*read)[k].empty()) std::fill_n(dst, w * 4, 0);
      else std::copy_n((*read)[k].data() + row * kTileSize * 4, w * 4, dst);
    }
  }
  return true;
}

// Where a Smudge stroke picks its colour up: the layer, its mask or the selection as the
// press found them, or the captured composite (read back from the GPU, waiting for it).
PickupLoader pickup_loader(ToolsPart& app, RetouchState& st) {
  return [&app, &st](std::span<const std::uint64_t> cells) -> std::optional<std::vector<PickupTile>> {
    if (st.mixing.source == MixSource::Composite) {
      if (!st.mixing.backdrop || !app.device) return std::vector<PickupTile>(cells.size());  // nothing to pick up
      if (!app.live || !app.gpu || !app.gpu->compositor) return std::vector<PickupTile>(cells.size());
      const DocumentLayers& layers = app.live->content.layers_state;
      const AdjustmentMap adjustments = adjustment_map_of(layers);
      CompositeInputs inputs;
      inputs.adjustments = &adjustments;
      auto read = read_backdrop_tiles(*app.gpu->compositor, layers, inputs, *st.mixing.backdrop, cells);
      if (!read) return std::nullopt;  // tried again next frame
      return std::move(*read);
    }
    if (st.on_selection) return cells_of_canvas(st.original, st.width, st.height, cells);
    auto read = read_tiles_for_sampling(*app.store, st.on_mask ? st.mask_original : st.edit.original, cells, st.on_mask);
    if (!read) {
      record_tile_fault(*app.store, read.error());
      return std::nullopt;
    }
    return std::move(*read);
  };
}

void show_pending(SelectionPart& app, RetouchState& st);

// The backdrop's tiles the stroke reaches next (its queued dabs and the pointer, with the
// pickup's reach around them) read now, so a layer change about to be made cannot reach them:
// a tile first read later is composited as the document is then.
void pin_backdrop_near_stroke(ToolsPart& app, RetouchState& st) {
  if (!st.mixing.backdrop || !app.live || !app.gpu || !app.gpu->compositor) return;
  CompositeBackdrop& backdrop = *st.mixing.backdrop;
  float x0 = st.pointer[0], y0 = st.pointer[1], x1 = x0, y1 = y0, reach = st.mixing.sample_radius;
  for (const Dab& d : st.dabs) {
    x0 = std::min(x0, d.x), y0 = std::min(y0, d.y), x1 = std::max(x1, d.x), y1 = std::max(y1, d.y);
    reach = std::max(reach, d.radius);
  }
  reach += 2.0f;
  const GridSize grid = grid_size_for_canvas(st.width, st.height);
  const auto clamp_px = [](float v, std::uint32_t size) {
    return std::uint32_t(std::clamp(v, 0.0f, float(size) - 1.0f));
  };
  const auto cells = tiles_in_rect(clamp_px(x0 - reach, st.width), clamp_px(y0 - reach, st.height),
                                   clamp_px(x1 + reach, st.width), clamp_px(y1 + reach, st.height), grid.tiles_across,
                                   grid.tiles_down);
  std::vector<std::uint64_t> unread;
  for (std::uint64_t cell : cells)
    if (!backdrop.holds(cell)) unread.push_back(cell);
  if (!unread.empty()) (void)pickup_loader(app, st)(unread);  // a failure reads them later
}

}  // namespace

// Keeps the composite the stroke picks up from when it smears every layer: the document as it
// looked when first needed, so neither the stroke's own paint nor a layer change made during
// the stroke feeds back into what it picks up. Nothing is copied or composited now: the
// compositor sets each held tile aside before it first draws over it while the stroke holds
// the backdrop, and a tile still waiting for its composite (a print-size canvas filling in) is
// composited on its own when the stroke first reaches it. Once per stroke.
void capture_composite_backdrop(ToolsPart& app) {
  if (!app.retouch) return;
  RetouchState& st = *app.retouch;
  if (st.mixing.source != MixSource::Composite) return;
  if (st.mixing.backdrop) return pin_backdrop_near_stroke(app, st);
  // Painting not yet written into the layer goes there first; a region of a layer that has
  // gone since is dropped.
  if (st.pending && app.live && !layer_index_of(app.live->content.layers_state, st.edit.layer_id)) st.pending.reset();
  show_pending(app, st);
  // Pointer samples reach the stroke as they arrive: no queued input is left to apply here.
  if (!app.live || !app.device || !app.gpu || !app.gpu->compositor) return;
  Compositor& c = *app.gpu->compositor;
  // The pickup reads the backdrop by the stroke's tiles: only a composite of the stroke's canvas will do.
  if (c.width != st.width || c.height != st.height || c.width == 0 || c.height == 0 || !c.reduced) return;
  if (app.store && tile_store_fault(*app.store)) return;  // nothing could be read: tried again next call
  resolve_app_linked_layers(app);
  if (app.canvas_needs_composite) {
    mark_all_tiles_dirty(c);
    app.canvas_needs_composite = false;
  }
  st.mixing.backdrop = std::make_shared<CompositeBackdrop>(c);
  c.backdrop = st.mixing.backdrop;
  pin_backdrop_near_stroke(app, st);
}

namespace {

// The frame step of Smudge and Blur: the queued dabs reach the stroke buffers. False when the
// pixels they read could not be loaded (Smudge keeps its dabs for the next frame).
bool paint_stroke_buffers(ToolsPart& app, RetouchState& st) {
  if (st.tool == tool::kSmudge) {
    capture_composite_backdrop(app);
    return apply_stroke_dabs(st.mixing, st.buffers, pickup_loader(app, st));
  }
  const BlurTileLoader load = [&](std::span<const std::uint64_t> cells, std::span<std::uint8_t> into) {
    return load_layer_cells(app, st, cells, into);
  };
  return render_stroke_preview(st.blur, st.buffers, load);
}

// The stroke buffers laid over the plane the stroke edits, as the press found it, into `work`
// over the whole tiles under `changed`, which become pending. False after a read fault.
bool lay_stroke_over_snapshot(SelectionPart& app, RetouchState& st, const PixelRect& changed) {
  const GridSize grid = grid_size_for_canvas(st.width, st.height);
  const auto cells = tiles_in_rect(changed.x0, changed.y0, changed.x1, changed.y1, grid.tiles_across, grid.tiles_down);
  ZeroPageVector<std::uint8_t>& snapshot = snapshot_of(st);
  std::vector<std::uint8_t>& loaded = snapshot_flags(st);
  std::vector<std::uint64_t> missing;
  for (std::uint64_t cell : cells)
    if (cell < loaded.size() && !loaded[cell]) missing.push_back(cell);
  if (!missing.empty()) {
    if (!load_layer_cells(app, st, missing, snapshot)) return false;
    for (std::uint64_t cell : missing) loaded[cell] = 1;
  }
  const PixelRect whole{changed.x0 / kTileSize * kTileSize, changed.y0 / kTileSize * kTileSize,
                        std::min<std::uint64_t>((changed.x1 / kTileSize + 1) * kTileSize, st.width) - 1,
                        std::min<std::uint64_t>((changed.y1 / kTileSize + 1) * kTileSize, st.height) - 1};
  if (!st.on_mask && !st.on_selection) {
    // The selection and locked transparency hold Smudge and Blur as they hold the Brush.
    StrokeLimits limits;
    SelectionHost* h = live_host(app);
    if (h && !h->quick_mask.on && h->session.mask.non_empty) limits.selection = h->session.mask.selection_plane;
    if (app.live)
      if (const auto index = layer_index_of(app.live->content.layers_state, st.edit.layer_id))
        limits.keep_alpha = app.live->content.layers_state.layers[*index].transparency_locked;
    composite_stroke_rect(st.buffers, snapshot, st.work, whole, limits);
  } else {
    // A mask or the selection: grey values, the stroke's grey laid over them (the stroke pass
    // shows a mask stroke by the same rule).
    tbb::parallel_for(whole.y0, whole.y1 + 1, [&](std::uint64_t y) {
      for (std::uint64_t x = whole.x0; x <= whole.x1; ++x) {
        const std::size_t i = y * st.width + x;
        std::uint8_t* out = st.work.data() + i * 4;
        const float a = st.buffers.color[i * 4 + 3] / 255.0f;
        const auto v = std::uint8_t(std::clamp(snapshot[i * 4] * (1.0f - a) + st.buffers.color[i * 4] * a + 0.5f, 0.0f, 255.0f));
        out[0] = out[1] = out[2] = v;
        out[3] = 255;
      }
    });
  }
  st.pending = st.pending ? union_rect(*st.pending, whole) : whole;
  return true;
}

// What the stroke buffers gained since the last frame reaches the stroke textures: the colour
// straight from the buffer, the coverage (in coverage mode) packed into reused bytes.
void upload_stroke_preview_rect(AppCore& app, RetouchState& st) {
  const auto rect = take_stroke_upload(st.buffers, st.coverage_upload);
  if (!rect || !st.shown_on_gpu || !app.device) return;
  const std::size_t row_bytes = std::size_t{st.width} * 4;
  st.tiles.write(*app.device, *rect,
                 std::span<const std::uint8_t>(st.buffers.color).subspan((rect->y0 * st.width + rect->x0) * 4),
                 row_bytes);
  if (!st.coverage_upload.empty())
    st.tiles.write_coverage(*app.device, *rect, st.coverage_upload, rect->x1 - rect->x0 + 1);
}

// Ends the stroke buffers' part of a stroke: the state is emptied, the buffers (kept for the
// next stroke on this canvas) and the stroke texture are cleared where the stroke painted, and
// the tiles it was shown over are composited again from the layer.
void end_stroke_buffers(AppCore& app, RetouchState& st) {
  const auto painted = st.buffers.stroke_rect;
  reset_mixing_stroke(st.mixing, st.buffers);
  st.blur = {};
  st.original_loaded = {};
  reset_stroke_buffers(st.buffers, st.width, st.height);
  const bool shown = std::exchange(st.shown_on_gpu, false);
  st.shown_generation.reset();
  if (!painted || !shown || !app.device) return;
  // The slots go back (pages beyond the first with them).
  st.tiles.clear(*app.device, *painted);
  if (!app.gpu || !app.gpu->compositor) return;
  const GridSize grid = grid_size_for_canvas(st.width, st.height);
  mark_tiles_dirty(*app.gpu->compositor,
                   tiles_in_rect(painted->x0, painted->y0, painted->x1, painted->y1, grid.tiles_across, grid.tiles_down));
}

// A one-byte plane (a mask, the selection) as the kernels see it: grey opaque pixels, into
// `px` (four bytes a plane byte).
void plane_into_pixels(std::span<const std::uint8_t> plane, std::span<std::uint8_t> px) {
  for (std::size_t i = 0; i < plane.size(); ++i) {
    std::fill_n(px.data() + i * 4, 3, plane[i]);
    px[i * 4 + 3] = 255;
  }
}

// Rewrites the mask cells under `box` from the working copy (the mask value is the red byte);
// a cell that reveals everywhere becomes empty. Returns the cells rewritten.
std::vector<std::uint64_t> write_mask_cells(const std::shared_ptr<TileStore>& store, RetouchState& st, LayerMask& mask,
                                            const PixelBox& box) {
  const GridSize grid = grid_size_for_canvas(st.width, st.height);
  std::vector<std::uint64_t> cells;
  for (std::uint64_t cell : tiles_in_rect(box.x0, box.y0, box.x1, box.y1, grid.tiles_across, grid.tiles_down)) {
    if (cell >= mask.tiles.size()) continue;
    const std::uint64_t tx = (cell % grid.tiles_across) * kTileSize, ty = (cell / grid.tiles_across) * kTileSize;
    std::vector<std::uint8_t> pixels(kTileBytes, 255);
    bool reveals_all = true;
    for (std::uint64_t y = ty; y < std::min<std::uint64_t>(ty + kTileSize, st.height); ++y)
      for (std::uint64_t x = tx; x < std::min<std::uint64_t>(tx + kTileSize, st.width); ++x) {
        const std::uint8_t v = st.work[(y * st.width + x) * 4];
        std::uint8_t* px = pixels.data() + ((y - ty) * kTileSize + (x - tx)) * 4;
        px[0] = px[1] = px[2] = v;
        reveals_all &= v == 255;
      }
    mask.tiles[cell] = reveals_all ? TileRef{} : tile_from_pixels(store, pixels);
    cells.push_back(cell);
  }
  std::vector<std::uint64_t> merged;
  std::set_union(st.mask_touched.begin(), st.mask_touched.end(), cells.begin(), cells.end(), std::back_inserter(merged));
  st.mask_touched = std::move(merged);
  return cells;
}

// One undo step for the stroke's mask cells: the entry takes the cells as they were, then the
// stroke's cells go back in. A failed read-back puts the mask back as it was.
std::expected<std::vector<std::uint64_t>, GpuTileError> commit_mask_edit(RetouchState& st, Layer& layer,
                                                                         UndoHistory& history, TileStore& store) {
  LayerMask& mask = *layer.mask;
  std::vector<TileRef> stroked;
  for (std::uint64_t cell : st.mask_touched) {
    stroked.push_back(mask.tiles[cell]);
    mask.tiles[cell] = st.mask_original[cell];
  }
  if (auto pushed = push_mask_tiles_undo(history, store, layer, st.mask_touched); !pushed)
    return std::unexpected(pushed.error());
  for (std::size_t i = 0; i < stroked.size(); ++i) mask.tiles[st.mask_touched[i]] = std::move(stroked[i]);
  return st.mask_touched;
}

// Rewrites the layer's tiles under the changed pixels (whole tiles, from the working copy).
void show_pending(SelectionPart& app, RetouchState& st) {
  if (!st.pending || !app.live || !app.store) return;
  LoadedDocument& doc = app.live->content;
  const auto index = layer_index_of(doc.layers_state, st.edit.layer_id);
  if (!index) return;
  const PixelRect r = *std::exchange(st.pending, std::nullopt);
  if (st.on_selection) {
    SelectionHost* h = live_host(app);
    if (!h || h->session.mask.selection_plane.size() != std::size_t{st.width} * st.height) return;
    SelectionMask& mask = h->session.mask;
    for (std::uint64_t y = r.y0; y <= r.y1; ++y)
      for (std::uint64_t x = r.x0; x <= r.x1; ++x) mask.selection_plane[y * st.width + x] = st.work[(y * st.width + x) * 4];
    refresh_selection_mask(mask);
    selection_changed(app, *h);
    return;
  }
  if (st.on_mask) {
    Layer& layer = doc.layers_state.layers[*index];
    if (!layer.mask) return;
    const PixelBox box{std::uint32_t(r.x0 / kTileSize * kTileSize), std::uint32_t(r.y0 / kTileSize * kTileSize),
                       std::min<std::uint32_t>(std::uint32_t((r.x1 / kTileSize + 1) * kTileSize), st.width) - 1,
                       std::min<std::uint32_t>(std::uint32_t((r.y1 / kTileSize + 1) * kTileSize), st.height) - 1};
    const auto cells = write_mask_cells(app.store, st, *layer.mask, box);
    if (!cells.empty() && app.gpu && app.gpu->compositor) mark_tiles_dirty(*app.gpu->compositor, cells);
    request_app_redraw(app);
    return;
  }
  const auto cells =
      write_live_cells_from_canvas(st.edit, doc.layers_state.layers[*index], app.store, st.width, st.height, r, st.work);
  if (!cells.empty() && app.gpu && app.gpu->compositor) mark_tiles_dirty(*app.gpu->compositor, cells);
  request_app_redraw(app);
}

void end_stroke(ToolsPart& app, RetouchState& st) {
  if (!st.active) return;
  if (paints_stroke_buffers(st.tool)) {
    // What is still queued reaches the buffers, and the whole stroke the plane it edits: the
    // layer's tiles are written here once for a stroke the GPU showed. A read fault is recorded
    // for the frame to report, and the layer keeps its pixels.
    paint_stroke_buffers(app, st);
    st.buffers.dirty_rect.reset();
    if (st.buffers.stroke_rect) lay_stroke_over_snapshot(app, st, *st.buffers.stroke_rect);
  }
  show_pending(app, st);
  if (paints_stroke_buffers(st.tool)) end_stroke_buffers(app, st);
  st.active = false;
  st.work = {};
  st.original = {};
  if (!app.live || !app.store || !app.live->content.undo_history) return;
  LoadedDocument& doc = app.live->content;
  if (st.on_selection) {
    // One undo step back to the selection as the press found it; none when nothing moved.
    SelectionHost* h = live_host(app);
    const auto before = std::exchange(st.selection_before, {});
    if (!h || before.size() != h->session.mask.selection_plane.size() || before == h->session.mask.selection_plane)
      return;
    push_selection_delta_undo(*doc.undo_history, h->session.mask, before);
    h->quick_mask.painted = true;
    selection_changed(app, *h);
    return;
  }
  const auto index = layer_index_of(doc.layers_state, st.edit.layer_id);
  if (!index || (st.on_mask ? st.mask_touched.empty() : st.edit.touched.empty())) return;
  if (st.on_mask && !doc.layers_state.layers[*index].mask) return;
  // On a held animation frame the result goes to a drawing of this frame's own (a mask
  // belongs to the layer on every frame); a refused split leaves the layer as it was.
  const FrameEditPrep prep = st.on_mask ? FrameEditPrep::Go : prepare_live_frame_edit(app, st.edit);
  Layer& layer = doc.layers_state.layers[*index];
  if (prep == FrameEditPrep::Refused) {
    const auto restored = cancel_live_layer_edit(st.edit, layer);
    if (app.gpu && app.gpu->compositor) mark_tiles_dirty(*app.gpu->compositor, restored);
    return;
  }
  auto cells = st.on_mask ? commit_mask_edit(st, layer, *doc.undo_history, *app.store)
                          : commit_live_layer_edit(st.edit, layer, *doc.undo_history, *app.store);
  if (prep == FrameEditPrep::GoAndCloseGroup) end_undo_group(*doc.undo_history);
  if (!cells) {
    record_tile_fault(*app.store, cells.error());
    const auto restored = st.on_mask ? st.mask_touched : cancel_live_layer_edit(st.edit, layer);
    if (app.gpu && app.gpu->compositor) mark_tiles_dirty(*app.gpu->compositor, restored);
    show_notice(app, tr_args("retouch.not_applied.title", {{"tool", tr_error_text(tool_word(st.tool), "operation.")}}),
                std::string(tr("retouch.not_applied.text")));
    return;
  }
  if (st.on_mask) raster_mask_edited_directly(app, layer.id);
  doc.layers_state.change_stamp = draw_layer_change_stamp();
  ++doc.layers_state.revision;
  if (app.gpu && app.gpu->compositor) mark_tiles_dirty(*app.gpu->compositor, *cells);
  request_app_redraw(app);
}

bool alt_held(const CanvasPart& app) { return app.alt; }

void begin_stroke(App& app, RetouchState& st, ToolId tool, std::array<float, 2> at, float pressure) {
  // Smudge and Blur are shown on the GPU canvas through tiles of their own. A brush stroke
  // still being finished reaches the layer first: this stroke reads and rewrites it.
  const bool gpu_canvas = paints_stroke_buffers(tool) && prepare_mixing_stroke(app);
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  if (layers.active_layer >= layers.layers.size() || !doc.undo_history) return;
  Layer& layer = layers.layers[layers.active_layer];
  const bool cloning = tool == tool::kClone || tool == tool::kHeal;
  const bool on_mask = painting_on_layer_mask(app);
  // With Quick Mask on (and no layer mask being edited) Smudge and Blur work the selection.
  SelectionHost* selection = !on_mask && !cloning && quick_mask_active(app) ? live_host(app) : nullptr;
  const bool on_selection =
      selection && selection->session.mask.selection_plane.size() == std::size_t{doc.width} * doc.height;
  // Clone and Heal on a vector layer's mask are refused as mask strokes, below.
  if ((layer.graphic || layer.text || active_layer_holds_strokes(app)) && !(cloning && on_mask)) {
    show_vector_layer_notice(app, tool_word(tool));
    return;
  }
  // Smudge and Blur work on the mask while strokes go there; copying pixels into a mask would not.
  if (cloning && on_mask) {
    show_notice(app, std::string(tr("retouch.clone_mask.title")), std::string(tr("retouch.clone_mask.text")));
    return;
  }
  if (!on_mask && !on_selection && refuse_on_clone_layer(app, tool_word(tool))) return;
  // The selection is no layer: a locked or generated layer does not keep it from being edited.
  if (!on_selection && (layer.locked || (!on_mask && (layer.fill || layer.adjustment || layer.clone_source)))) return;
  const ToolSettings& ts = app_tool_settings(app);
  if (tool == tool::kClone || tool == tool::kHeal) {
    if (ts.clone_aligned != st.aligned_seen) {
      st.aligned_seen = ts.clone_aligned;
      st.aligned_offset.reset();  // setting Aligned takes a fresh offset
    }
    if (!st.clone_source) {
      show_notice(app, std::string(tr("retouch.aim_source.title")), std::string(tr("retouch.aim_source.text")));
      return;
    }
    st.dx = rounded_offset((*st.clone_source)[0] - at[0]);
    st.dy = rounded_offset((*st.clone_source)[1] - at[1]);
    if (ts.clone_aligned) {
      if (!st.aligned_offset) st.aligned_offset = std::array<std::int32_t, 2>{st.dx, st.dy};
      st.dx = (*st.aligned_offset)[0];
      st.dy = (*st.aligned_offset)[1];
    }
  }
  // Smudge and Blur read a layer tile by tile as the stroke reaches it; the others, and any
  // mask or selection, are read whole here.
  // Their canvas-sized copies then hold zeros that are not resident: only the tiles the stroke
  // reaches cost memory.
  const bool lazy = paints_stroke_buffers(tool) && !on_mask && !on_selection;
  const std::size_t canvas_bytes = std::size_t{doc.width} * doc.height * 4;
  const auto not_resident = [canvas_bytes] {
    ZeroPageVector<std::uint8_t> zeros;
    fresh_zero_pages(zeros, canvas_bytes);
    return zeros;
  };
  ZeroPageVector<std::uint8_t> pixels = not_resident();
  std::expected<void, GpuTileError> read;
  if (on_selection) {
    plane_into_pixels(selection->session.mask.selection_plane, pixels);
  } else if (on_mask) {
    // An empty cell of the mask reveals: white.
    auto plane = read_grid_mask_plane(app.store, layer.mask->tiles, doc.width, doc.height);
    if (plane) plane_into_pixels(*plane, pixels);
    else read = std::unexpected(plane.error());
  } else if (!lazy) {
    read = read_grid_pixels_into(app.store, layer.tiles, doc.width, doc.height, pixels);
  }
  if (!read) {
    record_tile_fault(*app.store, read.error());
    return;
  }
  st.on_mask = on_mask;
  st.on_selection = on_selection;
  st.selection_before = {};
  if (on_selection) {
    const auto& plane = selection->session.mask.selection_plane;
    st.selection_before.assign(plane.begin(), plane.end());
  }
  st.mask_original = on_mask ? layer.mask->tiles : TileGrid{};
  st.mask_touched.clear();
  st.tool = tool;
  st.width = doc.width;
  st.height = doc.height;
  st.edit = begin_live_layer_edit(layer);
  st.brush = app.tools_asks.app_stroke_brush(app, retouch_view_scale(app));
  st.tip = st.brush.tip;
  if (!st.tip && tool == tool::kSmudge) st.tip = std::make_shared<const TipImage>(smudge_round_tip(st.brush.hardness));
  st.symmetry = stroke_symmetry(app);
  st.copies = symmetry_copy_count(st.symmetry);
  st.pending.reset();
  const std::uint8_t loaded = lazy ? 0 : 1;
  const std::size_t cells = grid_size_for_canvas(doc.width, doc.height).tile_count;
  if (tool == tool::kBlur) {
    begin_blur_stroke(st.blur, doc.width, doc.height, blur_reach(0.0f, st.brush.size));
    st.blur.source = std::move(pixels);
    st.blur.source_loaded.assign(cells, loaded);
    st.work = not_resident();
  } else {
    st.work = std::move(pixels);
    st.original = lazy ? not_resident() : st.work;
    st.original_loaded.assign(cells, loaded);
  }
  if (paints_stroke_buffers(tool)) reset_stroke_buffers(st.buffers, doc.width, doc.height);
  // The selection keeps the CPU path: its overlay, not the compositor, shows it as it is edited.
  st.shown_on_gpu = gpu_canvas && !on_selection;
  if (st.shown_on_gpu && (st.tiles.width() != doc.width || st.tiles.height() != doc.height))
    st.tiles.reset(doc.width, doc.height);
  st.shown_generation.reset();
  if (tool == tool::kSmudge) {
    const Rgb8 c = app.main_color;
    const MixSource source = on_mask || on_selection ? MixSource::ActiveLayerMask
                             : ts.smudge_sample_all_layers ? MixSource::Composite
                                                           : MixSource::ActiveLayer;
    begin_mixing_stroke(st.mixing, source, layer.id, doc.width, doc.height, st.symmetry, at, st.brush,
                        {float(c[0]), float(c[1]), float(c[2])}, ts.smudge_sample_radius);
  }
  st.builder = {};
  st.builder.view_scale = retouch_view_scale(app);
  st.active = true;
  begin_stroke_geometry(st.builder, st.brush, std::nullopt, st.dabs, at[0], at[1], pressure);
  apply_dabs(app, st, pressure);
}

void apply_pick(ToolsPart& app, const std::optional<Rgb8>& color, bool report) {
  if (color) {
    if (!app.canvas_asks.take_gradient_stop_pick(app, *color)) app.main_color = *color;
    request_app_redraw(app);
  } else if (report) {
    show_status(app, std::string(tr("retouch.nothing_to_pick.title")), std::string(tr("retouch.nothing_to_pick.text")), true);
  }
}

// Holds the pixels a pick samples; pending painting is settled first so the pick sees it.
void capture_pick_source(App& app, RetouchState& st) {
  st.pick.reset();
  st.pick = capture_eyedropper_source(app, true);
}

void pick_from_source(App& app, const RetouchState& st, std::array<float, 2> at, bool report) {
  if (!st.pick || !app.live) return;
  apply_pick(app, sample_eyedropper_source(app, *st.pick, at), report);
}

}  // namespace

bool retouch_tool_event(App& app, ToolId tool, const CanvasPointerEvent& e) {
  const bool eyedropper = tool == tool::kEyedropper;
  if (!eyedropper && tool != tool::kSmudge && tool != tool::kBlur && tool != tool::kClone && tool != tool::kHeal)
    return false;
  if (!app.live || !app.store) return true;
  RetouchState& st = retouch_state_of(app);
  const auto canvas_at = retouch_point(app, e);
  if (!canvas_at || app.live->content.width == 0 || app.live->content.height == 0) return true;

  if (eyedropper) {
    // A press picks with a message for a transparent spot; a drag samples the held pixels.
    if (e.phase == kPointerDown) {
      capture_pick_source(app, st);
      pick_from_source(app, st, *canvas_at, true);
    } else if (e.phase == kPointerMoved) {
      if (!st.pick) capture_pick_source(app, st);
      pick_from_source(app, st, *canvas_at, false);
    } else {
      st.pick.reset();
    }
    return true;
  }

  // Alt with Clone or Heal aims the source on a press or a drag.
  if ((tool == tool::kClone || tool == tool::kHeal) && !st.active && alt_held(app)) {
    if (e.phase != kPointerUp) {
      st.clone_source = *canvas_at;
      st.aligned_offset.reset();
      show_status(app, std::string(tr("retouch.source_set.title")), std::string(tr("retouch.source_set.text")), false);
    }
    return true;
  }
  // Smudge and Blur follow the lines toward a vanishing point; rulers do not hold them.
  const std::uint8_t phase = e.phase == kPointerDown ? 0 : e.phase == kPointerUp ? 2 : 1;
  const auto at = tool == tool::kSmudge || tool == tool::kBlur
                      ? perspective_brush_point(app, phase, *canvas_at, *canvas_at, retouch_view_scale(app))
                      : *canvas_at;
  st.pointer = at;
  if (e.phase == kPointerDown) {
    if (st.active) end_stroke(app, st);
    begin_stroke(app, st, tool, at, e.pressure);
  } else if (!st.active) {
    return true;
  } else if (e.phase == kPointerMoved) {
    add_stroke_sample(st.builder, st.brush, st.dabs, at[0], at[1], e.pressure);
    apply_dabs(app, st, e.pressure);
  } else {
    end_stroke_geometry(st.builder, st.brush, st.dabs, at[0], at[1], e.pressure);
    apply_dabs(app, st, 0.5f);
    end_stroke(app, st);
  }
  request_app_redraw(app);
  return true;
}

bool pointer_pick_event(App& app, ToolId tool, const CanvasPointerEvent& e) {
  if (!app.live || !app.store) return false;
  RetouchState& st = retouch_state_of(app);
  if (e.phase == kPointerDown) {
    if (st.active) return false;  // a stroke in progress keeps its own events
    st.pick_for_stop = app.canvas_asks.gradient_stop_pick_armed(app);
    st.pointer_pick = pointer_pick_for_press(tool, app.control, app.alt, st.pick_for_stop);
  }
  if (st.pointer_pick == PointerPick::None) return false;
  const auto at = retouch_point(app, e);
  if (st.pointer_pick == PointerPick::Color) {
    if (e.phase == kPointerDown) capture_pick_source(app, st);
    // The stop takes the press's colour; the drag after it leaves the main colour alone.
    if (at && (e.phase == kPointerDown || !st.pick_for_stop)) pick_from_source(app, st, *at, false);
    if (e.phase == kPointerUp) {
      st.pick.reset();
      cancel_gradient_stop_pick(app);
    }
  } else if (e.phase == kPointerDown && at) {
    // The layer under the pointer becomes the active one; the events up to the release are
    // ignored.
    settle_canvas_paint(app);
    const LoadedDocument& doc = app.live->content;
    const auto hit = layer_under_point(
        doc.layers_state, doc.width, doc.height, std::uint32_t(std::max((*at)[0], 0.0f)),
        std::uint32_t(std::max((*at)[1], 0.0f)), [&](const Layer& layer, std::uint64_t cell, std::span<std::uint8_t> out) {
          const TileRef tile = layer.tiles[cell];
          auto read = read_tile_pixels(*app.store, std::span<const TileRef>(&tile, 1));
          if (!read || read->size() != 1 || (*read)[0].size() != out.size()) return false;
          std::copy((*read)[0].begin(), (*read)[0].end(), out.begin());
          return true;
        });
    if (hit && *hit != doc.layers_state.active_layer) run_app_action(app, make_action<ActionTag::SetActiveLayer>(*hit));
  }
  if (e.phase == kPointerUp) st.pointer_pick = PointerPick::None;
  request_app_redraw(app);
  return true;
}

void draw_retouch_overlay(ToolsPart& app, const UiRect&, std::vector<AppAction>&) {
  if (!app.retouch || !app.live) return;
  const RetouchState& st = *app.retouch;
  const auto tool = canvas_tool(app);
  if (!tool || (*tool != tool::kClone && *tool != tool::kHeal) || !st.clone_source) return;
  std::array<float, 2> at;
  if (st.active) {
    at = {st.pointer[0] + float(st.dx), st.pointer[1] + float(st.dy)};
  } else if (!st.aligned_offset) {
    at = *st.clone_source;
  } else {
    return;  // the kept offset shows once the next stroke runs
  }
  const auto m = view_mapping(app);
  if (!m) return;
  const auto w = m->to_window(at[0], at[1]);
  const ImVec2 p{float(w[0]), float(w[1])};
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRectFullScreen();  // the marker may run past the canvas edge
  // A ring with a cross through it: dark under light, so it reads on any colour.
  const ImU32 dark = IM_COL32(0, 0, 0, 130), light = IM_COL32(220, 220, 220, 220);
  for (const auto& [colour, width] : {std::pair{dark, 2.0f}, std::pair{light, 1.0f}}) {
    list->AddCircle(p, 5.0f, colour, 0, width);
    list->AddLine(ImVec2(p.x - 8, p.y), ImVec2(p.x + 8, p.y), colour, width);
    list->AddLine(ImVec2(p.x, p.y - 8), ImVec2(p.x, p.y + 8), colour, width);
  }
  list->PopClipRect();
}

bool clone_source_aimed(const ToolsPart& app) { return app.retouch && app.retouch->clone_source; }

void update_retouch(ToolsPart& app) {
  if (!app.retouch || !app.retouch->active) return;
  RetouchState& st = *app.retouch;
  if (paints_stroke_buffers(st.tool) && paint_stroke_buffers(app, st)) {
    if (st.shown_on_gpu) {
      upload_stroke_preview_rect(app, st);
    } else {
      st.buffers.upload_rect.reset();
      if (const auto changed = std::exchange(st.buffers.dirty_rect, std::nullopt))
        lay_stroke_over_snapshot(app, st, *changed);  // a read fault is recorded; the release tries again
    }
  }
  show_pending(app, st);
}

bool composite_retouch_stroke(ToolsPart& app, const CompositeInputs& inputs) {
  if (!app.retouch || !app.retouch->active || !app.retouch->shown_on_gpu || !app.live || !app.gpu || !app.gpu->compositor)
    return true;
  RetouchState& st = *app.retouch;
  const LoadedDocument& doc = app.live->content;
  const DocumentLayers& layers = doc.layers_state;
  // The stroke pass draws over the active layer: nothing to show while another one is active.
  if (layers.active_layer >= layers.layers.size() || layers.layers[layers.active_layer].id != st.edit.layer_id)
    return true;
  Compositor& c = *app.gpu->compositor;
  auto redraw = std::exchange(st.buffers.dirty_rect, std::nullopt);
  if (st.shown_generation && *st.shown_generation != c.canvas_generation && st.buffers.stroke_rect)
    widen_rect(redraw, *st.buffers.stroke_rect);
  st.shown_generation = c.canvas_generation;
  if (!redraw) return true;
  const GridSize grid = grid_size_for_canvas(doc.width, doc.height);
  const auto cells = tiles_in_rect(redraw->x0, redraw->y0, redraw->x1, redraw->y1, grid.tiles_across, grid.tiles_down);
  PreviewInputs preview;
  preview.stroke = LiveStroke{};
  preview.stroke->tiles = &st.tiles;
  preview.stroke->mixing = st.buffers.coverage_mode ? StrokeMixing::PaintWithCoverage : StrokeMixing::Paint;
  preview.stroke->paints_mask = st.on_mask;
  if (!st.on_mask && !st.on_selection) {
    preview.stroke->selection_mask = live_stroke_clip_view(app);
    preview.stroke->selection_active = preview.stroke->selection_mask != nullptr;
  }
  if (auto done = composite_canvas_for_screen(c, layers, inputs, cells, preview); !done) {
    record_tile_fault(*app.store, done.error());
    return false;
  }
  return true;
}

void settle_retouch(ToolsPart& app) {
  if (!app.retouch) return;
  end_stroke(app, *app.retouch);
}

bool retouch_stroke_in_progress(const ToolsPart& app) { return app.retouch && app.retouch->active; }

}  // namespace quoril
