#include "ui/dialogs/busy_overlay.h"

#include <fmt/format.h>
#include <imgui.h>

#include <chrono>
#include <cmath>

#include "ui/commands/localisation.h"
#include "ui/gui/panel_rows.h"
#include "ui/gui/ui_context.h"

namespace quoril {

std::optional<std::string_view> busy_text(bool saving, bool exporting, bool exporting_pages) {
  if (exporting_pages) return tr("dialog.busy.exporting_pages");
  if (exporting) return tr("dialog.busy.exporting");
  if (saving) return tr("dialog.busy.saving");
  return std::nullopt;
}

std::string frame_time_label(float average_ms, float worst_ms) {
  const auto whole = [](float v) { return std::isfinite(v) ? std::round(v) : 0.0f; };
  return fmt::format("frame {:.0f} ms / worst {:.0f} ms", whole(average_ms), whole(worst_ms));
}

float frame_time_readout_top(bool mode_bar_hidden) { return mode_bar_hidden ? 12.0f : 56.0f; }

void busy_overlay(UiContext& context, std::string_view text, std::string_view detail) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  constexpr ImGuiWindowFlags kPassive = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  // The dimming takes no pointer input: the overlay informs, it does not block.
  ImGui::GetForegroundDrawList()->AddRectFilled(viewport->Pos,
                                                ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y),
                                                IM_COL32(0, 0, 0, 96));
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowBgAlpha(1.0f);
  if (ImGui::Begin("##busy_overlay", nullptr, kPassive | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_Tooltip)) {
    busy_heading_row(context, text);
    // How far the work is, when it says (the part of the parts being drawn).
    if (!detail.empty()) ImGui::TextUnformatted(detail.data(), detail.data() + detail.size());
  }
  ImGui::End();
  context.repaint().request_after(std::chrono::milliseconds(33));
}

std::string memory_readout_label(std::uint64_t resident_bytes) {
  return fmt::format("memory {} MB resident", (resident_bytes + (1u << 19)) >> 20);
}

namespace {

// A line of small debug text at the window's right edge, `top` points below its top.
void debug_readout_line(UiContext& context, const char* id, const std::string& text, float top) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x - 12, viewport->Pos.y + top), ImGuiCond_Always,
                          ImVec2(1.0f, 0.0f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                                      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground;
  if (ImGui::Begin(id, nullptr, kFlags)) {
    ImFont* font = context.font(FontFamily::Proportional, 12.0f);
    if (font) ImGui::PushFont(font);
    ImGui::TextUnformatted(text.c_str());
    if (font) ImGui::PopFont();
  }
  ImGui::End();
}

}  // namespace

void frame_time_readout(UiContext& context, float average_ms, float worst_ms, bool mode_bar_hidden) {
  debug_readout_line(context, "##frame_time_readout", frame_time_label(average_ms, worst_ms),
                     frame_time_readout_top(mode_bar_hidden));
}

void memory_readout(UiContext& context, std::uint64_t resident_bytes, bool mode_bar_hidden) {
  // Under the frame time's line, so both can show at once.
  debug_readout_line(context, "##memory_readout", memory_readout_label(resident_bytes),
                     frame_time_readout_top(mode_bar_hidden) + 18.0f);
}

}  // namespace quoril
