// Layer and folder creation, the insertion rule and new documents.
#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "common/assert.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"

namespace quoril {

namespace {

// A valid unsigned 32-bit decimal: digits only after one optional "+", leading zeros allowed.
std::optional<std::uint32_t> parse_name_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(ch - '0');
    // Tested after each digit, so the value is at most 2^32 - 1 before the next multiplication and
    // 64 bits cannot overflow, however long the text is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return std::uint32_t(value);
}

}  // namespace

Layer make_layer(std::uint64_t id, std::string name, std::uint64_t cell_count) {
  Layer layer;
  layer.id = id;
  layer.name = std::move(name);
  // Cells start as null pointers, so no tile is allocated until something fills the cell.
  layer.tiles.assign(cell_count, nullptr);
  return layer;
}

Layer make_filled_layer(const std::shared_ptr<TileStore>& store, std::uint64_t id,
                        std::string name, std::uint64_t cell_count, const LinearColor& rgba) {
  Layer layer = make_layer(id, std::move(name), cell_count);
  // A layer without cells has no first tile to build the shared blob from.
  if (layer.tiles.empty()) return layer;
  // Every cell starts from one packed blob: a blob is never changed while shared, and a large
  // canvas then costs one tile's packing instead of thousands on the way to its first frame.
  layer.tiles[0] = solid_color_tile(store, rgba);
  // The tile's state is read under its mutex, and only the shared handle is copied out. The lock
  // ends with the lambda, before the other tiles are made.
  const SharedBytes blob = [&] {
    std::lock_guard lock(layer.tiles[0]->mutex);
    return layer.tiles[0]->state.packed;
  }();
  // Each cell gets a Tile object of its own; only the packed bytes are common to them.
  for (std::size_t i = 1; i < layer.tiles.size(); ++i) layer.tiles[i] = std::make_shared<Tile>(store, blob);
  return layer;
}

// Text after the prefix that is not a plain number is ignored: "Layer 2", "Layer 07" and "Layer 3
// copy" give "Layer 8" for the prefix "Layer ". With no match the result ends in 1. The 64-bit
// maximum keeps the final addition from wrapping at the u32 limit.
std::string next_numbered_name(const DocumentLayers& doc, std::string_view prefix) {
  std::uint64_t largest = 0;
  for (const auto& l : doc.layers) {
    std::string_view name = l.name;
    if (!name.starts_with(prefix)) continue;
    if (auto n = parse_name_number(name.substr(prefix.size())))
      largest = std::max<std::uint64_t>(largest, *n);
  }
  return fmt::format("{}{}", prefix, largest + 1);
}

// Keeps a top-level layer from splitting a folder's run. If the active layer is in a folder whose
// outermost ancestor covers layers 1 to 4, a requested index of 3 becomes 5. When the new layer
// joins the folder, or the active layer is loose, the index is used unchanged.
std::uint64_t new_layer_insert_index(const DocumentLayers& doc, std::uint64_t index,
                                     bool into_folder) {
  const Layer& active = active_layer(doc);
  if (into_folder || !active.folder) return index;
  auto chain = folder_chain(doc.folders, *active.folder);
  // An empty chain means the active layer's folder is itself the outermost one.
  std::uint64_t outer = chain.empty() ? *active.folder : chain.back();
  auto highest = folder_run(doc, outer).last;
  return highest ? *highest + 1 : index;
}

namespace {

// The common path for new raster and graphic layers. The folder and the position both come from
// the layer that is active on entry, so they must be worked out before the insertion changes the
// active index. The new layer ends up active and as the sole selection.
std::uint64_t add_named_layer(DocumentLayers& doc, std::uint64_t index, std::string name,
                              SharedRecord<GraphicContent> graphic) {
  note_structure_changed(doc);
  std::uint64_t id = doc.next_layer_id++;
  std::optional<std::uint64_t> folder;
  // The request for the top level holds for one layer: it is cleared here, and the next new layer
  // follows the active layer's folder again.
  if (doc.new_layer_at_top_level)
    doc.new_layer_at_top_level = false;
  else
    folder = active_layer(doc).folder;
  std::uint64_t at = new_layer_insert_index(doc, index, folder.has_value());
  // An insertion position beyond the end would be undefined behaviour for the vector.
  QUORIL_ASSERT(at <= doc.layers.size(), "new layer index past the end of the list");
  Layer layer = make_layer(id, std::move(name), doc.tile_count);
  layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
  layer.folder = folder;
  layer.graphic = std::move(graphic);
  doc.layers.insert(doc.layers.begin() + std::ptrdiff_t(at), std::move(layer));
  doc.active_layer = at;
  doc.selected_layers = {at};
  prune_folder_links(doc);
  return at;
}

}  // namespace

std::uint64_t add_raster_layer(DocumentLayers& doc, std::uint64_t index) {
  return add_named_layer(doc, index, next_numbered_name(doc, "Layer "), nullptr);
}

std::uint64_t add_named_raster_layer(DocumentLayers& doc, std::uint64_t index, std::string name) {
  return add_named_layer(doc, index, std::move(name), nullptr);
}

std::uint64_t add_graphic_layer(DocumentLayers& doc) {
  return add_named_layer(doc, doc.active_layer + 1, next_numbered_name(doc, "Graphic "),
                         std::make_shared<const GraphicContent>());
}

// The paper goes in at index 0, below everything and in no folder. Every existing layer moves up
// by one, so the active index and each selected index must follow: active 2 becomes 3.
void insert_paper_layer(DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                        const LinearColor& rgba) {
  note_structure_changed(doc);
  Layer paper = make_filled_layer(store, doc.next_layer_id++, "Paper", doc.tile_count, rgba);
  paper.occupancy = tile_occupancy(paper.tiles, doc.tiles_across);
  doc.layers.insert(doc.layers.begin(), std::move(paper));
  ++doc.active_layer;
  for (auto& s : doc.selected_layers) ++s;
  prune_folder_links(doc);
}

// Everything that can return an error runs before the document is touched, so a failed tile or
// mask copy leaves the layers, the ids and the selection as they were. The copy stays in the
// source's folder, so the target has to lie within or next to that folder's run to keep it in one
// piece.
std::expected<std::uint64_t, GpuTileError> duplicate_layers(DocumentLayers& doc,
                                                            const std::shared_ptr<TileStore>& store,
                                                            std::uint64_t source,
                                                            std::uint64_t target) {
  QUORIL_ASSERT(source < doc.layers.size(), "duplicate source index out of range");
  if (auto fault = tile_store_fault(*store)) return std::unexpected(*fault);
  // This reference points into the layer list, so it must not be used after the insertion below,
  // which can move the elements.
  const Layer& src = doc.layers[source];
  auto tiles = copy_grid_through_packed(store, src.tiles, false);
  if (!tiles) return std::unexpected(tiles.error());
  auto copy_mask = [&](const std::optional<LayerMask>& m)
      -> std::expected<std::optional<LayerMask>, GpuTileError> {
    // A layer without a mask is a success with an empty value, distinct from a failed copy.
    if (!m) return std::optional<LayerMask>{};
    auto t = copy_grid_through_packed(store, m->tiles, false);
    if (!t) return std::unexpected(t.error());
    return LayerMask{std::move(*t), m->enabled};
  };
  auto mask = copy_mask(src.mask);
  if (!mask) return std::unexpected(mask.error());
  auto painted = copy_mask(src.painted_mask);
  if (!painted) return std::unexpected(painted.error());

  // Made with no cells because the copied grid is moved in next. The id is only read here; the
  // counter advances once nothing can return an error any more.
  Layer copy = make_layer(doc.next_layer_id, fmt::format("{} copy", src.name), 0);
  copy.tiles = std::move(*tiles);
  copy.occupancy = tile_occupancy(copy.tiles, src.occupancy.tiles_across);
  copy.opacity = src.opacity;
  copy.blend_mode = src.blend_mode;
  copy.visible = src.visible;
  copy.transparency_locked = src.transparency_locked;
  copy.clipped = src.clipped;
  copy.locked = src.locked;
  copy.color_label = src.color_label;
  copy.folder = src.folder;
  copy.clone_source = src.clone_source;
  copy.mask = std::move(*mask);
  copy.painted_mask = std::move(*painted);
  // Shared immutable records: sharing them is the deep copy.
  copy.vector_mask = src.vector_mask;
  copy.text = src.text;
  copy.vector_strokes = src.vector_strokes;
  copy.graphic = src.graphic;
  copy.fill = src.fill;
  copy.adjustment = src.adjustment;
  copy.placed_image = src.placed_image;
  copy.retained_transform = src.retained_transform;
  copy.colorize = src.colorize;
  copy.live_effects = src.live_effects;

  note_structure_changed(doc);
  ++doc.next_layer_id;
  // A target past the end is clamped: with 5 layers, 9 becomes 5 and the copy goes on top.
  std::uint64_t at = std::min<std::uint64_t>(target, doc.layers.size());
  doc.layers.insert(doc.layers.begin() + std::ptrdiff_t(at), std::move(copy));
  doc.active_layer = at;
  doc.selected_layers = {at};
  prune_folder_links(doc);
  return at;
}

std::optional<std::uint64_t> new_folder_node(DocumentLayers& doc) {
  // The last id is never handed out, so the counter can never wrap to a used id.
  if (doc.next_folder_id == ~std::uint64_t{0}) return std::nullopt;
  FolderNode folder;
  folder.id = doc.next_folder_id++;
  // The number is the folder count plus one, not the largest number in use as for layers, so the
  // id and not the name identifies a folder.
  folder.name = fmt::format("Group {}", doc.folders.size() + 1);
  doc.folders.push_back(std::move(folder));
  note_structure_changed(doc);
  return doc.folders.back().id;
}

// The single bottom layer takes id 0 and the name "Paper" either way. Without a paper colour its
// cells are null.
DocumentLayers build_new_document(const std::shared_ptr<TileStore>& store, std::uint32_t width,
                                  std::uint32_t height,
                                  std::optional<PaperColor> paper) {
  GridSize g = grid_size_for_canvas(width, height);
  Layer bottom = paper ? make_filled_layer(store, 0, "Paper", g.tile_count, paper->rgba)
                       : make_layer(0, "Paper", g.tile_count);
  std::vector<Layer> layers;
  layers.push_back(std::move(bottom));
  DocumentLayers doc = document_layers_from_layers(std::move(layers), 0, g.tile_count,
                                                   g.tiles_across);
  doc.next_layer_id = 1;
  return doc;
}

DocumentLayers document_layers_from_layers(std::vector<Layer> layers, std::uint64_t active,
                                           std::uint64_t tile_count,
                                           std::uint64_t tiles_across) {
  DocumentLayers doc;
  doc.tile_count = tile_count;
  doc.tiles_across = tiles_across;
  for (auto& l : layers) l.occupancy = tile_occupancy(l.tiles, tiles_across);
  std::uint64_t largest = 0;
  for (const auto& l : layers) largest = std::max(largest, l.id);
  // An id of 2^64 - 1 would wrap the counter to 0, which is why loaded ids are checked before they
  // get here.
  doc.next_layer_id = layers.empty() ? 0 : largest + 1;
  // The active index is clamped to the last layer; an empty list gives 0, and the selection then
  // still holds that 0.
  doc.active_layer = layers.empty() ? 0 : std::min<std::uint64_t>(active, layers.size() - 1);
  doc.selected_layers = {doc.active_layer};
  doc.layers = std::move(layers);
  doc.change_stamp = draw_layer_change_stamp();
  return doc;
}

}  // namespace quoril
