// Editable text for a PSD export: every text layer whose font is installed gets a type tool
// block that Photoshop opens as live text, beside the layer's pixels. The whole export shares
// one budget for this metadata, and a text that qualifies but cannot be described within the
// limits stops the export with a message naming the layer (a half-editable file would lose
// text silently). Each block is read back by the import before it is accepted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/scene_side_records.h"
#include "text/text_block.h"

namespace quoril {

class FontRegistry;

inline constexpr std::uint64_t kPsdTextExportBudget = 64ull << 20;
inline constexpr std::uint64_t kPsdTextLayerBudget = 8ull << 20;

// "Editable PSD text exceeds 999,999 content UTF-16 units; …" or "… the 8,192 paragraph
// limit. …"; nothing when the text fits.
std::optional<std::string> check_psd_text_limits(std::string_view text);

struct PsdTextExportState {
  std::uint64_t remaining = kPsdTextExportBudget;
  std::uint64_t text_index = 0;
};

// One layer's block: none when the layer does not qualify (blank text, a family that is not
// installed or whose face cannot be read), else the block; the error is the layer's message.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> prepare_psd_text_block(
    PsdTextExportState& state, const TextLayerData& text, TextEngine engine, FontRegistry& registry);

struct PsdTextExportLayer {
  std::string name;
  const TextLayerData* text = nullptr;  // null: not a text layer
  TextEngine engine = TextEngine::Shaped;
};
// The blocks of all layers, in their order (none for a layer without editable text), or
// "Text layer "{name}": {message}" for the first layer that stops the export.
std::expected<std::vector<std::optional<std::vector<std::uint8_t>>>, std::string> prepare_psd_text_blocks(
    std::span<const PsdTextExportLayer> layers, FontRegistry& registry);

}  // namespace quoril
