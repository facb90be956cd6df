// Which option rows the active tool shows in the tool options bar at a fold level, in bar
// order, each with what stands before it (a separator, a gap, nothing), and the deepest fold
// level at which the tool still shows a row. The views draw exactly these rows; the rules
// live here so they are tested without a window.
//
// Fold level 0 shows every row; each higher level removes rows in the tool's own order.
// Inline mode gives the rows the level leaves, measure mode none (only the deepest level),
// overflow mode every row, each in its own line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tools/tool_id.h"

namespace quoril {

enum class RenderMode : std::uint8_t { Inline = 0, Measure = 1, Overflow = 2 };
enum class RowLead : std::uint8_t { None, Separator, Gap };

enum class OptionRow : std::uint8_t {
  BrushPreview, BrushSize, BrushHardness, BrushOpacity, BrushFlow,
  SmartShape, ToolSettingsButton, CloneAligned, EraserVectorMode,
  SmudgeSampleAllLayers, SmudgeSampleRadius,
  FillTolerance, FillErase, FillContiguous, FillExpand, FillCloseGap, FillReference, FillSample,
  FillAntiAliasing, FillSoftEdge, FillGradient,
  SelectionModes, SelectionIntersect, SelectionFeather,
  TransformModes, TransformFields, CropButtons,
  ShapeFilled, ShapeLineWidth, MeshGrid,
  LiquefyMode, LiquefySize, LiquefyStrength, LiquefyReverse,
  RulerReset, GuidesCount, AddGuides, ClearGuides, GridSnap,
  EyedropperRadius, EyedropperSampleMerged,
  GradientSwatch, GradientShape, GradientReverse,
  SymmetryKind, SymmetrySegments, SymmetryMirror, SymmetryRecenter,
  PerspectiveMode, PerspectivePoints, PerspectiveSnap, PerspectiveGrid, PerspectiveEyeLevel,
  ColorizeWidth, ColorizeClearHint, ColorizeWalls, ColorizeDropLeaks, ColorizeDeleteLast, ColorizeHintCount,
  ColorizeClearHints,
  TextPlaceHint, TextStyle,
  LinesSelectedCount, LinesWidth, LinesOpacity, LinesRecolor, LinesApplyBrush, LinesDelete, LinesSelectAll,
  LinesScaleWidth,
  LineEditModes, LineEditAllAndMagnet, LineEditSetting,
};

// A row's form where it has more than one.
enum class RowForm : std::uint8_t {
  Full,
  Compact,   // an icon button (Contiguous) or a combo box (choices)
  Labelled,  // selection mode buttons with their texts and the Mode label
};

struct PlacedRow {
  OptionRow row;
  RowLead lead = RowLead::None;
  RowForm form = RowForm::Full;
  std::uint8_t count = 0;  // transform modes shown (1 to 4)
  bool operator==(const PlacedRow&) const = default;
};

// What decides which rows exist besides the tool and the fold level.
struct RowFacts {
  bool brush_preview = false;
  bool shape_filled = true;
  std::int32_t fill_expand = 4;
  bool vector_strokes_layer = false;
  std::uint64_t lines_selected = 0;  // on the active editable stroke layer
  std::uint8_t line_edit_mode = 0;   // the Line Edit tool's mode (Move point first)
  bool transform_fields = false;  // a transform session runs
  std::uint8_t symmetry_kind = 0;     // 4: radial, with sectors and mirror
  std::uint8_t perspective_mode = 0;  // vanishing points in use; 0: off
  bool text_editing = false;  // the Text tool has a block open for typing
};

struct ToolRows {
  std::vector<PlacedRow> rows;
  std::uint8_t deepest = 0;
};

ToolRows tool_option_rows(ToolId tool, const RowFacts& facts, RenderMode mode, std::uint8_t fold);

// Fitting the rows into the bar. A fold point is a place between two rows where the bar may
// break them: `a` where the part before ends, `b` where the part after starts (points from
// the bar's left edge).
struct FoldPoint {
  float a = 0, b = 0;
  bool operator==(const FoldPoint&) const = default;
};
struct BarMeasure {
  float width = 0;
  std::vector<FoldPoint> folds;
};
struct BarFit {
  RenderMode mode = RenderMode::Inline;
  std::uint8_t fold = 0;
  std::optional<FoldPoint> split;  // the rows after it continue right of Undo and Redo
  bool operator==(const BarFit&) const = default;
};
// Tries fold levels from 0 up: the first level whose rows fit left of the Undo and Redo
// buttons, or whose rows after some fold point fit right of them, wins; past the deepest
// level everything folds into the More menu. `measure` runs one measuring pass.
BarFit fit_tool_options(float left_width, float right_width,
                        const std::function<BarMeasure(std::uint8_t level, RenderMode mode)>& measure,
                        std::uint8_t deepest);

// The bar's trailing group: the Erase toggle and colour (painting tools), the More button
// (every tool but Text, Pan and Zoom).
bool bar_shows_erase_and_color(ToolId tool);
bool bar_shows_more(ToolId tool);
// The Snap check box and magnetism slider (not for Panel, Pan and Zoom).
bool bar_shows_snap(ToolId tool);

// Wrapping a row of fields in a narrow column: for each field (its width in points) whether
// it starts a new line, so that no line passes `available` unless a field alone is wider.
std::vector<bool> wrapped_line_starts(const std::vector<float>& widths, float spacing, float available);

}  // namespace quoril
