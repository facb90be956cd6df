// One rectangle of the document composite read back, for readers that need only the pixels
// around a point (a colour pick, its loupe): on a print-size canvas the whole composite is
// 1 GiB, a pick's square a few hundred kilobytes. The pixels are those the whole-canvas read
// gives at the same place.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "common/pixel_rect.h"

namespace quoril {

struct Compositor;
struct CompositeInputs;
struct DocumentLayers;

// The inclusive rectangle of the composite as it is now, rows of (x1 - x0 + 1) x 4 bytes: only
// the tiles under it are read or composited (a frame's budgets do not apply), never the whole
// canvas; a composite already read back whole since the last change is copied from instead.
// Fails on a tile-store fault, a failed composite or read-back, or a rectangle not inside the
// canvas.
// The pixels are straight colour, as every reader of the composite takes them (a pick, a fill
// or a wand measuring the canvas, a thumbnail).
std::expected<std::vector<std::uint8_t>, std::string> read_composite_region(Compositor& c, const DocumentLayers& doc,
                                                                            const CompositeInputs& in,
                                                                            PixelRect rect);
// The same in the compositor's own form, the tiles' (tile_to_straight_rgba8 makes it straight),
// never copied from the kept straight read.
std::expected<std::vector<std::uint8_t>, std::string> read_composite_region_as_composited(
    Compositor& c, const DocumentLayers& doc, const CompositeInputs& in, PixelRect rect);

}  // namespace quoril
