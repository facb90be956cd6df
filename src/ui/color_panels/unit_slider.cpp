#include "ui/color_panels/unit_slider.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ui/commands/localisation.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril::param_rows {

namespace {

bool log_track(const ParamSliderSpec& s) { return s.logarithmic && s.min > 0 && s.max > 0; }

template <class I>
void store_whole(I* p, double v) {
  if (p == nullptr || std::isnan(v)) return;
  const double r = std::round(v);
  const double lo = static_cast<double>(std::numeric_limits<I>::min());
  const double hi = static_cast<double>(std::numeric_limits<I>::max());
  *p = static_cast<I>(std::clamp(r, lo, hi));
}

// The number field's state while it is dragged or typed into.
struct FieldState {
  bool editing = false;
  bool focus_next = false;
  double drag_start = 0;
  std::string text;
};

ImU32 im(Rgba8 c) { return straight_color(c); }

void paint_track(const UiPalette& p, ImVec2 a, ImVec2 b, bool hot, bool focused, bool enabled, double t) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float mid = (a.y + b.y) * 0.5f;
  const float x0 = a.x + 5.5f;
  const float x1 = std::max(b.x - 5.5f, x0 + 1.0f);
  const float fade = enabled ? 1.0f : 0.4f;
  dl->AddRectFilled(ImVec2(a.x, mid - 2), ImVec2(b.x, mid + 2), im(scale_channels(p.field_color, fade)), 2.0f);
  dl->AddRect(ImVec2(a.x, mid - 2), ImVec2(b.x, mid + 2), im(p.border_color), 2.0f, 0, 1.0f);
  const float hx = x0 + (x1 - x0) * static_cast<float>(t);
  if (t > 0)
    dl->AddRectFilled(ImVec2(a.x, mid - 2), ImVec2(hx, mid + 2), im(scale_channels(p.border_strong_color, fade)), 2.0f);
  const float r = hot ? 6.0f : 5.5f;
  dl->AddCircleFilled(ImVec2(hx, mid), r, im(scale_channels(hot ? p.accent_soft_color : p.accent_color, fade)));
  dl->AddCircle(ImVec2(hx, mid), r, IM_COL32(0, 0, 0, 128), 0, 1.0f);
  if (focused) dl->AddCircle(ImVec2(hx, mid), r + 2.5f, im(p.on_accent_color), 0, 1.0f);
}

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

}  // namespace

ParamId param_by_name(std::string_view name) {
  for (int i = 0; i < kParamCount; ++i)
    if (param_name(static_cast<ParamId>(i)) == name) return static_cast<ParamId>(i);
  return 0;
}

double param_step(ParamUnit unit, double min, double max) {
  switch (unit.kind) {
    case UnitKind::FractionPercent: return 0.01;
    case UnitKind::Pixels: return std::max((max - min) / 400.0, 1.0);
    case UnitKind::Decimal:
    case UnitKind::DecimalPixels: return std::pow(10.0, -static_cast<double>(unit.decimals));
    case UnitKind::Millimetres: return 0.1;
    default: return 1.0;
  }
}

bool param_is_integer(const ParamValue& value) { return value.index() <= 2; }

double read_param(const ParamValue& value) {
  return std::visit([](auto* p) { return p ? static_cast<double>(*p) : 0.0; }, value);
}

void store_param(const ParamValue& value, double v) {
  std::visit(
      [v](auto* p) {
        using V = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_integral_v<V>) {
          store_whole(p, v);
        } else if (p != nullptr) {
          *p = static_cast<V>(v);
        }
      },
      value);
}

double settle_param_value(const ParamSliderSpec& s, double v) {
  if (std::isnan(v)) v = s.min;
  v = std::clamp(v, s.min, std::max(s.min, s.max));
  return param_is_integer(s.value) ? std::round(v) : v;
}

double param_track_value(const ParamSliderSpec& s, double t) {
  t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
  const double v = log_track(s) ? std::exp(std::log(s.min) + (std::log(s.max) - std::log(s.min)) * t)
                                : s.min + (s.max - s.min) * t;
  return settle_param_value(s, v);
}

double param_track_position(const ParamSliderSpec& s, double v) {
  if (!(s.min < s.max)) return 0.0;
  const double t = log_track(s) ? (std::log(std::max(v, s.min)) - std::log(s.min)) / (std::log(s.max) - std::log(s.min))
                                : (v - s.min) / (s.max - s.min);
  return std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
}

double param_key_value(const ParamSliderSpec& s, double v, const ParamKeys& k) {
  if (k.home) return s.min;
  if (k.end) return settle_param_value(s, s.max);
  const int steps = (int(k.right) + int(k.up)) - (int(k.left) + int(k.down));
  if (steps == 0) return v;
  const bool whole = param_is_integer(s.value);
  const double from = whole ? std::round(v) : v;
  const double step = param_step(param_labels(s.param).unit, s.min, s.max);
  return settle_param_value(s, from + steps * step);
}

std::optional<double> param_typed_value(const ParamSliderSpec& s, std::string_view text) {
  const bool percent = param_labels(s.param).unit.kind == UnitKind::FractionPercent;
  const std::optional<double> v = keep_number_chars(!percent, text);
  if (!v || std::isnan(*v)) return std::nullopt;
  return settle_param_value(s, *v);
}

std::string_view param_cell_label(const ParamLabels& labels, float word_width, std::optional<float> cell) {
  if (cell && word_width > *cell && labels.abbrev) return *labels.abbrev;
  return labels.word;
}

float fitted_slider_width(float style_width, float available, float word_width, SliderFit fit) {
  return std::min(style_width, std::max(fit.least, available - word_width - fit.margin));
}

ParamSliderResult param_slider(UiContext& context, const ParamSliderSpec& spec) {
  const ParamLabels labels = param_labels(spec.param);
  const std::string tip = fmt::format("{}: {}", labels.word, spec.hover ? std::string_view(*spec.hover) : labels.hover);
  const bool whole = param_is_integer(spec.value);
  // The stored value shown at the nearer end of the range; rewritten only when the value the
  // widget arrives at differs (a user action, or an integer rounding a fractional end).
  double old = std::clamp(read_param(spec.value), spec.min, std::max(spec.min, spec.max));
  if (std::isnan(old)) old = spec.min;
  double v = old;
  const float h = ImGui::GetFrameHeight();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  ParamSliderResult out;

  ImGui::PushID(static_cast<int>(spec.param));
  if (spec.show_label) {
    const std::string word(labels.word);
    const float word_w = ImGui::CalcTextSize(word.c_str()).x;
    const std::string shown(param_cell_label(labels, word_w, spec.label_width));
    ImGui::AlignTextToFramePadding();
    if (spec.label_width) {
      // The cell keeps its width when the text is narrower; a wider text is clipped to it.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(*spec.label_width, h));
      const ImVec2 end(at.x + *spec.label_width, at.y + h);
      const float ty = at.y + (h - ImGui::GetTextLineHeight()) * 0.5f;
      ImGui::GetWindowDrawList()->PushClipRect(at, end, true);
      ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, ty), ImGui::GetColorU32(ImGuiCol_Text), shown.c_str());
      ImGui::GetWindowDrawList()->PopClipRect();
    } else {
      ImGui::TextUnformatted(shown.c_str());
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip.c_str());
    ImGui::SameLine(0, spacing);
  }

  // The track.
  const float track_w = std::max(ImGui::CalcItemWidth(), 1.0f);
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##track", ImVec2(track_w, h));
  const ImVec2 b(a.x + track_w, a.y + h);
  const bool track_hovered = ImGui::IsItemHovered();
  const bool track_active = ImGui::IsItemActive();
  out.focused = ImGui::IsItemFocused();
  out.clicked = ImGui::IsItemClicked();
  out.hovered = track_hovered;
  out.dragged = track_active;
  if (track_active) {
    const float x0 = a.x + 5.5f, x1 = std::max(b.x - 5.5f, x0 + 1.0f);
    v = param_track_value(spec, (ImGui::GetIO().MousePos.x - x0) / (x1 - x0));
  }
  if (out.focused) {
    ParamKeys k;
    k.left = key_pressed(ImGuiKey_LeftArrow);
    k.right = key_pressed(ImGuiKey_RightArrow);
    k.up = key_pressed(ImGuiKey_UpArrow);
    k.down = key_pressed(ImGuiKey_DownArrow);
    k.home = key_pressed(ImGuiKey_Home);
    k.end = key_pressed(ImGuiKey_End);
    v = param_key_value(spec, v, k);
  }
  if (track_hovered) ImGui::SetTooltip("%s", tip.c_str());
  if (ImGui::IsRectVisible(a, b)) {
    const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    paint_track(ui_palette(context), a, b, track_hovered || track_active || out.focused, out.focused, enabled,
                param_track_position(spec, v));
  }

  // The number field: drag to change, double click to type.
  ImGui::SameLine(0, spacing);
  const std::string shown = spec.mixed ? std::string(tr("unit_slider.mixed")) : format_unit_value(labels.unit.kind, labels.unit.decimals, v);
  // As wide as the widest text the range can show.
  float text_w = ImGui::CalcTextSize(shown.c_str()).x;
  for (double end : {spec.min, spec.max})
    text_w = std::max(text_w, ImGui::CalcTextSize(format_unit_value(labels.unit.kind, labels.unit.decimals, end).c_str()).x);
  const float field_w = text_w + ImGui::GetStyle().FramePadding.x * 2.0f;
  const ImGuiID field_id = ImGui::GetID("##field");
  FieldState* field = context.memory().get<FieldState>(field_id);
  if (field == nullptr) {
    context.memory().set(field_id, FieldState{});
    field = context.memory().get<FieldState>(field_id);
  }
  if (field->editing) {
    char buffer[64] = {};
    field->text.copy(buffer, sizeof(buffer) - 1);
    if (field->focus_next) ImGui::SetKeyboardFocusHere();
    field->focus_next = false;
    ImGui::SetNextItemWidth(field_w);
    ImGui::InputText("##typed", buffer, sizeof(buffer), ImGuiInputTextFlags_AutoSelectAll);
    field->text = buffer;
    // The toolkit lets go of a field on its Escape in the same call: the field is no longer
    // active then, only just let go, and its text is back to what it opened with.
    const bool escaped = (ImGui::IsItemActive() || ImGui::IsItemDeactivated()) && key_pressed(ImGuiKey_Escape);
    if (ImGui::IsItemDeactivated() || escaped) {
      if (!escaped)
        if (const auto typed = param_typed_value(spec, field->text)) v = *typed;
      field->editing = false;
    }
  } else {
    const ImVec2 fa = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##field", ImVec2(field_w, h));
    const bool field_active = ImGui::IsItemActive();
    if (ImGui::IsItemActivated()) field->drag_start = v;
    if (field_active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
      const double step = param_step(labels.unit, spec.min, spec.max);
      v = settle_param_value(spec, field->drag_start + ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f).x * step);
    }
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      field->editing = true;
      field->focus_next = true;
      // The number as the field's typing reads it: a fraction shown as a percentage opens as
      // that percentage (55 for 0.55), so Enter on it unchanged keeps the value.
      const bool percent = labels.unit.kind == UnitKind::FractionPercent;
      field->text = spec.mixed ? std::string()
                    : percent  ? fmt::format("{}", std::round(v * 100.0 * 1000.0) / 1000.0)
                               : fmt::format("{}", whole ? std::round(v) : v);
    }
    out.hovered = out.hovered || ImGui::IsItemHovered();
    out.dragged = out.dragged || field_active;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip.c_str());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 fb(fa.x + field_w, fa.y + h);
    dl->AddRectFilled(fa, fb, ImGui::GetColorU32(ImGui::IsItemHovered() ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg),
                      ImGui::GetStyle().FrameRounding);
    const ImVec2 ts = ImGui::CalcTextSize(shown.c_str());
    dl->AddText(ImVec2(fa.x + (field_w - ts.x) * 0.5f, fa.y + (h - ts.y) * 0.5f), ImGui::GetColorU32(ImGuiCol_Text),
                shown.c_str());
  }
  ImGui::PopID();

  if (whole) v = std::round(v);
  if (v != old) {
    store_param(spec.value, v);
    out.changed = true;
  }
  return out;
}

ParamSliderResult fitted_param_slider_row(UiContext& context, const ParamSliderSpec& spec, SliderFit fit) {
  const std::string word(param_labels(spec.param).word);
  const float w = ImGui::CalcTextSize(word.c_str()).x;
  ImGui::PushItemWidth(fitted_slider_width(ImGui::CalcItemWidth(), ImGui::GetContentRegionAvail().x, w, fit));
  const ParamSliderResult r = param_slider(context, spec);
  ImGui::PopItemWidth();
  return r;
}

bool effect_param_slider_row(UiContext& context, ParamSliderSpec spec) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12.0f, ImGui::GetStyle().ItemSpacing.y));
  spec.label_width = 88.0f;
  const bool changed = param_slider(context, spec).changed;
  ImGui::PopStyleVar();
  return changed;
}

namespace {

template <class V>
bool channel_slider(UiContext& context, ParamId param, float label_width, std::pair<V, V> range, V& value) {
  ParamSliderSpec s;
  s.label_width = label_width;
  s.min = static_cast<double>(range.first);
  s.max = static_cast<double>(range.second);
  s.value = &value;
  s.param = param;
  return param_slider(context, s).changed;
}

}  // namespace

bool channel_param_slider(UiContext& context, ParamId param, float label_width, std::pair<float, float> range,
                          float& value) {
  return channel_slider(context, param, label_width, range, value);
}

bool channel_param_slider(UiContext& context, ParamId param, float label_width,
                          std::pair<std::int32_t, std::int32_t> range, std::int32_t& value) {
  return channel_slider(context, param, label_width, range, value);
}

bool percent_param_slider(UiContext& context, ParamId param, float& value, float lo, float hi, bool logarithmic,
                          std::optional<std::string> hover) {
  const float k = param_labels(param).unit.kind == UnitKind::FractionPercent ? 100.0f : 1.0f;
  float stored = value / k;
  ParamSliderSpec spec;
  spec.min = lo / k;
  spec.max = hi / k;
  spec.value = &stored;
  spec.logarithmic = logarithmic;
  spec.param = param;
  spec.hover = std::move(hover);
  const bool changed = param_slider(context, spec).changed;
  if (changed) value = stored * k;
  return changed;
}

ParamSliderResult scoped_ui_u32(UiContext& context, ParamId param, std::uint32_t& value,
                                std::pair<std::uint32_t, std::uint32_t> range) {
  ParamSliderSpec s;
  s.min = range.first;
  s.max = range.second;
  s.value = &value;
  s.param = param;
  return fitted_param_slider_row(context, s);
}

std::optional<std::string> reference_label_lookup(const std::unordered_map<std::uint64_t, std::string>& labels,
                                                  std::uint64_t image_id) {
  const auto it = labels.find(image_id);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

}  // namespace quoril::param_rows
