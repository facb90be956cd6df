#include "vector/draw_list.h"

#include <algorithm>
#include <cmath>

namespace quoril {

void build_draw_list(const VectorNode& node, const VectorTransform& parent, const std::optional<DrawClip>& clip,
                     std::vector<DrawItem>& out) {
  if (node.hidden()) return;
  if (const VectorObject* o = node.object()) {
    DrawItem item;
    item.object = o;
    item.transform = compose_transforms(parent, o->transform);
    item.clip = clip;
    out.push_back(std::move(item));
    return;
  }
  const VectorGroup& g = *node.group();
  VectorTransform world = compose_transforms(parent, g.transform);
  std::optional<DrawClip> inner_clip = clip;
  std::size_t drawn = g.children.size();
  if (g.clip && g.children.size() > 1) {
    if (const VectorObject* mask = g.children.back()->object()) {
      inner_clip = DrawClip{mask, compose_transforms(world, mask->transform), g.clip_mode,
                            clip ? std::make_shared<const DrawClip>(*clip) : nullptr};
      --drawn;
    }
  }
  bool flat = g.blend == BlendMode::Normal && g.opacity == 1.0f && !g.isolate;
  std::vector<DrawItem>* target = &out;
  DrawItem entry;
  if (!flat) target = &entry.children;
  for (std::size_t i = 0; i < drawn; ++i) build_draw_list(*g.children[i], world, inner_clip, *target);
  if (flat) return;
  entry.symbol = g.symbol;
  entry.opacity = std::isfinite(g.opacity) ? std::clamp(g.opacity, 0.0f, 1.0f) : 1.0f;
  entry.isolate = g.isolate;
  entry.clip_mode = g.clip_mode;
  entry.blend = g.blend == BlendMode::PassThrough ? BlendMode::Normal : g.blend;
  out.push_back(std::move(entry));
}

std::vector<DrawItem> build_draw_list(const VectorNodeList& roots) {
  std::vector<DrawItem> out;
  for (const VectorNodeRef& n : roots) build_draw_list(*n, kIdentityTransform, std::nullopt, out);
  return out;
}

std::uint32_t max_group_depth(const std::vector<DrawItem>& items) {
  std::uint32_t deepest = 0;
  for (const DrawItem& item : items)
    if (item.is_group()) deepest = std::max(deepest, 1 + max_group_depth(item.children));
  return deepest;
}

}  // namespace quoril
