// The texts the brush lists show beside each preset: a short line of feature tags ("300px
// tex op50 blur") and the two-line hover label (name, then the tags when there are any).
#pragma once

#include "brush/brush_preset.h"

#include <string>
#include <vector>

namespace quoril {

std::string brush_feature_tags(const BrushPreset& preset);
std::string brush_list_label(const BrushPreset& preset);
std::vector<std::string> brush_list_labels(const std::vector<std::string>& names, const std::vector<std::string>& tags);

}  // namespace quoril
