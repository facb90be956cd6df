#include "ui/color_panels/tint_timelapse_rows.h"

#include <imgui.h>

#include <fmt/format.h>

#include "common/timelapse_rules.h"
#include "ui/commands/localisation.h"

#include "ui/gui/click_popups.h"
#include <algorithm>
#include <cmath>
#include <string>

namespace quoril {

std::string_view timelapse_resolution_text(TimelapseResolution r) {
  switch (r) {
    case TimelapseResolution::P1080: return "1080p";
    case TimelapseResolution::P720: return "720p";
    default: return tr("timelapse.resolution_max");
  }
}

std::uint32_t timelapse_longest_edge(TimelapseResolution r) {
  return kTimelapseLongEdges[std::min<std::size_t>(static_cast<std::size_t>(r), 2)];
}

std::array<std::uint8_t, 3> tint_bytes(const std::array<double, 3>& color) {
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const double v = std::isnan(color[i]) ? 0.0 : std::clamp(std::round(color[i]), 0.0, 255.0);
    out[i] = static_cast<std::uint8_t>(v);
  }
  return out;
}

void tint_color_row(bool enabled, std::array<double, 3>& color, bool& changed) {
  const std::array<std::uint8_t, 3> bytes = tint_bytes(color);
  float rgb[3] = {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f};
  ImGui::PushID("tint_color_row");
  ImGui::BeginDisabled(!enabled);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(tr("tint.rgb_label")).c_str());
  ImGui::SameLine();
  if (ImGui::ColorEdit3("##tint", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                           ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_Uint8)) {
    for (std::size_t i = 0; i < 3; ++i) color[i] = std::round(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f);
    changed = true;
  }
  ImGui::EndDisabled();
  ImGui::PopID();
}

void timelapse_resolution_row(bool enabled, TimelapseResolution& value) {
  ImGui::PushID("timelapse_resolution_row");
  ImGui::BeginDisabled(!enabled);
  const std::string shown(timelapse_resolution_text(value));
  if (begin_click_combo(fmt::format("{}##resolution", tr("timelapse.resolution")).c_str(), shown.c_str())) {
    for (std::uint8_t i = 0; i < kTimelapseResolutionCount; ++i) {
      const auto r = static_cast<TimelapseResolution>(i);
      const std::string text(timelapse_resolution_text(r));
      if (ImGui::Selectable(text.c_str(), r == value) && r != value) value = r;
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  ImGui::PopID();
}

}  // namespace quoril
