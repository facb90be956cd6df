/*
 * Runs whole-selection edits on a session's mask and turns each change into an undo entry. The
 * commands share one path: copy the plane, edit it, bring the box and caches up to date, compare
 * the copy with the result to build the entry, then derive the anchor from the new box. The copy
 * therefore has to precede the edit, and the anchor has to come last. An entry holds either a
 * rectangle of old bytes or the whole old plane packed, and applying one yields its inverse.
 */
#include "edit/selection_commands.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "edit/mask_passes.h"
#include "edit/selection_shapes.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

// Needs a present selection box and a non-zero width and height, since it dereferences the box and
// subtracts 1 from each size. Corners are inclusive and unsigned, so both ends are tested before
// the arithmetic can wrap: on a canvas 100 wide, x from 5 to 95 with a margin of 10 becomes 0 to
// 99.
PixelRect grown_box(const SelectionMask& m, std::uint64_t margin) {
  PixelRect b = *m.selection_box;
  b.x0 = b.x0 > margin ? b.x0 - margin : 0;
  b.y0 = b.y0 > margin ? b.y0 - margin : 0;
  b.x1 = std::min(m.width - 1, b.x1 > UINT64_MAX - margin ? UINT64_MAX : b.x1 + margin);
  b.y1 = std::min(m.height - 1, b.y1 > UINT64_MAX - margin ? UINT64_MAX : b.y1 + margin);
  return b;
}

// Keeps a band around the edge: the copy expanded by `ri` supplies the coverage, and wherever the
// copy contracted by `ro` is still at least half covered the result is 0. An odd radius puts the
// extra pixel inside, so r = 5 gives 2 outside and 3 inside. Growing the box by `ro`, the larger
// half, makes one region serve both passes.
void border(SelectionMask& m, std::uint64_t r) {
  const std::uint64_t ri = r / 2, ro = r - ri;
  const PixelRect box = grown_box(m, ro);
  SelectionPlane grown = m.selection_plane;
  SelectionPlane shrunk = m.selection_plane;
  morph_mask_region(grown, m.width, m.height, ri, MorphDirection::Expand, box);
  morph_mask_region(shrunk, m.width, m.height, ro, MorphDirection::Contract, box);
  for (std::size_t i = 0; i < m.selection_plane.size(); ++i)
    m.selection_plane[i] = shrunk[i] >= 128 ? 0 : grown[i];
}

}  // namespace

void update_selection_anchor(SelectionSession& s) {
  if (s.mask.non_empty && s.mask.selection_box) {
    // Box corners are inclusive pixel indices: a box with x from 10 to 20 and bottom row 30 gives
    // the anchor (15, 30).
    const PixelRect b = *s.mask.selection_box;
    s.anchor = std::pair{float(b.x0 + b.x1) / 2.0f, float(b.y1)};
  } else {
    s.anchor.reset();
  }
}

void push_packed_selection_undo(UndoHistory& h, const SelectionMask& mask, std::span<const std::uint8_t> snapshot) {
  // The sizes are compared first because this form of `std::equal` reads as many plane bytes as
  // the snapshot has.
  if (snapshot.size() != mask.selection_plane.size() ||
      std::equal(snapshot.begin(), snapshot.end(), mask.selection_plane.begin()))
    return;
  auto packed = pack_mask_rle(snapshot);
  packed.shrink_to_fit();
  push_undo_entry(h, SelectionMaskChangeEntry{SelectionDeltaPacked{std::move(packed), snapshot.size()}});
}

void push_selection_delta_undo(UndoHistory& h, const SelectionMask& mask, std::span<const std::uint8_t> snapshot) {
  if (auto delta = selection_mask_delta(snapshot, mask)) push_undo_entry(h, SelectionMaskChangeEntry{std::move(*delta)});
}

void select_all(SelectionSession& s, UndoHistory& h) {
  const auto snapshot = s.mask.selection_plane;
  set_selection_rectangle(s.mask, {0.0f, 0.0f}, {float(s.mask.width), float(s.mask.height)},
                          SelectionCombine::Replace, {});
  push_packed_selection_undo(h, s.mask, snapshot);
  update_selection_anchor(s);
}

void deselect(SelectionSession& s, UndoHistory& h) {
  // One copy serves the undo step and Reselect.
  std::vector<std::uint8_t> snapshot(s.mask.selection_plane.begin(), s.mask.selection_plane.end());
  // Read before the clear, which resets the flag. Deselecting with nothing selected thus keeps the
  // older saved selection available to Reselect.
  const bool had_selection = s.mask.non_empty;
  clear_selection_mask(s.mask);
  // The delta has to be built before the snapshot is moved into `last_deselected`, which would
  // leave nothing to compare.
  push_selection_delta_undo(h, s.mask, snapshot);
  if (had_selection) s.last_deselected = std::move(snapshot);
  s.anchor.reset();
}

std::optional<SelectionStatus> reselect(SelectionSession& s, UndoHistory& h) {
  if (!s.last_deselected) return std::nullopt;
  const auto& saved = *s.last_deselected;
  if (saved.size() != s.mask.selection_plane.size() || (saved.empty() && !s.mask.selection_plane.empty())) {
    // A saved plane of the wrong size is dropped, so the next call returns at the first test
    // without a message. After a successful reselect it is kept and can be used again.
    s.last_deselected.reset();
    return SelectionStatus{"Nothing to reselect",
                           "The canvas changed size since that selection, so it no longer fits this document."};
  }
  const auto previous = replace_selection_mask(s.mask, saved);
  push_selection_delta_undo(h, s.mask, previous);
  update_selection_anchor(s);
  return std::nullopt;
}

void invert_selection(SelectionSession& s, UndoHistory& h) {
  // With nothing selected the command does nothing; it does not turn an empty selection into a
  // full one.
  if (!s.mask.non_empty) return;
  const auto snapshot = s.mask.selection_plane;
  // Partial coverage is mirrored too: 200 becomes 55. Inverting a fully selected plane leaves it
  // empty, and the anchor is then reset.
  for (auto& b : s.mask.selection_plane) b = std::uint8_t(255 - b);
  refresh_selection_mask(s.mask);
  push_packed_selection_undo(h, s.mask, snapshot);
  update_selection_anchor(s);
}

std::optional<SelectionStatus> selection_from_layer(SelectionSession& s, UndoHistory& h,
                                                    std::span<const std::uint8_t> layer_rgba, SelectionCombine mode) {
  SelectionMask& m = s.mask;
  if (layer_rgba.size() != 4 * m.selection_plane.size()) return std::nullopt;
  std::vector<std::uint8_t> coverage(m.selection_plane.size());
  for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = layer_rgba[i * 4 + 3];
  const auto snapshot = m.selection_plane;
  const float feather = m.feather;
  // Combining a shape applies the mask's feather, so it is set to zero for this one call to keep
  // the layer's alpha as it is, then put back for later shapes.
  m.feather = 0.0f;
  set_selection_shape(m, coverage, mode, snapshot);
  m.feather = clamp_selection_feather(feather);
  std::optional<SelectionStatus> status;
  if (!m.non_empty)
    status = SelectionStatus{"Nothing on this layer to select", "The layer is empty, so its shape is empty too."};
  push_selection_delta_undo(h, m, snapshot);
  update_selection_anchor(s);
  return status;
}

void modify_selection(SelectionSession& s, UndoHistory& h, ModifyKind kind, float amount) {
  SelectionMask& m = s.mask;
  if (!m.non_empty || !m.selection_box || m.width == 0 || m.height == 0) return;
  const auto snapshot = m.selection_plane;
  const auto r = saturating_round<std::uint64_t>(std::max(amount, 0.0f));
  bool ran = true;
  switch (kind) {
    case ModifyKind::Expand:
    case ModifyKind::Contract: {
      const auto dir = kind == ModifyKind::Expand ? MorphDirection::Expand : MorphDirection::Contract;
      // The box is only brought up to date by the refresh further down, so the region here is the
      // old box plus the radius, as far as an expansion can reach.
      morph_mask_region(m.selection_plane, m.width, m.height, r, dir, grown_box(m, r));
      break;
    }
    case ModifyKind::Border:
      ran = r > 0;
      if (ran) border(m, r);
      break;
    case ModifyKind::Feather: {
      // The comparison is false for NaN, and infinity is refused separately, so neither reaches
      // the margin arithmetic.
      ran = amount >= 0.5f && std::isfinite(amount);
      if (!ran) break;
      // Gives the blur room to spread, by the same rule the mask uses when it feathers a shape: an
      // amount of 5 gives ceil(2.5) = 3 and a margin of 10.
      const std::uint64_t margin =
          3 * std::max<std::uint64_t>(saturating_cast<std::uint64_t>(std::ceil(0.5f * amount)), 1) + 1;
      feather_mask_region(m.selection_plane, m.width, m.height, grown_box(m, margin), amount);
      break;
    }
  }
  if (ran) refresh_selection_mask(m);
  push_packed_selection_undo(h, m, snapshot);
  update_selection_anchor(s);
}

std::optional<SelectionMaskChangeEntry> apply_selection_mask_change(SelectionMask& mask,
                                                                    SelectionMaskChangeEntry entry) {
  auto& plane = mask.selection_plane;
  const std::uint64_t w = mask.width;
  SelectionMaskChangeEntry inverse;
  PixelRect upload{};
  if (auto* rect = std::get_if<SelectionDeltaRect>(&entry.delta)) {
    // All bounds are checked before a byte moves, so a refused entry leaves the plane as it was.
    // The corners are inclusive, hence `>=` against the width and row count.
    if (w == 0 || plane.size() % w != 0 || rect->x1 < rect->x0 || rect->y1 < rect->y0 || rect->x1 >= w ||
        rect->y1 >= plane.size() / w)
      return std::nullopt;
    // Widened to 64 bits before the subtraction and the + 1, so neither these nor the product
    // below is computed in the corners' narrower type.
    const std::uint64_t rw = std::uint64_t(rect->x1) - rect->x0 + 1;
    const std::uint64_t rh = std::uint64_t(rect->y1) - rect->y0 + 1;
    if (rect->bytes.size() != rw * rh) return std::nullopt;
    SelectionDeltaRect taken{std::vector<std::uint8_t>(rw * rh), rect->x0, rect->y0, rect->x1, rect->y1};
    for (std::uint64_t row = 0; row < rh; ++row) {
      auto* line = plane.data() + (rect->y0 + row) * w + rect->x0;
      // The old row is saved before it is overwritten; this swap is what makes the inverse entry
      // exact.
      std::copy_n(line, rw, taken.bytes.data() + row * rw);
      std::copy_n(rect->bytes.data() + row * rw, rw, line);
    }
    upload = {rect->x0, rect->y0, rect->x1, rect->y1};
    inverse.delta = std::move(taken);
  } else {
    auto& packed = std::get<SelectionDeltaPacked>(entry.delta);
    if (packed.length != plane.size()) return std::nullopt;
    // Unpacked before the plane is packed or restored, so data that fails to unpack changes
    // nothing.
    auto bytes = unpack_mask_rle(packed.packed, packed.length);
    if (!bytes) return std::nullopt;
    inverse.delta = SelectionDeltaPacked{pack_mask_rle(plane), plane.size()};
    restore_selection_plane(plane, *bytes);
    if (w == 0 || mask.height == 0) return inverse;
    upload = {0, 0, w - 1, mask.height - 1};
  }
  // The whole plane is rescanned: the restored bytes may lie anywhere in the old box.
  const auto pending = mask.upload_pending;
  refresh_selection_mask(mask);
  // The refresh has just marked the whole plane for upload. This narrows it again to what was
  // waiting before plus the area this entry wrote, which is why `pending` is copied before the
  // refresh.
  mask.upload_pending = pending ? union_rect(*pending, upload) : upload;
  return inverse;
}

}  // namespace quoril
