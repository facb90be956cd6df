/*
 * Builds align requests, turns a button click into a VectorAlign action on the caller's list, and
 * supplies pixel-length drag fields. Both fields go through one helper that edits a copy, passes
 * it through the clamp it was given and writes back only a real difference. The clamps map a
 * non-finite number to the lower bound.
 */
#include "ui/tools/shared_option_rows.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace quoril {

namespace {

bool px_field(const char* id, float& value, float lo, float (*clamp)(float)) {
  float v = value;
  if (!ImGui::DragFloat(id, &v, 1.0f, lo, 100000.0f, "%.1f px", ImGuiSliderFlags_AlwaysClamp)) return false;
  // AlwaysClamp already holds the drag to its range; this clamp also settles NaN and infinity. A
  // result equal to the stored value is then reported as no change, so callers are not told of an
  // edit that did nothing.
  v = clamp(v);
  if (v == value) return false;
  value = v;
  return true;
}

}  // namespace

AlignObjectsRequest align_request(const AlignRowContext& row, std::uint8_t kind) {
  AlignObjectsRequest r;
  r.kind = kind;
  r.reference = row.reference;
  if (kind == 8 || kind == 9) {
    r.gap_mode = row.gap_mode;
    r.gap = row.gap;
  }
  return r;
}

void align_button(const AlignRowContext& row, std::string_view glyph, std::string_view label, std::uint8_t kind,
                  std::string_view tooltip, bool enabled, std::string_view disabled_tooltip) {
  std::string text(glyph);
  text += "  ";
  text += label;
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(text.c_str(), ImVec2(0, 26));
  ImGui::EndDisabled();
  const std::string_view tip = enabled ? tooltip : disabled_tooltip;
  if (!tip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
  if (clicked && enabled && row.actions)
    row.actions->push_back(AppAction{ActionTag::VectorAlign, RecordPayload::of(align_request(row, kind))});
}

float clamp_px_positive(float v) { return std::isfinite(v) ? std::clamp(v, 0.1f, 100000.0f) : 0.1f; }
float clamp_px_non_negative(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 100000.0f) : 0.0f; }

bool px_field_positive(const char* id, float& value) { return px_field(id, value, 0.1f, clamp_px_positive); }
bool px_field_non_negative(const char* id, float& value) { return px_field(id, value, 0.0f, clamp_px_non_negative); }

}  // namespace quoril
