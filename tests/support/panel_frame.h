// A vector panel drawn through the real toolkit, headless, in a host window 420 points wide
// (700 high unless asked): the items it draws found by pointing at every spot, and clicks on
// them.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "support/headless_imgui.h"
#include "ui/commands/app_action.h"

namespace quoril::test {

class PanelFrame {
 public:
  explicit PanelFrame(std::function<void(std::vector<AppAction>&)> panel, float height = 700)
      : toolkit_(ImVec2(420, height)), height_(height), panel_(std::move(panel)) {}

  std::vector<AppAction> actions;

  // One frame with the pointer at `pointer`; reports the item under it and whether it was
  // disabled.
  std::pair<ImGuiID, bool> frame(ImVec2 pointer, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({420, height_});
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    panel_(actions);
    const std::pair<ImGuiID, bool> hovered{GImGui->HoveredId, GImGui->HoveredIdDisabled};
    ImGui::End();
    ImGui::Render();
    return hovered;
  }
  // Every item the panel draws down to `depth` points, by id, with a point on it and whether
  // it is disabled.
  std::map<ImGuiID, std::pair<ImVec2, bool>> items(float depth = 400) {
    std::map<ImGuiID, std::pair<ImVec2, bool>> out;
    for (float y = 2; y < depth; y += 3)
      for (float x = 2; x < 410; x += 6) {
        const auto [id, disabled] = frame({x, y}, false);
        if (id != 0) out.try_emplace(id, ImVec2{x, y}, disabled);
      }
    return out;
  }
  void click(ImVec2 at) {
    frame(at, false);
    frame(at, true);
    frame(at, false);
  }

 private:
  HeadlessImGui toolkit_;
  float height_;
  std::function<void(std::vector<AppAction>&)> panel_;
};

}  // namespace quoril::test
