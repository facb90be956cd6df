// Measuring one-line texts and shortening them with an ellipsis, on character boundaries.
// The eliding rule works over any measuring function, so it is tested without fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/gui/fonts.h"

namespace quoril {

class UiContext;

struct FontChoice {
  FontFamily family = FontFamily::Proportional;
  float size_pt = kTextBody;
};

struct ElidedText {
  std::string text;
  bool elided = false;
  bool operator==(const ElidedText&) const = default;
};

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

using MeasureText = std::function<float(std::string_view)>;

// The longest prefix (whole characters) that fits with the ellipsis after it, or the whole
// text when it fits as it is.
ElidedText elide_text(std::string_view text, float max_width, const MeasureText& measure);

// The width in points of the text on one line in the font (current toolkit context).
float measure_text_width(const UiContext& context, std::string_view text, FontChoice font);
ElidedText elide_text_to_width(const UiContext& context, std::string_view text, FontChoice font, float max_width);

// The generation counter kept in the context's memory (0 when absent).
inline constexpr std::uint64_t kGenerationCounterId = 0x6765'6e65'7261'7401ull;
std::uint64_t get_ui_memory_value(const UiContext& context);

// The size a label gets to fit a card: 9 points, shrunk to the available width, not below 6.5.
float fitted_label_size(float measured_width_at_9, float available_width);

}  // namespace quoril
