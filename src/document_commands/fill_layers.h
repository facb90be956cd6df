// Fill layers: layers whose pixels are generated over the whole canvas from a stored fill
// (one solid colour, a gradient between two canvas points, or a repeating pattern tile). The
// rendered result lives in the layer's ordinary tiles, so compositing, masks, opacity and
// blend modes treat a fill layer like any raster layer; every edit renders the whole canvas
// again and replaces the tiles.
//
// Creating a fill layer is one undo step (the layer-added entry). Each edit of the fill is one
// undo step too (the fill and the layer's cells before it); edits that follow each other in
// one merge window, as a drag in the fill editor sends them, share one step.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "common/rgb8.h"
#include "common/tool_gradient.h"
#include "document_commands/layer_commands.h"
#include "document/fill_edit_records.h"
#include "records/fill_adjustment_records.h"

namespace quoril {

// The horizontal ramp across the canvas from the opaque main colour to the transparent one,
// linear and dithered.
FillKind default_gradient_fill(Rgb8 main, std::uint32_t width, std::uint32_t height);

// The fill over a width x height canvas as straight RGBA8 (gradients sample `main` for their
// follow-the-main-colour stops). A pattern outside its limits leaves everything transparent.
std::vector<std::uint8_t> render_fill_pixels(const FillKind& fill, Rgb8 main, std::uint32_t width,
                                             std::uint32_t height);
// The fill as a grid of the canvas in the tiles' own form; cells without any alpha stay
// empty. Fails with the tile store's fault, or when the canvas buffer does not fit in memory.
std::expected<TileGrid, GpuTileError> render_fill_tiles(const LayerCommandContext& ctx, const FillKind& fill);

// Adds a fill layer above the active layer named "Fill N"; refused in Animation mode.
void create_fill_layer(LayerCommandContext& ctx, FillKind fill);

// The four edits of the fill editor; each needs an idle document outside Animation mode and
// an unlocked active fill layer, and changes nothing otherwise.
void set_fill_color(LayerCommandContext& ctx, Rgba8Bytes color);
// Gradient fills only; start and end stay.
void set_gradient_fill_style(LayerCommandContext& ctx, GradientFillStyle style);
// 0 horizontal, 1 vertical, anything else the diagonal from the top-left corner.
void set_gradient_fill_direction(LayerCommandContext& ctx, std::uint8_t direction);
// Pattern fills only. Scale: not finite gives 100, else clamped to 1..1000 (percent);
// offsets: not finite give 0, else clamped to +-1,000,000 canvas pixels.
void set_pattern_fill_placement(LayerCommandContext& ctx, double scale, double offset_x, double offset_y);

// Renders every fill layer again at the current canvas size (after a canvas resize). Stops
// at the first tile-store fault and returns it.
std::expected<void, GpuTileError> render_fill_layers_again(LayerCommandContext& ctx);

// Fills columns x0..x1 and rows y0..y1 (inclusive) of a width x height RGBA8 buffer with the
// opaque colour; false, and the buffer untouched, when the sizes or the rectangle are off.
bool fill_rect_opaque(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint32_t x0,
                      std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgb8 color);

inline constexpr std::string_view kAnimationFillTitle = "Unavailable in Animation mode";
inline constexpr std::string_view kAnimationFillBody =
    "Fill layers cannot be created in Animation. Switch to Illustration or Vector first.";

}  // namespace quoril
