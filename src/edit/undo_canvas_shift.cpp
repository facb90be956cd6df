#include "edit/undo_canvas_shift.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>

#include "animation/timeline.h"
#include "document/canvas_raster.h"
#include "document/tile_grid.h"

namespace quoril {

namespace {

// A rectangle of pixels inside one cell, in the cell's own coordinates.
struct CellPart {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w == 0 || h == 0; }
};

struct CellPlace {
  std::uint32_t x = 0, y = 0;  // the cell's corner on the stored canvas
  CellPart inside;             // its part inside the stored canvas
  CellPart shown;              // of that, the part the current canvas shows
};

CellPlace place_of(const ShiftGeometry& g, std::uint64_t cell) {
  CellPlace p;
  const GridSize grid = grid_size_for_canvas(g.stored_w, g.stored_h);
  if (grid.tiles_across == 0 || cell >= grid.tile_count) return p;
  p.x = static_cast<std::uint32_t>((cell % grid.tiles_across) * kTileSize);
  p.y = static_cast<std::uint32_t>((cell / grid.tiles_across) * kTileSize);
  if (p.x >= g.stored_w || p.y >= g.stored_h) return p;
  p.inside = {0, 0, std::min(kTileSize, g.stored_w - p.x), std::min(kTileSize, g.stored_h - p.y)};
  // Stored x shows at x + shift on the current canvas: keep what lands in 0 .. current width.
  const auto clamp_span = [](std::int64_t from, std::int64_t to, std::int64_t shift, std::int64_t limit) {
    const std::int64_t a = std::max(from, -shift), b = std::min(to, limit - shift);
    return b > a ? std::pair{a, b} : std::pair{from, from};
  };
  const auto [x0, x1] = clamp_span(p.x, std::int64_t{p.x} + p.inside.w, g.shift.x, g.current_w);
  const auto [y0, y1] = clamp_span(p.y, std::int64_t{p.y} + p.inside.h, g.shift.y, g.current_h);
  p.shown = {static_cast<std::uint32_t>(x0 - p.x), static_cast<std::uint32_t>(y0 - p.y), static_cast<std::uint32_t>(x1 - x0),
             static_cast<std::uint32_t>(y1 - y0)};
  return p;
}

// A cell's pixels as a block (RGBA, or a mask's one-byte values with 255 for no tile).
std::vector<std::uint8_t> cell_block(const SharedBytes* blob, bool mask) {
  if (!mask) {
    if (!blob || blob->empty()) return std::vector<std::uint8_t>(kTileBytes, 0);
    return unpack_tile_blob(*blob);
  }
  std::vector<std::uint8_t> plane(kTilePixels, 255);
  if (blob && !blob->empty()) {
    const TilePixels px = unpack_tile_blob(*blob);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = px[i * 4];
  }
  return plane;
}

std::optional<TileBlob> pack_block(const std::vector<std::uint8_t>& block, bool mask) {
  CellBlobs one = mask ? pack_mask_cells(block, kTileSize, kTileSize) : pack_rgba_cells(block, kTileSize, kTileSize);
  return std::move(one.front());
}

// Rewrites the listed cells of `grid` on all cores: each block is made by `make` from the
// cell's stored blob, then packed (none when it is blank); tiles are made afterwards.
template <typename Make>
std::expected<void, GpuTileError> rewrite_cells(const std::shared_ptr<TileStore>& store, TileGrid& grid,
                                                const std::vector<std::uint64_t>& cells, bool mask, Make make) {
  std::vector<TileRef> present;
  std::vector<std::size_t> blob_of(cells.size(), SIZE_MAX);
  for (std::size_t k = 0; k < cells.size(); ++k)
    if (grid[cells[k]]) {
      blob_of[k] = present.size();
      present.push_back(grid[cells[k]]);
    }
  auto blobs = read_tile_blobs(*store, present);
  if (!blobs) return std::unexpected(blobs.error());
  std::vector<std::optional<TileBlob>> packed(cells.size());
  tbb::parallel_for(std::size_t{0}, cells.size(), [&](std::size_t k) {
    std::vector<std::uint8_t> block = cell_block(blob_of[k] == SIZE_MAX ? nullptr : &(*blobs)[blob_of[k]], mask);
    make(cells[k], block);
    packed[k] = pack_block(block, mask);
  });
  for (std::size_t k = 0; k < cells.size(); ++k)
    grid[cells[k]] = packed[k] ? tile_from_packed(store, *packed[k]).value_or(nullptr) : nullptr;
  return {};
}

// Leaves out what the current canvas shows: a cell it shows whole goes, one it shows in
// part keeps only its other pixels (the shown ones blank).
std::expected<void, GpuTileError> thin_grid(const std::shared_ptr<TileStore>& store, const ShiftGeometry& g,
                                            TileGrid& grid, bool mask) {
  std::vector<std::uint64_t> partial;
  for (std::uint64_t i = 0; i < grid.size(); ++i) {
    if (shift_cell_recoverable(g, i)) {
      grid[i] = nullptr;
      continue;
    }
    if (grid[i] && !place_of(g, i).shown.empty()) partial.push_back(i);
  }
  const std::size_t px = mask ? 1 : 4;
  return rewrite_cells(store, grid, partial, mask, [&](std::uint64_t cell, std::vector<std::uint8_t>& block) {
    const CellPart s = place_of(g, cell).shown;
    for (std::uint32_t row = 0; row < s.h; ++row)
      std::memset(block.data() + ((std::size_t{s.y} + row) * kTileSize + s.x) * px, mask ? 255 : 0, std::size_t{s.w} * px);
  });
}

// Puts back what the current canvas shows into every cell that shows any of it.
std::expected<TileGrid, GpuTileError> restore_grid(const std::shared_ptr<TileStore>& store, const ShiftGeometry& g,
                                                   const TileGrid& stored, const TileGrid* current, bool mask) {
  TileGrid out = stored;
  std::vector<std::uint64_t> cells;
  for (std::uint64_t i = 0; i < out.size(); ++i)
    if (!place_of(g, i).shown.empty()) cells.push_back(i);
  if (cells.empty()) return out;
  std::vector<std::uint8_t> raster;
  if (current) {
    auto read = mask ? read_grid_mask_plane(store, *current, g.current_w, g.current_h)
                     : read_grid_pixels(store, *current, g.current_w, g.current_h);
    if (!read) return std::unexpected(read.error());
    raster = std::move(*read);
  } else {
    raster.assign(std::size_t{g.current_w} * g.current_h * (mask ? 1 : 4), mask ? 255 : 0);
  }
  const std::size_t px = mask ? 1 : 4;
  auto done = rewrite_cells(store, out, cells, mask, [&](std::uint64_t cell, std::vector<std::uint8_t>& block) {
    const CellPlace p = place_of(g, cell);
    const CellPart& s = p.shown;
    for (std::uint32_t row = 0; row < s.h; ++row) {
      const auto cy = static_cast<std::uint64_t>(std::int64_t{p.y} + s.y + row + g.shift.y);
      const auto cx = static_cast<std::uint64_t>(std::int64_t{p.x} + s.x + g.shift.x);
      std::memcpy(block.data() + ((std::size_t{s.y} + row) * kTileSize + s.x) * px,
                  raster.data() + (cy * g.current_w + cx) * px, std::size_t{s.w} * px);
    }
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace

bool shift_cell_recoverable(const ShiftGeometry& g, std::uint64_t cell) {
  const CellPlace p = place_of(g, cell);
  return !p.inside.empty() && p.shown.w == p.inside.w && p.shown.h == p.inside.h;
}

ShiftGeometry reversed(const ShiftGeometry& g) {
  return {g.current_w, g.current_h, g.stored_w, g.stored_h, CanvasShift{-g.shift.x, -g.shift.y}};
}

std::expected<void, GpuTileError> thin_shifted_layers(const std::shared_ptr<TileStore>& store, const ShiftGeometry& g,
                                                      std::vector<Layer>& layers,
                                                      std::map<std::uint64_t, LayerMask>& folder_masks) {
  // Thinned copies (the grids share their tiles), swapped in only when every cell was read.
  std::vector<TileGrid> grids;
  for (const Layer& l : layers) {
    grids.push_back(l.tiles);
    if (l.mask) grids.push_back(l.mask->tiles);
    if (l.painted_mask) grids.push_back(l.painted_mask->tiles);
  }
  for (const auto& [id, m] : folder_masks) grids.push_back(m.tiles);
  std::size_t k = 0;
  for (const Layer& l : layers) {
    if (auto d = thin_grid(store, g, grids[k++], false); !d) return d;
    for (bool has : {l.mask.has_value(), l.painted_mask.has_value()})
      if (has)
        if (auto d = thin_grid(store, g, grids[k++], true); !d) return d;
  }
  for (std::size_t n = 0; n < folder_masks.size(); ++n)
    if (auto d = thin_grid(store, g, grids[k++], true); !d) return d;
  k = 0;
  for (Layer& l : layers) {
    l.tiles = std::move(grids[k++]);
    if (l.mask) l.mask->tiles = std::move(grids[k++]);
    if (l.painted_mask) l.painted_mask->tiles = std::move(grids[k++]);
  }
  for (auto& [id, m] : folder_masks) m.tiles = std::move(grids[k++]);
  return {};
}

std::expected<void, GpuTileError> restore_shifted_layers(const std::shared_ptr<TileStore>& store,
                                                         const ShiftGeometry& g, std::vector<Layer>& stored,
                                                         std::map<std::uint64_t, LayerMask>& stored_folder_masks,
                                                         const std::vector<Layer>& current,
                                                         const std::map<std::uint64_t, LayerMask>& current_folder_masks) {
  // Built beside the stored grids and swapped in only when every read succeeded.
  struct Rebuilt {
    TileGrid pixels;
    std::optional<TileGrid> mask, painted;
  };
  std::vector<Rebuilt> layers;
  layers.reserve(stored.size());
  for (const Layer& s : stored) {
    auto it = std::find_if(current.begin(), current.end(), [&](const Layer& c) { return c.id == s.id; });
    const Layer* c = it == current.end() ? nullptr : &*it;
    Rebuilt r;
    auto px = restore_grid(store, g, s.tiles, c ? &c->tiles : nullptr, false);
    if (!px) return std::unexpected(px.error());
    r.pixels = std::move(*px);
    for (auto [from, now, to] : {std::tuple{&s.mask, c ? &c->mask : nullptr, &r.mask},
                                 std::tuple{&s.painted_mask, c ? &c->painted_mask : nullptr, &r.painted}}) {
      if (!*from) continue;
      const TileGrid* source = now && *now ? &(*now)->tiles : nullptr;
      auto m = restore_grid(store, g, (*from)->tiles, source, true);
      if (!m) return std::unexpected(m.error());
      *to = std::move(*m);
    }
    layers.push_back(std::move(r));
  }
  std::map<std::uint64_t, TileGrid> folders;
  for (const auto& [id, m] : stored_folder_masks) {
    auto it = current_folder_masks.find(id);
    auto grid = restore_grid(store, g, m.tiles, it == current_folder_masks.end() ? nullptr : &it->second.tiles, true);
    if (!grid) return std::unexpected(grid.error());
    folders.emplace(id, std::move(*grid));
  }
  for (std::size_t i = 0; i < stored.size(); ++i) {
    stored[i].tiles = std::move(layers[i].pixels);
    if (layers[i].mask) stored[i].mask->tiles = std::move(*layers[i].mask);
    if (layers[i].painted) stored[i].painted_mask->tiles = std::move(*layers[i].painted);
  }
  for (auto& [id, grid] : folders) stored_folder_masks[id].tiles = std::move(grid);
  return {};
}

bool timeline_holds_drawings(const std::shared_ptr<const Timeline>& timeline) {
  return timeline && !timeline->cels.empty();
}

}  // namespace quoril
