// The style overrides of a range of characters, shared by text layers' blocks and vector text
// objects, and the style change of a selected range. Ranges count Unicode scalar values of the
// text, never bytes; the list invariant and its operations live with the text area
// (text/text_block.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/rgb8.h"

namespace quoril {

struct TextSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::optional<std::string> family;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<float> size;
  std::optional<Rgb8> color;
  float baseline_shift = 0.0f;  // canvas px, up positive
  bool operator==(const TextSpan&) const = default;
};

// A style change of a character range; an absent field leaves the characters' value alone.
struct TextSpanPatch {
  std::optional<float> size;
  std::optional<float> baseline_shift;
  std::optional<Rgb8> color;
  bool plain = false;  // give the characters the base style first
  std::optional<bool> bold;
  std::optional<bool> italic;
  bool operator==(const TextSpanPatch&) const = default;
};

}  // namespace quoril
