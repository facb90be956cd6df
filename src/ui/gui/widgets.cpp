#include "ui/gui/widgets.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>

#include "ui/gui/id_memory.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

void paint_mid_separator() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  ImGui::Dummy(ImVec2(1.0f, h));
  // The toolkit centres a line on the pixels it names: x is the slot's own column.
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x, at.y + h), ImGui::GetColorU32(ImGuiCol_Border),
                                      1.0f);
}

void menu_separator(const UiContext& context) {
  ImGui::Dummy(ImVec2(0, 5.0f - ImGui::GetStyle().ItemSpacing.y));
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // A window measuring itself (auto-resizing in its first frames) gets no width from us.
  const bool sizing = window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0;
  const float width = sizing ? 0.0f : ImGui::GetContentRegionAvail().x;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 1.0f));
  const UiPalette palette = ui_palette(context);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y + 0.5f), ImVec2(p.x + width, p.y + 0.5f),
                                      straight_color(palette.border_color), 1.0f);
  ImGui::Dummy(ImVec2(0, 5.0f - ImGui::GetStyle().ItemSpacing.y));
}

std::vector<int> dialog_button_visual_order(const DialogButtons& b, bool overflowing) {
  std::vector<int> order;
  if (overflowing) {
    order.push_back(-2);
    if (b.secondary) order.push_back(-1);
    for (std::size_t i = 0; i < b.extras.size(); ++i) order.push_back(static_cast<int>(i));
  } else {
    for (std::size_t i = 0; i < b.extras.size(); ++i) order.push_back(static_cast<int>(i));
    if (b.secondary) order.push_back(-1);
    order.push_back(-2);
  }
  return order;
}

DialogButtonResult dialog_button_row(const UiContext& context, const DialogButtons& b) {
  const UiPalette palette = ui_palette(context);
  menu_separator(context);
  ImGui::Dummy(ImVec2(0, 1));
  const ImGuiStyle& style = ImGui::GetStyle();
  const float pad = style.FramePadding.x * 2;
  // Widths measured with the fonts the buttons are drawn in: a row measured narrower than
  // it draws would widen an auto-sizing dialog a little more every frame.
  ImFont* semibold = context.font(FontFamily::Semibold, kTextButton);
  auto primary_width = [&](const std::string& t) {
    const float w = semibold ? semibold->CalcTextSizeA(semibold->FontSize, FLT_MAX, 0.0f, t.c_str()).x
                             : ImGui::CalcTextSize(t.c_str()).x;
    return w + pad;
  };
  auto label_width = [&](const std::string& t) { return ImGui::CalcTextSize(t.c_str()).x + pad; };
  float total = primary_width(b.primary);
  if (b.secondary) total += label_width(*b.secondary) + style.ItemSpacing.x;
  for (const std::string& e : b.extras) total += label_width(e) + style.ItemSpacing.x;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const bool sizing = window->AutoFitFramesX > 0;
  const float available = ImGui::GetContentRegionAvail().x;
  const bool overflowing = !sizing && total > available;

  DialogButtonResult result;
  auto button = [&](int entry) {
    const bool primary = entry == -2;
    const std::string& label = primary ? b.primary : entry == -1 ? *b.secondary : b.extras[static_cast<std::size_t>(entry)];
    const std::optional<std::string>* hover = primary ? &b.primary_hover
                                              : entry == -1 ? &b.secondary_hover
                                              : static_cast<std::size_t>(entry) < b.extras_hover.size()
                                                  ? &b.extras_hover[static_cast<std::size_t>(entry)]
                                                  : nullptr;
    bool enabled = true;
    if (primary) enabled = b.primary_enabled;
    if (entry >= 0 && static_cast<std::size_t>(entry) < b.extras_enabled.size())
      enabled = b.extras_enabled[static_cast<std::size_t>(entry)];
    ImGui::PushID(entry + 3);
    if (primary) {
      ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(straight_color(palette.accent_color)));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered,
                            ImGui::ColorConvertU32ToFloat4(straight_color(palette.accent_soft_color)));
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(straight_color(palette.on_accent_color)));
      if (semibold) ImGui::PushFont(semibold);
    }
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::EndDisabled();
    if (primary) {
      if (semibold) ImGui::PopFont();
      ImGui::PopStyleColor(3);
    }
    if (hover && *hover && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", (*hover)->c_str());
    ImGui::PopID();
    if (clicked && enabled) {
      result.kind = primary ? DialogButtonResult::Kind::Primary
                    : entry == -1 ? DialogButtonResult::Kind::Secondary
                                  : DialogButtonResult::Kind::Extra;
      result.extra = entry >= 0 ? static_cast<std::size_t>(entry) : 0;
    }
  };
  const std::vector<int> order = dialog_button_visual_order(b, overflowing);
  if (overflowing) {
    for (int entry : order) {
      const float w = entry == -2 ? primary_width(b.primary)
                                  : label_width(entry == -1 ? *b.secondary : b.extras[static_cast<std::size_t>(entry)]);
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, available - w));
      button(entry);
    }
  } else {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (sizing ? 0.0f : std::max(0.0f, available - total)));
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      button(order[i]);
    }
  }
  return result;
}

void paint_icon_line(Painter& painter, IconPlacement at, std::span<const UiPoint> points, Stroke stroke) {
  std::vector<UiPoint> placed;
  placed.reserve(points.size());
  for (UiPoint p : points) placed.push_back({p.x * at.scale + at.offset_x, p.y * at.scale + at.offset_y});
  if (!(stroke.width > 0) || stroke.color == Rgba8{}) stroke = Stroke{0.0f, Rgba8{}};
  painter.polyline(placed, false, stroke);
}

void busy_spinner(float size) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(ImVec2(p.x + size / 2, p.y + ImGui::GetTextLineHeight() / 2), size / 2 - 1, t, t + 4.2f, 16);
  dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 1.5f);
  ImGui::Dummy(ImVec2(size, ImGui::GetTextLineHeight()));
  ImGui::SameLine(0, 4);
}

std::optional<std::uint64_t> held_control_gesture() {
  struct Held {
    ImGuiID id = 0;
    int taken_at = -1;  // the frame the control was taken up in
    std::uint64_t gesture = 0;
  };
  // Kept per interface context: the Reference window draws with a context of its own, and its
  // frames between two of the main window's must not end the control held there.
  static std::map<const ImGuiContext*, Held> held_by_context;
  static std::uint64_t gestures = 0;
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return std::nullopt;
  Held& held = held_by_context[g];
  if (g->ActiveId == 0) {
    if (held.id != 0 && g->ActiveIdPreviousFrame == held.id) return held.gesture;
    held.id = 0;
    return std::nullopt;
  }
  const bool taken_now = g->ActiveIdIsJustActivated && held.taken_at != g->FrameCount;
  if (held.id != g->ActiveId || taken_now) {
    held.id = g->ActiveId;
    held.taken_at = g->FrameCount;
    held.gesture = ++gestures;
  }
  return held.gesture;
}

std::pair<float, float> channel_value_range(std::uint8_t type, std::span<const float> values) {
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (float v : values) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    float d = 0.0f;
    switch (type) {
      case 2: case 3: case 5: case 8: case 14: case 19: case 20: case 22: d = 1.0f; break;
      case 6: case 7: case 23: d = 0.5f; break;
      case 24: d = 6.0f; break;
      default: break;
    }
    lo = hi = d;
  }
  float minimum = 0.1f;
  switch (type) {
    case 0: case 1: case 6: case 7: minimum = 0.05f; break;
    case 12: minimum = 1.0f; break;
    case 15: minimum = 10.0f; break;
    case 24: minimum = 2.0f; break;
    default: break;
  }
  const float margin = std::max((hi - lo) * 0.15f, minimum);
  return {lo - margin, hi + margin};
}

std::string format_param_value(std::uint8_t type, std::uint32_t w, std::uint32_t h, float v) {
  switch (type) {
    case 0: case 6: return fmt::format("{:.0f} px", v * static_cast<float>(w == 0 ? 1 : w));
    case 1: case 7: return fmt::format("{:.0f} px", v * static_cast<float>(h == 0 ? 1 : h));
    case 2: case 3: case 5: case 8: return fmt::format("{:.0f}%", v * 100.0f);
    case 4: case 9: return fmt::format("{:.1f}°", v * 57.29578f);
    case 15: return fmt::format("{:.0f}°", v);
    case 24: return fmt::format("{:.0f}", std::round(v));
    default: return fmt::format("{:.2f}", v);
  }
}

namespace {

// The toolkit's own value text is hidden (and ours placed beside the thumb) only for a slider
// without a visible label, which would share its colour, and never while a value is typed.
bool hides_toolkit_value(const char* label) {
  return ImGui::FindRenderedTextEnd(label) == label && !ImGui::TempInputIsActive(ImGui::GetID(label));
}

// Where the slider's thumb lies as a share of its track, as the toolkit places it: linear, or
// on a log scale for a logarithmic slider over positive values.
float slider_track_share(double value, double min, double max, int flags) {
  if (!(max > min)) return 0.0f;
  const double v = std::clamp(value, min, max);
  if ((flags & ImGuiSliderFlags_Logarithmic) != 0 && min > 0.0)
    return static_cast<float>(std::log(v / min) / std::log(max / min));
  return static_cast<float>((v - min) / (max - min));
}

// Paints the last slider's value text in its frame (`frame_width` wide, the label beside it left
// out), with a one-point outline in the window's background colour under it. The text sits in
// the middle unless the thumb (at `share` of the track, `grab_width` wide) would cover it: then
// it moves to the side of the frame the thumb leaves free, so the value stays readable (when
// `movable`: the toolkit's own centred copy is hidden).
void outline_slider_value(const char* text, float frame_width, float share, float grab_width, bool movable) {
  if (ImGui::TempInputIsActive(ImGui::GetItemID())) return;  // typing a value: the field shows it
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b(a.x + frame_width, a.y + ImGui::GetFrameHeight());
  const ImVec2 size = ImGui::CalcTextSize(text, nullptr, true);
  if (size.x <= 0.0f) return;
  // The thumb's extent, as the toolkit's slider lays it out (two points of padding each side).
  constexpr float kGrabPadding = 2.0f;
  const float track = std::max(0.0f, frame_width - 2.0f * kGrabPadding);
  const float grab = std::min(grab_width, track);
  const float grab_centre = a.x + kGrabPadding + grab * 0.5f + share * (track - grab);
  const float grab_lo = grab_centre - grab * 0.5f, grab_hi = grab_centre + grab * 0.5f;
  const float pad = ImGui::GetStyle().FramePadding.x;
  float x = a.x + std::max(0.0f, (b.x - a.x - size.x) * 0.5f);
  if (movable && x < grab_hi + 1.0f && x + size.x > grab_lo - 1.0f) {
    const float left_room = grab_lo - a.x - pad, right_room = b.x - pad - grab_hi;
    if (right_room >= left_room && right_room >= size.x + 2.0f)
      x = b.x - pad - size.x;
    else if (left_room >= size.x + 2.0f)
      x = a.x + pad;
  }
  const ImVec2 at(x, a.y + (b.y - a.y - size.y) * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(a, b, true);
  const ImU32 outline = ImGui::GetColorU32(ImGuiCol_WindowBg);
  for (const ImVec2 d : {ImVec2(-1, 0), ImVec2(1, 0), ImVec2(0, -1), ImVec2(0, 1), ImVec2(-1, -1), ImVec2(1, 1),
                         ImVec2(-1, 1), ImVec2(1, -1)})
    dl->AddText(ImVec2(at.x + d.x, at.y + d.y), outline, text, ImGui::FindRenderedTextEnd(text));
  dl->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text, ImGui::FindRenderedTextEnd(text));
  dl->PopClipRect();
}

}  // namespace

bool value_slider_float(const char* label, float* value, float min, float max, const char* format, int flags) {
  const float width = ImGui::CalcItemWidth();
  // The toolkit would print the value centred under the thumb; it is printed once, below,
  // where the thumb leaves it readable.
  const bool hidden = hides_toolkit_value(label);
  if (hidden) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
  const bool changed = ImGui::SliderFloat(label, value, min, max, format, flags);
  if (hidden) ImGui::PopStyleColor();
  char text[64];
  ImFormatString(text, sizeof text, format, static_cast<double>(*value));
  outline_slider_value(text, width, slider_track_share(*value, min, max, flags), ImGui::GetStyle().GrabMinSize, hidden);
  return changed;
}

bool value_slider_int(const char* label, int* value, int min, int max, const char* format, int flags) {
  const float width = ImGui::CalcItemWidth();
  const bool hidden = hides_toolkit_value(label);
  if (hidden) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
  const bool changed = ImGui::SliderInt(label, value, min, max, format, flags);
  if (hidden) ImGui::PopStyleColor();
  char text[64];
  ImFormatString(text, sizeof text, format, *value);
  // An integer slider's thumb covers one step of its range, at least the toolkit's minimum.
  const float steps = static_cast<float>(std::max(0, max - min)) + 1.0f;
  const float grab = std::max(ImGui::GetStyle().GrabMinSize, std::max(0.0f, width - 4.0f) / steps);
  outline_slider_value(text, width, slider_track_share(*value, min, max, flags), grab, hidden);
  return changed;
}

}  // namespace quoril

