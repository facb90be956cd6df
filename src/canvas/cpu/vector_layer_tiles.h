// A graphic layer's tiles rebuilt from its artwork: every tile a region touches is rendered
// whole again (a tile left without a visible pixel becomes an empty cell), so the canvas
// compositor shows the objects with the layer's own blend mode, opacity, mask and folder
// like any raster layer, and saves and exports take the same pixels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "document/layers.h"

namespace quoril {

struct DocumentLayers;
struct Layer;
struct SymbolDefinition;
struct Tile;
struct TileStore;
struct UndoHistory;
struct VectorNode;

struct PreparedVectorArtwork;

// `region` is an inclusive canvas rectangle (x0, y0, x1, y1); none means the whole canvas.
// Returns the cells rebuilt; nothing for a layer without artwork. Pattern paints draw from
// the document's `symbols` (without them, mid-grey). The objects of the layer mix as the
// document does (`mixing`).
std::vector<std::uint64_t> render_vector_layer_tiles(
    Layer& layer, const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height,
    std::optional<std::array<float, 4>> region,
    std::span<const std::shared_ptr<const SymbolDefinition>> symbols = {}, ColorMixing mixing = ColorMixing::LinearLight);

// Every tile of the layer drawn as render_vector_layer_tiles draws them, from its artwork made
// ready with these symbols; artwork made from another graphic than the layer's is not used.
void render_vector_layer_tiles(Layer& layer, const std::shared_ptr<TileStore>& store, std::uint32_t width,
                               std::uint32_t height, const PreparedVectorArtwork& artwork,
                               std::span<const std::shared_ptr<const SymbolDefinition>> symbols, ColorMixing mixing);

// The same for the listed cells, ascending: what a change drew for later lands there.
void redraw_vector_layer_cells(Layer& layer, const std::shared_ptr<TileStore>& store, std::uint32_t width,
                               std::uint32_t height, std::span<const std::uint64_t> cells,
                               std::span<const std::shared_ptr<const SymbolDefinition>> symbols = {},
                               ColorMixing mixing = ColorMixing::LinearLight);

// The same drawing apart from the layer, for a worker thread while the layer is left as it
// is: the tiles of `cells` drawn from `nodes` (null where a cell shows no visible pixel), in
// their order. `set_vector_layer_cells` puts them in the layer (on the thread that owns it).
std::vector<std::shared_ptr<Tile>> draw_vector_cells(std::span<const std::shared_ptr<const VectorNode>> nodes,
                                                     const std::shared_ptr<TileStore>& store, std::uint32_t width,
                                                     std::uint32_t height, std::span<const std::uint64_t> cells,
                                                     std::span<const std::shared_ptr<const SymbolDefinition>> symbols = {},
                                                     ColorMixing mixing = ColorMixing::LinearLight);
void set_vector_layer_cells(Layer& layer, std::span<const std::uint64_t> cells, std::vector<std::shared_ptr<Tile>> tiles);

// The cells whose pixels may differ between two artworks of one layer, ascending: those the
// top-level nodes that came, went or moved in the stack cover, before and after.
std::vector<std::uint64_t> vector_artwork_changed_cells(std::span<const std::shared_ptr<const VectorNode>> before,
                                                        std::span<const std::shared_ptr<const VectorNode>> after,
                                                        std::uint32_t width, std::uint32_t height);

// Gives a graphic layer new root nodes as one undo step (the old list is kept by reference)
// and redraws the tiles that the changed top-level nodes cover before and after, adding them to
// `redrawn` when given: the only cells whose composite can change (mixed as the document's
// colour mixing says). False when the index names no graphic layer.
bool commit_vector_artwork(DocumentLayers& doc, UndoHistory& history, std::uint64_t layer_index,
                           std::vector<std::shared_ptr<const VectorNode>> nodes,
                           const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height,
                           std::vector<std::uint64_t>* redrawn = nullptr);

// Shows `nodes` as a graphic layer's artwork without an undo step, for a gesture's live
// preview; the gesture puts the press-time list back the same way before it commits. Draws
// only the cells that can paint differently, adding them to `redrawn` when given. False when
// the index names no graphic layer.
bool show_vector_artwork(DocumentLayers& doc, std::uint64_t layer_index, std::vector<std::shared_ptr<const VectorNode>> nodes,
                         const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint64_t>* redrawn = nullptr);

// Both without drawing: the layer keeps its tiles and the cells whose pixels may differ,
// ascending, come back for the caller to draw (draw_vector_cells, then
// set_vector_layer_cells); none when the index names no graphic layer.
std::optional<std::vector<std::uint64_t>> commit_vector_artwork_undrawn(DocumentLayers& doc, UndoHistory& history,
                                                                        std::uint64_t layer_index,
                                                                        std::vector<std::shared_ptr<const VectorNode>> nodes,
                                                                        std::uint32_t width, std::uint32_t height);
std::optional<std::vector<std::uint64_t>> show_vector_artwork_undrawn(DocumentLayers& doc, std::uint64_t layer_index,
                                                                      std::vector<std::shared_ptr<const VectorNode>> nodes,
                                                                      std::uint32_t width, std::uint32_t height);

}  // namespace quoril
