// The Objects tab's toolbar through the real toolkit, headless: which of its five buttons can
// be pressed for a selection, and which clipping command the clip button sends.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>

#include "support/panel_frame.h"
#include "ui/gui/icons.h"
#include "ui/vector/object_properties_summary.h"
#include "ui/vector/panel_text.h"
#include "ui/vector/vector_panels.h"

namespace quoril {
namespace {

// The toolbar's buttons, left to right, by their id in the host window.
std::array<ImGuiID, 5> toolbar_ids() {
  const std::array<std::string, 5> labels{icon_utf8(0xEDF6), icon_utf8(0xE1D4), vpanel::text_of("vpanel.objects.mask"),
                                          vpanel::text_of("vpanel.objects.text"), icon_utf8(0xE4A6)};
  std::array<ImGuiID, 5> ids{};
  for (int i = 0; i < 5; ++i)
    ids[std::size_t(i)] = ImHashStr(labels[std::size_t(i)].c_str(), 0, ImHashData(&i, sizeof(i), ImHashStr("host", 0, 0)));
  return ids;
}

TEST(ObjectsToolbar, ButtonsFollowTheSelection) {
  struct Case {
    const char* name;
    std::uint64_t selected;
    bool clip_group;
    std::array<bool, 5> enabled;
    const char* clip_command;  // what the clip button sends, when it can be pressed
  };
  const Case cases[] = {
      {"nothing selected", 0, false, {true, false, false, true, false}, nullptr},
      {"one object", 1, false, {true, false, false, true, true}, nullptr},
      {"a clipping group alone", 1, true, {true, true, false, true, true}, "vector.release_clip"},
      {"three objects", 3, false, {true, true, true, true, true}, "vector.clip"},
  };
  const auto ids = toolbar_ids();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectPropertiesSummary s;
    s.document_open = true;
    s.selected_objects = c.selected;
    s.has_object_selection = c.selected > 0;
    if (c.clip_group) s.group = GroupSummary{1, 1.0f, 0, false, 0, true};
    test::PanelFrame panel{[&](std::vector<AppAction>& out) { objects_panel(s, nullptr, out); }};
    const auto found = panel.items(60);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto button = found.find(ids[i]);
      ASSERT_NE(button, found.end()) << "button " << i;
      EXPECT_EQ(!button->second.second, c.enabled[i]) << "button " << i;
    }
    panel.click(found.at(ids[1]).first);
    if (!c.clip_command) {
      EXPECT_TRUE(panel.actions.empty());
      continue;
    }
    ASSERT_EQ(panel.actions.size(), 1u);
    EXPECT_EQ(panel.actions[0].tag, ActionTag::VectorCommand);
    ASSERT_NE(panel.actions[0].get<std::string>(), nullptr);
    EXPECT_EQ(*panel.actions[0].get<std::string>(), c.clip_command);
  }
}

}  // namespace
}  // namespace quoril
