#include "document_commands/fill_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include <fmt/format.h>

#include "effects/pattern_fill.h"
#include "color/paint/gradient_fill.h"
#include "common/memory_guard.h"
#include "common/pixel_resize.h"
#include "document/canvas_raster.h"
#include "document_commands/command_support.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "records/doc_restore_records.h"

namespace quoril {

using namespace command_support;

namespace {

constexpr double kOffsetLimit = 1000000.0;  // canvas pixels either way

// The canvas buffer and its packed tiles must fit in the memory available now; otherwise a
// notice, rather than a render the OOM killer ends.
bool render_fits(LayerCommandContext& ctx) {
  const std::uint64_t bytes = std::uint64_t{ctx.width} * ctx.height * 8;
  if (allocation_may_succeed(bytes)) return true;
  notice(ctx, "Fill could not be rendered",
         fmt::format("Rendering the fill needs about {} MiB of memory, more than is available now.",
                     (bytes + 1048575) / 1048576));
  return false;
}

Rgb8 main_color(const LayerCommandContext& ctx) { return ctx.hooks.main_color ? ctx.hooks.main_color() : Rgb8{0, 0, 0}; }

bool animation(const LayerCommandContext& ctx) { return ctx.hooks.animation_mode && ctx.hooks.animation_mode(); }

// No editor open and no canvas edit in progress.
bool document_idle(const LayerCommandContext& ctx) { return !editor_slot_open(ctx) && command_guard_passes(ctx); }

// The active layer's fill when the document is idle, outside Animation mode, and the active
// layer is an unlocked fill layer.
const FillKind* editable_fill(const LayerCommandContext& ctx) {
  if (!document_idle(ctx) || animation(ctx) || ctx.doc.layers.empty()) return nullptr;
  const Layer& layer = active_layer(ctx.doc);
  if (layer.locked || !layer.fill) return nullptr;
  return &layer.fill->fill;
}

SharedRecord<FillLayerRecord> fill_record(FillKind fill) {
  return std::make_shared<const FillLayerRecord>(FillLayerRecord{std::move(fill)});
}

// The newest undo entry is the record of an earlier fill edit of this layer.
bool is_fill_edit_of(const UndoEntry& entry, std::uint64_t layer_id) {
  const auto* group = entry.as<GroupEntry>();
  if (!group || group->entries.size() != 2) return false;
  const auto* fill = group->entries[0].as<LayerFillAndAdjustmentEntry>();
  return fill && fill->layer_id == layer_id && group->entries[1].as<LayerTilesEntry>();
}

// Records the fill and every cell of the layer before an edit. A run of edits inside one
// merge window (a drag in the fill editor, ended by FinishLayerPropertyEdit or any other
// command) keeps one step holding the state from before the run.
std::expected<void, GpuTileError> record_fill_undo(LayerCommandContext& ctx, const Layer& layer) {
  UndoHistory& h = ctx.history;
  if (!h.open_group && h.merge.adjustment_clone && !h.undo.empty() && is_fill_edit_of(h.undo.back(), layer.id)) {
    ++h.change_counter;
    clear_redo_entries(h);
    return {};
  }
  std::vector<std::uint64_t> cells(layer.tiles.size());
  std::iota(cells.begin(), cells.end(), std::uint64_t{0});
  auto tiles = capture_tile_snapshots(*ctx.tiles, layer.tiles, cells);
  if (!tiles) return std::unexpected(tiles.error());
  GroupEntry step;
  step.entries.push_back(LayerFillAndAdjustmentEntry{layer.id, layer.fill, layer.adjustment});
  step.entries.push_back(LayerTilesEntry{std::move(*tiles), std::nullopt, layer.id});
  push_undo_entry(h, std::move(step));
  h.merge.adjustment_clone = true;
  return {};
}

void install_fill(LayerCommandContext& ctx, Layer& layer, FillKind fill, TileGrid tiles) {
  layer.fill = fill_record(std::move(fill));
  layer.tiles = std::move(tiles);
  layer.occupancy = tile_occupancy(layer.tiles, ctx.doc.tiles_across);
  ++ctx.doc.revision;
}

// One undoable edit of the active fill: rendered first, so a failed render changes nothing.
void apply_edit(LayerCommandContext& ctx, FillKind fill) {
  if (!render_fits(ctx)) return;
  auto tiles = render_fill_tiles(ctx, fill);
  if (!tiles) return;
  Layer& layer = active_layer(ctx.doc);
  if (auto recorded = record_fill_undo(ctx, layer); !recorded)
    return notice(ctx, "Fill could not be changed", recorded.error().message());
  install_fill(ctx, layer, std::move(fill), std::move(*tiles));
  call(ctx.hooks.mark_layer_changed, layer.id);
  call(ctx.hooks.mark_layer_effects_dirty, layer.id, std::uint8_t{1});
  invalidate(ctx);
}

ToolGradientShape shape_of(std::uint32_t code) {
  return code <= 4 ? static_cast<ToolGradientShape>(code) : ToolGradientShape::Linear;
}

}  // namespace

FillKind default_gradient_fill(Rgb8 main, std::uint32_t width, std::uint32_t height) {
  FillGradient g;
  g.gradient.stops = {ToolGradientStop{0.0f, main, 255, false}, ToolGradientStop{1.0f, main, 0, false}};
  sanitize_gradient_stops(g.gradient.stops);
  g.gradient.reverse = false;
  g.gradient.shape = ToolGradientShape::Linear;
  g.gradient.dither = true;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  g.start = {0.0f, h / 2};
  g.end = {w, h / 2};
  g.shape = 0;
  g.dither = true;
  return g;
}

std::vector<std::uint8_t> render_fill_pixels(const FillKind& fill, Rgb8 main, std::uint32_t width,
                                             std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0);
  if (rgba.empty()) return rgba;
  if (const auto* solid = std::get_if<Rgba8Bytes>(&fill)) {
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::memcpy(&rgba[i], solid->data(), 4);
  } else if (const auto* g = std::get_if<FillGradient>(&fill)) {
    const GradientRamp ramp = build_gradient_ramp(g->gradient.stops, main, g->gradient.reverse);
    const GradientGeometry geometry{shape_of(g->shape), g->start[0], g->start[1], g->end[0], g->end[1]};
    if (!gradient_degenerate(geometry)) fill_gradient(rgba, width, height, geometry, ramp, g->dither);
  } else if (const auto* p = std::get_if<PatternFillData>(&fill)) {
    fill_with_pattern_tile(rgba, width, height, PatternTile{p->width, p->height, p->pixels},
                           PatternPlacement{p->scale, p->phase[0], p->phase[1]});
  }
  return rgba;
}

std::expected<TileGrid, GpuTileError> render_fill_tiles(const LayerCommandContext& ctx, const FillKind& fill) {
  if (auto fault = tile_store_fault(*ctx.tiles)) return std::unexpected(*fault);
  std::vector<std::uint8_t> rgba = render_fill_pixels(fill, main_color(ctx), ctx.width, ctx.height);
  premultiply_linear_pixels(rgba);
  return grid_from_rgba(ctx.tiles, rgba, ctx.width, ctx.height);
}

void create_fill_layer(LayerCommandContext& ctx, FillKind fill) {
  if (!command_guard_passes(ctx) || ctx.doc.layers.empty()) return;
  if (animation(ctx)) return notice(ctx, kAnimationFillTitle, kAnimationFillBody);
  prepare(ctx);
  call(ctx.hooks.settle_composite_stroke);
  if (!render_fits(ctx)) return;
  auto tiles = render_fill_tiles(ctx, fill);
  if (!tiles) return;
  const std::string name = next_numbered_name(ctx.doc, "Fill ");
  const std::uint64_t index = add_named_raster_layer(ctx.doc, ctx.doc.active_layer + 1, name);
  Layer& layer = ctx.doc.layers[index];
  layer.fill = fill_record(std::move(fill));
  layer.tiles = std::move(*tiles);
  layer.occupancy = tile_occupancy(layer.tiles, ctx.doc.tiles_across);
  push_undo_entry(ctx.history, LayerAddedEntry{index, layer.id});
  call(ctx.hooks.mark_layer_changed, layer.id);
  invalidate(ctx);
}

void set_fill_color(LayerCommandContext& ctx, Rgba8Bytes color) {
  if (!editable_fill(ctx)) return;
  apply_edit(ctx, FillKind{color});
}

void set_gradient_fill_style(LayerCommandContext& ctx, GradientFillStyle style) {
  const FillKind* fill = editable_fill(ctx);
  const auto* g = fill ? std::get_if<FillGradient>(fill) : nullptr;
  if (!g) return;
  FillGradient next = *g;
  sanitize_gradient_stops(style.stops);
  next.gradient.stops = std::move(style.stops);
  next.gradient.reverse = style.reverse;
  next.gradient.shape = style.shape;
  next.gradient.dither = style.dither;
  next.shape = static_cast<std::uint32_t>(style.shape);
  next.dither = style.dither;
  apply_edit(ctx, std::move(next));
}

void set_gradient_fill_direction(LayerCommandContext& ctx, std::uint8_t direction) {
  const FillKind* fill = editable_fill(ctx);
  const auto* g = fill ? std::get_if<FillGradient>(fill) : nullptr;
  if (!g) return;
  FillGradient next = *g;
  const float w = static_cast<float>(ctx.width), h = static_cast<float>(ctx.height);
  switch (direction) {
    case 0: next.start = {0, h / 2}, next.end = {w, h / 2}; break;
    case 1: next.start = {w / 2, 0}, next.end = {w / 2, h}; break;
    default: next.start = {0, 0}, next.end = {w, h}; break;
  }
  apply_edit(ctx, std::move(next));
}

void set_pattern_fill_placement(LayerCommandContext& ctx, double scale, double offset_x, double offset_y) {
  const FillKind* fill = editable_fill(ctx);
  const auto* p = fill ? std::get_if<PatternFillData>(fill) : nullptr;
  if (!p) return;
  auto offset = [](double v) { return std::isfinite(v) ? std::clamp(v, -kOffsetLimit, kOffsetLimit) : 0.0; };
  PatternFillData next = *p;
  next.scale = std::isfinite(scale) ? std::clamp(scale, 1.0, 1000.0) : 100.0;
  next.phase = {offset(offset_x), offset(offset_y)};
  apply_edit(ctx, std::move(next));
}

std::expected<void, GpuTileError> render_fill_layers_again(LayerCommandContext& ctx) {
  for (Layer& layer : ctx.doc.layers) {
    if (!layer.fill) continue;
    if (!render_fits(ctx)) return {};
    auto tiles = render_fill_tiles(ctx, layer.fill->fill);
    if (!tiles) return std::unexpected(tiles.error());
    layer.tiles = std::move(*tiles);
    layer.occupancy = tile_occupancy(layer.tiles, ctx.doc.tiles_across);
    call(ctx.hooks.mark_layer_changed, layer.id);
  }
  return {};
}

bool fill_rect_opaque(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint32_t x0,
                      std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgb8 color) {
  if (width == 0 || height == 0) return false;
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;  // cannot overflow 64 bits
  if (bytes != rgba.size()) return false;
  if (!(x0 <= x1 && x1 < width && y0 <= y1 && y1 < height)) return false;
  const std::uint8_t px[4] = {color[0], color[1], color[2], 255};
  for (std::uint32_t y = y0; y <= y1; ++y) {
    std::uint8_t* row = rgba.data() + (std::size_t{y} * width + x0) * 4;
    for (std::uint32_t x = x0; x <= x1; ++x, row += 4) std::memcpy(row, px, 4);
  }
  return true;
}

}  // namespace quoril
