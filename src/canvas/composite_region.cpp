#include "canvas/composite_region.h"

#include <algorithm>

#include "canvas/compositor.h"
#include "canvas/tile_readback.h"

namespace quoril {

namespace {

std::vector<std::uint8_t> copy_rect(const std::vector<std::uint8_t>& canvas, std::uint32_t canvas_width,
                                    const PixelRect& rect) {
  const std::uint64_t row_bytes = (rect.x1 - rect.x0 + 1) * 4;
  std::vector<std::uint8_t> out;
  out.reserve(row_bytes * (rect.y1 - rect.y0 + 1));
  for (std::uint64_t y = rect.y0; y <= rect.y1; ++y) {
    const auto row = canvas.begin() + static_cast<std::ptrdiff_t>((y * canvas_width + rect.x0) * 4);
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(row_bytes));
  }
  return out;
}

}  // namespace

std::expected<void, std::string> composite_dirty_tiles(Compositor& c, const DocumentLayers& doc,
                                                       const CompositeInputs& in) {
  if (auto fault = recorded_tile_fault(*c.store)) return std::unexpected(fault->message());
  CompositeInputs whole = in;
  whole.tile_budget = ~std::uint64_t{0};
  whole.time_budget_ms = 0;
  if (auto done = composite_canvas(c, doc, whole); !done) return std::unexpected(done.error().message());
  if (auto fault = recorded_tile_fault(*c.store)) return std::unexpected(fault->message());
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> read_composite_region(Compositor& c, const DocumentLayers& doc,
                                                                            const CompositeInputs& in,
                                                                            PixelRect rect) {
  if (rect.x1 < rect.x0 || rect.y1 < rect.y0 || rect.x1 >= c.width || rect.y1 >= c.height)
    return std::unexpected("The rectangle to read does not lie inside the canvas.");
  if (auto fault = recorded_tile_fault(*c.store)) return std::unexpected(fault->message());
  if (c.shared_readback && c.shared_readback->size() == std::uint64_t{c.width} * c.height * 4)
    return copy_rect(*c.shared_readback, c.width, rect);
  if (auto done = composite_dirty_tiles(c, doc, in); !done) return std::unexpected(done.error());
  land_awaited_composite(c, true);
  if (!c.composite) return std::unexpected("The canvas has no composite to read.");
  return read_back_texture_region(*c.device, c.composite, static_cast<std::uint32_t>(rect.x0),
                                  static_cast<std::uint32_t>(rect.y0), static_cast<std::uint32_t>(rect.x1 - rect.x0 + 1),
                                  static_cast<std::uint32_t>(rect.y1 - rect.y0 + 1));
}

}  // namespace quoril
