// The command button and the small row bodies through the real toolkit, headless, driven by
// queued input as a user drives them: what a click posts or writes, what stays disabled at
// the ends of a stack, the clamps of the number fields and the texts a user reads.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <string>
#include <vector>

#include "records/doc_extension_records.h"
#include "ui/commands/localisation.h"
#include "ui/timeline/rows/command_button.h"
#include "ui/timeline/rows/row_bodies.h"
#include "vector/deliverable_edits.h"

#include "support/toolkit_frames.h"

namespace quoril {
namespace {

using namespace gui_input;

class RowFrames : public test::ToolkitFrames {
 public:
  // The texts the last frame drew in the panel; the toolkit stops its capture when a
  // tooltip window ends, so only a frame without a tooltip fills it.
  std::string shown;
  float tip_width = -1;  // the last frame's tooltip text width; -1 without a tooltip

  // Whether the last frame's tooltip is as wide as the text: tooltips are windows of their
  // own, out of the capture's reach, so their text is told by its width.
  bool tip_reads(const char* text) const {
    return tip_width >= 0 && std::abs(tip_width - ImGui::CalcTextSize(text).x) < 0.5f;
  }
  void hover(ImVec2 at, const std::function<void()>& body) {
    context.input().push(PointerMove{at.x, at.y});
    run(body);
    run(body);
  }
  void click(ImVec2 at, const std::function<void()>& body) {
    hover(at, body);
    context.input().push(Button{0, true});
    run(body);
    context.input().push(Button{0, false});
    run(body);
  }
  void drag(ImVec2 from, float dx, const std::function<void()>& body) {
    hover(from, body);
    context.input().push(Button{0, true});
    run(body);
    for (float x = 20; x <= std::abs(dx); x += 20) {
      context.input().push(PointerMove{from.x + (dx < 0 ? -x : x), from.y});
      run(body);
    }
    context.input().push(Button{0, false});
    run(body);
  }

 protected:
  void inside_panel(const std::function<void()>& body) override {
    ImGui::LogToBuffer();
    body();
    shown = GImGui->LogEnabled ? GImGui->LogBuffer.c_str() : "";
    ImGui::LogFinish();
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    tip_width = tip && tip->Active ? tip->ContentSize.x : -1;
  }
};

ImVec2 centre(const ImRect& r) { return r.GetCenter(); }

TEST(CommandButton, HoverTextNamesTheReasonOnlyWhileDisabled) {
  EXPECT_EQ(command_button_hover_text({"vector.group", "Group", std::nullopt}), "Group");
  EXPECT_EQ(command_button_hover_text({"vector.group", "Group", "Select two objects"}), "Group: Select two objects");
  EXPECT_EQ(command_button_hover_text({"", "", ""}), ": ");
}

TEST(CommandButton, AClickPostsTheIdByteForByteAndADisabledButtonPostsNothing) {
  for (const std::string id : {std::string("paint.flip_horizontal"), std::string(), std::string("a\0b", 3)}) {
    RowFrames f;
    const CommandItem item{id, "Flip", std::nullopt};
    ImRect button;
    const auto body = [&] {
      command_button(f.context, item, f.actions);
      button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
    f.run(body);
    EXPECT_NE(f.shown.find("Flip"), std::string::npos);
    f.hover(centre(button), body);
    EXPECT_TRUE(f.tip_reads("Flip"));
    f.click(centre(button), body);
    ASSERT_EQ(f.actions.size(), 1u);
    EXPECT_EQ(f.actions[0].tag, ActionTag::RunCommand);
    EXPECT_EQ(*f.actions[0].get<std::string>(), id);
  }
  RowFrames f;
  const CommandItem item{"paint.flip_horizontal", "Flip", "Nothing to flip"};
  ImRect button;
  const auto body = [&] {
    command_button(f.context, item, f.actions);
    button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  f.run(body);
  f.hover(centre(button), body);
  EXPECT_TRUE(f.tip_reads("Flip: Nothing to flip"));
  f.click(centre(button), body);
  EXPECT_TRUE(f.actions.empty());
}

TEST(ArtboardActionButtons, EachButtonPostsItsEditForTheArtboardInRowOrder) {
  RowFrames f;
  const auto body = [&] { artboard_action_buttons(42, f.actions); };
  f.run(body);
  EXPECT_NE(f.shown.find("Fit to Selection"), std::string::npos);
  // The five buttons sit in one row: click along it and keep each new edit.
  using Edit = std::pair<std::size_t, std::int64_t>;  // the edit's kind, a move's step
  std::vector<Edit> got;
  for (float x = 12; x < 790; x += 6) {
    f.actions.clear();
    f.click(ImVec2(x, 18), body);
    if (f.actions.empty()) continue;
    ASSERT_EQ(f.actions.size(), 1u);
    ASSERT_EQ(f.actions[0].tag, ActionTag::EditArtboards);
    const auto* edit = f.actions[0].get<RecordPayload>()->get<DeliverableEdit>();
    ASSERT_NE(edit, nullptr);
    Edit e{edit->index(), 0};
    std::visit([&](const auto& v) {
      if constexpr (requires { v.id; }) EXPECT_EQ(v.id, 42u);
      if constexpr (requires { v.step; }) e.second = v.step;
    }, *edit);
    if (got.empty() || got.back() != e) got.push_back(e);
  }
  const auto kind = [](const DeliverableEdit& e) { return e.index(); };
  EXPECT_EQ(got, (std::vector<Edit>{{kind(DuplicateArtboard{}), 0},
                                    {kind(FitArtboardToSelection{}), 0},
                                    {kind(MoveArtboard{}), -1},
                                    {kind(MoveArtboard{}), 1},
                                    {kind(DeleteArtboard{}), 0}}));
}

TEST(ExportSetFormatChoice, AClickWritesTheFormatAndOnlyAChangeSetsTheFlag) {
  RowFrames f;
  std::uint32_t format = 0;
  bool changed = false;
  ImRect pdf;  // the last choice
  const auto body = [&] {
    export_set_format_choice(format, changed);
    pdf = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  f.run(body);
  f.click(centre(pdf), body);
  EXPECT_EQ(format, 2u);
  EXPECT_TRUE(changed);
  changed = false;
  f.click(centre(pdf), body);
  EXPECT_EQ(format, 2u);
  EXPECT_FALSE(changed);
}

TEST(MeshNodeRow, TheFirstPointIsNodeOneAndAnEditedFieldSetsTheFlag) {
  RowFrames f;
  std::array<float, 2> point{10, 20};
  bool changed = false;
  ImRect y_field;
  const auto body = [&] {
    mesh_node_row(0, point, changed);
    y_field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  f.run(body);
  EXPECT_NE(f.shown.find("Node 1"), std::string::npos);
  EXPECT_EQ(f.shown.find("Node 0"), std::string::npos);
  EXPECT_FALSE(changed);
  f.drag(centre(y_field), 100, body);
  EXPECT_TRUE(changed);
  EXPECT_EQ(point[0], 10.0f);
  EXPECT_GT(point[1], 20.0f);
}

// The up and down buttons of rows at the ends of a stack: which are disabled, what they say
// on hover and what a click asks of the panel.
TEST(LiveEffectOrderRow, UpAndDownAreDisabledAtTheEndsAndSayWhy) {
  struct Case {
    std::size_t position, count;
    bool up, down;
  };
  for (const Case c : {Case{0, 3, false, true}, Case{1, 3, true, true}, Case{2, 3, true, false},
                       Case{0, 1, false, false}}) {
    RowFrames f;
    AdvEffect effect;
    effect.kind = 1;
    bool changed = false;
    LiveEffectRequests requests;
    const auto body = [&] { live_effect_order_row(effect, c.position, c.count, changed, requests); };
    f.run(body);
    EXPECT_NE(f.shown.find("Twist"), std::string::npos);
    // Walk the row: a button's hover shows its tooltip.
    std::vector<std::string> tips;
    for (float x = 4; x < 400; x += 4) {
      f.hover(ImVec2(x, 14), body);
      for (const char* t : {"Move this effect up", "Already first", "Move this effect down", "Already last"})
        if (f.tip_reads(t) && (tips.empty() || tips.back() != t)) tips.push_back(t);
    }
    const std::vector<std::string> want{c.up ? "Move this effect up" : "Already first",
                                        c.down ? "Move this effect down" : "Already last"};
    EXPECT_EQ(tips, want) << c.position << " of " << c.count;
    // Click along the row: only an enabled button asks for a move.
    std::vector<std::pair<std::size_t, std::size_t>> moves;
    std::optional<std::size_t> removed;
    for (float x = 60; x < 400; x += 4) {
      requests = {};
      f.click(ImVec2(x, 14), body);
      if (requests.move && (moves.empty() || moves.back() != *requests.move)) moves.push_back(*requests.move);
      if (requests.remove) removed = requests.remove;
    }
    std::vector<std::pair<std::size_t, std::size_t>> want_moves;
    if (c.up) want_moves.push_back({c.position, c.position - 1});
    if (c.down) want_moves.push_back({c.position, c.position + 1});
    EXPECT_EQ(moves, want_moves) << c.position << " of " << c.count;
    EXPECT_EQ(removed, c.position);
  }
}

TEST(LiveEffectOrderRow, TheSwitchTurnsTheEffectOffAndSetsTheFlag) {
  RowFrames f;
  AdvEffect effect;
  effect.kind = 0;
  bool changed = false;
  LiveEffectRequests requests;
  ImRect row_start;
  const auto body = [&] {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    row_start = ImRect(at, ImVec2(at.x + 10, at.y + 10));
    live_effect_order_row(effect, 0, 2, changed, requests);
  };
  f.run(body);
  f.click(centre(row_start), body);
  EXPECT_FALSE(effect.enabled);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(requests.move || requests.remove);
}

TEST(EffectFields, CopiesStayWithin0To64AndTheSeedTakesTheWholeRange) {
  RowFrames f;
  std::uint16_t copies = 60;
  std::uint32_t seed = 4294967290u;
  bool changed = false;
  ImRect copies_field, seed_field;
  const auto body = [&] {
    effect_copies_field(copies, changed);
    copies_field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    effect_seed_field(seed, changed);
    seed_field = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  f.run(body);
  EXPECT_NE(f.shown.find("Copies"), std::string::npos);
  f.drag(centre(copies_field), 300, body);
  EXPECT_EQ(copies, 64);
  EXPECT_TRUE(changed);
  f.drag(centre(copies_field), -600, body);
  EXPECT_EQ(copies, 0);
  f.drag(centre(seed_field), 300, body);
  EXPECT_EQ(seed, 4294967295u);
}

}  // namespace
}  // namespace quoril
