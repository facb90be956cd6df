// Retained transforms of the live document's layers.
#include "app/tools/canvas_tool_input.h"
#include "app/tools/retained_transform_host.h"

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "app/effects/effects_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/effects/filter_host.h"
#include "app/tools/liquefy_host.h"
#include "app/effects/live_effects_check.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/tool_host.h"
#include "canvas/compositor.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "common/rle_plane.h"
#include "diagnostics/crash_log.h"
#include "document/canvas_raster.h"
#include "document/layers.h"
#include "document/tile_copy.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "records/doc_restore_records.h"
#include "tools/transform/live_layer_edit.h"
#include "tools/transform/retained_transform.h"
#include "ui/tools/tool_settings.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

bool plain_raster(const Layer& l) {
  return !(l.text || l.vector_strokes || l.graphic || l.fill || l.adjustment || l.clone_source || l.colorize);
}

// FNV-1a over the layer's pixels at the kept tile indices, read back where the GPU is newer.
std::expected<std::uint64_t, GpuTileError> layer_fingerprint(AppCore& app, const Layer& layer,
                                                             const RetainedTransformData& kept) {
  std::vector<TileRef> present;
  for (const auto& [index, base] : kept.tiles)
    if (index < layer.tiles.size() && layer.tiles[index]) present.push_back(layer.tiles[index]);
  auto blobs = read_tile_blobs(*app.store, present);
  if (!blobs) return std::unexpected(blobs.error());
  std::vector<TileBlob> copies;
  copies.reserve(blobs->size());
  for (const SharedBytes& b : *blobs) copies.emplace_back(b.data(), b.data() + b.size());
  std::vector<FingerprintEntry> entries;
  std::size_t next = 0;
  for (const auto& [index, base] : kept.tiles) {
    const bool has = index < layer.tiles.size() && layer.tiles[index];
    entries.push_back({index, has ? &copies[next++] : nullptr});
  }
  return fingerprint_tiles(entries);
}

void set_retained(DocumentsPart& app, Layer& layer, SharedRecord<RetainedTransform> next) {
  push_undo_entry(*app.live->content.undo_history, RetainedTransformEntry{layer.id, layer.retained_transform});
  layer.retained_transform = std::move(next);
  ++app.live->content.layers_state.revision;
}

void show_unreadable_layer(AppCore& app, const std::string& reason) {
  show_notice(app, std::string(tr("notice.edit_transform.title")),
              tr_args("notice.edit_transform.unreadable", {{"reason", reason}}));
}

void drop_retained_transform(DocumentsPart& app, std::uint64_t layer_id, const std::string& detail) {
  if (!app.live || !app.live->content.undo_history) return;
  DocumentLayers& layers = app.live->content.layers_state;
  if (const auto index = layer_index_of(layers, layer_id); index && layers.layers[*index].retained_transform)
    set_retained(app, layers.layers[*index], nullptr);
  show_status(app, std::string(tr("notice.edit_transform.rasterized.title")), detail, true);
  request_app_redraw(app);
}

Layer* active_with_retained(DocumentsPart& app) {
  if (!app.live) return nullptr;
  DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer == 0 || layers.active_layer >= layers.layers.size()) return nullptr;
  Layer& l = layers.layers[layers.active_layer];
  if (!l.retained_transform || l.locked || !plain_raster(l)) return nullptr;
  return &l;
}

void edit_transform(App& app) {
  if (!app.live || !app.store || !app.live->content.undo_history || open_transform_session(app)) return;
  RasterToolsState& st = raster_tools_state(app);
  if (st.liquefy || st.shape_drag || raster_tools_working(app) || filter_dialog_open(app)) {
    show_notice_keys(app, "notice.finish_edit.title", "notice.finish_edit.text");
    return;
  }
  settle_canvas_paint(app);
  Layer* layer = active_with_retained(app);
  if (layer == nullptr) return;
  LoadedDocument& doc = app.live->content;
  const RetainedTransformData& kept = layer->retained_transform->data;
  const std::uint64_t id = layer->id;
  if (layer_transform_keyed_now(app, id)) {
    show_notice_keys(app, "notice.fill.transform_key.title", "notice.edit_transform.key.text");
    return;
  }
  if (!transform_state_is_valid(kept, doc.width, doc.height, doc.layers_state.tile_count))
    return drop_retained_transform(app, id, std::string(tr("notice.edit_transform.no_fit")));
  const auto print = layer_fingerprint(app, *layer, kept);
  if (!print) {
    show_unreadable_layer(app, print.error().message());
    return;
  }
  if (*print != kept.value)
    return drop_retained_transform(app, id, std::string(tr("notice.edit_transform.painted")));
  const auto [ax, ay, aw, ah] = kept.source_box;
  auto source = decode_rle_u32_plane(kept.source, std::uint64_t{aw} * ah);
  if (!source)
    return drop_retained_transform(app, id, std::string(tr("notice.edit_transform.source_lost")));

  // The re-opened session draws the layer's live effects again from its pixels.
  if (!check_live_effects_preview(app, std::span(&id, 1), true, "Edit Transform")) return;
  append_crash_log_line(fmt::format("edit_retained_transform: layer {} at {}x{}, {} footprint tile(s)", id, doc.width,
                                    doc.height, kept.tiles.size()));

  const bool warp = std::holds_alternative<RetainedWarp>(kept.params);
  const ToolId kind = warp ? tool::kMesh : tool::kTransform;
  const ToolId saved_tool = canvas_tool(app).value_or(tool::kBrush);
  set_canvas_tool(app, kind);
  layer = active_with_retained(app);
  if (layer == nullptr) return;
  // The layer goes back to what lay under the result; Cancel rolls this group back, Confirm
  // closes it with the new result, so either way it is one step.
  // What lay under the result stays under the re-opened session's pixels: the layer as it
  // is with the kept cells put back.
  std::vector<std::uint8_t> background;
  if (std::any_of(kept.tiles.begin(), kept.tiles.end(), [](const auto& k) { return k.second.has_value(); })) {
    auto under = read_grid_pixels(app.store, layer->tiles, doc.width, doc.height);
    if (!under) {
      record_tile_fault(*app.store, under.error());
      show_unreadable_layer(app, under.error().message());
      return;
    }
    const GridSize grid = grid_size_for_canvas(doc.width, doc.height);
    for (const auto& [index, base] : kept.tiles) {
      const TilePixels cell = base ? unpack_tile_blob(*base) : TilePixels(kTileBytes, 0);
      const auto tx = static_cast<std::uint32_t>(index % grid.tiles_across * kTileSize);
      const auto ty = static_cast<std::uint32_t>(index / grid.tiles_across * kTileSize);
      for (std::uint32_t y = ty; y < std::min(ty + kTileSize, doc.height) && tx < doc.width; ++y)
        std::copy_n(cell.data() + std::size_t(y - ty) * kTileSize * 4, std::size_t(std::min(kTileSize, doc.width - tx)) * 4,
                    under->data() + (std::size_t{y} * doc.width + tx) * 4);
    }
    background = std::move(*under);
  }
  UndoHistory& history = *doc.undo_history;
  std::vector<std::uint64_t> cells = retained_source_tile_slots(kept.tiles);
  begin_undo_group(history);
  if (auto pushed = push_layer_tiles_undo(history, *app.store, *layer, cells); !pushed) {
    end_undo_group(history);
    record_tile_fault(*app.store, pushed.error());
    show_unreadable_layer(app, pushed.error().message());
    return;
  }
  for (const auto& [index, base] : kept.tiles) {
    TileRef tile;
    if (base) tile = tile_from_packed(app.store, *base).value_or(TileRef{});
    set_layer_cell(*layer, index, std::move(tile));
  }
  if (app.gpu && app.gpu->compositor) mark_tiles_dirty(*app.gpu->compositor, cells);

  TransformLive t;
  t.edit = begin_live_layer_edit(*layer);
  t.edit.background = std::move(background);
  t.tool = kind;
  t.lifted = std::make_shared<const std::vector<std::uint8_t>>(std::move(*source));
  t.source = TransformSource{*t.lifted, ax, ay, aw, ah};
  const std::array<float, 4> area{float(ax), float(ay), float(aw), float(ah)};
  if (warp) {
    const auto& w = std::get<RetainedWarp>(kept.params);
    t.geo = start_transform_geometry(ax, ay, ax + aw - 1, ay + ah - 1, area, TransformMode::Free);
    t.mesh = mesh_from_retained(w);
    app_tool_settings(app).mesh_grid_size = t.mesh.columns;
    for (const Vec2f& p : w.points) t.mesh_points.push_back({p[0], p[1]});
  } else {
    t.geo = geometry_from_retained(std::get<RetainedAffine>(kept.params), area);
    app_tool_settings(app).transform_mode = static_cast<std::uint8_t>(t.geo.mode);
  }
  t.opened_at = t.geo.params;
  t.saved_tool = saved_tool == kind ? tool::kBrush : saved_tool;
  t.reopened = true;
  st.transform = std::move(t);
  st.last_tool = kind;
  app_tool_settings(app).active = kind;  // the strip shows the session's tool, and gives the saved one back at its end
  ++doc.layers_state.revision;
  show_status_keys(app, "notice.edit_transform.editing.title", "notice.edit_transform.editing.text", true);
  request_app_redraw(app);
}

}  // namespace

void retain_committed_transform(DocumentsPart& app, const TransformLive& t, std::span<const std::uint64_t> cells) {
  if (!app.live || !app.store || !app.live->content.undo_history || !t.lifted) return;
  DocumentLayers& layers = app.live->content.layers_state;
  const auto index = layer_index_of(layers, t.edit.layer_id);
  if (!index) return;
  Layer& layer = layers.layers[*index];
  if (!plain_raster(layer) || layer.live_effects) return;
  RetainedTransformData kept;
  kept.layer_id = layer.id;
  kept.source_box = {t.source.x, t.source.y, t.source.width, t.source.height};
  kept.source = encode_rle_u32_plane(*t.lifted);
  // Under the result lies what the session left on the layer: nothing when it lifted every
  // pixel, else the pixels outside the selection.
  TilePixels under(kTileBytes);
  const std::uint32_t w = app.live->content.width, h = app.live->content.height;
  for (const std::uint64_t c : cells)
    kept.tiles.push_back({static_cast<std::uint32_t>(c), background_cell(t.edit, w, h, c, under)
                                                             ? StoredTile{SharedBytes{pack_tile(under)}}
                                                             : StoredTile{}});
  if (t.tool == tool::kMesh) {
    kept.params = retained_warp(t.mesh, t.mesh_points);
  } else {
    kept.params = retained_affine(t.geo.params, t.geo.mode);
  }
  const auto print = layer_fingerprint(app, layer, kept);
  if (!print) return;
  kept.value = *print;
  if (retained_transform_bytes(kept) > kRetainedTransformLimit) {
    if (layer.retained_transform) set_retained(app, layer, nullptr);
    show_status_keys(app, "notice.edit_transform.too_large.title", "notice.edit_transform.too_large.text", true);
    return;
  }
  set_retained(app, layer, std::make_shared<const RetainedTransform>(RetainedTransform{std::move(kept)}));
}

bool edit_transform_available(ToolsPart& app) { return !open_transform_session(app) && active_with_retained(app) != nullptr; }

void register_retained_transform_routes(App& app) {
  app.asks.add_app_route(app, ActionTag::EditTransform, [a = &app](AppAction&&) { edit_transform(*a); });
  app.asks.add_app_route(app, ActionTag::FlattenTransform, [a = &app](AppAction&&) {
    if (!a->live || open_transform_session(*a)) return;
    const DocumentLayers& layers = a->live->content.layers_state;
    if (layers.active_layer >= layers.layers.size() || !layers.layers[layers.active_layer].retained_transform) return;
    drop_retained_transform(*a, layers.layers[layers.active_layer].id,
                            std::string(tr("notice.edit_transform.flattened")));
  });
}

}  // namespace quoril
