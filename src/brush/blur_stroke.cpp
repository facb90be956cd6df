/*
 * Softens the canvas under a brush by keeping two canvas-sized copies, the pixels as loaded and a
 * blurred version, and stamping the blurred one through each dab. begin_blur_stroke has to run
 * first, because it sizes both copies and clears the tile flags that say which parts hold valid
 * pixels. Each frame then re-blurs its overlap with the previous frame, fills tiles not yet
 * blurred, and stamps the queued dabs into the stroke buffers.
 */
#include "brush/blur_stroke.h"

#include "brush/box_blur.h"
#include "common/zero_pages.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quoril {

namespace {

constexpr std::uint64_t kTile = kPickupTileSize;

std::uint64_t across(std::uint32_t width) { return (std::uint64_t{width} + kTile - 1) / kTile; }

// The dab's box inside the canvas, or none.
std::optional<PixelRect> dab_box(const Dab& d, std::uint32_t width, std::uint32_t height) {
  // Written as negated comparisons so that a NaN radius or roundness also yields no box.
  if (!(d.radius > 0.0f) || !(d.roundness > 0.0f)) return std::nullopt;
  return dab_bounds(d.x, d.y, d.radius, width, height);
}

// Bounds are inclusive, so x ranges 0..5 and 5..9 still share column 5; only a start past its end
// means no overlap.
std::optional<PixelRect> intersect(const PixelRect& a, const PixelRect& b) {
  const PixelRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (r.x0 > r.x1 || r.y0 > r.y1) return std::nullopt;
  return r;
}

PixelRect grown(const PixelRect& r, std::uint64_t by, std::uint32_t width, std::uint32_t height) {
  // The comparison comes before the subtraction because the coordinates are unsigned: x0 = 3 grown
  // by 5 gives 0 and not a huge number.
  return {r.x0 > by ? r.x0 - by : 0, r.y0 > by ? r.y0 - by : 0, std::min<std::uint64_t>(r.x1 + by, width - 1),
          std::min<std::uint64_t>(r.y1 + by, height - 1)};
}

std::vector<std::uint64_t> tiles_under(const PixelRect& r, std::uint32_t width) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t row = r.y0 / kTile; row <= r.y1 / kTile; ++row)
    for (std::uint64_t col = r.x0 / kTile; col <= r.x1 / kTile; ++col) out.push_back(row * across(width) + col);
  return out;
}

// Box-blurs `rect` of `from` into the same rectangle of `to` (which may be `from`).
void blur_rect(BlurStrokeState& st, std::span<const std::uint8_t> from, std::span<std::uint8_t> to,
               const PixelRect& rect) {
  const BlurRect r{std::uint32_t(rect.x0), std::uint32_t(rect.y0), std::uint32_t(rect.x1), std::uint32_t(rect.y1)};
  // Both passes finish in st.scratch and st.pass before the first byte of `to` is written, which
  // is what lets `from` and `to` be the same buffer.
  const BoxBlurRows rows = box_blur_rows(from, st.width, st.height, st.blur_radius, r, st.scratch);
  box_blur_columns(st.scratch, rows, st.blur_radius, r, st.pass);
  const std::size_t row_bytes = (rect.x1 - rect.x0 + 1) * 4;
  for (std::uint64_t y = rect.y0; y <= rect.y1; ++y)
    std::copy_n(st.pass.begin() + std::ptrdiff_t((y - rect.y0) * row_bytes), row_bytes,
                to.begin() + std::ptrdiff_t((y * st.width + rect.x0) * 4));
}

}  // namespace

void begin_blur_stroke(BlurStrokeState& st, std::uint32_t width, std::uint32_t height, std::uint32_t blur_radius) {
  const std::size_t bytes = std::size_t{width} * height * 4;
  const std::size_t tiles = across(width) * ((std::uint64_t{height} + kTile - 1) / kTile);
  st.queued.clear();
  st.blur_radius = blur_radius;
  st.width = width;
  st.height = height;
  // Both copies are read and written only under the stroke: their zeros are not resident.
  if (st.source.size() != bytes) fresh_zero_pages(st.source, bytes);
  // A buffer of matching size is kept with the previous stroke's pixels in it, so clearing the
  // flags is what makes that content count as absent.
  st.source_loaded.assign(tiles, 0);
  // Only tiles whose flag is set are ever read from the blurred copy.
  if (!st.blurred || st.blurred->size() != bytes) fresh_zero_pages(st.blurred.emplace(), bytes);
  st.blurred_flags.assign(tiles, 0);
  st.previous_region.reset();
}

bool render_stroke_preview(BlurStrokeState& st, StrokePreviewBuffers& b, const BlurTileLoader& load) {
  const std::vector<Dab> dabs = std::exchange(st.queued, {});
  if (dabs.empty()) return true;
  std::optional<PixelRect> bounds;
  for (const Dab& d : dabs)
    if (const auto box = dab_box(d, st.width, st.height)) widen_rect(bounds, *box);
  if (!bounds || !st.blurred) return true;
  // From here each return has to go through put_back: with st.blurred left empty, later calls
  // would stop at the check above and draw nothing.
  ZeroPageVector<std::uint8_t> blurred = std::move(*st.blurred);
  st.blurred.reset();
  const auto put_back = [&] { st.blurred = std::move(blurred); };

  // Runs before new tiles are made, so a tile filled below is blurred once in this frame and not
  // twice.
  if (st.previous_region && st.blur_radius != 0)
    if (const auto again = intersect(*st.previous_region, *bounds)) blur_rect(st, blurred, blurred, *again);

  // A later re-blur reads blur_radius pixels past the bounds, so that margin needs blurred tiles
  // too.
  const PixelRect reach = grown(*bounds, st.blur_radius, st.width, st.height);
  for (std::uint64_t tile : tiles_under(reach, st.width)) {
    if (tile >= st.blurred_flags.size() || st.blurred_flags[tile]) continue;
    // With 5 tiles across, tile 7 is column 2 of row 1.
    const std::uint64_t tx = tile % across(st.width) * kTile, ty = tile / across(st.width) * kTile;
    if (tx >= st.width || ty >= st.height) continue;
    const PixelRect rect{tx, ty, std::min<std::uint64_t>(tx + kTile - 1, st.width - 1),
                         std::min<std::uint64_t>(ty + kTile - 1, st.height - 1)};
    std::vector<std::uint64_t> missing;
    // Blurring one tile reads blur_radius pixels beyond it, so neighbouring source tiles are
    // needed even where no dab lands.
    for (std::uint64_t s : tiles_under(grown(rect, st.blur_radius, st.width, st.height), st.width))
      if (s < st.source_loaded.size() && !st.source_loaded[s]) missing.push_back(s);
    if (!missing.empty()) {
      if (!load(missing, st.source)) {
        put_back();
        return false;
      }
      // Marked only after the load succeeded, so that a failed tile is asked for again when a
      // later frame needs it.
      for (std::uint64_t s : missing) st.source_loaded[s] = 1;
    }
    if (st.blur_radius != 0) {
      blur_rect(st, st.source, blurred, rect);
    } else {
      for (std::uint64_t y = rect.y0; y <= rect.y1; ++y) {
        const std::size_t at = (y * st.width + rect.x0) * 4;
        std::copy_n(st.source.begin() + std::ptrdiff_t(at), (rect.x1 - rect.x0 + 1) * 4, blurred.begin() + std::ptrdiff_t(at));
      }
    }
    st.blurred_flags[tile] = 1;
  }
  st.previous_region = bounds;

  const SourceImage source{blurred, st.width, st.height};
  std::optional<PixelRect> changed;
  for (Dab dab : dabs) {
    const auto box = dab_box(dab, st.width, st.height);
    if (!box) continue;
    // The blurred pixels replace the layer's under the dab: full strength, the rim softened by
    // the hardness and half a pixel.
    dab.opacity = 1.0f;
    dab.edge = 0.5f;
    dab.hardness = std::clamp(dab.hardness, 0.0f, 1.0f);
    const auto row = [&](std::uint64_t y) {
      const std::size_t at = std::size_t(y) * st.width;
      return stamp_dab_rows_round(y, box->x0, box->x1, dab, source,
                                  std::span<std::uint8_t>(b.color.data() + at * 4, std::size_t{st.width} * 4),
                                  std::span<float>(b.scratch.data() + at, st.width));
    };
    const bool any = stamp_box_rows(box->y0, box->y1, box->x1 - box->x0 + 1, row);
    if (!any) continue;
    widen_rect(changed, *box);
    widen_rect(b.stroke_rect, *box);
  }
  put_back();
  if (changed) {
    widen_rect(b.upload_rect, *changed);
    widen_rect(b.dirty_rect, *changed);
  }
  return true;
}

}  // namespace quoril
