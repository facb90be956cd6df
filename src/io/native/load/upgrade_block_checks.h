// The checks that the version blocks of versions 60 to 70 run on a decoded record before its
// header is looked at: the text layouts (60 on), after the advanced vector data (61 on).
// Each returns the first failure's message.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "vector/style_file.h"  // validate_text_layouts, which style files share

namespace quoril {

struct AdvancedData;
struct GraphicTextLayoutData;

inline constexpr std::size_t kMaxTextLayouts = 100000;
inline constexpr std::size_t kMaxBaselinePoints = 16384;
inline constexpr std::size_t kMaxDocumentBaselinePoints = 1000000;
inline constexpr float kMaxLayoutCoordinate = 1000000.0f;
inline constexpr std::size_t kMaxAdvancedObjects = 4096;
inline constexpr uint64_t kMaxAdvancedDataBytes = 33554432;

// The object count and the record's encoded size ("advanced document metadata exceeds its
// size limit"), then the artboard and export-set rules without the canvas, with their texts.
std::expected<void, std::string> validate_advanced_data(const AdvancedData& advanced);

}  // namespace quoril
