// The text panel's typography rows: their widths follow the panel's, the wrap and band
// toggles reset what they own, and a frame drawn through the real toolkit without input
// changes nothing and queues nothing.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/gui/fonts.h"
#include "ui/gui/input_queue.h"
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

// The font menu's list is as tall as its rows up to 320 points; the query stays while the
// menu is closed and opened again, each menu has its own, and choosing a family clears it.
TEST(TextObjectSections, TheFontMenuKeepsItsQueryAndCapsItsList) {
  set_ui_language("en-US");
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  std::vector<std::string> families;
  for (int i = 0; i < 100; ++i) families.push_back("Family " + std::to_string(i));
  families.push_back("Noto Serif");
  const TextObjectSummary summary;
  TextObjectEdits edits;
  struct Drawn {
    ImVec2 list_min, list_size;
    float row = 0;
    std::uint64_t query_id = 0;
  };
  // One frame with the menu `name` open in its own popup (opened on the first frame).
  const auto frame = [&](const char* name, bool open) {
    Drawn d;
    context.begin_frame({800, 700}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos({0, 0});
    ImGui::Begin("typography");
    ImGui::PushID(name);
    if (open) ImGui::OpenPopup("fonts");
    ImGui::SetNextWindowPos({10, 10});
    if (ImGui::BeginPopup("fonts")) {
      d.query_id = ImGui::GetID("##font_query");
      d.row = ImGui::GetTextLineHeightWithSpacing();
      font_family_menu(context, summary, families, edits);
      d.list_min = ImGui::GetItemRectMin();
      d.list_size = ImGui::GetItemRectSize();
      ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::End();
    context.end_frame();
    return d;
  };
  Drawn d = frame("a", true);
  d = frame("a", false);
  EXPECT_FLOAT_EQ(d.list_size.x, 220.0f);
  EXPECT_FLOAT_EQ(d.list_size.y, 320.0f) << "a hundred families scroll in 320 points";
  // Typed at once: the menu opened with the keyboard in its search field.
  context.input().push(gui_input::Text{"  SERIF "});
  d = frame("a", false);
  d = frame("a", false);
  EXPECT_EQ(context.memory().get_or<std::string>(d.query_id, {}), "  SERIF ") << "the typing missed the search field";
  const float row = d.row;
  EXPECT_NEAR(d.list_size.y, row, 1.0f) << "the trimmed, lower-cased query leaves one row";

  frame("b", true);
  const Drawn other = frame("b", false);
  EXPECT_NE(other.query_id, d.query_id);
  EXPECT_EQ(context.memory().get<std::string>(other.query_id), nullptr) << "another menu starts empty";
  d = frame("a", true);  // the first menu opened again
  EXPECT_NEAR(d.list_size.y, row, 1.0f) << "its query is still there";

  context.input().push(gui_input::PointerMove{d.list_min.x + 20.0f, d.list_min.y + row * 0.5f});
  frame("a", false);
  context.input().push(gui_input::Button{0, true});
  frame("a", false);
  context.input().push(gui_input::Button{0, false});
  frame("a", false);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(std::get<text_edit::Family>(edits[0]).value, "Noto Serif");
  EXPECT_EQ(context.memory().get<std::string>(d.query_id), nullptr) << "choosing clears the query";
}

// Both sections as the Typography panel lays them out.
void draw_text_sections(UiContext& ui, const TextObjectSummary& s, std::span<const std::string> families,
                        std::vector<AppAction>& actions) {
  text_character_section(ui, s, families, actions);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  text_paragraph_section(ui, s, actions);
}

// One frame of both sections in a 400 x 500 panel, with what they posted in it; `inside`
// runs in the panel after them.
void typography_frame(UiContext& context, const TextObjectSummary& s, std::span<const std::string> families,
                      std::vector<AppAction>& actions, const std::function<void()>& inside = {}) {
  actions.clear();
  context.begin_frame({800, 600}, 0, InputBlocking::Open);
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({400, 500});
  ImGui::Begin("typography");
  draw_text_sections(context, s, families, actions);
  if (inside) inside();
  ImGui::End();
  context.end_frame();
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
    draw_text_sections(context, s, families, actions);
    ImGui::End();
    context.end_frame();
    EXPECT_EQ(GImGui->DisabledStackSize, 0);
  }
  EXPECT_TRUE(actions.empty());
}

// The text field tells what is highlighted in it only when that is news: once when it takes
// the cursor, not for a caret moved without highlighting, once per new highlighted range
// (counted in characters, not bytes), and once more when typing changes the text.
TEST(TextObjectSections, TheTextFieldPostsItsHighlightedCharactersOnlyWhenTheyChange) {
  set_ui_language("en-US");
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  const std::vector<std::string> families{"DejaVu Sans"};
  TextObjectSummary s;
  s.text = "h\xc3\xa9llo";  // five characters, six bytes
  std::vector<AppAction> actions;
  auto frame = [&] { typography_frame(context, s, families, actions); };
  auto selections = [&] {
    std::vector<TextFieldSelection> out;
    for (const AppAction& a : actions)
      if (a.tag == ActionTag::SetTextSelection)
        if (const RecordPayload* r = a.get<RecordPayload>())
          if (const TextFieldSelection* sel = r->get<TextFieldSelection>()) out.push_back(*sel);
    return out;
  };
  auto key = [&](int k) {
    context.input().push(gui_input::Key{k, true});
    frame();
    auto pressed = selections();
    context.input().push(gui_input::Key{k, false});
    frame();
    auto released = selections();
    pressed.insert(pressed.end(), released.begin(), released.end());
    return pressed;
  };
  frame();
  context.input().push(gui_input::PointerMove{200, 40});
  frame();
  context.input().push(gui_input::Button{0, true});
  frame();
  auto taken = selections();
  context.input().push(gui_input::Button{0, false});
  frame();
  ASSERT_EQ(taken.size(), 1u) << "the field posts once when it takes the cursor";
  EXPECT_FALSE(taken[0].has_selection);
  EXPECT_EQ(taken[0].text_hash, text_field_hash(s.text));
  frame();
  EXPECT_TRUE(selections().empty()) << "an unchanged state posts nothing";

  EXPECT_TRUE(key(ImGuiKey_Home).empty()) << "a caret moved without highlighting is no news";
  context.input().push(gui_input::Modifiers{false, true, false, false});
  const auto highlighted = key(ImGuiKey_End);
  context.input().push(gui_input::Modifiers{});
  ASSERT_EQ(highlighted.size(), 1u);
  EXPECT_EQ(highlighted[0], (TextFieldSelection{text_field_hash(s.text), true, 0, 5}));

  context.input().push(gui_input::Text{"x"});
  frame();
  const auto typed = selections();
  ASSERT_EQ(typed.size(), 1u) << "the text changed, so its hash did";
  EXPECT_EQ(typed[0], (TextFieldSelection{text_field_hash("x"), false, 1, 1}));
  const auto edits = std::ranges::count(actions, ActionTag::EditTextObject, &AppAction::tag);
  EXPECT_EQ(edits, 1);
}

// Cursor ends are counted in characters and clamped to the text; a range is news only while
// something is highlighted.
TEST(TextObjectSections, FieldSelectionCountsCharactersAndKnowsNews) {
  const std::string text = "a\xe2\x82\xac" "b";  // a, euro sign (three bytes), b
  EXPECT_EQ(text_field_selection(text, 4, 1), (TextFieldSelection{text_field_hash(text), true, 1, 2}));
  EXPECT_EQ(text_field_selection(text, 2, 99).end, 3u) << "past the end: the character count";
  EXPECT_FALSE(text_field_selection(text, 5, 5).has_selection);
  const TextFieldSelection caret = text_field_selection(text, 1, 1), moved = text_field_selection(text, 4, 4);
  EXPECT_TRUE(text_field_selection_changed(nullptr, caret));
  EXPECT_FALSE(text_field_selection_changed(&caret, moved));
  const TextFieldSelection range = text_field_selection(text, 0, 4), wider = text_field_selection(text, 0, 5);
  EXPECT_TRUE(text_field_selection_changed(&caret, range));
  EXPECT_TRUE(text_field_selection_changed(&range, wider));
  EXPECT_FALSE(text_field_selection_changed(&range, range));
  EXPECT_TRUE(text_field_selection_changed(&caret, text_field_selection("other", 1, 1)));
}

// The Kerning row's choices post Set Kerning Mode (0 none, 1 the font's metrics), the action
// that sets the selected texts' pair spacing, rather than an edit of their own.
TEST(TextObjectSections, TheKerningRowPostsItsMode) {
  set_ui_language("en-US");
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  const std::vector<std::string> families{"DejaVu Sans"};
  TextObjectSummary s;  // kerning on
  std::vector<AppAction> actions;
  ImGuiID none = 0;
  auto frame = [&] {
    typography_frame(context, s, families, actions, [&] {
      ImGui::PushID("text_character_section");
      none = ImGui::GetID((std::string(tr("typo.kerning_none")) + "##kerning_none").c_str());
      ImGui::PopID();
    });
  };
  frame();
  // The pointer walks the panel until the None choice is under it.
  bool found = false;
  for (int y = 4; y < 500 && !found; y += 4)
    for (int x = 8; x < 400 && !found; x += 12) {
      context.input().push(gui_input::PointerMove{float(x), float(y)});
      frame();
      found = GImGui->HoveredId == none;
    }
  ASSERT_TRUE(found) << "the None choice is drawn";
  context.input().push(gui_input::Button{0, true});
  frame();
  std::vector<AppAction> posted = actions;
  context.input().push(gui_input::Button{0, false});
  frame();
  posted.insert(posted.end(), actions.begin(), actions.end());
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].tag, ActionTag::SetKerningMode);
  ASSERT_NE(posted[0].get<std::uint8_t>(), nullptr);
  EXPECT_EQ(*posted[0].get<std::uint8_t>(), 0);
}

}  // namespace
}  // namespace quoril
