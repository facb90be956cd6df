// Frames of the real toolkit without a window, for tests that drive small rows and widgets
// as a user does: a UiContext with the built-in fonts and English texts, one panel window
// filling an 800 x 400 screen, and input queued the way the application queues it. The
// actions the rows record land in `actions`.
#pragma once

#include <imgui.h>

#include <functional>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"

namespace quoril::test {

class ToolkitFrames {
 public:
  UiContext context;
  std::vector<AppAction> actions;

  ToolkitFrames() {
    set_ui_language("en-US");
    context.install_fonts(FontDefinitions{}, false);
  }
  virtual ~ToolkitFrames() = default;

  // One frame with the body inside the panel window.
  void run(const std::function<void()>& body) {
    context.begin_frame({800, 400}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 400));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    inside_panel(body);
    ImGui::End();
    context.end_frame();
  }
  void click(ImVec2 at, const std::function<void()>& body) {
    context.input().push(gui_input::PointerMove{at.x, at.y});
    run(body);
    context.input().push(gui_input::Button{0, true});
    run(body);
    context.input().push(gui_input::Button{0, false});
    run(body);
  }
  void key(int key, const std::function<void()>& body) {
    context.input().push(gui_input::Key{key, true});
    run(body);
    context.input().push(gui_input::Key{key, false});
    run(body);
  }
  std::vector<ActionTag> tags() const {
    std::vector<ActionTag> out;
    for (const AppAction& a : actions) out.push_back(a.tag);
    return out;
  }

 protected:
  // Where a test reads what the body drew before the panel window ends.
  virtual void inside_panel(const std::function<void()>& body) { body(); }
};

}  // namespace quoril::test
