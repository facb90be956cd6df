/*
 * Finds and updates the gradients in an object's rows that are linked to one shared gradient, and
 * hands refreshed content to a clone. An unlinked gradient has an empty link, which equals no id,
 * so both gradient functions pass over it.
 */
#include "vector/object_visitors.h"

#include <algorithm>

namespace quoril {

namespace {

GradientPaint* linked_gradient(AppearanceItem& row, std::uint64_t id) {
  auto* g = std::get_if<GradientPaint>(&row.paint);
  return g && g->link == id ? g : nullptr;
}

}  // namespace

bool uses_shared_gradient(const std::vector<AppearanceItem>& rows, std::uint64_t id) {
  return std::any_of(rows.begin(), rows.end(), [&](const AppearanceItem& row) {
    const auto* g = std::get_if<GradientPaint>(&row.paint);
    return g && g->link == id;
  });
}

void relink_shared_gradient(std::vector<AppearanceItem>& rows, std::uint64_t id, const SharedGradient* shared) {
  for (AppearanceItem& row : rows) {
    GradientPaint* g = linked_gradient(row, id);
    if (!g) continue;
    if (!shared) {
      g->link.reset();
      continue;
    }
    g->ramp = shared->ramp;
    g->kind = GradientPaintKind(shared->kind);
    g->spread = GradientSpread(shared->spread);
  }
}

void move_clone_content(CloneContent& content, VectorObject& object) {
  // std::exchange leaves the source vectors empty for certain, which a plain move assignment does
  // not promise.
  object.subpaths = std::exchange(content.subpaths, {});
  object.appearance.rows = std::exchange(content.rows, {});
  object.appearance.opacity = content.opacity;
  object.appearance.blend = content.blend;
}

}  // namespace quoril
