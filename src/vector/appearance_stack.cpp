/*
 * Reduces a list of objects to the stack of the first one plus flags for what differs, and decides
 * from that summary whether a new row list may replace the stack. The summary is taken first and
 * then checked against the rows the edit started from. Both steps compare rows with the same test,
 * so a difference it ignores neither marks a stack as mixed nor makes an edit stale.
 */
#include "vector/appearance_stack.h"

#include <variant>

#include "vector/vector_paint.h"

namespace quoril {

bool fill_rows_eq(const AppearanceItem& a, const AppearanceItem& b) {
  return a.visible == b.visible && paint_eq(a.paint, b.paint) && a.fill_rule == b.fill_rule;
}

bool rows_eq(const std::vector<AppearanceItem>& a, const std::vector<AppearanceItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const AppearanceItem& x = a[i];
    const AppearanceItem& y = b[i];
    if (x.kind != y.kind) return false;
    if (!(x.kind == AppearanceRowKind::Fill ? fill_rows_eq(x, y) : appearance_item_eq(x, y))) return false;
  }
  return true;
}

StackSummary summarize_stacks(std::span<const VectorObject* const> objects) {
  StackSummary s;
  for (const VectorObject* o : objects) {
    if (o == nullptr) continue;
    s.linked_clone = s.linked_clone || (o->live && std::holds_alternative<LiveClone>(*o->live));
    // The first object that is not null becomes the reference; the later ones are compared with it
    // alone.
    if (s.objects++ == 0) {
      s.rows = o->appearance.rows;
      s.opacity = o->appearance.opacity;
      s.blend = o->appearance.blend;
      continue;
    }
    s.rows_differ = s.rows_differ || !rows_eq(s.rows, o->appearance.rows);
    s.opacity_differs = s.opacity_differs || s.opacity != o->appearance.opacity;
    s.blend_differs = s.blend_differs || s.blend != o->appearance.blend;
  }
  return s;
}

StackReplacement check_stack_replacement(const StackSummary& summary, const std::vector<AppearanceItem>& expected,
                                         const std::vector<AppearanceItem>& rows) {
  // Comes first, so a list that is both too long and stale reports TooManyRows.
  if (rows.size() > kAppearanceRowsMax) return StackReplacement::TooManyRows;
  if (summary.rows_differ || !rows_eq(summary.rows, expected)) return StackReplacement::Stale;
  return StackReplacement::Apply;
}

AppearanceItem new_fill_row(VectorPaint paint) {
  AppearanceItem row;
  row.kind = AppearanceRowKind::Fill;
  row.paint = std::move(paint);
  return row;
}

std::optional<std::vector<AppearanceItem>> rows_with_added(const std::vector<AppearanceItem>& rows, AppearanceItem row) {
  // A full list is refused here, though a replacement of exactly that length passes the check
  // above.
  if (rows.size() >= kAppearanceRowsMax) return std::nullopt;
  std::vector<AppearanceItem> out = rows;
  out.push_back(std::move(row));
  return out;
}

}  // namespace quoril
