// What the Appearance panel shows of a selection and whether a whole-stack edit may land:
// the stack the selected objects share (rows, opacity, blend), which of those differ, and
// the check that a new row list replaces the stack the panel was showing and no newer one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct StackSummary {
  std::size_t objects = 0;
  std::vector<AppearanceItem> rows;  // the first object's rows
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  bool rows_differ = false;
  bool opacity_differs = false;
  bool blend_differs = false;
  bool linked_clone = false;  // one of the objects draws a linked source
};
StackSummary summarize_stacks(std::span<const VectorObject* const> objects);

enum class StackReplacement : std::uint8_t { Apply, TooManyRows, Stale };
// TooManyRows past kAppearanceRowsMax; Stale when the objects' stacks differ or their common
// rows are no longer `expected`.
StackReplacement check_stack_replacement(const StackSummary& summary, const std::vector<AppearanceItem>& expected,
                                         const std::vector<AppearanceItem>& rows);

// Row by row: fills by paint, visibility and rule; strokes by every stroke detail.
// Two fill rows draw alike: a fill draws only its paint with its rule, so stroke details it
// happens to carry (kept from an earlier kind, or read from a file) never make two differ.
bool fill_rows_eq(const AppearanceItem& a, const AppearanceItem& b);
bool rows_eq(const std::vector<AppearanceItem>& a, const std::vector<AppearanceItem>& b);

// A shown fill row of `paint` with the nonzero rule, as the panel's Add Fill places it (Add
// Stroke places default_stroke_row).
AppearanceItem new_fill_row(VectorPaint paint);
// New rows go on top of the stack: the new list, or none at the row limit.
std::optional<std::vector<AppearanceItem>> rows_with_added(const std::vector<AppearanceItem>& rows, AppearanceItem row);

}  // namespace quoril
