/*
 * Builds a new document out of the layers, folders and masks a layered reader hands over, emptying
 * that hand-over as it goes. The canvas is checked first, then the layers are made one at a time
 * in list order: pixels become tiles, and masks, vector artwork and effects are added. The
 * finished list goes through build_loaded_layers, the folder tree is installed on the result, and
 * the folders' masks come last. A step that fails ends the whole build with its text, whereas a
 * plane whose size or place does not match the canvas just gives an empty layer or no mask.
 */
#include "io/raster/layered_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <utility>

#include "effects/layer_effect_entries.h"
#include "color/adjustment_layer.h"
#include "document/canvas_raster.h"
#include "records/doc_restore_records.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "io/native/load/doc_restore_census.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "io/raster/image_document.h"
#include "vector/vector_mask.h"
#include "vector/vector_node.h"

namespace quoril {

namespace {

// An empty name counts as blank too, since the search then finds nothing.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

// A plane kept within bounds fits them and the canvas.
bool fits(const ImportedBounds& b, std::size_t plane_bytes, std::size_t bpp, std::uint32_t width,
          std::uint32_t height) {
  // The corner is tested before the subtractions, which are unsigned and would wrap for a corner
  // outside the canvas. On a 100 pixel wide canvas, left 90 with width 20 fails because 20 is more
  // than the 10 left over.
  return b.left <= width && b.top <= height && b.width <= width - b.left && b.height <= height - b.top &&
         plane_bytes == std::size_t{b.width} * b.height * bpp;
}

// The mask grid of a canvas-size plane (one kept within bounds is widened to the canvas for
// it, one mask at a time); a plane of another size brings no mask. Fails only when the
// widened plane cannot be allocated.
std::expected<std::optional<LayerMask>, std::string> imported_mask(const std::shared_ptr<TileStore>& store,
                                                                   std::optional<ImportedMask>& mask,
                                                                   std::uint32_t width, std::uint32_t height) {
  // Bounds that do not fit skip the widening and stay set, which the size test further down takes
  // as a reason to bring no mask.
  if (mask && mask->bounds && fits(*mask->bounds, mask->plane.size(), 1, width, height)) {
    const ImportedBounds b = *mask->bounds;
    std::vector<std::uint8_t> plane;
    try {
      plane.assign(std::size_t{width} * height, mask->outside);
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string("not enough memory to read the document"));
    }
    // Each row moves from its place in the narrow plane to its place in the wide one: with bounds
    // at left 10, top 5 and width 20 on a 100 wide canvas, row 1 goes from offset 20 to offset
    // 610.
    for (std::uint32_t y = 0; y < b.height; ++y)
      std::copy_n(mask->plane.data() + std::size_t(y) * b.width, b.width,
                  plane.data() + std::size_t(b.top + y) * width + b.left);
    mask->plane = std::move(plane);
    mask->bounds.reset();
  }
  // The empty optional is a success without a mask, so callers have to test the outer result for
  // failure and the inner one for presence.
  if (!mask || mask->bounds || mask->plane.size() != std::uint64_t{width} * height) return std::nullopt;
  LayerMask out{mask_grid_from_plane(store, mask->plane, width, height), mask->enabled};
  // Swapping with an empty vector gives the memory back at once; clear() would keep the capacity
  // until the whole import is gone.
  std::vector<std::uint8_t>().swap(mask->plane);
  return out;
}

// NaN needs its own test because it compares false with both ends and would come out of the clamp
// unchanged. It counts as fully opaque.
float unit_opacity(float value) { return std::isnan(value) ? 1.0f : std::clamp(value, 0.0f, 1.0f); }

}  // namespace

std::expected<LoadedDocument, std::string> build_layered_document(const std::shared_ptr<TileStore>& store,
                                                                  LayeredImport&& import,
                                                                  std::string_view display_name,
                                                                  VectorLayerTiles vector_tiles) {
  // Past this check there is at least one layer, which the choice of the active layer relies on
  // when it takes the size minus one.
  if (import.layers.empty())
    return std::unexpected(fmt::format("{} does not contain any importable layers.", display_name));
  if (import.width == 0 || import.height == 0 || import.width > kLayeredImportEdgeMax ||
      import.height > kLayeredImportEdgeMax)
    return std::unexpected(fmt::format("{} has an unsupported {}x{} canvas. The maximum is {}x{}.", display_name,
                                       import.width, import.height, kLayeredImportEdgeMax, kLayeredImportEdgeMax));

  const std::uint64_t canvas_bytes = std::uint64_t{import.width} * import.height * 4;
  // The plane the waiting layers decode into, one after another: its pages are made once, not
  // for every layer.
  std::vector<std::uint8_t> plane;
  PictureBands bands;  // and so are the bands the others are made from
  std::vector<Layer> layers;
  layers.reserve(import.layers.size());
  for (std::size_t i = 0; i < import.layers.size(); ++i) {
    // A reference, not a copy: names, pixels and masks are moved out of the import, so an entry
    // must not be read again for them later.
    ImportedLayer& source = import.layers[i];
    Layer layer;
    layer.id = i + 1;
    // The number in a made-up name is the layer's id, so a nameless third layer becomes "Layer 3".
    layer.name = blank(source.name) ? fmt::format("Layer {}", i + 1) : std::move(source.name);
    layer.opacity = unit_opacity(source.opacity);
    layer.knockout = source.knockout;
    layer.fill_opacity = unit_opacity(source.fill_opacity);
    layer.visible = source.visible;
    layer.clipped = source.clipped;
    layer.locked = source.locked;
    layer.transparency_locked = source.transparency_locked;
    layer.blend_mode = source.blend_mode;
    if (source.adjustment) layer.adjustment = std::make_shared<const AdjustmentLayerRecord>(*source.adjustment);
    if (source.fill) layer.fill = std::make_shared<const FillLayerRecord>(FillLayerRecord{*source.fill});
    if (source.placed_original) {
      PlacedImageData placed = std::move(*source.placed_original);
      placed.layer_id = layer.id;
      layer.placed_image = std::make_shared<const PlacedImage>(PlacedImage{std::move(placed)});
    }
    // The order of these branches matters: decoding by bands is preferred to decoding whole, and
    // both come before pixels already in hand. The byte count given to fits is worked out from the
    // bounds themselves, so here it tests only their place on the canvas.
    if (source.later_rows && source.bounds && !source.adjustment &&
        fits(*source.bounds, std::size_t{source.bounds->width} * source.bounds->height * 4, 4, import.width,
             import.height)) {
      // Made into tiles a band at a time as its rows decode; a band that fails is decoded
      // again whole for the reader's own words.
      const ImportedBounds& b = *source.bounds;
      auto made = made_layer_tiles(store, import.width, import.height, source.later_rows, b.left, b.top, b.width,
                                   b.height, bands, source.later_runs);
      // This runs only after the tiles were made, and its failure refuses the document even though
      // they exist.
      if (made && source.later_done)
        if (auto done = source.later_done(); !done) return std::unexpected(done.error());
      // The build stops here in either case: with the whole decode's error if that fails too,
      // otherwise with the error from making the tiles.
      if (!made) {
        if (source.later_pixels)
          if (auto decoded = source.later_pixels(plane); !decoded) return std::unexpected(decoded.error());
        return std::unexpected(made.error());
      }
      layer.tiles = std::move(*made);
      // Clearing the callbacks lets go of whatever they hold before the next layer is built.
      source.later_rows = nullptr;
      source.later_runs = nullptr;
      source.later_done = nullptr;
      source.later_pixels = nullptr;
    } else if (source.later_pixels) {
      // Taking the callback out of the layer keeps it from being called twice and destroys it at
      // the end of this branch.
      const auto later = std::exchange(source.later_pixels, nullptr);
      if (auto decoded = later(plane); !decoded) return std::unexpected(decoded.error());
      // The plane still has the size the last layer gave it, so the reader must resize it; a
      // left-over size does not match the bounds and the layer stays empty. The tiles get a view
      // of the plane, not the plane itself, to keep its memory for the next layer.
      if (source.bounds && !source.adjustment && fits(*source.bounds, plane.size(), 4, import.width, import.height))
        layer.tiles = placed_layer_tiles(store, import.width, import.height, std::span<const std::uint8_t>(plane),
                                         source.bounds->left, source.bounds->top, source.bounds->width,
                                         source.bounds->height);
      else
        layer.tiles = TileGrid(grid_size_for_canvas(import.width, import.height).tile_count);
    } else if (source.bounds && !source.adjustment && fits(*source.bounds, source.pixels.size(), 4, import.width, import.height)) {
      layer.tiles = placed_layer_tiles(store, import.width, import.height, std::move(source.pixels), source.bounds->left,
                                       source.bounds->top, source.bounds->width, source.bounds->height);
    } else if (source.pixels.size() == canvas_bytes && !source.bounds && !source.adjustment) {
      layer.tiles = canvas_layer_tiles(store, import.width, import.height, std::move(source.pixels));
    } else {
      // Adjustment layers end here, and so do pixels whose size matches neither their bounds nor
      // the canvas. The grid still has the tile count of the canvas.
      layer.tiles = TileGrid(grid_size_for_canvas(import.width, import.height).tile_count);
    }
    // Frees pixels that no branch above took, such as those of an adjustment layer.
    std::vector<std::uint8_t>().swap(source.pixels);
    auto mask = imported_mask(store, source.mask, import.width, import.height);
    if (!mask) return std::unexpected(mask.error());
    layer.mask = std::move(*mask);
    // A vector mask lives only beside its rendering.
    if (source.vector_mask && layer.mask) {
      // If the mask brought no grid, the vector mask and its painted part are both dropped with
      // it.
      layer.vector_mask = std::move(source.vector_mask);
      auto painted = imported_mask(store, source.painted_mask, import.width, import.height);
      if (!painted) return std::unexpected(painted.error());
      layer.painted_mask = std::move(*painted);
    }
    if (!source.vector_nodes.empty()) {
      auto content = std::make_shared<GraphicContent>();
      content->nodes = std::move(source.vector_nodes);
      layer.graphic = std::move(content);
      // Drawing needs the import's symbols, so they may be moved into the document only after this
      // loop.
      if (vector_tiles == VectorLayerTiles::Draw)
        render_vector_layer_tiles(layer, store, import.width, import.height, std::nullopt, import.symbols,
                                  import.color_mixing);
    }
    // The layers its effects are drawn into: ids follow the positions, one a slot.
    if (source.effects) {
      // The effects are shared and const, so a copy is changed. Its outputs are replaced by this
      // document's layer ids: effect_layers 4 and 5 become ids 5 and 6.
      auto live = std::make_shared<LayerEffects>(*source.effects);
      live->outputs.clear();
      for (const std::size_t index : source.effect_layers) live->outputs.push_back(index + 1);
      layer.live_effects = std::move(live);
    }
    layers.push_back(std::move(layer));
  }
  // These are positions in the list counted from 0, not layer ids. They are collected in rising
  // order, so the last one is the topmost selected layer.
  std::vector<std::uint64_t> selected;
  for (std::size_t i = 0; i < import.layers.size(); ++i)
    if (import.layers[i].selected) selected.push_back(i);
  // Has to be worked out before the next statement moves the layers away.
  const std::uint64_t active = selected.empty() ? layers.size() - 1 : selected.back();
  auto built = build_loaded_layers(std::move(layers), active, import.width, import.height);
  if (!built) return std::unexpected(built.error());
  if (!selected.empty()) built->selected_layers = std::move(selected);

  std::vector<LoadedFolder> folders;
  folders.reserve(import.folders.size());
  for (std::size_t j = 0; j < import.folders.size(); ++j) {
    ImportedFolder& source = import.folders[j];
    LoadedFolder folder;
    // A parent outside the list, or a folder named as its own parent, is ignored and the folder
    // gets no parent.
    if (source.parent && *source.parent < import.folders.size() && *source.parent != j) folder.parent = *source.parent;
    folder.name = std::move(source.name);
    folder.id = j;
    folder.opacity = unit_opacity(source.opacity);
    folder.fill = unit_opacity(source.fill);
    folder.visible = source.visible;
    folder.collapsed = source.collapsed;
    folder.blend_mode = source.blend_mode;
    // Indices outside the layer list are dropped; the others become layer ids, so index 0 turns
    // into id 1.
    for (std::size_t member : source.members)
      if (member < import.layers.size()) folder.member_layers.push_back(member + 1);
    folders.push_back(std::move(folder));
  }
  if (auto installed = install_loaded_folder_tree(*built, std::move(folders)); !installed)
    return std::unexpected(installed.error());
  // The folder list was moved away, but the masks are still in the import, and the index here is
  // the folder's id.
  for (std::size_t j = 0; j < import.folders.size(); ++j)
    if (auto mask = imported_mask(store, import.folders[j].mask, import.width, import.height); !mask)
      return std::unexpected(mask.error());
    else if (*mask)
      built->folder_masks[j] = std::move(**mask);

  LoadedDocument doc;
  doc.layers_state = std::move(*built);
  doc.layers_state.symbols = std::move(import.symbols);
  doc.layers_state.color_mixing = import.color_mixing;
  doc.layers_state.bottom_layer_is_background = import.bottom_is_background;
  doc.undo_history = make_empty_undo_history();
  doc.width = import.width;
  doc.height = import.height;
  // Zero, negative, infinite and NaN resolutions fall back to the default; NaN already fails the
  // first comparison.
  doc.dpi = import.resolution > 0.0f && std::isfinite(import.resolution) ? import.resolution : kImageDocumentDpi;
  return doc;
}

}  // namespace quoril
