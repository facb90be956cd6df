// The block a single record stream ends with when the document has what the record cannot
// hold: the drawing aids entry and the kerning entry the container carries as "aids.bin" and
// "kerning.bin". Readers decode the record and stop, so older builds never look past it; a
// stream without the block opens with both at their defaults, as it always did.
//
// Layout (little-endian), after the record's last byte: the entries, each a u32 length and
// that many bytes (an entry names itself by its first four bytes, "AIDS" or "KERN"), then
// the footer: a u64 length of the entries, their CRC-32 and the eight bytes "QRLTAIL1". The
// footer is the file's last 20 bytes, so it is found without reading the record.
#pragma once

#include "document/view_aids.h"
#include "io/native/container/text_kerning_entry.h"
#include "records/vector_records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::size_t kStreamExtrasFooterSize = 8 + 4 + 8;
// Far more than both entries can take (a million kerning ids is 8 MB): a longer block is damage.
inline constexpr std::uint64_t kStreamExtrasLimit = 16u << 20;

// The block for these entries (encoded as the container's); empty when there are none.
std::vector<std::uint8_t> encode_stream_extras(std::optional<std::span<const std::uint8_t>> aids,
                                               std::optional<std::span<const std::uint8_t>> kerning);

// The length of the entries a footer (the stream's last kStreamExtrasFooterSize bytes)
// announces, when it is a footer at all and the entries fit before it in `stream_size`.
std::optional<std::uint64_t> stream_extras_length(std::span<const std::uint8_t> footer, std::uint64_t stream_size);

struct StreamExtras {
  std::optional<DrawingAidsSetup> drawing_aids;
  std::optional<std::vector<std::uint64_t>> kerning_off;
  std::vector<GradientFocalRadiusData> focal_radii;  // read from the kerning entry
  std::uint8_t color_mixing = 0;                     // and the document's colour mixing
  std::vector<std::pair<std::uint64_t, float>> folder_fills;  // and the folders' Fill
  std::vector<ExportSetLayers> export_set_layers;              // and the layers export sets take
  std::vector<LayerKnockoutEntry> knockouts;                   // and the knockout layers
  bool bottom_is_background = true;                            // and what they cut down to
  std::vector<EffectShapeEntry> effect_shapes;                 // and the glows' contours and ranges
  bool effect_strength_in_colour = false;                      // and how dodged effects were saved
  std::vector<std::string> warnings;  // what could not be read, and what the document keeps instead
};

// The entries and their footer as stream_extras_length found them. A block whose check sum
// does not match, or an entry that does not decode, is left out with a warning.
StreamExtras decode_stream_extras(std::span<const std::uint8_t> entries, std::span<const std::uint8_t> footer);

}  // namespace quoril
