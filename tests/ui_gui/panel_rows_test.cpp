// The small shared rows: their pure rules by table, and the recorded actions through the real
// toolkit, headless, driven by queued input as a user drives them.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ui/commands/localisation.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/painter.h"
#include "ui/gui/panel_rows.h"
#include "ui/gui/rename_label.h"
#include "ui/gui/ui_context.h"

#include "support/toolkit_frames.h"

namespace quoril {
namespace {

using namespace gui_input;

using RowFrames = test::ToolkitFrames;

ImVec2 centre(ImVec2 a, ImVec2 b) { return ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2); }

TEST(PathCloseDistance, StoredValueIsHeldToItsRangeAndNonFiniteTakesTheDefault) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> cases[] = {{std::nanf(""), 12}, {inf, 12}, {-inf, 12}, {-3, 0},
                                           {0, 0},          {33.5f, 33.5f}, {100, 100}, {250, 100}};
  for (auto [in, stored] : cases) EXPECT_EQ(stored_path_close_distance(in), stored) << in;
}

TEST(PathCloseDistance, ADragFarPastTheEndRecordsNoMoreThanTheMaximum) {
  RowFrames f;
  ImVec2 field_min, field_max;
  const auto body = [&] {
    path_close_distance_row(95.0f, f.actions);
    field_min = ImGui::GetItemRectMin();
    field_max = ImGui::GetItemRectMax();
  };
  f.run(body);
  f.run(body);
  EXPECT_TRUE(f.actions.empty());  // an untouched field records nothing
  const ImVec2 at = centre(field_min, field_max);
  f.context.input().push(PointerMove{at.x, at.y});
  f.run(body);
  f.context.input().push(Button{0, true});
  f.run(body);
  for (float x = at.x; x < at.x + 400; x += 40) {
    f.context.input().push(PointerMove{x, at.y});
    f.run(body);
  }
  f.context.input().push(Button{0, false});
  f.run(body);
  ASSERT_FALSE(f.actions.empty());
  for (const AppAction& a : f.actions) {
    ASSERT_EQ(a.tag, ActionTag::SetPathCloseDistance);
    EXPECT_GT(*a.get<float>(), 95.0f);
    EXPECT_LE(*a.get<float>(), 100.0f);
  }
}

TEST(TimelapseStatus, ElapsedTimeReadsMinutesBelowAnHourAndHoursFromThenOn) {
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},       {59.99, "0:59"},      {61, "1:01"},          {3599, "59:59"},   {3600, "1:00:00"},
      {3661.5, "1:01:01"}, {36000, "10:00:00"}, {-4, "0:00"},          {std::nan(""), "0:00"}};
  for (auto [seconds, text] : cases) EXPECT_EQ(timelapse_elapsed_text(seconds), text) << seconds;
}

TEST(TimelapseStatus, TheDotIsCentredAndDimmedToAQuarterInEveryChannelWhenNotRecording) {
  const UiRect box = UiRect::from_min_max(10, 20, 20, 30);
  const Rgba8 color{200, 100, 40, 255};
  for (const bool recording : {true, false}) {
    RecordingPainter p;
    paint_timelapse_status_dot(p, box, recording, color);
    ASSERT_EQ(p.shapes.size(), 1u);
    const auto& dot = std::get<paint::CircleFilled>(p.shapes[0]);
    EXPECT_EQ(dot.center, (UiPoint{15, 25}));
    EXPECT_EQ(dot.radius, 4.0f);
    EXPECT_EQ(dot.fill, recording ? color : (Rgba8{50, 25, 10, 64}));
  }
}

TEST(TopStripFrame, TheBorderLineIsDrawnBeforeTheContents) {
  RecordingPainter p;
  std::size_t shapes_when_contents_ran = 99;
  top_strip_frame(p, UiRect::from_min_max(0, 0, 300, 40), opaque(9, 8, 7),
                  [&] { shapes_when_contents_ran = p.shapes.size(); });
  EXPECT_EQ(shapes_when_contents_ran, 1u);
  const auto& line = std::get<paint::Line>(p.shapes.at(0));
  EXPECT_EQ(line.a, (UiPoint{0, 39.5f}));
  EXPECT_EQ(line.b, (UiPoint{300, 39.5f}));
  EXPECT_EQ(line.stroke, (Stroke{1.0f, opaque(9, 8, 7)}));
}

TEST(SwatchMenu, RemoveSwatchRecordsItsPaletteAndSwatchAndClosesTheMenu) {
  RowFrames f;
  ImVec2 entry_min, entry_max;
  bool open = false;
  const auto body = [&] {
    if (f.context.memory().get_or<bool>(ui_id("test.open_menu"), false)) {
      ImGui::OpenPopup("##swatch_menu");
      f.context.memory().set(ui_id("test.open_menu"), false);
    }
    open = ImGui::BeginPopup("##swatch_menu");
    if (open) {
      swatch_context_menu(2, 7, f.actions);
      entry_min = ImGui::GetItemRectMin();
      entry_max = ImGui::GetItemRectMax();
      ImGui::EndPopup();
    }
  };
  f.context.memory().set(ui_id("test.open_menu"), true);
  f.run(body);
  f.run(body);
  ASSERT_TRUE(open);
  f.click(centre(entry_min, entry_max), body);
  ASSERT_EQ(f.tags(), std::vector<ActionTag>{ActionTag::RemoveSwatch});
  EXPECT_EQ(*f.actions[0].get<payload::U64x2>(), (payload::U64x2{2, 7}));
  f.run(body);
  EXPECT_FALSE(open);
}

TEST(TextFinishBar, KeysAndButtonsRecordCommitOrCancel) {
  RowFrames f;
  bool ctrl_enter = false;
  ImVec2 row_start;
  const auto body = [&] {
    row_start = ImGui::GetCursorScreenPos();
    text_edit_finish_bar(ctrl_enter, f.actions);
    ImGui::Dummy(ImVec2(10, 10));
  };
  f.run(body);
  EXPECT_TRUE(f.actions.empty());
  // Escape cancels with the pointer far from the bar.
  f.context.input().push(PointerMove{700, 350});
  f.key(ImGuiKey_Escape, body);
  EXPECT_EQ(f.tags(), std::vector<ActionTag>{ActionTag::CancelTextEdit});
  f.actions.clear();
  // Ctrl+Enter that the text box took this frame commits, once per such frame.
  ctrl_enter = true;
  f.run(body);
  ctrl_enter = false;
  f.run(body);
  EXPECT_EQ(f.tags(), std::vector<ActionTag>{ActionTag::CommitTextEdit});
  f.actions.clear();
  // A click on Done, the bar's first item.
  f.click(ImVec2(row_start.x + 8, row_start.y + 6), body);
  EXPECT_EQ(f.tags(), std::vector<ActionTag>{ActionTag::CommitTextEdit});
}

TEST(RenameLabel, AFinishedEditGivesATrimmedChangedName) {
  struct Case {
    std::string_view edited;
    std::optional<std::string> renamed;
  };
  for (const Case& c : {Case{"Pen", std::nullopt}, Case{"", std::nullopt}, Case{"   ", std::nullopt},
                        Case{" Pen\t", std::nullopt}, Case{"  Ink  ", "Ink"}, Case{"Pen 2", "Pen 2"}})
    EXPECT_EQ(finished_rename(c.edited, "Pen"), c.renamed) << c.edited;
  EXPECT_NE(rename_label_key("brush_name", 1), rename_label_key("brush_name", 2));
  EXPECT_NE(rename_label_key("brush_name", 1), rename_label_key("book_page_title", 1));
}

// The field shows a character past U+FFFF as U+FFFD and gives it back so after any edit: the
// name's own characters come back wherever the edit left them, and what the user typed (a
// U+FFFD of their own too) stays as typed.
TEST(RenameLabel, AnEmojiSurvivesAnEditOfAnotherPartOfTheName) {
  const std::string cat = "\xF0\x9F\x90\x88", fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string draft, edited, kept;
  };
  const Case cases[] = {
      {cat + " Sketch", fffd + " Sketch 2", cat + " Sketch 2"},                  // typed at the end
      {"Sketch " + cat, "My Sketch " + fffd, "My Sketch " + cat},               // typed at the start
      {cat + " a " + cat, fffd + " b " + fffd, cat + " b " + cat},               // changed in the middle
      {cat + cat, fffd + "x" + fffd, cat + "x" + cat},                           // typed between two
      {"Ink", "Ink " + fffd, "Ink " + fffd},                                     // the user's own U+FFFD
      {cat + " Sketch", "Sketch", "Sketch"},                                     // the emoji deleted
      {"plain", "plainer", "plainer"},
  };
  for (const Case& c : cases) EXPECT_EQ(keep_wide_characters(c.draft, c.edited), c.kept) << c.edited;
}

TEST(RenameLabel, DoubleClickEditsEnterCommitsEscapeDrops) {
  RowFrames f;
  const std::uint64_t key = rename_label_key("brush_name", 12);
  RenameLabelResult last;
  std::optional<std::string> renamed;
  const auto body = [&] {
    last = rename_label(f.context, key, "Soft Pen", true);
    if (last.renamed) renamed = last.renamed;
  };
  f.run(body);
  ASSERT_TRUE(last.label_shown);
  const ImVec2 at(ImGui::GetStyle().WindowPadding.x + 5, ImGui::GetStyle().WindowPadding.y + 5);
  f.click(at, body);
  f.click(at, body);  // the second click of a double-click
  ASSERT_TRUE(rename_in_progress(f.context.memory(), key));
  f.run(body);
  EXPECT_FALSE(last.label_shown);
  f.context.input().push(Text{" Hard Pen "});
  f.run(body);
  f.key(ImGuiKey_Enter, body);
  EXPECT_EQ(renamed, std::optional<std::string>("Hard Pen"));
  EXPECT_FALSE(rename_in_progress(f.context.memory(), key));

  renamed.reset();
  begin_rename(f.context.memory(), key, "Soft Pen");
  f.run(body);
  f.context.input().push(Text{"Other"});
  f.run(body);
  f.key(ImGuiKey_Escape, body);
  f.run(body);
  EXPECT_EQ(renamed, std::nullopt);
  EXPECT_FALSE(rename_in_progress(f.context.memory(), key));
}

// The field alone, under both Escape rules and a short buffer: Enter and a click elsewhere
// end the edit with the name, Escape drops it, and the text stops at the buffer's size.
TEST(RenameField, EnterAndClickAwayCommitEscapeDropsUnderEitherRule) {
  enum class End { Enter, ClickAway, Escape };
  struct Case {
    RenameEscape escape;
    End end;
    std::optional<std::string> renamed;
  };
  const Case cases[] = {
      {RenameEscape::Drops, End::Enter, "Ink 12"},        {RenameEscape::DropsOnLeave, End::Enter, "Ink 12"},
      {RenameEscape::Drops, End::ClickAway, "Ink 12"},    {RenameEscape::DropsOnLeave, End::ClickAway, "Ink 12"},
      {RenameEscape::Drops, End::Escape, std::nullopt}, {RenameEscape::DropsOnLeave, End::Escape, std::nullopt},
  };
  for (const Case& c : cases) {
    RowFrames f;
    const std::uint64_t key = rename_label_key("layer_name", 3);
    std::optional<std::string> renamed;
    bool editing = false;
    const auto body = [&] {
      RenameFieldResult r = rename_field(f.context, key, "Ink", {120, c.escape, 7});
      editing = r.editing;
      if (r.renamed) renamed = r.renamed;
    };
    f.run(body);
    EXPECT_FALSE(editing);
    begin_rename(f.context.memory(), key, "Ink");
    f.run(body);
    f.run(body);  // the field takes the keyboard
    f.context.input().push(Text{"Ink 123456"});
    f.run(body);
    ASSERT_TRUE(editing);
    switch (c.end) {
      case End::Enter: f.key(ImGuiKey_Enter, body); break;
      case End::ClickAway: f.click(ImVec2(600, 300), body); break;
      case End::Escape: f.key(ImGuiKey_Escape, body); break;
    }
    f.run(body);
    EXPECT_EQ(renamed, c.renamed) << int(c.escape) << " " << int(c.end);
    EXPECT_FALSE(rename_in_progress(f.context.memory(), key));
  }
}

// A name longer than the field's buffer: the field shows it cut before the first character
// that does not fit whole, leaving it untouched renames nothing, and an edit of it commits
// whole characters only. Names of two-, three- and four-byte characters.
TEST(RenameField, LongNamesAreCutOnCharacterBoundaries) {
  struct Case {
    std::string current, after_backspace;
  };
  const Case cases[] = {
      {"Ink\u00E0\u00E0", "Ink"},            // capacity 7: "Inkà" fits, the second "à" does not
      {"In\u3045\u3045", "In"},              // "Inぅ" fits
      {"I\U0001F58C\U0001F58C", "I"},        // "I🖌" fits
  };
  for (const Case& c : cases) {
    for (const bool edit : {false, true}) {
      RowFrames f;
      const std::uint64_t key = rename_label_key("layer_name", 4);
      std::optional<std::string> renamed;
      const auto body = [&] {
        RenameFieldResult r = rename_field(f.context, key, c.current, {120, RenameEscape::DropsOnLeave, 7});
        if (r.renamed) renamed = r.renamed;
      };
      begin_rename(f.context.memory(), key, c.current);
      f.run(body);
      f.run(body);
      if (edit) {
        f.key(ImGuiKey_End, body);
        f.key(ImGuiKey_Backspace, body);
      }
      f.key(ImGuiKey_Enter, body);
      f.run(body);
      if (edit) {
        EXPECT_EQ(renamed, std::optional<std::string>(c.after_backspace)) << c.current;
      } else {
        EXPECT_EQ(renamed, std::nullopt) << c.current;
      }
    }
  }
}

}  // namespace
}  // namespace quoril
