/*
 * Answers two questions about a press on the canvas: whether it picks a colour or a layer instead
 * of using the tool, and which layer lies under a point. The first is decided from the tool and
 * keys alone. The second walks the layer stack from the top down and reads tile pixels through the
 * caller's reader, stopping at the first layer with enough alpha near the point.
 */
#include "tools/pick/pointer_pick.h"

#include "tiles/tile_blob.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "document/tile_grid.h"

#include <algorithm>
#include <vector>

namespace quoril {
namespace {

// The tools whose press Alt turns into a colour pick.
bool alt_picks_color(ToolId tool) {
  switch (tool) {
    case tool::kBrush: case tool::kInkPen: case tool::kRasterPencil: case tool::kAirbrush: case tool::kEraser:
    case tool::kSmudge: case tool::kBlur: case tool::kFill: case tool::kRectangle: case tool::kEllipse:
    case tool::kLine: case tool::kCurve: case tool::kGradient: case tool::kText: case tool::kOperate:
    case tool::kLineEdit: case tool::kPanel: return true;
    default: return false;
  }
}

// The bottom layer is left out when it is an opaque background that covers everything.
bool opaque_background(const Layer& l) {
  // Coverage is judged by every tile being present; no pixels are read.
  return l.opacity >= 0.999f && l.blend_mode == BlendMode::Normal && !l.clipped && !l.folder &&
         std::all_of(l.tiles.begin(), l.tiles.end(), [](const TileRef& t) { return bool(t); });
}

}  // namespace

// The order of the tests sets the priority: Control with Alt wins over an armed stop, which wins
// over Alt alone. Clone, heal, colorize and the eyedropper pick a layer with both keys, but Alt
// alone gives them no pick.
PointerPick pointer_pick_for_press(ToolId tool, bool control, bool alt, bool stop_armed) {
  if (control && alt &&
      (alt_picks_color(tool) || tool == tool::kClone || tool == tool::kHeal || tool == tool::kColorize ||
       tool == tool::kEyedropper))
    return PointerPick::Layer;
  // The range test relies on the ruler tool ids being contiguous, with linear first and concentric
  // last.
  const bool aid_or_view = tool == tool::kPan || tool == tool::kZoom ||
                           (tool >= tool::kRulerLinear && tool <= tool::kRulerConcentric);
  if (stop_armed && !aid_or_view) return PointerPick::Color;
  if (alt && alt_picks_color(tool)) return PointerPick::Color;
  return PointerPick::None;
}

std::optional<std::uint64_t> layer_under_point(const DocumentLayers& layers, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t x, std::uint32_t y,
                                               const CellReader& read) {
  if (width == 0 || height == 0 || layers.layers.empty()) return std::nullopt;
  // A point past the right or bottom edge is treated as the nearest edge pixel.
  x = std::min(x, width - 1);
  y = std::min(y, height - 1);
  // One pixel of slack on each side makes thin lines easier to hit; at x = 0 the columns are 0 and
  // 1.
  const std::uint32_t x0 = x > 0 ? x - 1 : 0, y0 = y > 0 ? y - 1 : 0;
  const std::uint32_t x1 = std::min(x + 1, width - 1), y1 = std::min(y + 1, height - 1);
  const GridSize grid = grid_size_for_canvas(width, height);
  const auto cells = tiles_in_rect(x0, y0, x1, y1, grid.tiles_across, grid.tiles_down);
  const std::uint64_t lowest = opaque_background(layers.layers[0]) ? 1 : 0;
  std::vector<std::uint8_t> pixels(kTileBytes);
  // The test compares before it decrements, so the unsigned index cannot wrap: three layers with
  // lowest 1 visit 2, then 1.
  for (std::uint64_t i = layers.layers.size(); i-- > lowest;) {
    if (!layer_is_effectively_visible(layers, i)) continue;
    const Layer& layer = layers.layers[i];
    for (const std::uint64_t cell : cells) {
      if (cell >= layer.tiles.size() || !layer.tiles[cell]) continue;
      // A failed read ends the search with no answer, since going on could name a layer beneath
      // the right one.
      if (!read(layer, cell, pixels)) return std::nullopt;
      const std::uint64_t tx = (cell % grid.tiles_across) * kTileSize, ty = (cell / grid.tiles_across) * kTileSize;
      // The square may straddle up to four tiles, so each pass visits just the part inside the
      // current tile.
      for (std::uint64_t py = std::max<std::uint64_t>(y0, ty); py <= std::min<std::uint64_t>(y1, ty + kTileSize - 1); ++py)
        for (std::uint64_t px = std::max<std::uint64_t>(x0, tx); px <= std::min<std::uint64_t>(x1, tx + kTileSize - 1); ++px)
          if (pixels[((py - ty) * kTileSize + (px - tx)) * 4 + 3] > 7) return i;
    }
  }
  return std::nullopt;
}

}  // namespace quoril
