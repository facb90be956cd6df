/*
 * Decides which option rows a tool shows at a fold level and finds the first level whose rows fit
 * the bar. tool_option_rows picks a builder, which appends to a shared RowList in bar order with
 * one fold test per row. The list applies the render mode, so a builder states each row once for
 * all three modes. Fold tests and raised levels have to agree: a row tested with L < n needs a
 * deepest level of at least n - 1. fit_tool_options takes the deepest level as the last one to try
 * and gets its widths from a callback.
 */
#include "ui/tools/option_rows.h"

#include <algorithm>

namespace quoril {

namespace {

using R = OptionRow;

// Builds one tool's rows: inline rows are added only while their fold test passes, each
// lead applied only when a row stands before it in the bar.
struct RowList {
  RenderMode mode;
  std::uint8_t fold;
  ToolRows out;

  bool overflow() const { return mode == RenderMode::Overflow; }
  bool drawn() const { return !out.rows.empty(); }
  // Keeps the highest request, so a builder can call another and raise its own level as well:
  // smudge asks for 6, then 1, and stays at 6.
  void raise(std::uint8_t level) { out.deepest = std::max(out.deepest, level); }
  // Inline: the row when `shown`; overflow: always, in its own line; measure: never.
  void add(R row, bool shown, RowLead lead, RowForm form = RowForm::Full, std::uint8_t count = 0) {
    // The builders' raise calls still run in this mode, so the result carries the deepest level
    // with an empty row list.
    if (mode == RenderMode::Measure) return;
    if (overflow()) {
      out.rows.push_back({row, RowLead::None, form, count});
      return;
    }
    if (!shown) return;
    // The lead depends on the rows already kept. When folding removes everything in front, the
    // first survivor loses its separator or gap, so builders can name a lead without checking for
    // that case.
    out.rows.push_back({row, drawn() ? lead : RowLead::None, form, count});
  }
};

// Preview, size, hardness, opacity, flow; folding flow, hardness, preview, opacity, size.
void brush_rows(RowList& l, const RowFacts& f) {
  // No row here folds before level 3. Levels 1 and 2 are left to the rows that callers append,
  // which therefore go before the brush rows do. Level 6 keeps only the size.
  l.raise(6);
  const std::uint8_t L = l.fold;
  if (f.brush_preview) l.add(R::BrushPreview, L < 5, RowLead::None);
  l.add(R::BrushSize, L < 7, RowLead::Separator);
  l.add(R::BrushHardness, L < 4, RowLead::Gap);
  l.add(R::BrushOpacity, L < 6, RowLead::Gap);
  l.add(R::BrushFlow, L < 3, RowLead::Gap);
}

// Level 1 folds hardness and makes the vector mode row compact, level 2 folds opacity; size and
// vector mode stay to the end.
void eraser_rows(RowList& l, const RowFacts& f) {
  l.raise(2);
  const std::uint8_t L = l.fold;
  l.add(R::BrushSize, L < 3, RowLead::None);
  l.add(R::BrushHardness, L < 1, RowLead::Gap);
  l.add(R::BrushOpacity, L < 2, RowLead::Gap);
  if (f.vector_strokes_layer)
    l.add(R::EraserVectorMode, L < 3, RowLead::Separator, l.overflow() || L == 0 ? RowForm::Full : RowForm::Compact);
}

// The Object tool's rows act on the selected lines of an editable stroke layer; with none
// selected only Select All stays.
void object_line_rows(RowList& l, const RowFacts& f) {
  if (!f.vector_strokes_layer) return;
  const std::uint8_t L = l.fold;
  if (f.lines_selected == 0) {
    l.raise(1);
    l.add(R::LinesSelectAll, L < 2, RowLead::None);
    l.add(R::LinesScaleWidth, L < 1, RowLead::Separator);
    return;
  }
  // Level 5 leaves only the width row, while the branch without a selection ends at level 1 with
  // Select All.
  l.raise(5);
  l.add(R::LinesSelectedCount, L < 3, RowLead::None);
  l.add(R::LinesWidth, L < 6, RowLead::Separator);
  l.add(R::LinesOpacity, L < 4, RowLead::Gap);
  l.add(R::LinesRecolor, L < 2, RowLead::Separator);
  l.add(R::LinesApplyBrush, L < 2, RowLead::Gap);
  // At levels 0 and 1 Recolor and Apply Brush stand before Delete, so a gap keeps it in their
  // group. From level 2 they are gone and Delete needs a separator from the width and opacity
  // rows.
  l.add(R::LinesDelete, L < 5, L < 2 ? RowLead::Gap : RowLead::Separator);
  l.add(R::LinesSelectAll, L < 1, RowLead::Separator);
  l.add(R::LinesScaleWidth, L < 1, RowLead::Separator);
}

// The Line Edit tool's mode (buttons, or a combo box once folded), its two switches, and the
// one setting Move point, Pinch and Simplify have.
void line_edit_rows(RowList& l, const RowFacts& f) {
  l.raise(2);
  const std::uint8_t L = l.fold;
  l.add(R::LineEditModes, L <= 2, RowLead::None, l.overflow() || L == 0 ? RowForm::Full : RowForm::Compact);
  l.add(R::LineEditAllAndMagnet, L == 0, RowLead::Separator);
  const bool has_setting = f.line_edit_mode == 0 || f.line_edit_mode == 6 || f.line_edit_mode == 7;
  // Compact: the slider's track keeps to 80 points, inline at full width.
  if (has_setting)
    l.add(R::LineEditSetting, L <= 1, RowLead::Separator, !l.overflow() && L == 0 ? RowForm::Compact : RowForm::Full);
}

void smudge_rows(RowList& l, const RowFacts& f) {
  brush_rows(l, f);
  l.raise(1);
  const std::uint8_t L = l.fold;
  l.add(R::SmudgeSampleAllLayers, L < 1, RowLead::Separator);
  // At level 1 the all-layers row is gone, so the radius takes over the separator that sets this
  // group off from the brush rows.
  l.add(R::SmudgeSampleRadius, L < 2, L == 0 ? RowLead::Gap : RowLead::Separator);
}

void fill_rows(RowList& l) {
  l.raise(9);
  const std::uint8_t L = l.fold;
  const RowForm choice = l.overflow() ? RowForm::Full : RowForm::Compact;
  l.add(R::FillTolerance, L < 10, RowLead::None);
  l.add(R::FillErase, L < 8, RowLead::Separator);
  // Erase stands before Contiguous but folds first: level 8 leaves tolerance and Contiguous, level
  // 9 the tolerance alone. The other rows fold from the end of the bar, starting with Gradient at
  // level 1.
  l.add(R::FillContiguous, L < 9, RowLead::Separator, l.overflow() || L == 0 ? RowForm::Full : RowForm::Compact);
  l.add(R::FillExpand, L < 7, RowLead::Separator, choice);
  l.add(R::FillCloseGap, L < 6, RowLead::Separator);
  l.add(R::FillReference, L < 5, RowLead::Separator);
  l.add(R::FillSample, L < 4, RowLead::Separator, choice);
  l.add(R::FillAntiAliasing, L < 3, RowLead::Separator, choice);
  l.add(R::FillSoftEdge, L < 2, RowLead::Separator);
  l.add(R::FillGradient, L < 1, RowLead::Separator);
}

void selection_rows(RowList& l) {
  l.raise(2);
  const std::uint8_t L = l.fold;
  // Level 1 saves width twice: the mode buttons lose their labels and Intersect goes. Level 2
  // drops the feather too.
  const RowForm modes = !l.overflow() && L == 0 ? RowForm::Labelled : RowForm::Full;
  // The separator takes effect when wand_rows has put its own rows first; for the plain selection
  // tools nothing precedes this row and add drops the lead.
  l.add(R::SelectionModes, L <= 2, RowLead::Separator, modes);
  l.add(R::SelectionIntersect, L == 0, RowLead::Gap, modes);
  l.add(R::SelectionFeather, L <= 1, RowLead::Separator);
}

void wand_rows(RowList& l) {
  l.raise(2);
  const std::uint8_t L = l.fold;
  l.add(R::FillTolerance, L < 3, RowLead::None);
  l.add(R::FillSample, L == 0, RowLead::Separator, l.overflow() ? RowForm::Full : RowForm::Compact);
  selection_rows(l);
}

void transform_rows(RowList& l, const RowFacts& f) {
  l.raise(3);
  const std::uint8_t L = l.fold;
  // Level 1 gives up only the fields row, so all four modes stay; level 2 shows two and level 3
  // one. The modes are a single row to the list, so their number travels in its count.
  const std::uint8_t count = l.overflow() ? 4 : (L <= 1 ? 4 : (L == 2 ? 2 : 1));
  l.add(R::TransformModes, L <= 3, RowLead::None, RowForm::Full, count);
  if (f.transform_fields) l.add(R::TransformFields, L == 0, RowLead::Separator);
}

void ruler_rows(RowList& l) {
  l.raise(3);
  const std::uint8_t L = l.fold;
  l.add(R::RulerReset, L == 0, RowLead::None);
  l.add(R::GuidesCount, L <= 1, RowLead::Separator);
  // At level 2 the reset and count rows are gone, so this row comes first and add drops its
  // separator. Grid Snap meets the same at level 3.
  l.add(R::AddGuides, L <= 2, L <= 1 ? RowLead::Gap : RowLead::Separator);
  l.add(R::ClearGuides, L <= 1, RowLead::Gap);
  l.add(R::GridSnap, L <= 3, RowLead::Separator);
}

void liquefy_rows(RowList& l) {
  l.raise(4);
  const std::uint8_t L = l.fold;
  // Level 1 only makes this row compact; Reverse, Strength and Size then go at levels 2, 3 and 4.
  l.add(R::LiquefyMode, L <= 4, RowLead::None, l.overflow() || L == 0 ? RowForm::Full : RowForm::Compact);
  l.add(R::LiquefySize, L <= 3, RowLead::Separator);
  l.add(R::LiquefyStrength, L <= 2, RowLead::Gap);
  l.add(R::LiquefyReverse, L <= 1, RowLead::Gap);
}

void eyedropper_rows(RowList& l) {
  l.raise(1);
  const std::uint8_t L = l.fold;
  l.add(R::EyedropperRadius, L <= 1, RowLead::None, l.overflow() ? RowForm::Full : RowForm::Compact);
  l.add(R::EyedropperSampleMerged, L == 0, RowLead::Separator);
}

void gradient_rows(RowList& l) {
  l.raise(2);
  const std::uint8_t L = l.fold;
  l.add(R::GradientSwatch, L <= 2, RowLead::None);
  l.add(R::GradientShape, L <= 1, RowLead::Gap, l.overflow() ? RowForm::Full : RowForm::Compact);
  l.add(R::GradientReverse, L == 0, RowLead::Gap);
}

void symmetry_rows(RowList& l, const RowFacts& f) {
  l.raise(3);
  const std::uint8_t L = l.fold;
  l.add(R::SymmetryKind, L <= 3, RowLead::None, l.overflow() || L == 0 ? RowForm::Full : RowForm::Compact);
  // For the other kinds levels 1 to 3 all show the same single compact row, since there is nothing
  // more to fold.
  if (f.symmetry_kind == 4) {
    l.add(R::SymmetrySegments, L <= 2, RowLead::Separator);
    l.add(R::SymmetryMirror, L <= 1, RowLead::Gap);
  }
  l.add(R::SymmetryRecenter, L == 0, RowLead::Separator);
}

void perspective_rows(RowList& l, const RowFacts& f) {
  l.raise(4);
  const std::uint8_t L = l.fold;
  l.add(R::PerspectiveMode, L <= 4, RowLead::None, l.overflow() || L == 0 ? RowForm::Full : RowForm::Compact);
  // The deepest level is already raised to 4, so in this case levels 1 to 4 all give the one
  // compact mode row.
  if (f.perspective_mode == 0) return;
  l.add(R::PerspectivePoints, L <= 3, RowLead::Separator);
  l.add(R::PerspectiveSnap, L <= 2, RowLead::Separator);
  l.add(R::PerspectiveGrid, L <= 1, RowLead::Gap);
  l.add(R::PerspectiveEyeLevel, L == 0, RowLead::Gap);
}

// Width, clear hint, walls, drop leaks, delete last, hint count, clear hints; the k-th row
// (from 1) stays in the bar up to fold level 7 - k.
void colorize_rows(RowList& l) {
  l.raise(6);
  const std::uint8_t L = l.fold;
  constexpr R kRows[] = {R::ColorizeWidth, R::ColorizeClearHint, R::ColorizeWalls, R::ColorizeDropLeaks,
                         R::ColorizeDeleteLast, R::ColorizeHintCount, R::ColorizeClearHints};
  // At level 3 the test keeps k up to 4, width through drop leaks; at level 6 only the width is
  // left.
  for (int k = 1; k <= 7; ++k) l.add(kRows[k - 1], L <= 7 - k, RowLead::Gap);
}

}  // namespace

// A tool without a case gets no rows and deepest level 0. Cases that never raise, such as crop and
// mesh, have deepest level 0 too, so their row is inline at level 0 or not at all.
ToolRows tool_option_rows(ToolId tool, const RowFacts& f, RenderMode mode, std::uint8_t fold) {
  RowList l{mode, fold, {}};
  const std::uint8_t L = fold;
  using namespace tool;
  switch (tool) {
    case kBrush:
    case kInkPen:
    case kRasterPencil:
    case kAirbrush:
      brush_rows(l, f);
      l.raise(1);
      // These two rows use the levels brush_rows leaves free: the settings button goes at 1, Smart
      // Shape at 2, and flow only at 3.
      l.add(R::SmartShape, L < 2, RowLead::Separator);
      l.add(R::ToolSettingsButton, L == 0, RowLead::Separator);
      break;
    case kEraser: eraser_rows(l, f); break;
    case kSmudge: smudge_rows(l, f); break;
    case kBlur: brush_rows(l, f); break;
    case kClone:
    case kHeal:
      brush_rows(l, f);
      l.raise(1);
      l.add(R::CloneAligned, L < 2, RowLead::Separator);
      break;
    case kSelectRect:
    case kSelectEllipse:
    case kLasso:
    case kSelectPolygon: selection_rows(l); break;
    case kTransform:
    case kLayerMove: transform_rows(l, f); break;
    case kCrop: l.add(R::CropButtons, L == 0, RowLead::None); break;
    case kMesh: l.add(R::MeshGrid, L == 0, RowLead::None); break;
    case kMagicWand: wand_rows(l); break;
    case kFill: fill_rows(l); break;
    case kColorize: colorize_rows(l); break;
    case kEyedropper: eyedropper_rows(l); break;
    case kText:
      // While a block is typed the style row stays longest; otherwise the hint goes first.
      if (f.text_editing) {
        l.raise(4);
        l.add(R::TextStyle, L < 5, RowLead::None);
      } else {
        l.add(R::TextPlaceHint, L == 0, RowLead::None);
      }
      break;
    case kRectangle:
    case kEllipse:
      l.raise(1);
      l.add(R::ShapeFilled, L < 2, RowLead::None);
      if (!f.shape_filled) l.add(R::ShapeLineWidth, L == 0, RowLead::Separator);
      break;
    case kLine:
    case kCurve: l.add(R::ShapeLineWidth, L == 0, RowLead::None); break;
    case kLiquefy: liquefy_rows(l); break;
    case kGradient: gradient_rows(l); break;
    case kSymmetry: symmetry_rows(l, f); break;
    case kPerspective: perspective_rows(l, f); break;
    case kRulerLinear:
    case kRulerParallel:
    case kRulerRadial:
    case kRulerConcentric: ruler_rows(l); break;
    case kOperate: object_line_rows(l, f); break;
    case kLineEdit: line_edit_rows(l, f); break;
    default: break;
  }
  return l.out;
}

BarFit fit_tool_options(float left_width, float right_width,
                        const std::function<BarMeasure(std::uint8_t, RenderMode)>& measure, std::uint8_t deepest) {
  // The counter is wider than the level, as an 8-bit one would wrap at a deepest level of 255 and
  // never end the loop.
  for (unsigned k = 0; k <= deepest; ++k) {
    const std::uint8_t level = static_cast<std::uint8_t>(k);
    const BarMeasure m = measure(level, RenderMode::Inline);
    if (m.width <= left_width) return {RenderMode::Inline, level, std::nullopt};
    // Fold points have to run from left to right, so the reverse walk meets the last one whose
    // first part fits. Only that one is tested, because an earlier break would move even more to
    // the right. With left 300, right 180, width 500 and a fold from 290 to 310, the remainder is
    // 190, so the next level is tried.
    for (auto it = m.folds.rbegin(); it != m.folds.rend(); ++it) {
      if (it->a > left_width) continue;
      if (m.width - it->b <= right_width) return {RenderMode::Inline, level, *it};
      break;
    }
  }
  // No level fits. Measure tells the caller that no rows go inline, matching add, which places
  // none in that mode.
  return {RenderMode::Measure, deepest, std::nullopt};
}

// Compares ids by their order, so a tool given an id at or below kAirbrush gets these controls
// too.
bool bar_shows_erase_and_color(ToolId tool) { return tool <= tool::kAirbrush; }

bool bar_shows_more(ToolId tool) { return tool != tool::kText && tool != tool::kPan && tool != tool::kZoom; }

bool bar_shows_snap(ToolId tool) { return tool != tool::kPanel && tool != tool::kPan && tool != tool::kZoom; }

std::vector<bool> wrapped_line_starts(const std::vector<float>& widths, float spacing, float available) {
  std::vector<bool> starts(widths.size(), false);
  float line = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const float w = std::max(widths[i], 0.0f);
    // A line's first field is taken whatever its width, so one that is too wide gets a line to
    // itself. Widths 50, 40, 30 with spacing 10 and 100 available: the second ends exactly at 100
    // and stays, the third would reach 140 and wraps. The very first field is never flagged.
    if (i == 0 || line + spacing + w > available) {
      starts[i] = i > 0;
      line = w;
    } else {
      line += spacing + w;
    }
  }
  return starts;
}

}  // namespace quoril
