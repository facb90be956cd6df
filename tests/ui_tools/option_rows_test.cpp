/*
 * Checks which option rows a tool gets in the options bar and how they are shed when space runs
 * short. tool_option_rows() takes the tool, facts about the current state, a render mode and a
 * fold level, and returns the placed rows with the deepest level, the last one that still keeps a
 * row. Inline drops rows as the level rises, Overflow lists the applicable rows whatever the
 * level, and Measure returns none but still reports the deepest level. fit_tool_options() picks a
 * mode and level from measured widths, and wrapped_line_starts() breaks fields into lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/tools/option_rows.h"

namespace quoril {
namespace {

using R = OptionRow;
using L = RowLead;

// Keeps only the row kinds, in order. Lead, form and count are dropped, so a test that depends on
// those has to look at the PlacedRow itself.
std::vector<R> kinds(const ToolRows& rows) {
  std::vector<R> out;
  for (const PlacedRow& r : rows.rows) out.push_back(r.row);
  return out;
}

// Left out, the facts stand for a plain state: no brush preview, no text being typed, no transform
// session, and a filled shape.
ToolRows inline_rows(ToolId tool, std::uint8_t fold, RowFacts facts = {}) {
  return tool_option_rows(tool, facts, RenderMode::Inline, fold);
}

TEST(OptionRowsTest, BrushRowsFoldFlowHardnessPreviewOpacitySize) {
  RowFacts preview;
  preview.brush_preview = true;
  struct Case {
    std::uint8_t fold;
    std::vector<R> rows;
  };
  // Read downwards, the table gives the order of loss: the settings button at level 1, Smart Shape
  // and Flow by level 3, then Hardness, the preview, Opacity, and Size at 7.
  const Case cases[] = {
      {0, {R::BrushPreview, R::BrushSize, R::BrushHardness, R::BrushOpacity, R::BrushFlow, R::SmartShape, R::ToolSettingsButton}},
      {1, {R::BrushPreview, R::BrushSize, R::BrushHardness, R::BrushOpacity, R::BrushFlow, R::SmartShape}},
      {3, {R::BrushPreview, R::BrushSize, R::BrushHardness, R::BrushOpacity}},
      {4, {R::BrushPreview, R::BrushSize, R::BrushOpacity}},
      {5, {R::BrushSize, R::BrushOpacity}},
      {6, {R::BrushSize}},
      {7, {}},
  };
  for (const Case& c : cases) {
    const ToolRows rows = inline_rows(tool::kBrush, c.fold, preview);
    // The braces turn the level into an int, because a std::uint8_t would be streamed as a
    // character and make the failure message unreadable.
    EXPECT_EQ(kinds(rows), c.rows) << int{c.fold};
    // The deepest level belongs to the tool and its facts, not to the level asked for: it is 6 at
    // level 0 and still 6 at level 7, where no row is left.
    EXPECT_EQ(rows.deepest, 6);
  }
  // Without a preview, Size leads with nothing before it.
  const ToolRows bare = inline_rows(tool::kBrush, 0);
  EXPECT_EQ(bare.rows.front(), (PlacedRow{R::BrushSize, L::None}));
  EXPECT_EQ(bare.rows[1].lead, L::Gap);
  // Without the preview the rows move up one place: Size 0, Hardness 1, Opacity 2, Flow 3, so
  // index 4 is Smart Shape.
  EXPECT_EQ(bare.rows[4].lead, L::Separator);  // before Smart Shape
}

// The Text tool: the place hint only unfolded, or while a block is typed its style row, which
// holds on to fold level 4 and lifts the deepest level there.
TEST(OptionRowsTest, TextToolShowsThePlaceHintOrTheStyleRow) {
  RowFacts editing;
  editing.text_editing = true;
  struct Case {
    bool editing;
    RenderMode mode;
    std::uint8_t fold;
    std::vector<R> rows;
    std::uint8_t deepest;
  };
  const Case cases[] = {
      {false, RenderMode::Inline, 0, {R::TextPlaceHint}, 0},
      {false, RenderMode::Inline, 1, {}, 0},
      {false, RenderMode::Overflow, 3, {R::TextPlaceHint}, 0},
      {false, RenderMode::Measure, 0, {}, 0},
      {true, RenderMode::Inline, 0, {R::TextStyle}, 4},
      {true, RenderMode::Inline, 4, {R::TextStyle}, 4},
      {true, RenderMode::Inline, 5, {}, 4},
      {true, RenderMode::Overflow, 6, {R::TextStyle}, 4},
      {true, RenderMode::Measure, 0, {}, 4},
  };
  for (const Case& c : cases) {
    // The Overflow cases ask for levels 3 and 6, both past the deepest level, and still get their
    // row. The deepest level changes with the editing fact alone, so it is the same in all three
    // modes.
    const ToolRows rows = tool_option_rows(tool::kText, c.editing ? editing : RowFacts{}, c.mode, c.fold);
    EXPECT_EQ(kinds(rows), c.rows) << c.editing << " mode " << int(c.mode) << " fold " << int{c.fold};
    EXPECT_EQ(rows.deepest, c.deepest) << c.editing << " mode " << int(c.mode) << " fold " << int{c.fold};
  }
}

TEST(OptionRowsTest, FillFoldsEraseBeforeContiguous) {
  // Ten rows at level 0 have shrunk to two at level 8. Contiguous outlasts Erase by turning
  // compact, goes at level 9, and leaves Tolerance as the last row; level 10 is one past the
  // deepest and so is empty.
  EXPECT_EQ(kinds(inline_rows(tool::kFill, 8)), (std::vector<R>{R::FillTolerance, R::FillContiguous}));
  EXPECT_EQ(inline_rows(tool::kFill, 8).rows[1].form, RowForm::Compact);
  EXPECT_EQ(inline_rows(tool::kFill, 0).rows[2].form, RowForm::Full);
  EXPECT_EQ(kinds(inline_rows(tool::kFill, 9)), (std::vector<R>{R::FillTolerance}));
  const ToolRows none = inline_rows(tool::kFill, 10);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.deepest, 9);
  EXPECT_EQ(inline_rows(tool::kFill, 0).rows.size(), 10u);
}

TEST(OptionRowsTest, WandAndSelectionRows) {
  EXPECT_EQ(kinds(inline_rows(tool::kMagicWand, 1)),
            (std::vector<R>{R::FillTolerance, R::SelectionModes, R::SelectionFeather}));
  // Level 0 has two rows more than level 1: FillSample and SelectionIntersect. The separator at
  // index 2 marks the change from the fill rows to the selection rows.
  const ToolRows wand0 = inline_rows(tool::kMagicWand, 0);
  EXPECT_EQ(kinds(wand0), (std::vector<R>{R::FillTolerance, R::FillSample, R::SelectionModes, R::SelectionIntersect,
                                          R::SelectionFeather}));
  EXPECT_EQ(wand0.rows[2].lead, L::Separator);
  EXPECT_EQ(wand0.rows[2].form, RowForm::Labelled);
  const ToolRows rect = inline_rows(tool::kSelectRect, 0);
  EXPECT_EQ(rect.rows.front().lead, L::None);
  EXPECT_EQ(kinds(inline_rows(tool::kSelectRect, 2)), (std::vector<R>{R::SelectionModes}));
  // The same mode row takes a different form per tool: labelled for the unfolded wand, but Full
  // here, although it is the only row left at level 2.
  EXPECT_EQ(inline_rows(tool::kSelectRect, 2).rows[0].form, RowForm::Full);
  // The More menu lists every row; its mode buttons carry no labels.
  const ToolRows more = tool_option_rows(tool::kSelectRect, {}, RenderMode::Overflow, 5);
  EXPECT_EQ(more.rows.size(), 3u);
  EXPECT_EQ(more.rows[0].form, RowForm::Full);
}

TEST(OptionRowsTest, EraserSmudgeAndShapes) {
  RowFacts vector_layer;
  vector_layer.vector_strokes_layer = true;
  // The vector mode row depends on the layer fact: it is here at level 1 in its compact form, and
  // missing below at level 0 when the default facts are used.
  const ToolRows eraser1 = inline_rows(tool::kEraser, 1, vector_layer);
  EXPECT_EQ(kinds(eraser1), (std::vector<R>{R::BrushSize, R::BrushOpacity, R::EraserVectorMode}));
  EXPECT_EQ(eraser1.rows[2].form, RowForm::Compact);
  EXPECT_TRUE(inline_rows(tool::kEraser, 3, vector_layer).rows.empty());
  EXPECT_EQ(kinds(inline_rows(tool::kEraser, 0)), (std::vector<R>{R::BrushSize, R::BrushHardness, R::BrushOpacity}));

  const ToolRows smudge1 = inline_rows(tool::kSmudge, 1);
  EXPECT_EQ(smudge1.rows.back(), (PlacedRow{R::SmudgeSampleRadius, L::Separator}));

  RowFacts outline;
  outline.shape_filled = false;
  EXPECT_EQ(kinds(inline_rows(tool::kRectangle, 0)), (std::vector<R>{R::ShapeFilled}));
  // The line width applies to an outline only, so clearing shape_filled adds the row. The More
  // menu obeys the same fact: the filled ellipse below lists a single row there.
  EXPECT_EQ(kinds(inline_rows(tool::kRectangle, 0, outline)), (std::vector<R>{R::ShapeFilled, R::ShapeLineWidth}));
  EXPECT_TRUE(tool_option_rows(tool::kEllipse, {}, RenderMode::Overflow, 0).rows.size() == 1);
}

TEST(OptionRowsTest, RulerTransformAndEmptyTools) {
  const ToolRows r2 = inline_rows(tool::kRulerLinear, 2);
  EXPECT_EQ(r2.rows, (std::vector<PlacedRow>{{R::AddGuides, L::None}, {R::GridSnap, L::Separator}}));
  // A lead depends on what is left in front of the row. Grid Snap has a separator at level 2, but
  // becomes the first row once Add Guides folds away at level 3, and then its lead is None.
  const ToolRows r3 = inline_rows(tool::kRulerRadial, 3);
  EXPECT_EQ(r3.rows, (std::vector<PlacedRow>{{R::GridSnap, L::None}}));
  EXPECT_EQ(inline_rows(tool::kRulerRadial, 0).rows.size(), 5u);

  // This row folds in parts: it stays in the list while its count falls from 2 at level 2 to 1 at
  // level 3. at() throws if the list is empty, where [] would be undefined behaviour.
  EXPECT_EQ(inline_rows(tool::kTransform, 2).rows.at(0).count, 2);
  EXPECT_EQ(inline_rows(tool::kTransform, 3).rows.at(0).count, 1);
  EXPECT_EQ(inline_rows(tool::kTransform, 0).rows.size(), 1u);  // no session: no fields
  RowFacts session;
  session.transform_fields = true;
  EXPECT_EQ(inline_rows(tool::kLayerMove, 0, session).rows.size(), 2u);

  for (ToolId t : {tool::kPan, tool::kZoom}) {
    EXPECT_TRUE(inline_rows(t, 0).rows.empty());
    EXPECT_FALSE(bar_shows_more(t));
  }
  // Having rows is not enough for a More button: Text has its place hint or style row, yet shows
  // none.
  EXPECT_FALSE(bar_shows_more(tool::kText));
  EXPECT_TRUE(tool_option_rows(tool::kBrush, {}, RenderMode::Measure, 0).rows.empty());
  EXPECT_TRUE(bar_shows_erase_and_color(tool::kAirbrush));
  EXPECT_FALSE(bar_shows_erase_and_color(tool::kEraser));
}

TEST(OptionRowsTest, GuideAndGradientRows) {
  // Kind 4 brings in the segment and mirror rows, which the default facts, symmetry off, leave out
  // even in the More menu.
  RowFacts radial;
  radial.symmetry_kind = 4;
  EXPECT_EQ(inline_rows(tool::kSymmetry, 0, radial).rows,
            (std::vector<PlacedRow>{{R::SymmetryKind, L::None},
                                    {R::SymmetrySegments, L::Separator},
                                    {R::SymmetryMirror, L::Gap},
                                    {R::SymmetryRecenter, L::Separator}}));
  // Off: the kind alone (a combo box) from level 1 on, and no sectors in the More menu.
  EXPECT_EQ(inline_rows(tool::kSymmetry, 1).rows, (std::vector<PlacedRow>{{R::SymmetryKind, L::None, RowForm::Compact}}));
  EXPECT_EQ(kinds(tool_option_rows(tool::kSymmetry, {}, RenderMode::Overflow, 0)),
            (std::vector<R>{R::SymmetryKind, R::SymmetryRecenter}));
  EXPECT_EQ(inline_rows(tool::kSymmetry, 0).deepest, 3);

  RowFacts two_point;
  two_point.perspective_mode = 2;
  // Mode 2 adds the points, snap and grid rows, and at level 1 the mode row has already turned
  // compact. With the default facts only the mode row applies, so the More menu lists just that
  // one.
  EXPECT_EQ(kinds(inline_rows(tool::kPerspective, 1, two_point)),
            (std::vector<R>{R::PerspectiveMode, R::PerspectivePoints, R::PerspectiveSnap, R::PerspectiveGrid}));
  EXPECT_EQ(inline_rows(tool::kPerspective, 1, two_point).rows[0].form, RowForm::Compact);
  EXPECT_EQ(kinds(tool_option_rows(tool::kPerspective, {}, RenderMode::Overflow, 0)), (std::vector<R>{R::PerspectiveMode}));
  EXPECT_EQ(inline_rows(tool::kPerspective, 0).deepest, 4);

  EXPECT_EQ(kinds(inline_rows(tool::kGradient, 1)), (std::vector<R>{R::GradientSwatch, R::GradientShape}));
  EXPECT_EQ(kinds(inline_rows(tool::kGradient, 2)), (std::vector<R>{R::GradientSwatch}));
  EXPECT_TRUE(inline_rows(tool::kGradient, 3).rows.empty());
  EXPECT_EQ(kinds(inline_rows(tool::kEyedropper, 1)), (std::vector<R>{R::EyedropperRadius}));
  EXPECT_EQ(kinds(inline_rows(tool::kLiquefy, 3)), (std::vector<R>{R::LiquefyMode, R::LiquefySize}));
  EXPECT_EQ(inline_rows(tool::kLiquefy, 0).rows[0].form, RowForm::Full);
  EXPECT_TRUE(inline_rows(tool::kLiquefy, 5).rows.empty());
}

TEST(OptionRowsTest, ColorizeFoldsFromTheLastRow) {
  const std::vector<R> all = {R::ColorizeWidth,      R::ColorizeClearHint, R::ColorizeWalls,     R::ColorizeDropLeaks,
                              R::ColorizeDeleteLast, R::ColorizeHintCount, R::ColorizeClearHints};
  for (std::uint8_t fold = 0; fold <= 7; ++fold) {
    const ToolRows rows = inline_rows(tool::kColorize, fold);
    // One row goes per level, so the expected list is a prefix of all seven: level 5 keeps 7 - 5 =
    // 2, Width and Clear Hint. The test for 7 keeps the subtraction from going below zero, which
    // as a std::size_t would become a huge length.
    const std::size_t kept = fold >= 7 ? 0 : 7 - fold;
    EXPECT_EQ(kinds(rows), std::vector<R>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept))) << int{fold};
    EXPECT_EQ(rows.deepest, 6);
    // A fold point between every two rows, none before the first.
    for (std::size_t i = 0; i < rows.rows.size(); ++i) EXPECT_EQ(rows.rows[i].lead, i == 0 ? L::None : L::Gap);
  }
  EXPECT_EQ(kinds(tool_option_rows(tool::kColorize, {}, RenderMode::Overflow, 5)), all);
  EXPECT_TRUE(tool_option_rows(tool::kColorize, {}, RenderMode::Measure, 0).rows.empty());
}

// Line Edit: mode buttons unfolded, a combo box at levels 1 and 2; the switches only
// unfolded; the mode's setting (Move point, Pinch, Simplify only) down to level 1.
TEST(OptionRowsTest, LineEditFoldsTheSwitchesThenTheSetting) {
  struct Case {
    std::uint8_t mode, fold;
    std::vector<R> rows;
    RowForm mode_form;
  };
  // Modes 0, 6 and 7 have a setting row and mode 1 has none, not even unfolded. The deepest level
  // is 2 for each of them, since the mode row is the one that lasts longest.
  const Case cases[] = {
      {0, 0, {R::LineEditModes, R::LineEditAllAndMagnet, R::LineEditSetting}, RowForm::Full},
      {6, 1, {R::LineEditModes, R::LineEditSetting}, RowForm::Compact},
      {7, 2, {R::LineEditModes}, RowForm::Compact},
      {1, 0, {R::LineEditModes, R::LineEditAllAndMagnet}, RowForm::Full},
      {1, 1, {R::LineEditModes}, RowForm::Compact},
  };
  for (const Case& c : cases) {
    RowFacts facts;
    facts.line_edit_mode = c.mode;
    const ToolRows rows = inline_rows(tool::kLineEdit, c.fold, facts);
    EXPECT_EQ(kinds(rows), c.rows) << int{c.mode} << " " << int{c.fold};
    // front() needs a list that is not empty; this holds because the table stops at level 2, where
    // the mode row is still kept.
    EXPECT_EQ(rows.rows.front().form, c.mode_form);
    EXPECT_EQ(rows.deepest, 2);
  }
  RowFacts pinch;
  pinch.line_edit_mode = 6;
  const ToolRows unfolded = inline_rows(tool::kLineEdit, 0, pinch);
  EXPECT_EQ(unfolded.rows[1].lead, L::Separator);
  EXPECT_EQ(unfolded.rows[2].form, RowForm::Compact);  // the 80-point track
  const ToolRows more = tool_option_rows(tool::kLineEdit, pinch, RenderMode::Overflow, 0);
  EXPECT_EQ(kinds(more), (std::vector<R>{R::LineEditModes, R::LineEditAllAndMagnet, R::LineEditSetting}));
  EXPECT_EQ(more.rows[0].form, RowForm::Full);
  EXPECT_TRUE(tool_option_rows(tool::kLineEdit, pinch, RenderMode::Measure, 0).rows.empty());
}

TEST(OptionRowsTest, FittingPrefersTheLowestLevelThatFitsOrSplits) {
  // Level k is 300 - 50k wide with fold points every 50 points.
  auto measure = [](std::uint8_t level, RenderMode) {
    BarMeasure m;
    m.width = 300.0f - 50.0f * level;
    for (float x = 50.0f; x < m.width; x += 50.0f) m.folds.push_back({x - 4.0f, x + 4.0f});
    return m;
  };
  EXPECT_EQ(fit_tool_options(400, 0, measure, 4), (BarFit{RenderMode::Inline, 0, std::nullopt}));
  // 120 on the left, 200 on the right: level 0 splits at the fold whose part before ends at 96.
  EXPECT_EQ(fit_tool_options(120, 200, measure, 4), (BarFit{RenderMode::Inline, 0, FoldPoint{96, 104}}));
  // No room on the right: level 4 (100 wide) fits the left.
  EXPECT_EQ(fit_tool_options(120, 0, measure, 4), (BarFit{RenderMode::Inline, 4, std::nullopt}));
  // Not even the deepest level fits in 10 points, so the result is Measure, the mode that lists no
  // rows.
  EXPECT_EQ(fit_tool_options(10, 0, measure, 4), (BarFit{RenderMode::Measure, 4, std::nullopt}));
}

TEST(OptionRowsTest, FieldsWrapToTheColumnWidth) {
  struct Case {
    std::vector<float> widths;
    float available;
    std::vector<bool> starts;
  };
  // One flag per field, true where a new line begins. A fourth 80-point field would need 256 + 8 +
  // 80 = 344, more than 264. After a break the count starts afresh: in the 300, 40, 40 case the
  // last two share a line, as 40 + 8 + 40 = 88 fits in 100.
  const Case cases[] = {
      // Five 80-point fields with 8-point gaps: 264 holds three (256), the rest go below.
      {{80, 80, 80, 80, 80}, 264, {false, false, false, true, false}},
      {{80, 80, 80, 80, 80}, 1000, {false, false, false, false, false}},
      // A field wider than the column stands alone on its line; the first never breaks.
      {{300, 40, 40}, 100, {false, true, false}},
      {{40, 300, 40}, 100, {false, true, true}},
      {{}, 100, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapped_line_starts(c.widths, 8.0f, c.available), c.starts) << c.available;
}

}  // namespace
}  // namespace quoril
