#include "canvas/cpu/vector_layer_tiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>
#include <utility>

#include <tbb/parallel_for.h>

#include "canvas/cpu/vector_raster.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "common/numeric.h"
#include "document/tile_grid.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "vector/draw_list.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

// The cells of an inclusive canvas rectangle; none when it misses the canvas.
std::vector<std::uint64_t> cells_of_rect(const std::array<float, 4>& r, std::uint32_t width, std::uint32_t height) {
  if (!(r[2] >= 0 && r[3] >= 0 && r[0] < float(width) && r[1] < float(height) && r[0] <= r[2] && r[1] <= r[3])) return {};
  const GridSize grid = grid_size_for_canvas(width, height);
  auto clamp_to = [](float v, std::uint32_t size) {
    return saturating_cast<std::uint64_t>(std::clamp(v, 0.0f, float(size - 1)));
  };
  return tiles_in_rect(clamp_to(r[0], width), clamp_to(r[1], height), clamp_to(r[2], width), clamp_to(r[3], height),
                       grid.tiles_across, grid.tiles_down);
}

// Up to this many cells draw on the calling thread: waking the pool costs more than it saves.
constexpr std::size_t kSerialCells = 4;

// The tiles of the listed cells drawn from a draw list (null where a cell shows no visible
// pixel), in the cells' order; `tile_count` the layer grid's cells. `measured` holds the
// objects' bounds when the caller has them.
std::vector<TileRef> draw_cells(const std::vector<DrawItem>& items, const PatternTileCache& patterns,
                                const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height,
                                std::uint64_t tile_count, std::span<const std::uint64_t> cells, ColorMixing mixing,
                                const DrawBoundsMemo* measured = nullptr) {
  const GridSize grid = grid_size_for_canvas(width, height);
  // Tiles are independent: many are drawn across the task pool, every object measured once for
  // all of them, and handed to the store in order afterwards.
  std::vector<std::optional<TileBlob>> packed(cells.size());
  const DrawBoundsMemo own = measured ? DrawBoundsMemo{} : measure_draw_bounds(items);
  const DrawBoundsMemo& memo = measured ? *measured : own;
  VectorRegionBuffers buffers;
  auto draw_cell = [&](std::size_t k) {
    const std::uint64_t cell = cells[k];
    if (cell >= tile_count || items.empty()) return;
    const std::int64_t x0 = std::int64_t(cell % grid.tiles_across) * kTileSize;
    const std::int64_t y0 = std::int64_t(cell / grid.tiles_across) * kTileSize;
    CanvasRegion area{x0, y0, std::min<std::int64_t>(x0 + kTileSize, width), std::min<std::int64_t>(y0 + kTileSize, height)};
    const std::vector<std::uint8_t> pixels = render_vector_region(items, area, &patterns, &memo, {}, mixing, &buffers);
    if (std::none_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; })) return;
    std::vector<std::uint8_t> tile(kTileBytes, 0);
    const std::size_t row_bytes = std::size_t(area.width()) * 4;
    for (std::int64_t y = 0; y < area.height(); ++y)
      std::copy_n(&pixels[std::size_t(y) * row_bytes], row_bytes, &tile[std::size_t(y) * kTileSize * 4]);
    packed[k] = pack_tile(tile);
  };
  if (cells.size() <= kSerialCells) {
    for (std::size_t k = 0; k < cells.size(); ++k) draw_cell(k);
  } else {
    tbb::parallel_for(std::size_t{0}, cells.size(), draw_cell);
  }
  std::vector<TileRef> out(cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k)
    if (packed[k]) out[k] = tile_from_packed(store, *packed[k]).value_or(nullptr);
  return out;
}

// Draws the listed cells of the layer again from its artwork; `built` is the artwork's draw
// list when the caller already has it.
void render_vector_layer_cells(Layer& layer, const std::shared_ptr<TileStore>& store, std::uint32_t width,
                               std::uint32_t height, std::span<const std::uint64_t> cells,
                               std::span<const std::shared_ptr<const SymbolDefinition>> symbols, ColorMixing mixing,
                               std::optional<std::vector<DrawItem>> built = std::nullopt) {
  if (cells.empty()) return;
  const std::vector<DrawItem> items = built ? std::move(*built) : build_draw_list(layer.graphic->nodes);
  // Each pattern is drawn once per re-render, however many tiles and objects use it.
  const PatternTileCache patterns = render_pattern_tiles(layer.graphic->nodes, symbols);
  set_vector_layer_cells(layer, cells,
                         draw_cells(items, patterns, store, width, height, layer.tiles.size(), cells, mixing));
}

}  // namespace

std::vector<std::uint64_t> render_vector_layer_tiles(Layer& layer, const std::shared_ptr<TileStore>& store,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::optional<std::array<float, 4>> region,
                                                     std::span<const std::shared_ptr<const SymbolDefinition>> symbols,
                                                     ColorMixing mixing) {
  if (!layer.graphic || width == 0 || height == 0) return {};
  const std::vector<std::uint64_t> cells =
      cells_of_rect(region.value_or(std::array<float, 4>{0, 0, float(width - 1), float(height - 1)}), width, height);
  render_vector_layer_cells(layer, store, width, height, cells, symbols, mixing);
  return cells;
}

void render_vector_layer_tiles(Layer& layer, const std::shared_ptr<TileStore>& store, std::uint32_t width,
                               std::uint32_t height, const PreparedVectorArtwork& artwork,
                               std::span<const std::shared_ptr<const SymbolDefinition>> symbols, ColorMixing mixing) {
  if (!layer.graphic || width == 0 || height == 0) return;
  // Artwork made ready from other nodes would draw what the layer does not hold.
  if (artwork.graphic != layer.graphic) {
    render_vector_layer_tiles(layer, store, width, height, std::nullopt, symbols, mixing);
    return;
  }
  const std::vector<std::uint64_t> cells =
      cells_of_rect(std::array<float, 4>{0, 0, float(width - 1), float(height - 1)}, width, height);
  if (cells.empty()) return;
  set_vector_layer_cells(layer, cells,
                         draw_cells(artwork.items, artwork.patterns, store, width, height, layer.tiles.size(), cells,
                                    mixing, &artwork.bounds));
}

void redraw_vector_layer_cells(Layer& layer, const std::shared_ptr<TileStore>& store, std::uint32_t width,
                               std::uint32_t height, std::span<const std::uint64_t> cells,
                               std::span<const std::shared_ptr<const SymbolDefinition>> symbols, ColorMixing mixing) {
  if (layer.graphic && width != 0 && height != 0)
    render_vector_layer_cells(layer, store, width, height, cells, symbols, mixing);
}

std::vector<TileRef> draw_vector_cells(std::span<const std::shared_ptr<const VectorNode>> nodes,
                                       const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint64_t> cells,
                                       std::span<const std::shared_ptr<const SymbolDefinition>> symbols,
                                       ColorMixing mixing) {
  if (cells.empty() || width == 0 || height == 0) return std::vector<TileRef>(cells.size());
  const VectorNodeList list(nodes.begin(), nodes.end());
  const std::vector<DrawItem> items = build_draw_list(list);
  const PatternTileCache patterns = render_pattern_tiles(list, symbols);
  return draw_cells(items, patterns, store, width, height, grid_size_for_canvas(width, height).tile_count, cells,
                    mixing);
}

void set_vector_layer_cells(Layer& layer, std::span<const std::uint64_t> cells, std::vector<TileRef> tiles) {
  for (std::size_t k = 0; k < cells.size() && k < tiles.size(); ++k) {
    if (cells[k] >= layer.tiles.size()) continue;
    // A cell without a visible pixel becomes an empty cell.
    set_layer_cell(layer, cells[k], std::move(tiles[k]));
  }
}

namespace {

// ---- what a commit must draw again -------------------------------------------------------
//
// Two artworks paint the same pixels outside a region when their draw lists, with the entries
// that differ taken out, hold the same entries in the same order: an entry's pixels depend
// only on the object (never edited in place while another list holds it), its transform, its
// clip and, for a group entry, everything inside it. So the entries of the new list that keep
// the longest run of old entries in order are left alone, and only the bounds of the entries
// that came, went or changed their place in the stack are drawn again. Grouping and
// ungrouping draw nothing then; a restack draws only what it moved.

bool same_clip(const DrawClip* a, const DrawClip* b) {
  for (; a && b; a = a->outer.get(), b = b->outer.get())
    if (a->mask != b->mask || a->transform != b->transform || a->mode != b->mode) return false;
  return a == b;
}

bool same_clip(const std::optional<DrawClip>& a, const std::optional<DrawClip>& b) {
  return same_clip(a ? &*a : nullptr, b ? &*b : nullptr);
}

bool same_entry(const DrawItem& a, const DrawItem& b) {
  if (a.object != b.object || a.transform != b.transform || !same_clip(a.clip, b.clip)) return false;
  if (a.object) return true;
  if (a.symbol != b.symbol || a.opacity != b.opacity || a.isolate != b.isolate || a.clip_mode != b.clip_mode ||
      a.blend != b.blend || a.children.size() != b.children.size())
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!same_entry(a.children[i], b.children[i])) return false;
  return true;
}

std::uint64_t mix_hash(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ull + (h >> 29); }

std::uint64_t entry_hash(const DrawItem& item) {
  std::uint64_t h = mix_hash(0xcbf29ce484222325ull, reinterpret_cast<std::uintptr_t>(item.object));
  for (float f : item.transform) h = mix_hash(h, std::bit_cast<std::uint32_t>(f));
  for_each_clip(item.clip, [&](const DrawClip& c) { h = mix_hash(h, reinterpret_cast<std::uintptr_t>(c.mask)); });
  for (const DrawItem& child : item.children) h = mix_hash(h, entry_hash(child));
  return h;
}

void grow(std::optional<std::array<float, 4>>& into, const std::array<float, 4>& b) {
  if (!into)
    into = b;
  else
    into = std::array<float, 4>{std::min((*into)[0], b[0]), std::min((*into)[1], b[1]), std::max((*into)[2], b[2]),
                                std::max((*into)[3], b[3])};
}

// What an entry can paint, clip or not.
std::optional<std::array<float, 4>> entry_bounds(const DrawItem& item) {
  if (item.object) return object_paint_bounds(*item.object, item.transform);
  std::optional<std::array<float, 4>> out;
  for (const DrawItem& child : item.children)
    if (auto b = entry_bounds(child)) grow(out, *b);
  return out;
}

// For each new entry, the index of the same old entry (each old one taken once), or none.
std::vector<std::optional<std::size_t>> match_entries(const std::vector<DrawItem>& before,
                                                      const std::vector<DrawItem>& after) {
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
  for (std::size_t i = before.size(); i-- > 0;) by_hash[entry_hash(before[i])].push_back(i);
  std::vector<std::optional<std::size_t>> out(after.size());
  for (std::size_t j = 0; j < after.size(); ++j) {
    auto it = by_hash.find(entry_hash(after[j]));
    if (it == by_hash.end()) continue;
    std::vector<std::size_t>& candidates = it->second;  // last is the earliest old index
    for (std::size_t k = candidates.size(); k-- > 0;) {
      if (!same_entry(before[candidates[k]], after[j])) continue;
      out[j] = candidates[k];
      candidates.erase(candidates.begin() + std::ptrdiff_t(k));
      break;
    }
  }
  return out;
}

// The new entries whose matched old indices form a longest increasing run keep their place.
std::vector<bool> entries_in_place(const std::vector<std::optional<std::size_t>>& matched) {
  std::vector<std::size_t> tail_index, tail_value;  // patience sorting
  std::vector<std::optional<std::size_t>> previous(matched.size());
  for (std::size_t j = 0; j < matched.size(); ++j) {
    if (!matched[j]) continue;
    const std::size_t v = *matched[j];
    const auto pos = std::size_t(std::lower_bound(tail_value.begin(), tail_value.end(), v) - tail_value.begin());
    if (pos > 0) previous[j] = tail_index[pos - 1];
    if (pos == tail_value.size()) {
      tail_value.push_back(v);
      tail_index.push_back(j);
    } else {
      tail_value[pos] = v;
      tail_index[pos] = j;
    }
  }
  std::vector<bool> kept(matched.size(), false);
  if (tail_index.empty()) return kept;
  for (std::optional<std::size_t> j = tail_index.back(); j; j = previous[*j]) kept[*j] = true;
  return kept;
}

// What a node can paint, its hidden parts included (they may just have been shown or hidden).
std::optional<std::array<float, 4>> node_paint_bounds(const VectorNode& node) {
  struct Level {
    const VectorNodeList* list;
    std::size_t next;
    VectorTransform to_root;
  };
  std::optional<std::array<float, 4>> bounds;
  auto add = [&](const VectorObject& o, const VectorTransform& t) {
    if (auto b = object_paint_bounds(o, compose_transforms(t, o.transform))) grow(bounds, *b);
  };
  if (const VectorObject* o = node.object()) {
    add(*o, kIdentityTransform);
    return bounds;
  }
  std::vector<Level> stack{{&node.group()->children, 0, node.group()->transform}};
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.list->size()) {
      stack.pop_back();
      continue;
    }
    const VectorNode& n = *(*top.list)[top.next++];
    if (const VectorGroup* g = n.group())
      stack.push_back({&g->children, 0, compose_transforms(top.to_root, g->transform)});
    else
      add(*n.object(), top.to_root);
  }
  return bounds;
}

// Up to this many top-level objects changing are measured as they are; more, or any group,
// go through the draw-list comparison, which finds regrouped objects unchanged.
constexpr std::size_t kFewChangedNodes = 64;

// The cells whose pixels may differ between the two artworks, ascending and once each, and
// the new artwork's draw list when the comparison built it (the redraw then reuses it).
struct ChangedCells {
  std::vector<std::uint64_t> cells;
  std::optional<std::vector<DrawItem>> new_items;
};

ChangedCells changed_cells(const VectorNodeList& old_nodes, const VectorNodeList& new_nodes, std::uint32_t width,
                           std::uint32_t height) {
  ChangedCells out;
  std::vector<std::uint64_t>& cells = out.cells;
  auto finish = [&] {
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return std::move(out);
  };
  {
    // Top-level nodes are replaced, never changed in place: those that came, went or left the
    // longest run kept in order are all that can paint differently.
    // The shared head and tail stay as they are; only the middle is compared.
    std::size_t head = 0, tail = 0;
    const std::size_t shorter = std::min(old_nodes.size(), new_nodes.size());
    while (head < shorter && old_nodes[head] == new_nodes[head]) ++head;
    while (tail < shorter - head && old_nodes[old_nodes.size() - 1 - tail] == new_nodes[new_nodes.size() - 1 - tail]) ++tail;
    const std::size_t old_end = old_nodes.size() - tail, new_end = new_nodes.size() - tail;
    std::unordered_map<const VectorNode*, std::size_t> old_index;
    for (std::size_t i = head; i < old_end; ++i) old_index.emplace(old_nodes[i].get(), i);
    std::vector<std::optional<std::size_t>> matched(new_end - head);
    for (std::size_t j = head; j < new_end; ++j)
      if (auto it = old_index.find(new_nodes[j].get()); it != old_index.end()) matched[j - head] = it->second;
    const std::vector<bool> kept = entries_in_place(matched);
    std::vector<bool> old_kept(old_end - head, false);
    std::vector<const VectorNode*> changed;
    for (std::size_t j = head; j < new_end; ++j) {
      if (kept[j - head])
        old_kept[*matched[j - head] - head] = true;
      else
        changed.push_back(new_nodes[j].get());
    }
    for (std::size_t i = head; i < old_end; ++i)
      if (!old_kept[i - head]) changed.push_back(old_nodes[i].get());
    // A group that came or went may hold the very objects that went or came (grouping,
    // ungrouping): the draw lists tell.
    const bool groups = std::any_of(changed.begin(), changed.end(), [](const VectorNode* n) { return n->is_group(); });
    if (changed.size() <= kFewChangedNodes && !groups) {
      for (const VectorNode* n : changed)
        if (auto b = node_paint_bounds(*n))
          for (std::uint64_t c : cells_of_rect(*b, width, height)) cells.push_back(c);
      return finish();
    }
  }
  const std::vector<DrawItem> before = build_draw_list(old_nodes);
  const std::vector<DrawItem>& after = out.new_items.emplace(build_draw_list(new_nodes));
  const std::vector<std::optional<std::size_t>> matched = match_entries(before, after);
  const std::vector<bool> kept = entries_in_place(matched);
  std::vector<bool> old_kept(before.size(), false);
  auto dirty = [&](const DrawItem& item) {
    if (auto b = entry_bounds(item))
      for (std::uint64_t c : cells_of_rect(*b, width, height)) cells.push_back(c);
  };
  for (std::size_t j = 0; j < after.size(); ++j) {
    if (kept[j])
      old_kept[*matched[j]] = true;
    else
      dirty(after[j]);
  }
  for (std::size_t i = 0; i < before.size(); ++i)
    if (!old_kept[i]) dirty(before[i]);
  return finish();
}

// A commit's or a preview's new artwork in the layer; the cells it changed are drawn at once
// (`draw`), else handed back for the caller to draw.
std::optional<std::vector<std::uint64_t>> replace_artwork(DocumentLayers& doc, UndoHistory* history,
                                                          std::uint64_t layer_index,
                                                          std::vector<std::shared_ptr<const VectorNode>> nodes,
                                                          const std::shared_ptr<TileStore>& store, std::uint32_t width,
                                                          std::uint32_t height, bool draw) {
  if (layer_index >= doc.layers.size() || !doc.layers[layer_index].graphic) return std::nullopt;
  Layer& layer = doc.layers[layer_index];
  ChangedCells changed = width == 0 || height == 0 ? ChangedCells{} : changed_cells(layer.graphic->nodes, nodes, width, height);
  auto content = std::make_shared<GraphicContent>(*layer.graphic);
  if (history) {
    VectorLayerArtworkEntry entry;
    entry.layer_id = layer.id;
    entry.objects = std::exchange(content->nodes, std::move(nodes));
    entry.selection = history->object_selection_slot;
    layer.graphic = std::move(content);
    ++doc.revision;
    push_undo_entry(*history, std::move(entry));
  } else {
    content->nodes = std::move(nodes);
    layer.graphic = std::move(content);
    ++doc.revision;
  }
  // The draw list points at the objects, which moved into the layer with their nodes.
  if (draw)
    render_vector_layer_cells(layer, store, width, height, changed.cells, doc.symbols,
                              doc.color_mixing, std::move(changed.new_items));
  return std::move(changed.cells);
}

}  // namespace

std::vector<std::uint64_t> vector_artwork_changed_cells(std::span<const std::shared_ptr<const VectorNode>> before,
                                                        std::span<const std::shared_ptr<const VectorNode>> after,
                                                        std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {};
  return changed_cells(VectorNodeList(before.begin(), before.end()), VectorNodeList(after.begin(), after.end()), width,
                       height)
      .cells;
}

bool commit_vector_artwork(DocumentLayers& doc, UndoHistory& history, std::uint64_t layer_index,
                           std::vector<std::shared_ptr<const VectorNode>> nodes,
                           const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height,
                           std::vector<std::uint64_t>* redrawn) {
  const auto cells = replace_artwork(doc, &history, layer_index, std::move(nodes), store, width, height, true);
  if (cells && redrawn) redrawn->insert(redrawn->end(), cells->begin(), cells->end());
  return cells.has_value();
}

std::optional<std::vector<std::uint64_t>> commit_vector_artwork_undrawn(DocumentLayers& doc, UndoHistory& history,
                                                                        std::uint64_t layer_index,
                                                                        std::vector<std::shared_ptr<const VectorNode>> nodes,
                                                                        std::uint32_t width, std::uint32_t height) {
  return replace_artwork(doc, &history, layer_index, std::move(nodes), nullptr, width, height, false);
}

bool show_vector_artwork(DocumentLayers& doc, std::uint64_t layer_index, std::vector<std::shared_ptr<const VectorNode>> nodes,
                         const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint64_t>* redrawn) {
  const auto cells = replace_artwork(doc, nullptr, layer_index, std::move(nodes), store, width, height, true);
  if (cells && redrawn) redrawn->insert(redrawn->end(), cells->begin(), cells->end());
  return cells.has_value();
}

std::optional<std::vector<std::uint64_t>> show_vector_artwork_undrawn(DocumentLayers& doc, std::uint64_t layer_index,
                                                                      std::vector<std::shared_ptr<const VectorNode>> nodes,
                                                                      std::uint32_t width, std::uint32_t height) {
  return replace_artwork(doc, nullptr, layer_index, std::move(nodes), nullptr, width, height, false);
}

}  // namespace quoril
