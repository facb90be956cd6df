// What a multi-object selection has in common: the first object's appearance and text
// settings, and the names of the properties in which another selected object differs. The
// panels show those as mixed; Save Style and Select Same read them.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct AppearanceSummary {
  // Appearance names first, then text names, each once, in a fixed order ("Fill", "Stroke",
  // "Width", "Cap", "Join", "Stroke details", "Opacity", "Blend mode", "Appearance stack",
  // then "Text" ... "Text layout").
  std::vector<const char*> mixed;
  std::optional<Appearance> appearance;  // the first visible unlocked object's
  std::optional<LiveText> text;          // the first such text object's settings
};

// Whether a text's size is the first text's: as stored unless given. The panels compare the
// size as typed, which a face of other proportions stores as another number.
using TextSizeTest = std::function<bool(const LiveText& text, const LiveText& first)>;
// Reads the visible, unlocked objects under the selected nodes, depth first in paint order.
AppearanceSummary summarize_selection_appearance(std::span<const VectorNode* const> selection,
                                                 const TextSizeTest& same_size = {});
bool summary_mixes(const AppearanceSummary& summary, std::string_view name);
// True when the objects do not share one appearance a style can hold: their opacity, blend
// mode or row stack differ.
bool summary_mixes_appearance(const AppearanceSummary& summary);

}  // namespace quoril
