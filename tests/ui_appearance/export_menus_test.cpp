// The quick export menus' bodies clicked in real toolkit frames (no window): "png", "svg" and
// "Add Export Set", top to bottom, each posting the scope the menu was given (the selection
// menu a copy of the panel's, the artboard menu that artboard) at scale 1.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "ui/appearance/artboards_panel.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

struct MenuFrames {
  UiContext context;
  std::vector<AppAction> actions;
  MenuFrames() {
    set_ui_language("en-US");
    context.install_fonts(FontDefinitions{}, false);
  }
  // Draws one whole frame. The window is pinned to the origin at a fixed size, so the pointer
  // positions used for clicking are also positions within the menu, and `body` must run between
  // Begin and End to land in it.
  void run(const std::function<void()>& body) {
    context.begin_frame({300, 200}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("##menu", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    context.end_frame();
  }
  // Clicks down the left edge and keeps what each click posted, in order.
  std::vector<AppAction> click_down(const std::function<void()>& body) {
    std::vector<AppAction> posted;
    // Probes at y = 4, 8, up to 116. Moving, pressing and releasing get a frame apiece, so the
    // toolkit sees the hover before the press and the press before the release.
    for (float y = 4; y < 120; y += 4) {
      actions.clear();
      context.input().push(gui_input::PointerMove{14, y});
      run(body);
      context.input().push(gui_input::Button{0, true});
      run(body);
      context.input().push(gui_input::Button{0, false});
      run(body);
      // Neighbouring probes can hit the same entry, so a repeat of the last kept action is
      // dropped: png, png, svg, add, add becomes three. Only neighbours are compared, so an entry
      // that came back further down would still show up as an extra one.
      if (!actions.empty() && (posted.empty() || !same(posted.back(), actions.front()))) posted.push_back(actions.front());
    }
    return posted;
  }
  // Tells menu entries apart, not whole actions: two immediate exports match on format alone,
  // whatever their scope, and two actions that are both something else count as the same entry.
  static bool same(const AppAction& a, const AppAction& b) {
    const auto* ra = a.get<RecordPayload>();
    const auto* rb = b.get<RecordPayload>();
    const auto* na = ra ? ra->get<ExportNowRequest>() : nullptr;
    const auto* nb = rb ? rb->get<ExportNowRequest>() : nullptr;
    if (na && nb) return na->set.format == nb->set.format;
    return (na == nullptr) == (nb == nullptr);
  }
};

TEST(ExportMenus, PngSvgAndAddExportSetPostTheMenusScope) {
  // A scope holds either a list of object ids or a single artboard id; the artboard case below
  // spells out std::uint64_t to choose the second form.
  const ExportScope objects = std::vector<std::uint64_t>{4, 9};
  struct Case {
    const char* name;
    std::function<void(std::vector<AppAction>&)> menu;
    ExportScope scope;
  };
  const Case cases[] = {
      {"selection", [&](std::vector<AppAction>& a) { selection_export_menu(a, objects); }, objects},
      {"artboard", [](std::vector<AppAction>& a) { artboard_export_menu(a, 7); }, ExportScope{std::uint64_t{7}}},
  };
  for (const Case& c : cases) {
    MenuFrames frames;
    // The menu posts into the same vector that `click_down` empties before a click and reads after
    // it.
    const auto posted = frames.click_down([&] { c.menu(frames.actions); });
    // Stops the test here on a wrong count, since the indexing below relies on three entries.
    ASSERT_EQ(posted.size(), 3u) << c.name;
    for (std::uint32_t format = 0; format < 2; ++format) {
      const auto* record = posted[format].get<RecordPayload>();
      const auto* now = record ? record->get<ExportNowRequest>() : nullptr;
      ASSERT_TRUE(now) << c.name << " entry " << format;
      EXPECT_EQ(now->set.format, format) << c.name << ": png first, then svg";
      EXPECT_EQ(now->set.name, "Artwork");
      EXPECT_EQ(now->set.scale, 1.0f);
      EXPECT_EQ(now->set.scope, c.scope) << c.name;
    }
    const auto* record = posted[2].get<RecordPayload>();
    const auto* edit = record ? record->get<DeliverableEdit>() : nullptr;
    const auto* add = edit ? std::get_if<AddExportSet>(edit) : nullptr;
    ASSERT_TRUE(add) << c.name << ": the third entry adds a set";
    EXPECT_EQ(add->scope, c.scope);
  }
}

}  // namespace
}  // namespace quoril
