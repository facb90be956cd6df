// Canvas invalidation bookkeeping that needs no GPU: pixel rectangles, the tiles a
// rectangle covers, the edit's redraw region, and which tiles of clone layers an undo or
// redo step makes stale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/pixel_rect.h"

namespace quoril {

struct DocumentLayers;
struct UndoEntry;

// The smallest rectangle holding both (an absent region takes the rectangle).
PixelRect union_rect(const std::optional<PixelRect>& region, const PixelRect& r);

// Row-major indices of the 256-pixel canvas tiles the rectangle covers, clamped to the grid.
std::vector<std::uint64_t> tiles_in_canvas_rect(std::uint32_t width, std::uint32_t height,
                                                const PixelRect& r);

// The edit state the invalidation keeps between edit steps.
struct EditRegions {
  std::optional<PixelRect> pending_dirty;
  std::optional<PixelRect> redraw;
  bool edit_in_progress = false;
};
// While an edit is in progress, widens the redraw region by each present rectangle, in
// order (session bounds, live preview rectangle, and while a hold-to-snap shape is open,
// the pending dirty rectangle).
void fold_edit_bounds(EditRegions& regions, std::span<const std::optional<PixelRect>> bounds);
// Ends the edit step: clears the redraw region and hands back the pending rectangle's tiles.
std::vector<std::uint64_t> take_dirty_tiles(EditRegions& regions, std::uint32_t width,
                                            std::uint32_t height);

// Ids, in layer order, of the layers cloning the source layer.
std::vector<std::uint64_t> clone_layers_of(const DocumentLayers& doc, std::uint64_t source_id);

struct CloneRefresh {
  std::uint64_t layer_id = 0;
  std::optional<std::vector<std::uint64_t>> tiles;  // none: the whole layer
  bool operator==(const CloneRefresh&) const = default;
};
// After an undo or redo step: the clone layers (and tiles) to draw again. Tile replacements
// of a layer name its clones with those tiles; a whole layer record with a clone link and a
// set clone link name the layer itself, whole. Entries for one layer merge: whole absorbs
// any list, lists are concatenated.
std::vector<CloneRefresh> collect_clone_refresh(const UndoEntry& entry, const DocumentLayers& doc);

}  // namespace quoril
