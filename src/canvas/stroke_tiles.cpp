/*
 * Stores a stroke's pixels sparsely, as canvas tiles packed into slots of shared page textures. A
 * write splits its rectangle along tile borders, takes a slot for a tile on first need and records
 * the area written there. Clearing uses that record to tell whether a tile can give its slot back.
 * Coverage is a second, one-byte texture beside a page, made when coverage first arrives for a
 * tile held there. The map of held tiles refers to pages by index, so a page keeps its place in
 * the list even after its textures are dropped. A reset has to set the canvas size before anything
 * is written.
 */
#include "canvas/stroke_tiles.h"

#include <algorithm>

#include "platform/gpu/gpu.h"
#include "tiles/tile_blob.h"

namespace quoril {

namespace {

// Slots along a page's side at most: a page of 4 x 4 tiles is 4 MB. The first page stays for
// the next stroke, and most strokes touch a few tiles: on a software renderer, where pages are
// the process's memory, a larger page was 16 MB held for a stroke of four tiles.
constexpr std::uint32_t kPageSlotsAcross = 4;

}  // namespace

void StrokeTiles::reset(std::uint32_t width, std::uint32_t height) {
  width_ = width;
  height_ = height;
  // Rounded up, so a partly filled tile at the right or lower edge still counts.
  across_ = (width + kTileSize - 1) / kTileSize;
  down_ = (height + kTileSize - 1) / kTileSize;
  // A small canvas gets pages no larger than its tiles need.
  const std::uint64_t tiles = std::uint64_t{across_} * down_;
  // Doubles until a page holds the whole canvas or reaches the limit. With tiles of 256, a canvas
  // of 600 x 300 has 3 x 2 = 6 tiles: side 1 holds 1, side 2 holds 4, so it ends at 4.
  page_side_ = 1;
  while (page_side_ < kPageSlotsAcross && std::uint64_t{page_side_} * page_side_ < tiles) page_side_ *= 2;
  // Both go together, because the held entries index into the pages.
  pages_.clear();
  held_.clear();
}

// Gives the tile's slot, taking a zeroed one if it has none. The reference points into held_ and
// must not be used once the tile is given back or the tiles are reset.
StrokeTileSlot& StrokeTiles::slot_for(gpu::Device& device, std::uint64_t tile) {
  if (auto found = held_.find(tile); found != held_.end()) return found->second.slot;
  const std::uint32_t per_page = page_side_ * page_side_;
  // Stops at the first page with room or without a texture. A dropped page is thus filled again at
  // its old index before the list grows.
  std::size_t page = 0;
  while (page < pages_.size() && pages_[page].texture && pages_[page].in_use == per_page) ++page;
  if (page == pages_.size()) pages_.emplace_back();
  Page& p = pages_[page];
  if (!p.texture) {
    const std::uint32_t side = page_side_ * kTileSize;
    p.texture = device.create_texture({"stroke tiles", {side, side, 1}, 1, gpu::TextureDimension::D2,
                                       gpu::TextureFormat::Rgba8Unorm,
                                       gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
    p.view = p.texture->create_view();
    p.used.assign(per_page, false);
    p.in_use = 0;
  }
  // There is always a free one: the search above passes over full pages, and a new page starts
  // with none in use.
  const auto free_slot = std::uint32_t(std::find(p.used.begin(), p.used.end(), false) - p.used.begin());
  p.used[free_slot] = true;
  ++p.in_use;
  StrokeTileSlot s;
  s.page = p.texture;
  s.view = p.view;
  // Slots run row by row. With a page side of 4 and tiles of 256, slot 6 is column 2 of row 1, so
  // x = 512 and y = 256, and uv starts at (0.5, 0.25) with an extent of 0.25.
  s.x = free_slot % page_side_ * kTileSize;
  s.y = free_slot / page_side_ * kTileSize;
  const float side = float(page_side_ * kTileSize);
  s.uv = {float(s.x) / side, float(s.y) / side, float(kTileSize) / side, float(kTileSize) / side};
  // Null while the page has no coverage; write_coverage fills it in later.
  s.coverage_page = p.coverage;
  s.coverage_view = p.coverage_view;
  // A slot given back holds the stroke before: it starts from zeros.
  device.queue().clear_texture({p.texture, 0, {s.x, s.y, 0}}, {kTileSize, kTileSize, 1});
  if (p.coverage) device.queue().clear_texture({p.coverage, 0, {s.x, s.y, 0}}, {kTileSize, kTileSize, 1});
  return held_.emplace(tile, Held{std::move(s), page, free_slot, {}}).first->second.slot;
}

void StrokeTiles::give_back(std::uint64_t tile) {
  const auto held = held_.find(tile);
  if (held == held_.end()) return;
  // Copied out first, as erasing the entry ends the life of what held points to.
  const std::size_t page = held->second.page;
  const std::uint32_t index = held->second.index;
  held_.erase(held);
  Page& p = pages_[page];
  p.used[index] = false;
  // An emptied page other than the first frees its textures but stays in the list as a blank
  // entry. Erasing it would shift the pages behind it and break the indices stored in held_.
  if (--p.in_use == 0 && page > 0) p = Page{};
}

namespace {

// Looks at width_bytes of each row and skips whatever lies between rows, which may belong to
// neighbouring tiles.
bool zeros_only(std::span<const std::uint8_t> rows, std::size_t row_bytes, std::size_t width_bytes, std::size_t height) {
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rows.data() + y * row_bytes;
    if (std::any_of(row, row + width_bytes, [](std::uint8_t b) { return b != 0; })) return false;
  }
  return true;
}

}  // namespace

void StrokeTiles::write(gpu::Device& device, const PixelRect& r, std::span<const std::uint8_t> rows,
                        std::size_t row_bytes, std::vector<std::uint64_t>* written_tiles) {
  // Bounds are inclusive. A rectangle that reaches past the canvas is refused whole, not clipped.
  if (r.x1 < r.x0 || r.y1 < r.y0 || r.x1 >= width_ || r.y1 >= height_) return;
  const std::size_t rect_w = r.x1 - r.x0 + 1, rect_h = r.y1 - r.y0 + 1;
  // The last row may end right after its pixels, without padding up to row_bytes.
  if (row_bytes < rect_w * 4 || rows.size() < (rect_h - 1) * row_bytes + rect_w * 4) return;
  for (std::uint64_t ty = r.y0 / kTileSize; ty <= r.y1 / kTileSize; ++ty) {
    for (std::uint64_t tx = r.x0 / kTileSize; tx <= r.x1 / kTileSize; ++tx) {
      const std::uint64_t x0 = std::max<std::uint64_t>(r.x0, tx * kTileSize);
      const std::uint64_t y0 = std::max<std::uint64_t>(r.y0, ty * kTileSize);
      // Cuts the rectangle to this tile. With tiles of 256, columns 200 to 300 split into 200 to
      // 255 (56 wide) and 256 to 300 (45 wide); the second part starts 56 x 4 = 224 bytes into
      // each row.
      const std::uint64_t x1 = std::min<std::uint64_t>(r.x1, tx * kTileSize + kTileSize - 1);
      const std::uint64_t y1 = std::min<std::uint64_t>(r.y1, ty * kTileSize + kTileSize - 1);
      const std::uint64_t tile = ty * across_ + tx;
      const std::size_t first = (y0 - r.y0) * row_bytes + (x0 - r.x0) * 4;
      const auto w = std::uint32_t(x1 - x0 + 1), h = std::uint32_t(y1 - y0 + 1);
      // Asked before slot_for, which would make the tile held.
      const bool fresh = !held_.contains(tile);
      // A tile without a slot stands for zeros, so zeros need none. A held tile takes them all the
      // same, since they may replace older pixels.
      if (fresh && zeros_only(rows.subspan(first), row_bytes, std::size_t{w} * 4, h)) continue;
      const StrokeTileSlot& s = slot_for(device, tile);
      PixelRect& written = held_.at(tile).written;
      // A fresh tile has no earlier write to join with; otherwise the area grows to the box around
      // both.
      written = fresh ? PixelRect{x0, y0, x1, y1} : union_rect(written, {x0, y0, x1, y1});
      // Added to the caller's list, which is not emptied here; a tile written in several calls
      // appears several times.
      if (written_tiles) written_tiles->push_back(tile);
      device.queue().write_texture(
          {s.page, 0, {s.x + std::uint32_t(x0 - tx * kTileSize), s.y + std::uint32_t(y0 - ty * kTileSize), 0}},
          rows.subspan(first, (h - 1) * row_bytes + std::size_t{w} * 4), {0, std::uint32_t(row_bytes), h}, {w, h, 1});
    }
  }
}

// Takes one byte a pixel and makes no slots: tiles that are not held are skipped, so the colour
// has to be written first.
void StrokeTiles::write_coverage(gpu::Device& device, const PixelRect& r, std::span<const std::uint8_t> rows,
                                 std::size_t row_bytes) {
  if (r.x1 < r.x0 || r.y1 < r.y0 || r.x1 >= width_ || r.y1 >= height_) return;
  const std::size_t rect_w = r.x1 - r.x0 + 1, rect_h = r.y1 - r.y0 + 1;
  if (row_bytes < rect_w || rows.size() < (rect_h - 1) * row_bytes + rect_w) return;
  for (std::uint64_t ty = r.y0 / kTileSize; ty <= r.y1 / kTileSize; ++ty) {
    for (std::uint64_t tx = r.x0 / kTileSize; tx <= r.x1 / kTileSize; ++tx) {
      const auto held = held_.find(ty * across_ + tx);
      if (held == held_.end()) continue;
      StrokeTileSlot& s = held->second.slot;
      if (!s.coverage_page) {
        Page& p = pages_[held->second.page];
        if (!p.coverage) {
          const std::uint32_t side = page_side_ * kTileSize;
          p.coverage = device.create_texture({"stroke coverage tiles", {side, side, 1}, 1, gpu::TextureDimension::D2,
                                              gpu::TextureFormat::R8Unorm,
                                              gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
          p.coverage_view = p.coverage->create_view();
          // Cleared whole, so that the page's other tiles read zero coverage until they get their
          // own.
          device.queue().clear_texture({p.coverage, 0, {0, 0, 0}}, {side, side, 1});
        }
        // Every slot of the page reads its coverage from the new page from now on.
        for (auto& [tile, other] : held_)
          if (other.page == held->second.page) {
            other.slot.coverage_page = p.coverage;
            other.slot.coverage_view = p.coverage_view;
          }
      }
      const std::uint64_t x0 = std::max<std::uint64_t>(r.x0, tx * kTileSize);
      const std::uint64_t y0 = std::max<std::uint64_t>(r.y0, ty * kTileSize);
      const std::uint64_t x1 = std::min<std::uint64_t>(r.x1, tx * kTileSize + kTileSize - 1);
      const std::uint64_t y1 = std::min<std::uint64_t>(r.y1, ty * kTileSize + kTileSize - 1);
      const std::size_t first = (y0 - r.y0) * row_bytes + (x0 - r.x0);
      const auto w = std::uint32_t(x1 - x0 + 1), h = std::uint32_t(y1 - y0 + 1);
      device.queue().write_texture(
          {s.coverage_page, 0, {s.x + std::uint32_t(x0 - tx * kTileSize), s.y + std::uint32_t(y0 - ty * kTileSize), 0}},
          rows.subspan(first, (h - 1) * row_bytes + w), {0, std::uint32_t(row_bytes), h}, {w, h, 1});
    }
  }
}

// Works on held tiles alone, so the rectangle may reach past the canvas.
void StrokeTiles::clear(gpu::Device& device, const PixelRect& r) {
  if (r.x1 < r.x0 || r.y1 < r.y0) return;
  std::vector<std::uint64_t> whole;
  for (const auto& [tile, held] : held_) {
    const std::uint64_t left = tile % across_ * kTileSize, top = tile / across_ * kTileSize;
    const StrokeTileSlot& s = held.slot;
    const PixelRect& w = held.written;
    const std::uint64_t x0 = std::max(r.x0, w.x0), y0 = std::max(r.y0, w.y0);
    const std::uint64_t x1 = std::min(r.x1, w.x1), y1 = std::min(r.y1, w.y1);
    if (x0 > x1 || y0 > y1) continue;
    // The whole written area is covered, so nothing but zeros would remain and the slot can go.
    // With columns 10 to 20 written, clearing 0 to 50 frees the tile, while 15 to 50 zeroes just
    // 15 to 20, if the rows are covered in full.
    if (x0 == w.x0 && y0 == w.y0 && x1 == w.x1 && y1 == w.y1) {
      whole.push_back(tile);
      continue;
    }
    device.queue().clear_texture({s.page, 0, {s.x + std::uint32_t(x0 - left), s.y + std::uint32_t(y0 - top), 0}},
                                 {std::uint32_t(x1 - x0 + 1), std::uint32_t(y1 - y0 + 1), 1});
  }
  // Done after the loop, because give_back erases from the map being walked.
  for (const std::uint64_t tile : whole) give_back(tile);
}

// Null means that the tile holds no pixels. The pointer lasts until the tile is given back or the
// tiles are reset.
const StrokeTileSlot* StrokeTiles::find(std::uint64_t tile) const {
  const auto found = held_.find(tile);
  return found == held_.end() ? nullptr : &found->second.slot;
}

// Counts whole pages, however few slots are in use. With a side of 1024, colour takes 4 MB and
// coverage 1 MB more; dropped pages add nothing.
std::uint64_t StrokeTiles::page_bytes() const {
  const std::uint64_t side = std::uint64_t{page_side_} * kTileSize;
  std::uint64_t bytes = 0;
  for (const Page& p : pages_) {
    if (p.texture) bytes += side * side * 4;
    if (p.coverage) bytes += side * side;
  }
  return bytes;
}

}  // namespace quoril
