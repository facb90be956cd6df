#include "ui/dialogs/vectorize_window.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/commands/localisation.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

std::string text(std::string_view key) { return std::string(tr(key)); }

// The preview area keeps its size while the picture comes and goes, so the window does not
// jump as traces finish.
constexpr float kPreviewEdge = 320.0f;

void preview_area(const VectorizeWindowView& view) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(origin, ImVec2(origin.x + kPreviewEdge, origin.y + kPreviewEdge), IM_COL32(40, 40, 40, 255));
  if (view.preview && view.preview->texture && view.preview->width > 0 && view.preview->height > 0) {
    const float k = kPreviewEdge / float(std::max(view.preview->width, view.preview->height));
    const float w = float(view.preview->width) * k, h = float(view.preview->height) * k;
    const ImVec2 a(origin.x + (kPreviewEdge - w) / 2, origin.y + (kPreviewEdge - h) / 2);
    draw->AddImage(view.preview->texture, a, ImVec2(a.x + w, a.y + h));
  }
  ImGui::Dummy(ImVec2(kPreviewEdge, kPreviewEdge));
  if (view.preview_busy) {
    busy_spinner(10.0f);
    ImGui::SameLine();
    ImGui::TextDisabled("%s", text("vectorize.tracing").c_str());
  } else if (view.preview) {
    const std::string count = std::to_string(view.preview->shapes);
    ImGui::TextDisabled("%s", tr_args("vectorize.shape_count", {{"count", count}}).c_str());
  } else {
    ImGui::TextUnformatted(" ");
  }
}

bool slider_u32(const char* id, std::string_view key, std::uint32_t& value, int lo, int hi) {
  int v = int(std::min<std::uint32_t>(value, std::uint32_t(hi)));
  ImGui::TextUnformatted(text(std::string("param.") + std::string(key) + ".word").c_str());
  ImGui::SetNextItemWidth(kPreviewEdge);
  const bool changed = ImGui::SliderInt(id, &v, lo, hi);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text(std::string("param.") + std::string(key) + ".hover").c_str());
  if (changed) value = std::uint32_t(std::clamp(v, lo, hi));
  return changed;
}

bool slider_unit(const char* id, std::string_view key, float& value) {
  ImGui::TextUnformatted(text(std::string("param.") + std::string(key) + ".word").c_str());
  ImGui::SetNextItemWidth(kPreviewEdge);
  const bool changed = ImGui::SliderFloat(id, &value, 0.0f, 1.0f, "%.2f");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text(std::string("param.") + std::string(key) + ".hover").c_str());
  return changed;
}

}  // namespace

VectorizeWindowVerdict vectorize_window(VectorizeWindowFields& fields, const VectorizeWindowView& view) {
  VectorizeWindowVerdict verdict = VectorizeWindowVerdict::None;
  bool open = true;
  const std::string title = text("vectorize.title") + "###vectorize_layer";
  ImGui::SetNextWindowSize(ImVec2(0, 0), ImGuiCond_Always);
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    preview_area(view);
    ImGui::Separator();
    ImGui::BeginDisabled(view.apply_busy);
    bool changed = false;
    int mode = fields.colour_mode ? 0 : 1;
    changed |= ImGui::RadioButton(text("vectorize.colour_mode").c_str(), &mode, 0);
    ImGui::SameLine();
    changed |= ImGui::RadioButton(text("vectorize.bw_mode").c_str(), &mode, 1);
    fields.colour_mode = mode == 0;
    if (fields.colour_mode) {
      changed |= slider_u32("##colors", "VectorizeColors", fields.colors, 2, 64);
      changed |= ImGui::Checkbox(text("vectorize.ignore_white").c_str(), &fields.ignore_white);
    } else {
      std::uint32_t threshold = fields.threshold;
      if (slider_u32("##threshold", "VectorizeThreshold", threshold, 0, 255)) {
        fields.threshold = std::uint8_t(threshold);
        changed = true;
      }
    }
    changed |= slider_unit("##detail", "VectorizeDetail", fields.detail);
    changed |= slider_unit("##smoothing", "VectorizeSmoothing", fields.smoothing);
    changed |= slider_u32("##speckle", "VectorizeSpeckle", fields.speckle, 0, 64);
    ImGui::EndDisabled();
    if (changed) verdict = VectorizeWindowVerdict::Changed;
    ImGui::Separator();
    if (view.apply_busy) {
      busy_spinner(10.0f);
      ImGui::SameLine();
      ImGui::TextUnformatted(text("vectorize.tracing_whole").c_str());
    }
    ImGui::BeginDisabled(view.apply_busy);
    if (ImGui::Button(text("vectorize.apply").c_str())) verdict = VectorizeWindowVerdict::Apply;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(text("vectorize.cancel").c_str())) verdict = VectorizeWindowVerdict::Cancel;
  }
  ImGui::End();
  if (!open) verdict = VectorizeWindowVerdict::Cancel;
  return verdict;
}

}  // namespace quoril
