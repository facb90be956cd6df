#include "canvas/cpu/invalidation.h"

#include "canvas/cpu/render_list.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_entry.h"

#include <algorithm>
#include <utility>

namespace quoril {

PixelRect union_rect(const std::optional<PixelRect>& region, const PixelRect& r) {
  if (!region) return r;
  return {std::min(region->x0, r.x0), std::min(region->y0, r.y0), std::max(region->x1, r.x1),
          std::max(region->y1, r.y1)};
}

std::vector<std::uint64_t> tiles_in_canvas_rect(std::uint32_t width, std::uint32_t height,
                                                const PixelRect& r) {
  return tiles_in_rect(r.x0, r.y0, r.x1, r.y1, tiles_across_of(width), tiles_across_of(height));
}

void fold_edit_bounds(EditRegions& regions, std::span<const std::optional<PixelRect>> bounds) {
  if (!regions.edit_in_progress) return;
  for (const auto& b : bounds)
    if (b) regions.redraw = union_rect(regions.redraw, *b);
}

std::vector<std::uint64_t> take_dirty_tiles(EditRegions& regions, std::uint32_t width,
                                            std::uint32_t height) {
  regions.edit_in_progress = false;
  regions.redraw.reset();
  const auto pending = std::exchange(regions.pending_dirty, std::nullopt);
  if (!pending) return {};
  return tiles_in_canvas_rect(width, height, *pending);
}

std::vector<std::uint64_t> clone_layers_of(const DocumentLayers& doc, std::uint64_t source_id) {
  std::vector<std::uint64_t> out;
  for (const Layer& l : doc.layers)
    if (l.clone_source && l.clone_source->source_id == source_id) out.push_back(l.id);
  return out;
}

namespace {

void add(std::vector<CloneRefresh>& out, std::uint64_t layer,
         std::optional<std::vector<std::uint64_t>> tiles) {
  auto it = std::find_if(out.begin(), out.end(), [&](const CloneRefresh& r) { return r.layer_id == layer; });
  if (it == out.end()) {
    out.push_back({layer, std::move(tiles)});
  } else if (!tiles) {
    it->tiles.reset();
  } else if (it->tiles) {
    it->tiles->insert(it->tiles->end(), tiles->begin(), tiles->end());
  }
}

template <typename Entry>
void add_replaced_tiles(std::vector<CloneRefresh>& out, const Entry& e, const DocumentLayers& doc) {
  std::vector<std::uint64_t> tiles;
  for (const auto& snap : e.tiles) tiles.push_back(snap.tile_index);
  for (std::uint64_t clone : clone_layers_of(doc, e.layer_id)) add(out, clone, tiles);
}

void walk(const UndoEntry& entry, const DocumentLayers& doc, std::vector<CloneRefresh>& out) {
  if (const auto* g = entry.as<GroupEntry>()) {
    for (const UndoEntry& child : g->entries) walk(child, doc, out);
  } else if (const auto* t = entry.as<LayerTilesEntry>()) {
    add_replaced_tiles(out, *t, doc);
  } else if (const auto* p = entry.as<PlacedImageContentsEntry>()) {
    add_replaced_tiles(out, *p, doc);
  } else if (const auto* r = entry.as<LayerRemovedEntry>()) {
    if (r->layer && r->layer->clone_source) add(out, r->layer->id, std::nullopt);
  } else if (const auto* c = entry.as<CloneLinkEntry>()) {
    if (c->link) add(out, c->layer_id, std::nullopt);
  }
}

}  // namespace

std::vector<CloneRefresh> collect_clone_refresh(const UndoEntry& entry, const DocumentLayers& doc) {
  std::vector<CloneRefresh> out;
  walk(entry, doc, out);
  return out;
}

}  // namespace quoril
