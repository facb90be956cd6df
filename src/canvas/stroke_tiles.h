// The GPU picture of a brush stroke being drawn, kept only for the canvas tiles it touches:
// each touched tile has a 256 x 256 slot on one of a few atlas pages, made as the stroke
// reaches it, so a stroke's memory follows what it paints, not the canvas's size (a
// canvas-sized texture at 16384^2 was a gigabyte more for every stroke on a software
// renderer, which keeps textures in the process's memory).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "common/pixel_rect.h"

namespace quoril {

namespace gpu {
class Device;
class Texture;
class TextureView;
}  // namespace gpu

// Where one tile of the stroke lies: its page and the slot's place on it (the texture
// coordinates of the slot's corner and its extent, as the stroke pass reads them). A mixing
// stroke (Smudge, Blur) keeps its 8-bit coverage on a page of its own beside each colour page,
// in the slot at the same place, so the stroke pass reads both with one set of coordinates.
struct StrokeTileSlot {
  std::shared_ptr<gpu::Texture> page;
  std::shared_ptr<gpu::TextureView> view;
  std::shared_ptr<gpu::Texture> coverage_page;  // none until coverage is written
  std::shared_ptr<gpu::TextureView> coverage_view;
  std::uint32_t x = 0, y = 0;  // the slot's corner on its page, in pixels
  std::array<float, 4> uv{};   // x, y, width, height of the slot on its page
};

class StrokeTiles {
 public:
  // Drops every page and sizes the grid for a canvas of width x height.
  void reset(std::uint32_t width, std::uint32_t height);
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Writes straight RGBA rows (`row_bytes` apart, the first at the rectangle's corner) of the
  // inclusive canvas rectangle into the tiles it covers, each tile given a zeroed slot the
  // first time it is written; a tile without one whose part is all zeros is left as it is
  // (a patch is the bounding box of its dabs: a diagonal's holds many such tiles). The tiles
  // written are added to `written` when given. A rectangle outside the canvas writes nothing.
  void write(gpu::Device& device, const PixelRect& r, std::span<const std::uint8_t> rows, std::size_t row_bytes,
             std::vector<std::uint64_t>* written = nullptr);
  // Writes one-byte coverage rows (`row_bytes` apart) of the inclusive rectangle into the
  // coverage slots of the tiles it covers that hold a colour slot (coverage is read only where
  // the colour has alpha); each page's coverage page is made, zeroed, on its first write.
  void write_coverage(gpu::Device& device, const PixelRect& r, std::span<const std::uint8_t> rows,
                      std::size_t row_bytes);
  // Zeroes the rectangle: a tile with nothing written outside it gives its slot back, one
  // that keeps some is zeroed there. A page left without slots is let go (the first is kept
  // for the next stroke).
  void clear(gpu::Device& device, const PixelRect& r);

  // The tile's slot; none where the stroke has not reached it (it holds zeros there).
  const StrokeTileSlot* find(std::uint64_t tile) const;
  // The tiles that hold a slot now, and each with its slot in tile order.
  std::size_t slot_count() const { return held_.size(); }
  template <class F>
  void for_each_slot(F&& f) const {
    for (const auto& [tile, held] : held_) f(tile, held.slot);
  }
  // The bytes of the pages held now.
  std::uint64_t page_bytes() const;

 private:
  struct Page {
    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<gpu::TextureView> view;
    std::shared_ptr<gpu::Texture> coverage;
    std::shared_ptr<gpu::TextureView> coverage_view;
    std::vector<bool> used;
    std::uint32_t in_use = 0;
  };
  StrokeTileSlot& slot_for(gpu::Device& device, std::uint64_t tile);
  void give_back(std::uint64_t tile);

  std::uint32_t width_ = 0, height_ = 0, across_ = 0, down_ = 0;
  std::uint32_t page_side_ = 0;  // slots along a page's side
  std::vector<Page> pages_;
  struct Held {
    StrokeTileSlot slot;
    std::size_t page = 0;
    std::uint32_t index = 0;  // the slot's number on its page
    PixelRect written;        // the canvas pixels written into it since it was given
  };
  std::map<std::uint64_t, Held> held_;
};

}  // namespace quoril
