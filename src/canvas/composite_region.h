// One rectangle of the document composite read back, for readers that need only the pixels
// around a point (a colour pick, its loupe): on a print-size canvas the whole composite is
// 1 GiB, a pick's square a few hundred kilobytes. The pixels are those the whole-canvas read
// gives at the same place.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "common/pixel_rect.h"

namespace quoril {

struct Compositor;
struct CompositeInputs;
struct DocumentLayers;

// Composites every dirty tile (a frame's budgets do not apply), as a read of the picture needs.
std::expected<void, std::string> composite_dirty_tiles(Compositor& c, const DocumentLayers& doc,
                                                       const CompositeInputs& in);
// Composites the dirty tiles (all of them: a frame's budgets do not apply) and reads the
// inclusive rectangle of the composite back, rows of (x1 - x0 + 1) x 4 bytes; a composite
// already read back whole since the last change is copied from instead. Fails on a tile-store
// fault, a failed composite or read-back, or a rectangle not inside the canvas.
std::expected<std::vector<std::uint8_t>, std::string> read_composite_region(Compositor& c, const DocumentLayers& doc,
                                                                            const CompositeInputs& in,
                                                                            PixelRect rect);

}  // namespace quoril
