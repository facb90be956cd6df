/*
 * Lays out one slider row in three cells, label, track and value, and writes the edited number
 * straight through the caller's pointer. Mouse and arrow-key input are turned into values by small
 * pure functions and stored before the track is painted, so the knob and the number show the new
 * value in the same frame.
 */
#include "ui/dialogs/wizard_slider_row.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/gui/painter.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

constexpr float kLabelWidth = 52, kValueWidth = 30, kSliderRowHeight = 18, kTextSize = 11;
constexpr Rgba8 kKnobColor{240, 244, 248, 255};

// Both input paths write through here. The flag is only ever raised, so the caller clears it, and
// one flag can serve several rows.
void store(const WizardSliderRow& row, float v) {
  if (!row.value || v == *row.value) return;
  *row.value = v;
  if (row.changed) *row.changed = true;
}

}  // namespace

// On a track from 100 to 300 with a range of 0 to 10, x = 150 gives t = 0.25 and a value of 2.5. A
// track without width gives min.
float wizard_slider_value_at(float x, float left, float right, float min, float max) {
  const float span = right - left;
  const float t = span > 0 ? std::clamp((x - left) / span, 0.0f, 1.0f) : 0.0f;
  return min + t * (max - min);
}

float wizard_slider_stepped(float value, int steps, float min, float max) {
  // Without a key press the value is returned unclamped, so mere focus does not alter a value
  // outside the range.
  if (steps == 0) return value;
  return std::clamp(value + static_cast<float>(steps) * (max - min) / 100.0f, min, max);
}

float wizard_slider_fill(float value, float min, float max) {
  // Written as a negation so that NaN bounds also give 0, as does an empty range, which would
  // divide by zero.
  if (!(max > min)) return 0;
  return std::clamp((value - min) / (max - min), 0.0f, 1.0f);
}

float wizard_track_width(float available, float item_spacing) {
  return std::max(available - kValueWidth - item_spacing, 24.0f);
}

void wizard_slider_row(UiContext& context, const WizardSliderRow& row) {
  // Returning before PushID keeps the ID stack balanced.
  if (!row.value) return;
  // Each row uses the same "##track" name, so the label keeps their IDs apart; rows in one ID
  // scope need different labels.
  ImGui::PushID(row.label.c_str());
  DrawListPainter p(ImGui::GetWindowDrawList(), context);

  // The label only senses hovering.
  const ImVec2 label_at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kLabelWidth, kSliderRowHeight));
  if (!row.hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.hover.c_str());
  p.text({label_at.x, label_at.y + kSliderRowHeight / 2}, TextAnchor{0, 1}, row.label,
         TextStyle{FontFamily::Proportional, kTextSize, row.text_weak_color});
  ImGui::SameLine();

  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Measured after the label cell, so only the value cell and one gap are still to be taken off:
  // 250 available with a spacing of 8 gives 212.
  const float width = wizard_track_width(ImGui::GetContentRegionAvail().x, spacing);
  const ImVec2 track_at = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##track", ImVec2(width, kSliderRowHeight));
  const float left = track_at.x, right = track_at.x + width;
  // The track stays active while the button is held, so a drag beyond either end keeps the value
  // at min or max.
  if (ImGui::IsItemActive()) store(row, wizard_slider_value_at(ImGui::GetIO().MousePos.x, left, right, row.min, row.max));
  if (ImGui::IsItemFocused()) {
    const ImGuiIO& io = ImGui::GetIO();
    // The amount counts key repeats due in this frame as well as the first press; left and right
    // pressed together cancel out.
    const int steps = ImGui::GetKeyPressedAmount(ImGui::GetKeyIndex(ImGuiKey_RightArrow), io.KeyRepeatDelay,
                                                 io.KeyRepeatRate) -
                      ImGui::GetKeyPressedAmount(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), io.KeyRepeatDelay,
                                                 io.KeyRepeatRate);
    store(row, wizard_slider_stepped(*row.value, steps, row.min, row.max));
  }

  const float cy = track_at.y + kSliderRowHeight / 2;
  const UiRect bar = UiRect::from_min_size(left, cy - 2, width, 4);
  p.rect_filled(bar, 2, row.widget_color);
  const float t = wizard_slider_fill(*row.value, row.min, row.max);
  if (t > 0) p.rect_filled(UiRect::from_min_size(left, cy - 2, width * t, 4), 2, row.accent_color);
  p.circle_filled({left + width * t, cy}, 5, kKnobColor);
  ImGui::SameLine();

  const ImVec2 value_at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kValueWidth, kSliderRowHeight));
  // Calling an empty std::function would throw, so a row without a format shows no number.
  const std::string shown = row.format ? row.format(*row.value) : std::string{};
  p.text({value_at.x + kValueWidth, value_at.y + kSliderRowHeight / 2}, TextAnchor{2, 1}, shown,
         TextStyle{FontFamily::Proportional, kTextSize, row.text_color});
  ImGui::PopID();
}

}  // namespace quoril
