// The text panel's typography rows: their widths follow the panel's, the wrap and band
// toggles reset what they own, and a frame drawn through the real toolkit without input
// changes nothing and queues nothing.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/gui/fonts.h"
#include "ui/gui/ui_context.h"
#include "ui/text/text_box_rows.h"
#include "ui/text/text_object_sections.h"

namespace quoril {
namespace {

TEST(TextBoxRows, WidthsFollowThePanelWithinTheirLimits) {
  struct Case {
    float panel, font, slider, wrap, band;
  };
  for (const Case& c : {Case{200, 80, 44, 44, 44}, Case{300, 140, 136, 64, 44}, Case{340, 180, 176, 104, 80},
                        Case{1000, 220, 180, 120, 120}}) {
    SCOPED_TRACE(c.panel);
    EXPECT_FLOAT_EQ(text_font_dropdown_width(c.panel), c.font);
    EXPECT_FLOAT_EQ(text_slider_width(c.panel), c.slider);
    EXPECT_FLOAT_EQ(text_wrap_field_width(c.panel), c.wrap);
    EXPECT_FLOAT_EQ(text_band_field_width(c.panel), c.band);
  }
}

TEST(TextBoxRows, WrapAndBandTogglesResetWhatTheyOwn) {
  TextBoxStyle s;
  set_text_wrap_width(s, 300.4f);
  EXPECT_TRUE(s.wrap) << "dragging the width turns wrapping on";
  EXPECT_EQ(s.wrap_width, 300u);
  set_text_wrap(s, false);
  set_text_wrap(s, true);
  EXPECT_TRUE(s.wrap);
  EXPECT_EQ(s.wrap_width, 0u) << "the checkbox leaves the width unchosen";
  set_text_wrap_width(s, 2.0f);
  EXPECT_EQ(s.wrap_width, 16u);
  set_text_wrap_width(s, 1e9f);
  EXPECT_EQ(s.wrap_width, 8192u);
  set_text_wrap_width(s, std::nanf(""));
  EXPECT_EQ(s.wrap_width, 8192u) << "a width that is not a number is ignored";

  set_text_band(s, true);
  s.band_width = 20.0f;
  s.band_color = {10, 20, 30};
  set_text_band(s, false);
  EXPECT_FALSE(s.band);
  set_text_band(s, true);
  EXPECT_FLOAT_EQ(s.band_width, 3.0f);
  EXPECT_EQ(s.band_color, (Rgb8{255, 255, 255}));
}

TEST(TextBoxRows, AFrameWithoutInputChangesNothing) {
  set_ui_language("en-US");
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  const std::vector<std::string> families{"DejaVu Sans", "Noto Serif"};
  TextBoxStyle style;
  style.family = 7;  // beyond the list: an empty face, no crash
  style.band = true;
  style.wrap = true;
  const TextBoxStyle before = style;
  std::vector<AppAction> actions;
  for (int frame = 0; frame < 3; ++frame) {
    context.begin_frame({800, 600}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos({0, 0});
    ImGui::Begin("panel");
    text_box_rows(context, families, style, 200.0f, actions);
    ImGui::End();
    context.end_frame();
    EXPECT_EQ(GImGui->DisabledStackSize, 0);
  }
  EXPECT_EQ(style, before);
  EXPECT_TRUE(actions.empty());
}

TEST(TextObjectSections, LabelsAndTheFamilyFilter) {
  const std::vector<std::string> none, font{"Font"}, bold{"Bold"};
  EXPECT_EQ(text_family_label(none, ""), "Default");
  EXPECT_EQ(text_family_label(none, "Noto Serif"), "Noto Serif");
  EXPECT_EQ(text_family_label(font, "Noto Serif"), "Mixed");
  EXPECT_TRUE(text_property_mixed(bold, "Bold"));
  EXPECT_FALSE(text_property_mixed(bold, "bold")) << "names match exactly";
  EXPECT_TRUE(font_family_matches("DejaVu Sans Mono", ""));
  EXPECT_TRUE(font_family_matches("DejaVu Sans Mono", "san"));
  EXPECT_TRUE(font_family_matches("Noto Sans", "noto"));
  EXPECT_FALSE(font_family_matches("Noto Sans", "serif"));
}

TEST(TextObjectSections, AFrameWithoutInputPostsNothing) {
  set_ui_language("en-US");
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  const std::vector<std::string> families{"DejaVu Sans"};
  std::vector<AppAction> actions;
  for (const std::uint8_t kind : {0, 1, 2}) {
    TextObjectSummary s;
    s.layout.kind = kind;
    s.overflow = kind == 1;
    s.mixed = {"Bold", "Size"};
    context.begin_frame({800, 600}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos({0, 0});
    ImGui::Begin("typography");
    text_object_sections(context, s, families, actions);
    ImGui::End();
    context.end_frame();
    EXPECT_EQ(GImGui->DisabledStackSize, 0);
  }
  EXPECT_TRUE(actions.empty());
}

}  // namespace
}  // namespace quoril
