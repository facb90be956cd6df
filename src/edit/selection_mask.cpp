/*
 * Maintains the selection plane with its bounding box, tile cache and pending upload area. A shape
 * is feathered, then merged pixel by pixel with a snapshot inside the smallest rectangle that can
 * have changed. Wholesale edits take the other route, rewriting the plane and rescanning all of
 * it. The boxes steer the work: clearing, combining and tile listing visit only what they enclose,
 * so a box smaller than its non-zero bytes would leave stale pixels behind. Undo deltas compare a
 * snapshot with the plane and store the snapshot's side.
 */
#include "edit/selection_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "edit/mask_passes.h"

namespace quoril {
namespace {

// Pending areas accumulate as one enclosing rectangle, so two distant changes also cover the space
// between them.
void mark_changed(SelectionMask& mask, const PixelRect& rect) {
  mask.tile_cache.reset();
  mask.upload_pending = mask.upload_pending ? union_rect(*mask.upload_pending, rect) : rect;
}

// Expects width times height bytes in the plane. Rows are searched from both ends, and the search
// from the right needs no bound because the one from the left has already found a non-zero byte.
void scan_bounds(SelectionMask& mask) {
  std::optional<PixelRect> box;
  const std::uint64_t w = mask.width;
  for (std::uint64_t y = 0; y < mask.height; ++y) {
    const std::uint8_t* row = mask.selection_plane.data() + y * w;
    std::uint64_t first = 0;
    while (first < w && row[first] == 0) ++first;
    if (first == w) continue;
    std::uint64_t last = w - 1;
    while (row[last] == 0) --last;
    const PixelRect r{first, y, last, y};
    box = box ? union_rect(*box, r) : r;
  }
  mask.selection_box = box;
  mask.non_empty = box.has_value();
}

// Corners are inclusive, so a canvas without pixels has no rectangle, and subtracting 1 from a
// zero size would wrap.
std::optional<PixelRect> whole_plane(const SelectionMask& mask) {
  if (mask.width == 0 || mask.height == 0) return std::nullopt;
  return PixelRect{0, 0, mask.width - 1, mask.height - 1};
}

// `s` is the shape's coverage and `p` the snapshot's. Sums are formed as int and held to the byte
// range: adding 100 to 200 gives 255, subtracting 200 from 100 gives 0. Replace ignores `p`.
std::uint8_t combine_byte(SelectionCombine mode, std::uint8_t s, std::uint8_t p) {
  switch (mode) {
    case SelectionCombine::Add: return std::uint8_t(std::min(255, int(p) + int(s)));
    case SelectionCombine::Subtract: return std::uint8_t(std::max(0, int(p) - int(s)));
    case SelectionCombine::Intersect: return std::min(s, p);
    case SelectionCombine::Replace: break;
  }
  return s;
}

void feather_shape(SelectionMask& mask) {
  // Written as a negated `>=` so that NaN also counts as no feather.
  if (!(mask.feather >= 0.5f) || !mask.shape_box) return;
  const auto m = std::max<std::uint64_t>(1, std::uint64_t(std::ceil(0.5f * mask.feather)));
  // A feather of 5 gives m = 3 and a margin of 10. The box is widened in place, because the
  // blurred shape has non-zero bytes outside its old bounds.
  const std::uint64_t margin = 3 * m + 1;
  PixelRect& b = *mask.shape_box;
  b.x0 = b.x0 > margin ? b.x0 - margin : 0;
  b.y0 = b.y0 > margin ? b.y0 - margin : 0;
  b.x1 = std::min(mask.width - 1, b.x1 + margin);
  b.y1 = std::min(mask.height - 1, b.y1 + margin);
  feather_mask_region(mask.shape_plane, mask.width, mask.height, b, mask.feather);
}

}  // namespace

float clamp_selection_feather(float feather) {
  if (feather != feather) return 0.0f;
  // NaN is handled above because `std::clamp` would pass it through.
  return std::clamp(feather, 0.0f, kMaxSelectionFeather);
}

SelectionMask create_selection_mask(std::uint64_t width, std::uint64_t height) {
  SelectionMask mask;
  mask.width = width;
  mask.height = height;
  fresh_zero_pages(mask.selection_plane, width * height);
  fresh_zero_pages(mask.shape_plane, width * height);
  // The whole canvas is queued at the start, so a mirror gets a full first copy even though
  // nothing is selected.
  mask.upload_pending = whole_plane(mask);
  return mask;
}

void combine_selection_shape(SelectionMask& mask, SelectionCombine mode, std::span<const std::uint8_t> snapshot) {
  feather_shape(mask);
  std::optional<PixelRect> region;
  // The previous shape's box is needed because that shape may have removed pixels now outside the
  // selection box. In Subtract mode, dragging back must bring them back from the snapshot. The
  // selection box covers what has to be replaced or erased, the current box what is new.
  for (const auto& box : {mask.prev_shape_box, mask.selection_box, mask.shape_box})
    if (box) region = region ? union_rect(*region, *box) : *box;
  // Stored after feathering, so the next call also revisits the blurred rim.
  mask.prev_shape_box = mask.shape_box;
  if (!region) {
    mask.selection_box.reset();
    mask.non_empty = false;
    return;
  }
  const bool with_snapshot = snapshot.size() == mask.selection_plane.size();
  // Without a matching snapshot there is nothing to combine with, and indexing it would be out of
  // range.
  if (!with_snapshot) mode = SelectionCombine::Replace;
  std::optional<PixelRect> changed, bounds;
  const PixelRect r = *region;
  for (std::uint64_t y = r.y0; y <= r.y1; ++y) {
    for (std::uint64_t x = r.x0; x <= r.x1; ++x) {
      const std::uint64_t i = y * mask.width + x;
      const std::uint8_t p = with_snapshot ? snapshot[i] : 0;
      const std::uint8_t v = combine_byte(mode, mask.shape_plane[i], p);
      const PixelRect px{x, y, x, y};
      // Only pixels that differ are written and counted in `changed`, so a redraw with the same
      // result queues no upload and keeps the tile cache. `bounds` takes in every non-zero pixel,
      // changed or not.
      if (v != mask.selection_plane[i]) {
        mask.selection_plane[i] = v;
        changed = changed ? union_rect(*changed, px) : px;
      }
      if (v != 0) bounds = bounds ? union_rect(*bounds, px) : px;
    }
  }
  mask.selection_box = bounds;
  mask.non_empty = bounds.has_value();
  if (changed) mark_changed(mask, *changed);
}

// Leaves the shape plane and its boxes alone. With no selection box the upload area and tile cache
// also stay as they were.
void clear_selection_mask(SelectionMask& mask) {
  if (mask.selection_box) {
    const PixelRect b = *mask.selection_box;
    // Everything outside the box is zero already: its pages go back to the system whole.
    release_zero_rows(mask.selection_plane.data() + b.y0 * mask.width + b.x0, mask.width, b.x1 - b.x0 + 1,
                      b.y1 - b.y0 + 1);
    mark_changed(mask, b);
    mask.selection_box.reset();
  }
  mask.non_empty = false;
}

std::vector<std::uint8_t> replace_selection_mask(SelectionMask& mask, std::span<const std::uint8_t> bytes) {
  // Copied before either branch rewrites the plane; callers use it as their undo snapshot.
  std::vector<std::uint8_t> previous(mask.selection_plane.begin(), mask.selection_plane.end());
  if (bytes.size() == mask.selection_plane.size())
    restore_selection_plane(mask.selection_plane, bytes);
  else
    fresh_zero_pages(mask.selection_plane, mask.selection_plane.size());
  refresh_selection_mask(mask);
  return previous;
}

// `bytes` must not be a view of `plane`, which is zeroed before the bytes are read.
void restore_selection_plane(SelectionPlane& plane, std::span<const std::uint8_t> bytes) {
  fresh_zero_pages(plane, bytes.size());
  std::uint8_t* out = plane.data();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != 0) out[i] = bytes[i];
}

void refresh_selection_mask(SelectionMask& mask) {
  scan_bounds(mask);
  // Dropped here as well because a canvas without pixels skips `mark_changed` below.
  mask.tile_cache.reset();
  if (auto whole = whole_plane(mask)) mark_changed(mask, *whole);
}

std::optional<SelectionDelta> selection_mask_delta(std::span<const std::uint8_t> snapshot,
                                                   const SelectionMask& mask) {
  const auto& plane = mask.selection_plane;
  const std::uint64_t w = mask.width;
  if (snapshot.size() != plane.size() || w == 0 || plane.size() % w != 0) return std::nullopt;
  const std::uint64_t rows = plane.size() / w;
  std::optional<PixelRect> diff;
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint8_t* a = snapshot.data() + y * w;
    const std::uint8_t* b = plane.data() + y * w;
    // Equal rows are skipped whole. Past this point the row is known to differ, which is what
    // stops the two unbounded searches below.
    if (std::memcmp(a, b, w) == 0) continue;
    std::uint64_t first = 0, last = w - 1;
    while (a[first] == b[first]) ++first;
    while (a[last] == b[last]) --last;
    const PixelRect r{first, y, last, y};
    diff = diff ? union_rect(*diff, r) : r;
  }
  if (!diff) return std::nullopt;
  const PixelRect d = *diff;
  const std::uint64_t dw = d.x1 - d.x0 + 1, dh = d.y1 - d.y0 + 1;
  if (dw != 0 && dh > UINT64_MAX / dw) return std::nullopt;
  const std::uint64_t area = dw * dh;
  // On a 1000 x 1000 plane the limit works out as 2 * 7693 = 15386 bytes. A changed area of 100 x
  // 100 is stored as a rectangle without trying to pack; one of 200 x 200 is packed, and the
  // packed form is kept only if it is below 40000 bytes.
  const std::uint64_t length = snapshot.size();
  // A packed run holds at most 130 bytes: packing cannot beat twice its smallest size.
  if (area > 2 * ((length + 129) / 130)) {
    auto packed = pack_mask_rle(snapshot);
    if (packed.size() < area) {
      packed.shrink_to_fit();
      return SelectionDeltaPacked{std::move(packed), length};
    }
  }
  // The rectangle form stores 32-bit corners, so the casts below need this check.
  if (d.x1 > UINT32_MAX || d.y1 > UINT32_MAX) return std::nullopt;
  SelectionDeltaRect rect;
  rect.x0 = std::uint32_t(d.x0);
  rect.y0 = std::uint32_t(d.y0);
  rect.x1 = std::uint32_t(d.x1);
  rect.y1 = std::uint32_t(d.y1);
  rect.bytes.reserve(area);
  for (std::uint64_t y = d.y0; y <= d.y1; ++y) {
    const auto* row = snapshot.data() + y * w;
    rect.bytes.insert(rect.bytes.end(), row + d.x0, row + d.x1 + 1);
  }
  return rect;
}

std::vector<std::uint64_t> selection_tiles(SelectionMask& mask) {
  // An empty list is a valid cached answer, so an empty selection is not searched again either.
  if (mask.tile_cache) return *mask.tile_cache;
  std::vector<std::uint64_t> tiles;
  if (mask.non_empty && mask.selection_box) {
    const PixelRect b = *mask.selection_box;
    // Rounded up so a partial last column counts: a width of 600 gives 3 tiles across, and the
    // tile in row 1, column 2 has index 5. Tiles on the right and bottom edges end at the canvas.
    const std::uint64_t across = (mask.width + kSelectionTileSize - 1) / kSelectionTileSize;
    for (std::uint64_t ty = b.y0 / kSelectionTileSize; ty <= b.y1 / kSelectionTileSize; ++ty) {
      for (std::uint64_t tx = b.x0 / kSelectionTileSize; tx <= b.x1 / kSelectionTileSize; ++tx) {
        const std::uint64_t x_end = std::min(mask.width, (tx + 1) * kSelectionTileSize);
        const std::uint64_t y_end = std::min(mask.height, (ty + 1) * kSelectionTileSize);
        // The box may enclose gaps, for example between two separate patches, so each tile is
        // searched until its first selected pixel.
        bool found = false;
        for (std::uint64_t y = ty * kSelectionTileSize; y < y_end && !found; ++y) {
          const std::uint8_t* row = mask.selection_plane.data() + y * mask.width;
          found = std::any_of(row + tx * kSelectionTileSize, row + x_end, [](std::uint8_t v) { return v != 0; });
        }
        if (found) tiles.push_back(ty * across + tx);
      }
    }
  }
  tiles.shrink_to_fit();
  mask.tile_cache = tiles;
  return tiles;
}

void clip_paint_to_selection(const SelectionMask& mask, std::span<std::uint8_t> rgba, const PixelRect& rect) {
  if (!mask.non_empty || rgba.size() != mask.width * mask.height * 4 || mask.selection_plane.size() != mask.width * mask.height)
    return;
  if (rect.x0 > rect.x1 || rect.y0 > rect.y1 || rect.x0 >= mask.width || rect.y0 >= mask.height) return;
  // `rect` is inclusive and may reach past the canvas; the part outside is cut off.
  const std::uint64_t x1 = std::min(rect.x1, mask.width - 1), y1 = std::min(rect.y1, mask.height - 1);
  for (std::uint64_t y = rect.y0; y <= y1; ++y) {
    const std::uint8_t* cover = mask.selection_plane.data() + y * mask.width;
    std::uint8_t* px = rgba.data() + y * mask.width * 4;
    for (std::uint64_t x = rect.x0; x <= x1; ++x) {
      std::uint8_t& a = px[x * 4 + 3];
      // Adding 127 rounds to nearest: alpha 200 at coverage 128 gives 25727 / 255 = 100. Coverage
      // 255 keeps the alpha and 0 clears it. Colour bytes stay as they are. A second pass over the
      // same pixels would scale partial coverage again.
      a = std::uint8_t((unsigned(a) * cover[x] + 127) / 255);
    }
  }
}

}  // namespace quoril
