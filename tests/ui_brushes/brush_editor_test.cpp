// The brush editor, the header buttons and the Create Brush tab: their rules as plain
// functions, and every section drawn in real toolkit frames (no window) for brushes of each
// kind, which must append nothing while nobody touches them.
#include <gtest/gtest.h>
#include <imgui.h>

#include "brush/library/brush_library_state.h"
#include "ui/brushes/brush_create_view.h"
#include "ui/brushes/brush_editor_view.h"
#include "ui/brushes/brush_header_view.h"
#include "ui/brushes/brush_requests.h"
#include "ui/brushes/pen_calibration_view.h"
#include "ui/gui/rename_label.h"
#include "ui/commands/localisation.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

TEST(BrushEditor, DynamicsButtonTexts) {
  struct Case {
    Dynamics d;
    bool active;
    const char* text;
  };
  // The flag in front turns pressure on, and the last three numbers are speed, tilt and random. A
  // 0.3 in the next-to-last place therefore reads as tilt alone, and pressure is left out while
  // its flag is false.
  const Case cases[] = {
      {{false, PressureGamma{1}, 0, 0, 0, 0}, false,
       "Dynamics: drive this value with the pen (pressure curve, speed, tilt, random)"},
      {{false, PressureGamma{1}, 0, 0, 0.3f, 0}, true, "Dynamics: driven by tilt"},
      {{true, PressureGamma{1}, 0, 0, 0, 0.1f}, true, "Dynamics: driven by pressure + random"},
      {{true, PressureGamma{1}, 0, 1, 1, 1}, true, "Dynamics: driven by pressure + speed + tilt + random"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dynamics_active(c.d), c.active);
    EXPECT_EQ(dynamics_hover_text(c.d), c.text);
  }
}

TEST(BrushEditor, AntiAliasingEntryIsTheNearestLowerOnATie) {
  // The cases fit entries at 0, 0.5, 1 and 1.5. 0.25 and 1.25 lie halfway and go to the lower
  // entry, 0.3 is nearer to 0.5, and 9 stays on the last entry.
  const std::pair<float, std::uint8_t> cases[] = {{0, 0}, {0.25f, 0}, {0.3f, 1}, {1.25f, 2}, {1.5f, 3}, {9, 3}};
  for (const auto& [feather, entry] : cases) EXPECT_EQ(edge_feather_entry(feather), entry) << feather;
}

TEST(BrushHeader, TextFollowsHeadingDraftAndBrushKind) {
  // The texts are compared with English strings, so the language is set first instead of relying
  // on what an earlier test left.
  set_ui_language("en-US");
  using K = BrushHeaderKind;
  const std::string builtin_hover = "Built-in preset; duplicate it to rename";
  struct Case {
    BrushHeaderInput in;
    BrushHeaderText want;
  };
  BrushHeaderInput base;
  // Brushes from index 10 on belong to the user and those below are built in. The cases use 3 and
  // 10 to land on either side.
  base.first_user_index = 10;
  base.name = "Soft Pen";
  // Changes a copy of the base, so no case sees another one's edits.
  auto with = [&](auto change) {
    BrushHeaderInput in = base;
    change(in);
    return in;
  };
  const Case cases[] = {
      {with([](auto& in) { in.active_index = 3; }), {K::BuiltIn, "Soft Pen", builtin_hover}},
      {with([](auto& in) { in.active_index = 10; }), {K::UserBrush, "Soft Pen", ""}},
      // An index outside the list names no brush: "Brush", never renamed.
      {with([](auto& in) { in.active_index = 40; in.listed = false; }), {K::BuiltIn, "Brush", builtin_hover}},
      // A heading wins over a draft, and a draft over the brush.
      {with([](auto& in) { in.draft = true; in.heading = std::pair<std::string, std::string>{"A", "B"}; }),
       {K::Heading, "A  B", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(brush_header_text(c.in), c.want);
  // Index 12 would be a user brush, yet the draft decides the kind. The text is checked by its
  // ending alone because something is drawn in front of it.
  const BrushHeaderText draft = brush_header_text(with([](auto& in) { in.draft = true; in.active_index = 12; }));
  EXPECT_EQ(draft.kind, K::Draft);
  EXPECT_TRUE(draft.text.ends_with("  New brush (draft)"));
  EXPECT_TRUE(draft.hover.starts_with("The Create Brush tab's work in progress."));
}

TEST(BrushHeader, ButtonsFollowTheBrushKind) {
  using B = BrushHeaderButtons;
  // The last two arguments are the active index and the first user index. An index equal to the
  // first one already counts as a user brush.
  EXPECT_EQ(brush_header_buttons_shown(false, false, 2, 10), (B{true, false, true}));  // built-in
  EXPECT_EQ(brush_header_buttons_shown(false, false, 10, 10), (B{true, true, true}));  // user brush
  EXPECT_EQ(brush_header_buttons_shown(true, false, 10, 10), (B{false, false, true}));  // eraser
  EXPECT_EQ(brush_header_buttons_shown(false, true, 10, 10), B{});                      // draft
}

TEST(CreateBrush, GuidedPresetsAndTexts) {
  EXPECT_EQ(create_brush_step(3, false), 0);
  EXPECT_EQ(create_brush_step(3, true), 3);
  // A step past the end is held at 4, the last one, while a missing draft sends any step back to
  // 0.
  EXPECT_EQ(create_brush_step(9, true), 4);

  const auto gamma = [](float g) { return Dynamics{true, PressureGamma{g}, 0, 0, 0, 0}; };
  // A preset matches within a small tolerance: 0.74 still counts as the first one and 0.76 no
  // longer does. A curve made of points matches none, even when it is a straight line.
  EXPECT_EQ(size_response_preset(gamma(0.74f)), 0);
  EXPECT_EQ(size_response_preset(gamma(0.76f)), std::nullopt);
  EXPECT_EQ(size_response_preset(gamma(1.6f)), 2);
  EXPECT_EQ(size_response_preset(Dynamics{true, PressurePoints{{{0, 0}, {1, 1}}}, 0, 0, 0, 0}), std::nullopt);

  EXPECT_EQ(stroke_ends_preset(1.4f, 3.9f), 0);
  EXPECT_EQ(stroke_ends_preset(5.6f, 12), std::nullopt);
  // The limit itself is outside: 0.099 still matches and 0.1 does not.
  EXPECT_EQ(stroke_body_preset(0.099f), 1);
  EXPECT_EQ(stroke_body_preset(0.1f), std::nullopt);

  // An amount of 1 sets the first three values to 1, 0.35 and 0.35, and the other three pass
  // through from the jitter given.
  const BrushColorJitter life = color_life_jitter(1, {{0, 0, 0, 0.5f, 0.6f, 0.7f}});
  EXPECT_EQ(life.values, (std::array<float, 6>{1, 0.35f, 0.35f, 0.5f, 0.6f, 0.7f}));

  // Folders already in the library come first and in order, with the second "Ink" dropped. User
  // folders follow unless they are listed already, so just "Mine" is added.
  EXPECT_EQ(create_brush_folder_options({"Created Brushes", "Ink", "Ink", "Paint"}, {"Paint", "Mine"}),
            (std::vector<std::string>{"Created Brushes", "Ink", "Paint", "Mine"}));
  EXPECT_EQ(create_brush_cancel_hover(std::nullopt), "Discard the draft (test strokes stay)");
  EXPECT_EQ(create_brush_cancel_hover("Ctrl+Z"), "Discard the draft (test strokes stay; Ctrl+Z removes them)");
}

// Owns the context and one action list for a whole test. The list is not cleared between frames,
// so a single check at the end covers all the frames drawn. Fonts are installed in the constructor
// because they have to exist before the first frame begins.
struct Frame {
  UiContext context;
  std::vector<AppAction> actions;
  Frame() { context.install_fonts(FontDefinitions{}, false); }
  template <class Body>
  void run(float width, Body body) {
    // Begin and end calls must stay paired and nested, the frame around the window. The position
    // and size apply to the next window begun, so they have to come before Begin.
    context.begin_frame({1000, 900}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 880));
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    context.end_frame();
  }
};

// The order matters to the Create Brush test, which picks a brush by step modulo 4. A change in
// the number of brushes has to be matched there.
std::vector<BrushPreset> brushes_of_each_kind() {
  BrushPreset round = default_brush_preset();
  BrushPreset image = round;
  image.tip = std::make_shared<const TipImage>(TipImage{2, 1, {10, 200}});
  image.extra_tips = {image.tip, image.tip};
  BrushPreset smudge = round;
  smudge.smudge = true;
  smudge.perceptual = true;
  BrushPreset grains = round;
  GrainTexture grey;
  grey.width = grey.height = 1;
  // One pixel for a 1 by 1 texture: the pixel count has to agree with the width and height.
  grey.pixels = {128};
  grains.grain = std::make_shared<const GrainTexture>(grey);
  grains.dual_tip = grains.grain;
  grains.size_dynamics.curve = PressurePoints{{{0, 0}, {0.5f, 0.8f}, {1, 1}}};
  grains.auto_spacing = true;
  grains.scatter = 0.5f;
  return {round, image, smudge, grains};
}

TEST(BrushEditorFrame, EverySectionDrawsWithoutActionsUntilTouched) {
  Frame f;
  IdMemory memory;
  const std::uint64_t panel = ui_id("test.editor");
  for (float width : {420.0f, 240.0f}) {
    for (const BrushPreset& brush : brushes_of_each_kind()) {
      for (std::uint8_t section = 0; section < kBrushEditorSectionCount; ++section) {
        // The section is chosen by writing the key the editor reads, the panel's id combined with
        // the section's id by XOR. Two panels thus have separate entries.
        memory.set(panel ^ ui_id("brush_editor.section"), section);
        for (bool figure : {false, true})
          f.run(width, [&] { brush_editor(memory, &f.context, {&brush, panel, figure}, f.actions); });
      }
    }
  }
  EXPECT_TRUE(f.actions.empty());
  // Each place keeps its own section.
  EXPECT_EQ(memory.get_or<std::uint8_t>(ui_id("other.editor") ^ ui_id("brush_editor.section"), 0), 0);
}

// The section rail and Guided's Next ask by action; these are what the actions do.
TEST(BrushEditorFrame, TheSectionAndTheGuidedStepMoveWhereTheirActionsSay) {
  IdMemory memory;
  const std::uint64_t panel = ui_id("test.editor");
  const auto section = [&](std::uint64_t id) { return memory.get_or<std::uint8_t>(id ^ ui_id("brush_editor.section"), 0); };
  set_brush_editor_section(memory, panel, 4);
  EXPECT_EQ(section(panel), 4);
  EXPECT_EQ(section(ui_id("other.editor")), 0) << "each place keeps its own section";
  // A section number past the end selects the last section.
  set_brush_editor_section(memory, panel, 200);
  EXPECT_EQ(section(panel), kBrushEditorSectionCount - 1);

  const auto step = [&] { return memory.get_or<std::uint32_t>(ui_id("brush_create.step"), 0); };
  advance_guided_step(memory, false);
  EXPECT_EQ(step(), 0u) << "without a draft the type is still to choose";
  // The repeated 4 shows that advancing from the last step stays there.
  for (std::uint32_t want : {1u, 2u, 3u, 4u, 4u}) {
    advance_guided_step(memory, true);
    EXPECT_EQ(step(), want);
  }
}

TEST(CreateBrushFrame, BothModesDrawWithAndWithoutADraft) {
  Frame f;
  IdMemory memory;
  BrushLibraryState state;
  state.library.presets = {default_brush_preset()};
  state.library.builtin_count = 1;
  const std::vector<std::string> user{"Mine"};
  // The input holds pointers, so the state and the folder list must outlive it. Setting the draft
  // on the state below therefore reaches the next frame without rebuilding the input.
  CreateBrushInput in;
  in.library = &state;
  in.user_folders = &user;
  for (bool advanced : {false, true}) {
    memory.set(ui_id("brush_create.advanced"), advanced);
    for (std::uint32_t step = 0; step < kGuidedStepCount; ++step) {
      memory.set(ui_id("brush_create.step"), step);
      state.brush_draft.reset();
      f.run(420, [&] { brush_create_tab(memory, &f.context, in, f.actions); });
      if (!advanced) {
        // The fallback is 9, which is no valid step, so a missing entry would fail here and not
        // pass as step 0.
        EXPECT_EQ(memory.get_or<std::uint32_t>(ui_id("brush_create.step"), 9), 0u) << "no draft: step 0";
      }
      // Written again because the frame without a draft has put the step back to 0.
      memory.set(ui_id("brush_create.step"), step);
      state.brush_draft = brushes_of_each_kind()[step % 4];
      f.run(420, [&] { brush_create_tab(memory, &f.context, in, f.actions); });
      if (!advanced) {
        EXPECT_EQ(memory.get_or<std::uint32_t>(ui_id("brush_create.step"), 9), step);
      }
    }
  }
  EXPECT_TRUE(f.actions.empty());
}

TEST(PenCalibrationTexts, DescribeTheDraftTheFitAndTheAppliedCurve) {
  EXPECT_EQ(calibration_curve_text(PressureGamma{1.0f}), "linear");
  EXPECT_EQ(calibration_curve_text(PressureGamma{1.5f}), "gamma 1.50");
  EXPECT_EQ(calibration_curve_text(PressurePoints{{{0, 0}, {0.5f, 0.4f}, {1, 1}}}), "3 point curve");
  // Activation is the position of the first point and full output that of the last. A gamma curve
  // has no such points and covers 0 to 100%.
  EXPECT_EQ(calibration_threshold_text(PressurePoints{{{0.12f, 0}, {0.9f, 1}}}),
            "Draft thresholds: activation 12%   full output 90%");
  EXPECT_EQ(calibration_threshold_text(PressureGamma{2.0f}), "Draft thresholds: activation 0%   full output 100%");
  PressureFit fit;
  // 0.875 is 87.5%, which is shown rounded up to 88%.
  fit.low = 0.05f, fit.median = 0.42f, fit.high = 0.875f;
  EXPECT_EQ(calibration_fit_text(fit), "Activation 5%   Typical 42%   Full output 88%");
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(BrushHeaderFrame, AFinishedRenameOfAUserBrushRecordsRenameBrush) {
  set_ui_language("en-US");
  Frame f;
  BrushHeaderInput in;
  in.active_index = 11;
  in.first_user_index = 10;
  in.name = "Soft Pen";
  in.context = &f.context;
  const auto body = [&] { brush_header_buttons(in, f.actions); };
  f.run(420, body);
  EXPECT_TRUE(f.actions.empty());
  begin_rename(f.context.memory(), brush_name_key(11), in.name);  // what a double-click on the name does
  f.run(420, body);
  f.run(420, body);  // the field takes the keyboard
  // The typed text replaces the old name instead of being added to it, and the spaces around it
  // are trimmed before the request is recorded.
  f.context.input().push(gui_input::Text{"  Inky  "});
  f.run(420, body);
  // Press and release go into separate frames, as they would from a keyboard. The count below
  // shows that the two together finish the rename once.
  for (const bool down : {true, false}) {
    f.context.input().push(gui_input::Key{ImGuiKey_Enter, down});
    f.run(420, body);
  }
  ASSERT_EQ(f.actions.size(), 1u);
  ASSERT_EQ(f.actions[0].tag, ActionTag::RenameBrush);
  // The request is wrapped twice: the action holds a RecordPayload, and that holds the rename
  // request. The inner lookup gives a pointer, which is checked before its fields are read.
  const auto* request = f.actions[0].get<RecordPayload>()->get<RenameBrushRequest>();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->index, 11u);
  EXPECT_EQ(request->name, "Inky");
  EXPECT_FALSE(rename_in_progress(f.context.memory(), brush_name_key(11)));
}

}  // namespace
}  // namespace quoril
