// The live selection: one coverage byte per canvas pixel (0 not selected, 255 fully), and a
// second plane of the same size holding the shape of the gesture in progress, combined into
// the selection against a snapshot taken when the gesture began.
//
// Invariants kept by every operation here:
// - every non-zero byte of `selection_plane` lies inside `selection_box`, which is absent only
//   when the plane is all zero; `non_empty` is true exactly when the box is present;
// - every non-zero byte of `shape_plane` lies inside `shape_box` (all zero when absent);
// - every change of `selection_plane` drops `tile_cache` and widens `upload_pending`, the
//   rectangle the GPU mirror still has to copy (the canvas drains it; this library stays
//   free of GPU code so that the selection can be tested headless).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/pixel_rect.h"
#include "common/zero_pages.h"
#include "edit/undo_payloads.h"

namespace quoril {

enum class SelectionCombine : std::uint8_t { Replace = 0, Add = 1, Subtract = 2, Intersect = 3 };

inline constexpr float kMaxSelectionFeather = 250.0f;
inline constexpr std::uint64_t kSelectionTileSize = 256;

// A canvas-sized coverage plane on pages that read zero until written: the empty selection of
// a 16384-pixel canvas costs neither time nor memory until something is selected.
using SelectionPlane = ZeroPageVector<std::uint8_t>;
// A plane holds the same bytes as an ordinary buffer (a stored channel, an undo copy).
inline bool operator==(const SelectionPlane& plane, const std::vector<std::uint8_t>& bytes) {
  return std::equal(plane.begin(), plane.end(), bytes.begin(), bytes.end());
}

struct SelectionMask {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  SelectionPlane selection_plane;
  SelectionPlane shape_plane;
  std::optional<PixelRect> shape_box;
  std::optional<PixelRect> prev_shape_box;
  std::optional<PixelRect> selection_box;
  bool non_empty = false;
  float feather = 0.0f;  // applied to each new shape before it is combined, 0..250
  std::optional<PixelRect> upload_pending;
  std::optional<std::vector<std::uint64_t>> tile_cache;
};

SelectionMask create_selection_mask(std::uint64_t width, std::uint64_t height);

// Feathers the pending shape and combines it into the selection. A snapshot of another
// length than the plane (the empty one included) makes the combine a Replace.
void combine_selection_shape(SelectionMask& mask, SelectionCombine mode,
                             std::span<const std::uint8_t> snapshot);

void clear_selection_mask(SelectionMask& mask);

// Returns the previous plane; bytes of another length than the plane clear the selection.
std::vector<std::uint8_t> replace_selection_mask(SelectionMask& mask, std::span<const std::uint8_t> bytes);
// Makes the plane hold `bytes` (its own size) on fresh pages, writing only the non-zero bytes:
// an undo back to a small or empty selection leaves the rest of a large plane unresident.
void restore_selection_plane(SelectionPlane& plane, std::span<const std::uint8_t> bytes);

// After a caller changed `selection_plane` in place: rescans the bounds, marks it for upload.
void refresh_selection_mask(SelectionMask& mask);

// How to get back from the current plane to `snapshot`; none when they are equal or the
// snapshot does not fit the plane.
std::optional<SelectionDelta> selection_mask_delta(std::span<const std::uint8_t> snapshot,
                                                   const SelectionMask& mask);

// Indices (row-major, ascending) of the 256 x 256 canvas tiles holding a selected pixel.
std::vector<std::uint64_t> selection_tiles(SelectionMask& mask);

float clamp_selection_feather(float feather);

// Limits paint to the selection: inside `rect`, each alpha of `rgba` (straight RGBA, one row of
// the mask's width after another) is scaled by the pixel's coverage, rounded. Without a
// selection paint reaches everywhere, so nothing changes; nor for a buffer of another size.
void clip_paint_to_selection(const SelectionMask& mask, std::span<std::uint8_t> rgba, const PixelRect& rect);

}  // namespace quoril
