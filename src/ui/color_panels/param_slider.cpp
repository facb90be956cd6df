/*
 * Maps a value to a bar position and back, and runs the slider that edits the caller's float in
 * place. Each frame param_slider loads its SliderMemory, shows either the number field or the bar
 * with its pointer and key handling, and stores the memory again. Pointer, arrow and typed input
 * pass through settle_param before they are written; the double-click restore puts an earlier
 * value back as it was. `changed` compares the value at the end with the one on entry.
 */
#include "ui/color_panels/param_slider.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/unicode_text.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/painter.h"
#include "ui/gui/text_measure.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// Zero or a negative minimum has no usable logarithm, so such a range is mapped linearly.
bool uses_log(const ParamSliderSpec& s) { return s.logarithmic && s.min > 0; }

// State of one slider between frames. A set `edit_text` means the number field is open, and
// `edit_start` and `edit_generation` record what must stay the same while it is.
struct SliderMemory {
  int last_frame = -10;
  bool held = false;
  // The values from before the last two presses; a double click is two presses, so the older one
  // predates both.
  std::optional<float> press_latest, press_older;
  std::optional<std::string> edit_text;
  float edit_start = 0;
  std::uint64_t edit_generation = 0;
  bool edit_focus_pending = false;
};

std::string number_text(float shown, int decimals, bool force_sign) {
  return force_sign ? fmt::format("{:+.{}f}", shown, decimals) : fmt::format("{:.{}f}", shown, decimals);
}

}  // namespace

// An empty or reversed range gives 0 and so never divides by zero. On 1..100, the value 10 sits at
// 0.5 logarithmically but near 0.09 linearly.
float param_position(const ParamSliderSpec& s, float v) {
  if (!(s.max > s.min)) return 0;
  float t;
  if (uses_log(s)) {
    t = (std::log(std::max(v, s.min)) - std::log(s.min)) / (std::log(s.max) - std::log(s.min));
  } else {
    t = (v - s.min) / (s.max - s.min);
  }
  // NaN is caught first because clamp would let it through.
  return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
}

float param_value_at(const ParamSliderSpec& s, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (uses_log(s)) return std::exp(std::log(s.min) + t * (std::log(s.max) - std::log(s.min)));
  return s.min + t * (s.max - s.min);
}

// Steps count from zero, not from the minimum, and the clamp comes last, so an end of the range
// may lie off the step: with step 2 and maximum 9, 9 rounds to 10 and is cut back to 9. The inner
// max keeps clamp's bounds in order for a reversed range.
float settle_param(const ParamSliderSpec& s, float c) {
  if (s.step && *s.step > 0) c = std::round(c / *s.step) * *s.step;
  return std::clamp(c, s.min, std::max(s.min, s.max));
}

// The range is judged as displayed: 0..1 shows two decimals at scale 1, but one at scale 100,
// where it spans 100.
int param_decimals(const ParamSliderSpec& s) {
  if (s.decimals) return *s.decimals;
  if (s.step) return 0;
  return s.display_scale * std::fabs(s.max - s.min) <= 10 ? 2 : 1;
}

// The limit is compared with the unscaled value, and the below text gets no suffix.
std::string param_shown_text(const ParamSliderSpec& s, float v) {
  if (s.below_text && v < s.below_limit) return *s.below_text;
  return number_text(v * s.display_scale, param_decimals(s), s.is_signed) + s.suffix;
}

// "2,5 px" is collected as "2.5" and gives 2.5, while a sign with no number after it gives none.
std::optional<float> parse_typed_number(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '+' || first == '-' || first == ',' || first == '.'))
    return std::nullopt;
  std::string number(1, first == ',' ? '.' : first);
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) number += c;
    else if (c == ',' || c == '.') number += '.';
    else break;
  }
  // from_chars does not accept a leading plus.
  if (!number.empty() && number.front() == '+') number.erase(0, 1);
  float v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc{} || !std::isfinite(v)) return std::nullopt;
  (void)end;  // a trailing run such as "1.2.3" reads as far as it is a number
  return v;
}

ParamSliderResponse param_slider(UiContext& context, const ParamSliderSpec& s) {
  ParamSliderResponse out;
  if (s.value == nullptr) return out;
  float& value = *s.value;
  const float before = value;
  const UiPalette pal = ui_palette(context);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
  const float height = ImGui::GetFrameHeight();
  ImGui::PushID(s.label.c_str());
  // Folding the upper half of the salt into the lower lets both count in ImGui's int id.
  ImGui::PushID(static_cast<int>(s.id_salt ^ (s.id_salt >> 32)));
  const std::uint64_t key = std::uint64_t{ImGui::GetID("##param_slider")} << 8;
  SliderMemory mem = context.memory().get_or<SliderMemory>(key, SliderMemory{});
  const int frame = ImGui::GetFrameCount();
  // True when the slider was not drawn in the previous frame, and for new memory, which starts at
  // -10.
  const bool stale = mem.last_frame + 1 < frame;
  mem.last_frame = frame;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const UiRect rect = UiRect::from_min_size(o.x, o.y, width, height);

  if (mem.edit_text) {
    const bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    // Any of these closes the field without applying its text, and the bar is drawn in this same
    // frame. The value test covers a change made elsewhere while the field was open.
    if (stale || mem.edit_generation != get_ui_memory_value(context) || value != mem.edit_start || disabled) {
      mem.edit_text.reset();
    } else {
      ImGui::SetCursorScreenPos({o.x + 4, o.y + 2});
      ImGui::SetNextItemWidth(width - 8);
      if (mem.edit_focus_pending) {
        ImGui::SetKeyboardFocusHere();
        mem.edit_focus_pending = false;
      }
      char buffer[128];
      const std::size_t n = std::min(mem.edit_text->size(), sizeof(buffer) - 1);
      mem.edit_text->copy(buffer, n);
      buffer[n] = '\0';
      if (ImGui::InputText("##edit", buffer, sizeof(buffer))) mem.edit_text = std::string(buffer);
      out.hovered = ImGui::IsItemHovered();
      if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        mem.edit_text.reset();
      } else if (ImGui::IsItemDeactivated()) {
        // The text is in displayed units: "50" at scale 100 becomes 0.5 before settling. Text that
        // does not parse leaves the value alone.
        if (auto typed = parse_typed_number(*mem.edit_text)) {
          const float v = settle_param(s, *typed / s.display_scale);
          if (v != value) value = v;
        }
        mem.edit_text.reset();
      }
      // Claims the same rectangle as the bar, so the layout below does not move while the field is
      // open.
      ImGui::SetCursorScreenPos(o);
      ImGui::Dummy(ImVec2(width, height));
      context.memory().set(key, mem);
      ImGui::PopID();
      ImGui::PopID();
      out.changed = value != before;
      return out;
    }
  }

  ImGui::InvisibleButton("##param_slider", ImVec2(width, height));
  out.hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  // Must run before the pointer changes the value below, so that the value from before the press
  // is kept.
  if (held && !mem.held) {
    if (mem.press_latest) mem.press_older = mem.press_latest;
    mem.press_latest = value;
  }
  mem.held = held;
  const ImGuiIO& io = ImGui::GetIO();
  if (held || ImGui::IsItemClicked()) {
    // On a bar 200 wide, a pointer 50 from the left gives 0.25; on a linear 0..10 that is 2.5, or
    // 3 with step 1.
    const float t = std::clamp((io.MousePos.x - rect.min.x) / std::max(rect.width(), 1.0f), 0.0f, 1.0f);
    const float v = settle_param(s, param_value_at(s, t));
    if (v != value) value = v;
  }
  if (out.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    // Both presses have moved the value by now. If it was 5 and the first press made it 8, the
    // second stored 8 as latest and 5 as older, so 5 comes back.
    if (const auto restore = mem.press_older ? mem.press_older : mem.press_latest) value = *restore;
    mem.press_latest.reset();
    mem.press_older.reset();
    // The field is handled further up, so it opens in the next frame, with the number alone: no
    // suffix and no forced plus.
    mem.edit_text = number_text(value * s.display_scale, param_decimals(s), false);
    mem.edit_start = value;
    mem.edit_generation = get_ui_memory_value(context);
    mem.edit_focus_pending = true;
  }
  if (ImGui::IsItemFocused()) {
    const bool left = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow));
    const bool right = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow));
    // Both arrows together cancel out. Without a step the nudge is 2% of the bar, so a logarithmic
    // slider changes by an equal ratio: about 1.096 times on 1..100.
    if (left != right) {
      const float dir = right ? 1.0f : -1.0f;
      const float c = s.step ? value + dir * *s.step
                             : param_value_at(s, std::clamp(param_position(s, value) + dir * 0.02f, 0.0f, 1.0f));
      const float v = settle_param(s, c);
      if (v != value) value = v;
    }
  }

  // Only the painting is skipped for a clipped bar; input has been handled by here.
  if (ImGui::IsItemVisible()) {
    DrawListPainter painter(ImGui::GetWindowDrawList(), context);
    painter.rect_filled(rect, 4, pal.field_color);
    painter.rect_stroke_inside(rect, 4, Stroke{1, pal.border_color});
    const float w = std::round(rect.width() * param_position(s, value));
    // A fill under half a point is left out, and its right corners are rounded only once it
    // reaches the bar's right end.
    if (w > 0.5f) {
      const Rgba8 fill = out.hovered || held ? pal.widget_hover_color : pal.widget_color;
      ImGui::GetWindowDrawList()->AddRectFilled(
          {rect.min.x, rect.min.y}, {rect.min.x + w, rect.max.y}, straight_color(fill), 4,
          w >= rect.width() - 0.5f ? ImDrawFlags_RoundCornersAll : ImDrawFlags_RoundCornersLeft);
    }
    const std::string shown = param_shown_text(s, value);
    const TextStyle style{FontFamily::Proportional, kTextBody, pal.text_color};
    const UiPoint shown_size = painter.text_size(shown, style);
    painter.text({rect.max.x - 8, rect.center().y}, TextAnchor{2, 1}, shown, style);
    // The label gets what the value text leaves after 24 points for the two side margins and a
    // gap: 136 on a bar of 200 with a value 40 wide.
    const ElidedText label = elide_text_to_width(context, s.label, FontChoice{},
                                                 std::max(rect.width() - shown_size.x - 24, 0.0f));
    painter.text({rect.min.x + 8, rect.center().y}, TextAnchor{0, 1}, label.text, style);
    if (label.elided && out.hovered) ImGui::SetTooltip("%s", s.label.c_str());
  }
  context.memory().set(key, mem);
  ImGui::PopID();
  ImGui::PopID();
  out.changed = value != before;
  return out;
}

}  // namespace quoril
