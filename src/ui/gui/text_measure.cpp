/*
 * Shortens a line of text to a width by a binary search over the places where a character starts.
 * The search knows no font: it calls the measuring function it is given, and elide_text_to_width
 * binds that to a toolkit font. Label sizing is plain arithmetic on widths already measured.
 */
#include "ui/gui/text_measure.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <vector>

#include "ui/gui/ui_context.h"

namespace quoril {

ElidedText elide_text(std::string_view text, float max_width, const MeasureText& measure) {
  if (!(max_width > 0)) return {std::string(), !text.empty()};
  if (measure(text) <= max_width) return {std::string(text), false};
  if (measure(kEllipsis) > max_width) return {std::string(), true};
  // Offsets of the bytes that start a UTF-8 character, then the end: "aé" gives 0, 1, 3.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  cuts.push_back(text.size());
  std::size_t low = 0, high = cuts.size() - 1;
  std::string candidate;
  while (low < high) {
    // Rounded up so that low = mid moves on: with low 0 and high 1 this tries 1, where rounding
    // down would try 0 again forever.
    const std::size_t mid = (low + high + 1) / 2;
    candidate.assign(text.substr(0, cuts[mid]));
    candidate += kEllipsis;
    if (measure(candidate) <= max_width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  std::string out(text.substr(0, cuts[low]));
  out += kEllipsis;
  return {std::move(out), true};
}

float measure_text_width(const UiContext& context, std::string_view text, FontChoice font) {
  // Without a font the width is 0, so eliding gives the text back whole.
  ImFont* f = context.font(font.family, font.size_pt);
  if (!f || text.empty()) return 0.0f;
  return f->CalcTextSizeA(font.size_pt, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

ElidedText elide_text_to_width(const UiContext& context, std::string_view text, FontChoice font, float max_width) {
  return elide_text(text, max_width, [&](std::string_view t) { return measure_text_width(context, t, font); });
}

std::uint64_t get_ui_memory_value(const UiContext& context) {
  return context.memory().get_or<std::uint64_t>(kGenerationCounterId, 0);
}

// A width of 120 in 100 gives 7.5; 180 in 100 gives 5, held at 6.5, where the label is still 130
// wide.
float fitted_label_size(float w, float a) {
  if (!(w > 0) || a >= w) return 9.0f;
  return std::max(6.5f, 9.0f * a / w);
}

}  // namespace quoril
