// A PSD text layer's type block ("TySh") read into one editable text record: the words, one
// font, size, colour and alignment, the position, rotation and an optional box width. Later
// style runs and paragraphs are reduced to the first, and a record says when they differed.
// A block that cannot be read this way gives the reason; the layer keeps its pixels.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/psd/engine_data.h"
#include "io/psd/psd_layer_record.h"
#include "io/psd/psd_text_record.h"

namespace quoril {

// CR LF and lone CR become LF.
std::string normalize_line_breaks(std::string_view text);

std::expected<PsdTextImport, std::string> read_psd_text_block(std::span<const std::uint8_t> block, std::uint32_t width,
                                                              std::uint32_t height);
// A block this program wrote, read back: nothing when it reads.
std::optional<std::string> verify_psd_text_block(std::span<const std::uint8_t> block);

// The layer's text record, or none (no block, or one that cannot be read: then a note).
std::optional<PsdTextImport> import_psd_text_layer(const std::vector<PsdLayerBlock>& blocks, std::uint32_t width,
                                                   std::uint32_t height, std::string_view layer_name,
                                                   std::vector<std::string>& notes);

}  // namespace quoril
