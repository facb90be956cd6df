// The lines of an editable stroke layer in the form the document keeps them: one set per layer
// of recorded pen samples, each line naming its brush by index into the document's brushes and
// scaling that brush's size by its own factor. A line is never edited in place: every edit
// builds a new list that the caller swaps in as one undo step, and the layer's pixels are the
// lines replayed through their brushes, so a changed stretch of the layer is painted again
// from the lines that reach it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "brush/brush_preset.h"
#include "brush/recorded_strokes.h"
#include "tiles/tile_store.h"
#include "common/pixel_rect.h"
#include "common/zero_pages.h"
#include "records/brush_records.h"
#include "records/doc_extension_records.h"
#include "records/scene_side_records.h"
#include "brush/strokes/stroke_line.h"

namespace quoril {

struct DocumentLayers;
struct UndoHistory;

VStrokeSet* find_line_set(std::vector<VStrokeSet>& sets, std::uint64_t layer_id);
const VStrokeSet* find_line_set(std::span<const VStrokeSet> sets, std::uint64_t layer_id);

// One pen sample as a line keeps it (width and strength factors 1: the brush's dynamics are
// replayed from pressure, tilt and time).
VPoint recorded_line_sample(float x, float y, float pressure, std::array<float, 2> tilt, double time);

// The document's brushes as presets, in their stored order, `brushes` starting at table
// position `first`. The document's auto-spacing entries switch auto-spacing on for the brushes
// they name, with their coefficient (the loader has checked the entries).
std::vector<BrushPreset> line_brush_presets(std::span<const BrushData> brushes,
                                            std::span<const VectorAutoSpacingData> auto_spacing = {},
                                            std::size_t first = 0);
// The brush a line replays through: its indexed brush (the default brush when the index is out
// of range) with the size scaled by the line's factor.
BrushPreset line_brush(const VStrokeData& line, std::span<const BrushPreset> brushes);
// Everything the line can paint, canvas pixels.
StrokeBox recorded_line_bounds(const VStrokeData& line, std::span<const BrushPreset> brushes);
// The line as geometry for hit tests and the centre line.
VectorStroke line_geometry(const VStrokeData& line, std::span<const BrushPreset> brushes, std::uint64_t id);
// The index of an equal brush in the list, or of the one appended.
std::uint32_t intern_line_brush(std::vector<BrushData>& brushes, const BrushData& brush);
// The auto-spacing coefficient the document's entries give the brush at `index`; none when
// the brush has no entry.
std::optional<float> line_brush_auto_spacing(std::span<const VectorAutoSpacingData> auto_spacing,
                                             std::uint32_t index);
// The index of an equal brush with the same auto-spacing, or of the one appended; a brush
// appended with auto-spacing gets its entry, the coefficient held to 0.25..2 (the range a
// document's entries keep).
std::uint32_t intern_line_brush(std::vector<BrushData>& brushes, std::vector<VectorAutoSpacingData>& auto_spacing,
                                const BrushData& brush, std::optional<float> spacing);

// The selected lines: indices into the layer's set, ascending, and the layer they belong to.
struct LineSelection {
  std::optional<std::uint64_t> layer_id;
  std::vector<std::uint32_t> lines;
  bool operator==(const LineSelection&) const = default;
};

// Keeps the selection true to the active layer: emptied (and owned by none) when the active
// layer holds no lines, emptied and moved to the active layer when it belonged to another,
// else only indices that still name a line stay.
void prune_line_selection(LineSelection& selection, std::optional<std::uint64_t> active_line_layer,
                          const VStrokeSet* active_set);
void select_all_lines(LineSelection& selection, std::uint64_t layer_id, const VStrokeSet& set);
// The topmost line whose painted body the circle reaches; none when it reaches no line.
std::optional<std::uint32_t> line_at_point(const VStrokeSet& set, std::span<const BrushPreset> brushes, float x,
                                           float y, float radius);
// The lines with at least one sample on a selection mask value of 128 or more (the mask is
// width x height, one byte a pixel; positions are truncated to whole pixels).
std::vector<std::uint32_t> lines_in_mask(const VStrokeSet& set, std::span<const std::uint8_t> mask,
                                         std::uint32_t width, std::uint32_t height);
// The four restyles of the selected lines: each changes the selected lines and keeps the rest.
enum class LineRestyleKind : std::uint8_t { Recolor, Width, Opacity, ApplyBrush };
struct LineRestyle {
  LineRestyleKind kind = LineRestyleKind::Recolor;
  Rgb8 colour{};                  // Recolor, ApplyBrush
  float value = 0;                // Width: 0.1..2048 px; Opacity: 0..1
  std::optional<BrushData> brush;  // ApplyBrush
  std::optional<float> brush_spacing;  // ApplyBrush: the brush's auto-spacing coefficient, if on
};
// The set's lines restyled: the document brushes (and their auto-spacing entries) gain the
// copies a width or opacity needs. Indices not in the set are ignored.
std::vector<VStrokeData> restyled_lines(const VStrokeSet& set, std::span<const std::uint32_t> selected,
                                        const LineRestyle& restyle, std::vector<BrushData>& brushes,
                                        std::vector<VectorAutoSpacingData>& auto_spacing);
// The Object tool's drag of the selected lines, always from the lines as the drag began:
// x' = a x + b y + tx, y' = c x + e y + ty. A move follows the pointer; a scale holds the
// corner opposite the dragged one (0 top left, clockwise) and mirrors past it, unless
// `uniform`, when both factors are the pointer's distance ratio (0.01..100); a rotation turns
// round the box centre by the pointer's angle.
enum class LineDragKind : std::uint8_t { Move, Scale, Rotate };
struct LineDragAffine {
  float a = 1, b = 0, c = 0, e = 1, tx = 0, ty = 0;
};
LineDragAffine line_drag_affine(LineDragKind kind, std::uint8_t corner, const StrokeBox& box, Vec2 start, Vec2 pointer,
                                bool uniform);
// The lines not selected, in their order.
std::vector<VStrokeData> lines_without(const VStrokeSet& set, std::span<const std::uint32_t> selected);
// The union of the bounds of the lines that differ between the two lists (by position in the
// list, the longer list's tail counting whole); none when both are equal.
std::optional<StrokeBox> changed_lines_box(std::span<const VStrokeData> before, std::span<const VStrokeData> after,
                                           std::span<const BrushPreset> brushes_before,
                                           std::span<const BrushPreset> brushes_after);

// A canvas-sized straight RGBA buffer one replayed line is drawn into (the brush engine's
// stroke pixels), reused line after line.
struct LineReplayBuffer {
  ZeroPageVector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};
// Replays the line through the brush engine, exactly as its pen samples were painted, into the
// buffer (which must hold zeros); the rectangle it painted, none when it painted nothing.
std::optional<PixelRect> replay_recorded_line(const VStrokeData& line, const BrushPreset& brush,
                                              LineReplayBuffer& buffer);
// The pixel rectangle of a stroke box on the canvas, none when it misses the canvas.
std::optional<PixelRect> line_box_pixels(const StrokeBox& box, std::uint32_t width, std::uint32_t height);

// Paints `region` of the layer again from its lines: the region is cleared, then every line
// whose bounds meet it is replayed in order and merged with its brush's opacity, only inside
// the region. The tiles' undo snapshot is pushed first (with a history); the result is the
// cells that changed.
std::expected<std::vector<std::uint64_t>, GpuTileError> repaint_line_layer_region(
    DocumentLayers& doc, std::uint64_t layer_index, const std::shared_ptr<TileStore>& store, UndoHistory* history,
    std::span<const VStrokeData> lines, std::span<const BrushPreset> brushes, PixelRect region,
    std::uint32_t width, std::uint32_t height);

}  // namespace quoril
