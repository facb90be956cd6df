// Small records that carry pixels and masks inside undo entries: tile snapshots, the packed
// mask form and the selection delta.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "document/tile_copy.h"

namespace quoril {

// One captured grid cell: the tile's own packed blob, or none when the cell was empty.
struct TileSnapshot {
  std::uint64_t tile_index = 0;
  std::optional<TileBlob> blob;
  friend bool operator==(const TileSnapshot&, const TileSnapshot&) = default;
};
std::uint64_t tile_snapshots_size(const std::vector<TileSnapshot>& snapshots);

// Packets: control 0..127 = c + 1 literal bytes; 128..255 = one byte repeated c - 125 times.
std::vector<std::uint8_t> pack_mask_rle(std::span<const std::uint8_t> bytes);
// None unless the packets lie wholly inside the input and decode to exactly `length` bytes.
std::optional<std::vector<std::uint8_t>> unpack_mask_rle(std::span<const std::uint8_t> packed,
                                                         std::uint64_t length);

struct SelectionDeltaRect {
  std::vector<std::uint8_t> bytes;  // the old bytes of the rectangle, row after row
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const SelectionDeltaRect&, const SelectionDeltaRect&) = default;
};
struct SelectionDeltaPacked {
  std::vector<std::uint8_t> packed;  // the whole old plane
  std::uint64_t length = 0;
  friend bool operator==(const SelectionDeltaPacked&, const SelectionDeltaPacked&) = default;
};
using SelectionDelta = std::variant<SelectionDeltaRect, SelectionDeltaPacked>;

}  // namespace quoril
