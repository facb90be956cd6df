// The typography rows of the text panel: font, style toggles, size, letter spacing, line
// spacing, wrapping to a box, the band behind the letters, alignment and colour, as a
// two-column grid of label and control. Each control edits the panel's copy of the style in
// place; the panel compares it with the text it edits and applies what changed. Choosing a
// family is the one control that queues an action (SetTextFontFamily with the family's index).
//
// The widths and the toggles' side effects are pure, so they are tested without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/rgb8.h"

namespace quoril {

struct AppAction;
class UiContext;

struct TextBoxStyle {
  std::size_t family = 0;  // index into the offered families
  bool bold = false, italic = false, underline = false;
  float size = 48.0f;
  float letter_spacing = 0.0f;
  float line_spacing = 1.0f;
  bool wrap = false;
  std::uint32_t wrap_width = 0;  // 0: no width chosen yet
  bool band = false;
  float band_width = 3.0f;
  Rgb8 band_color{255, 255, 255};
  std::uint8_t align = 0;  // left, centre, right, justify
  Rgb8 color{};
  bool operator==(const TextBoxStyle&) const = default;
};

// Control widths for a panel of `panel_width` points.
float text_font_dropdown_width(float panel_width);  // panel - 160, within 80..220
float text_slider_width(float panel_width);         // panel - 164, within 44..180
float text_wrap_field_width(float panel_width);     // panel - 236, within 44..120
float text_band_field_width(float panel_width);     // panel - 260, within 44..120

// The wrap checkbox: either way the width goes back to "not chosen".
void set_text_wrap(TextBoxStyle& style, bool on);
// The wrap width field: a dragged width turns wrapping on, within 16..8192.
void set_text_wrap_width(TextBoxStyle& style, float width);
// The band checkbox: turning it on starts it 3 pixels wide and white.
void set_text_band(TextBoxStyle& style, bool on);

// The rows, every frame the panel is drawn.
void text_box_rows(UiContext& ui, std::span<const std::string> families, TextBoxStyle& style, float panel_width,
                   std::vector<AppAction>& actions);

}  // namespace quoril
