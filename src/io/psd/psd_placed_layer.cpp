/*
 * Finds a placed layer's content id and corners by trying two block formats in turn, one with
 * fixed offsets and one holding a descriptor. Both readers return the same struct and demand a
 * non-empty id and eight finite numbers, so a caller never gets a partial transform.
 */
#include "io/psd/psd_placed_layer.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "common/utf8_lossy.h"
#include "io/psd/psd_cursor.h"
#include "io/psd/psd_descriptor_fields.h"

namespace quoril {

namespace {

std::optional<PlacedLayerTransform> from_placed_block(std::span<const std::uint8_t> b) {
  if (b.size() < 9 || std::memcmp(b.data(), "plcL", 4) != 0 || psd_be32(b.data() + 4) != 3) return std::nullopt;
  const std::size_t n = b[8];
  // The eight doubles start 16 bytes after the id: a 36-byte id puts them at 61, and the block
  // needs at least 125 bytes.
  if (b.size() < 25 + n + 64) return std::nullopt;
  PlacedLayerTransform out;
  out.unique_id = utf8_lossy(b.subspan(9, n));
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint8_t* p = b.data() + 25 + n + 8 * i;
    // Each double is stored big-endian, so its high word is read first.
    const std::uint64_t bits = std::uint64_t{psd_be32(p)} << 32 | psd_be32(p + 4);
    out.corners[i] = std::bit_cast<double>(bits);
    if (!std::isfinite(out.corners[i])) return std::nullopt;
  }
  if (out.unique_id.empty()) return std::nullopt;
  return out;
}

std::optional<PlacedLayerTransform> from_smart_object_block(std::span<const std::uint8_t> b) {
  if (b.size() < 8 || std::memcmp(b.data(), "soLD", 4) != 0 || psd_be32(b.data() + 4) != 4) return std::nullopt;
  auto d = read_versioned_descriptor(b.subspan(8));
  if (!d) return std::nullopt;
  auto id = descriptor_field(*d, d->items, "Idnt");
  auto corners = descriptor_field(*d, d->items, "Trnf");
  // Types are checked before `text` and `children` are used.
  if (!id || !corners || (*id)->type != DescriptorType::Text || (*corners)->type != DescriptorType::List) return std::nullopt;
  if ((*corners)->children.size() != 8) return std::nullopt;
  PlacedLayerTransform out;
  out.unique_id = (*id)->text;
  for (std::size_t i = 0; i < 8; ++i) {
    // Children are indices into the descriptor's `nodes`, not values themselves.
    const DescriptorValue& v = d->nodes[(*corners)->children[i]];
    if (v.type != DescriptorType::Double || !std::isfinite(v.number)) return std::nullopt;
    out.corners[i] = v.number;
  }
  if (out.unique_id.empty()) return std::nullopt;
  return out;
}

}  // namespace

// A malformed "PlLd" block falls through to "SoLd"; a good one wins without the other being looked
// at.
std::optional<PlacedLayerTransform> read_placed_layer_transform(const std::vector<PsdLayerBlock>& blocks) {
  if (const auto placed = find_layer_block(blocks, "PlLd"))
    if (auto t = from_placed_block(*placed)) return t;
  if (const auto smart = find_layer_block(blocks, "SoLd")) return from_smart_object_block(*smart);
  return std::nullopt;
}

}  // namespace quoril
