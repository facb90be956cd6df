// The texts the brush lists show beside each preset: a short line of feature tags ("300px
// tex op50 blur") and the two-line hover label (name, then the tags when there are any);
// and the preview strips of the eight brush templates the Create Brush tab shows.
#pragma once

#include "brush/brush_preset.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quoril {

std::string brush_feature_tags(const BrushPreset& preset);
std::string brush_list_label(const BrushPreset& preset);
std::vector<std::string> brush_list_labels(const std::vector<std::string>& names, const std::vector<std::string>& tags);

// A template's sample stroke, RGBA8, 128 x 44.
struct BrushTemplatePreview {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};
inline constexpr std::uint32_t kTemplatePreviewWidth = 128, kTemplatePreviewHeight = 44;
// The eight templates in template order; made once per run (templates never change).
std::array<BrushTemplatePreview, 8> brush_template_previews();

}  // namespace quoril
