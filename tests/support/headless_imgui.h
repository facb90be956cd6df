// A toolkit context for tests that draw through the real toolkit without a window: the
// default font built, no settings file, frames of a sixtieth of a second, English texts.
#pragma once

#include <imgui.h>

#include "ui/commands/localisation.h"

namespace quoril::test {

struct HeadlessImGui {
  ImGuiContext* context = nullptr;
  explicit HeadlessImGui(ImVec2 display) {
    set_ui_language("en-US");
    context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~HeadlessImGui() { ImGui::DestroyContext(context); }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;
};

}  // namespace quoril::test
