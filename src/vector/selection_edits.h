// Edits of every selected object at once: the appearance panel, colour and stroke controls,
// the style picker, shared gradients, the gradient drag and the Default and Swap paint
// commands all pass the selection's ids and one fixed edit to edit_selected_objects.
//
// A selected group stands for every visible, unlocked object inside it; hidden or locked
// nodes are never entered. Only nodes on the paths to edited objects are copied (copy on
// write), so the caller can keep the list it started from for undo. The "target" of an edit
// is the paint of the object's first fill row (PaintTarget::Fill) or first stroke row, or of
// the row the Appearance panel shows selected when that row is of the targeted kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "vector/document_records.h"
#include "vector/vector_node.h"

namespace quoril {

enum class PaintTarget : std::uint8_t { Fill = 0, Stroke = 1 };

// The row a gradient or pattern edit reaches: `row` of the stack when it is of the targeted
// kind, else the first row of that kind. A plain PaintTarget names the first row.
struct TargetedRow {
  PaintTarget kind = PaintTarget::Fill;
  std::optional<std::size_t> row;
  constexpr TargetedRow(PaintTarget k = PaintTarget::Fill, std::optional<std::size_t> r = std::nullopt)
      : kind(k), row(r) {}
  bool operator==(const TargetedRow&) const = default;
};

// The row of a kind the user sees: the topmost visible one (rows are drawn bottom first, so a
// fill under another is covered), else the topmost; none when the stack has no row of it.
std::optional<std::size_t> shown_row_index(std::span<const AppearanceItem> rows, AppearanceRowKind kind);
const AppearanceItem* shown_row(const Appearance& appearance, AppearanceRowKind kind);
// The index of the targeted row in `rows` (without a row of its kind named: the shown fill, or
// the first stroke), or none when the stack has no row of that kind.
std::optional<std::size_t> targeted_row_index(std::span<const AppearanceItem> rows, TargetedRow target);

// Runs `edit` on every object reached from `ids` (object ids, and group ids standing for
// their contents).
void edit_selected_objects(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                           const std::function<void(VectorObject&)>& edit);
// The objects edit_selected_objects would edit, in the same order, without copying anything.
void collect_selected_objects(const VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                              std::vector<const VectorObject*>& out);

// ---- row helpers -------------------------------------------------------------------------

AppearanceItem* first_row(Appearance& appearance, AppearanceRowKind kind);
const AppearanceItem* first_row(const Appearance& appearance, AppearanceRowKind kind);
// The stroke row new strokes start from: width 1, miter limit 4, butt, miter, centred.
AppearanceItem default_stroke_row(VectorPaint paint);
// Replaces the target row's paint and makes it visible, or adds the row: a fill at the
// bottom, a stroke on top.
void set_target_paint(Appearance& appearance, TargetedRow target, VectorPaint paint);

// The object's bounds in its own space (min x, min y, max x, max y), or none without finite
// geometry; supplied by the geometry kernels.
using LocalBounds = std::function<std::optional<std::array<float, 4>>(const VectorObject&)>;
// The two-stop gradient a plain paint turns into: from its colour to black or white, spanning
// the object horizontally at mid height.
GradientPaint default_gradient_for(const VectorObject& object, TargetedRow target, const LocalBounds& bounds);

// ---- members -----------------------------------------------------------------------------

void set_appearance_blend_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, BlendMode blend);
void set_appearance_opacity_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, float opacity);
void set_appearance_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, const Appearance& appearance);
void set_appearance_rows_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                                  const std::vector<AppearanceItem>& rows);
void set_fill_color_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::array<std::uint8_t, 4> rgba);
void set_fill_visible_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, bool visible);
void set_stroke_color_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                               std::array<std::uint8_t, 4> rgba);
void set_stroke_width_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, float width,
                               const AppearanceItem& template_stroke);
void set_stroke_visible_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, bool visible,
                                 const AppearanceItem& template_stroke);
void set_stroke_cap_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::uint8_t cap);
void set_stroke_join_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::uint8_t join);
void set_stroke_miter_limit_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, float limit);
void set_stroke_align_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::uint8_t align);
void set_stroke_dash_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, const std::vector<float>& dash);
void set_dash_offset_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, float offset);
void set_start_arrow_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                              std::optional<std::uint64_t> arrow);
void set_end_arrow_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                            std::optional<std::uint64_t> arrow);
void set_width_preset_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::uint8_t preset);
void set_width_taper_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, float taper);
void default_fill_and_stroke_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                                      const AppearanceItem& template_stroke);
void swap_fill_and_stroke_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                                   const AppearanceItem& template_stroke);

// A pattern is requested when both flags are set (a pattern chosen, its symbol given).
struct PatternChoice {
  bool pattern_chosen = false;
  bool symbol_given = false;
  std::uint64_t symbol = 0;
  std::array<float, 2> origin{};
  std::array<float, 2> size{};
};
void set_pattern_or_solid_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                   const PatternChoice& choice);
void set_pattern_angle_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                float degrees);
void set_pattern_scale_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                float scale);

void unlink_gradient_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target);
void set_gradient_kind_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                GradientPaintKind kind);
void set_gradient_spread_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                  GradientSpread spread);
void set_gradient_ramp_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                const ToolGradient& ramp);
void set_gradient_focal_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                 std::array<float, 2> focal);
void link_shared_gradient_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                   const SharedGradient& shared);
void apply_shared_gradient_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                    const SharedGradient& shared, const LocalBounds& bounds);
void make_default_gradient_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                    const LocalBounds& bounds);
// Sets each gradient's placement so that its unit segment runs from `start` to `end` in
// world space; `world` maps each object id to its world transform (others are skipped).
void set_gradient_vector_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                  const std::unordered_map<std::uint64_t, VectorTransform>& world,
                                  VectorPoint start, VectorPoint end, const LocalBounds& bounds);

// The shared gradient that every editable leaf under `selected` (the selected nodes, each
// from the identity: hidden and locked nodes skipped, leaves under a singular world transform
// dropped, 64 levels and 100,000 leaves at most) paints its targeted row with, that row being
// the first fill or the first stroke; none without leaves, when a leaf's row is missing,
// unlinked or linked elsewhere, or when `gradients` no longer holds the id. A chosen row
// counts only in the leaves where it is of the targeted kind, as the edits take it.
std::optional<std::uint64_t> targeted_shared_gradient(const VectorNodeList& selected, TargetedRow target,
                                                      std::span<const std::shared_ptr<const SharedGradient>> gradients);
// Mode 1 takes the source's first fill, 2 its first stroke, 3 its whole appearance.
void apply_sampled_style_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::uint8_t mode,
                                  const Appearance& source);

struct TextEdit {
  LiveText text;
  std::vector<SubPath> outlines;
};

}  // namespace quoril
