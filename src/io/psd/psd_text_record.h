// The editable text a PSD text layer carries, reduced to one style for the whole layer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quoril {

struct PsdTextImport {
  std::string text;  // line breaks are single line feeds
  std::string font_name;
  std::optional<float> box_width;  // box text only: document pixels, at least 1
  float center_x = 0, center_y = 0;
  float font_size = 12;
  float line_height = 0;
  float letter_spacing = 0;
  float rotation = 0;  // radians
  bool bold = false, italic = false, underline = false;
  bool mixed_styles = false;
  std::uint8_t alignment = 0;  // 0 left, 1 center, 2 right, 3 justified
  std::array<std::uint8_t, 3> fill{};
};

}  // namespace quoril
