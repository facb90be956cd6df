// The shared choice lists in real toolkit frames (no window): a click on the n-th entry
// stores that entry's value, and a click on the current one changes nothing.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "ui/commands/localisation.h"
#include "ui/gui/choice_lists.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

struct ListFrame {
  UiContext context;
  ListFrame() { context.install_fonts(FontDefinitions{}, false); }

  // Draws `list` in a window for a few frames with a primary click on entry `index`; answers
  // whether any frame reported a change.
  bool click(std::size_t index, const std::function<bool()>& list) {
    bool changed = false;
    ImVec2 at{};
    auto frame = [&] {
      context.begin_frame({400, 900}, 0, InputBlocking::Open);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 880));
      ImGui::Begin("##list", nullptr, ImGuiWindowFlags_NoDecoration);
      const ImVec2 start = ImGui::GetCursorScreenPos();
      at = ImVec2(start.x + 20, start.y + static_cast<float>(index) * ImGui::GetTextLineHeightWithSpacing() +
                                    ImGui::GetTextLineHeight() / 2);
      changed |= list();
      ImGui::End();
      context.end_frame();
    };
    frame();
    context.input().push(gui_input::PointerMove{at.x, at.y});
    frame();
    context.input().push(gui_input::Button{0, true});
    frame();
    context.input().push(gui_input::Button{0, false});
    frame();
    frame();
    return changed;
  }
};

TEST(ChoiceListsFrame, AClickStoresTheEntrysValueAndTheCurrentOneChangesNothing) {
  ListFrame f;
  // Up is the true value and is listed first.
  bool up = true;
  EXPECT_FALSE(f.click(0, [&] { return bevel_direction_choices(up); }));
  EXPECT_TRUE(up);
  EXPECT_TRUE(f.click(1, [&] { return bevel_direction_choices(up); }));
  EXPECT_FALSE(up);

  // The 27th entry is Dissolve: Pass Through (26) is skipped, not shown.
  BlendMode mode = BlendMode::Normal;
  EXPECT_TRUE(f.click(26, [&] { return blend_mode_choices(mode); }));
  EXPECT_EQ(mode, BlendMode::Dissolve);

  // The changed flag is set by a new shape and left alone by the current one.
  std::uint8_t shape = 2;
  bool flag = false;
  EXPECT_FALSE(f.click(2, [&] { return gradient_shape_choices(shape, flag); }));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(f.click(4, [&] { return gradient_shape_choices(shape, flag); }));
  EXPECT_EQ(shape, 4);
  EXPECT_TRUE(flag);

  std::uint8_t symmetry = 0;
  EXPECT_TRUE(f.click(3, [&] { return symmetry_mode_choices(symmetry); }));
  EXPECT_EQ(symmetry, 3);
}

TEST(ChoiceLists, TablesLabelsAndValuesNotOffered) {
  struct Case {
    std::span<const ChoiceItem> items;
    std::uint8_t value;
    std::optional<std::string_view> label;
  };
  for (const Case& c : {Case{bevel_direction_items(), 1, "Up"}, Case{bevel_direction_items(), 0, "Down"},
                        Case{bevel_style_items(), 1, "Outer"}, Case{inner_glow_source_items(), 1, "Center"},
                        Case{stroke_position_items(), 2, "Center"}, Case{perspective_mode_items(), 3, "3-point"},
                        Case{symmetry_mode_items(), 4, "Radial (N-fold)"}, Case{curve_channel_items(), 0, "RGB"},
                        Case{gradient_shape_items(), 5, std::nullopt}, Case{stroke_position_items(), 3, std::nullopt}}) {
    const auto label = choice_label(c.items, c.value);
    EXPECT_EQ(label ? std::optional<std::string_view>(*label) : std::nullopt, c.label) << int(c.value);
  }
  EXPECT_STREQ(bevel_direction_items().front().label, "Up");
  EXPECT_STREQ(choice_label_or_first(gradient_shape_items(), 9), "Linear");
}

TEST(ChoiceLists, ShownLabelsFollowTheLanguageWhileLabelsStayEnglish) {
  set_ui_language("de");
  EXPECT_EQ(choice_shown_label(stroke_position_items(), 1), "Innen");
  EXPECT_EQ(choice_shown_label(bevel_direction_items(), 7), "Nach oben");  // not offered: the first entry
  EXPECT_EQ(choice_shown_label(curve_channel_items(), 1), "Rot");
  EXPECT_EQ(choice_shown_label(symmetry_mode_items(), 4), "Radial (N-fach)");
  EXPECT_EQ(blend_mode_shown_name(BlendMode::Multiply), "Multiplizieren");
  EXPECT_EQ(blend_mode_name(BlendMode::Multiply), "Multiply");  // the stored name stays
  EXPECT_STREQ(choice_label_or_first(stroke_position_items(), 1), "Inside");
  set_ui_language("en-US");
  EXPECT_EQ(choice_shown_label(gradient_shape_items(), 4), "Diamond");
}

}  // namespace
}  // namespace quoril
