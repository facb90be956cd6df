// The vector draw list: what a vector layer paints, in paint order. Groups that change
// nothing about compositing (Normal blend, opacity exactly 1, not isolated) leave no entry
// of their own, so most artwork paints as a flat list of objects; a clipping group hands its
// last child down as the clip of the others, inside whatever clip the group itself lies in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct DrawClip {
  const VectorObject* mask = nullptr;
  VectorTransform transform = kIdentityTransform;
  ClipMode mode = ClipMode::Clip;
  // The clip of an enclosing clipping group: what the inner mask keeps must also lie inside
  // it, as a clipped group put into another clipping group stays inside both.
  std::shared_ptr<const DrawClip> outer;
};

// Calls `visit` with each clip of the chain, the innermost first.
template <typename Visit>
void for_each_clip(const std::optional<DrawClip>& clip, Visit&& visit) {
  for (const DrawClip* c = clip ? &*clip : nullptr; c; c = c->outer.get()) visit(*c);
}

struct DrawItem {
  // An object entry has `object`; a group entry has none and holds `children`.
  const VectorObject* object = nullptr;
  VectorTransform transform = kIdentityTransform;
  std::optional<DrawClip> clip;
  // Group entries.
  std::optional<std::uint64_t> symbol;
  float opacity = 1.0f;
  bool isolate = false;
  ClipMode clip_mode = ClipMode::Clip;
  BlendMode blend = BlendMode::Normal;
  std::vector<DrawItem> children;

  bool is_group() const { return object == nullptr; }
};

// Appends the entries of `node` (drawn under `parent` and `clip`) to `out`. The nodes must
// outlive the list: entries point into them.
void build_draw_list(const VectorNode& node, const VectorTransform& parent, const std::optional<DrawClip>& clip,
                     std::vector<DrawItem>& out);
std::vector<DrawItem> build_draw_list(const VectorNodeList& roots);

// 1 for a group entry at the top level, 2 inside it, ...; 0 without group entries.
std::uint32_t max_group_depth(const std::vector<DrawItem>& items);

}  // namespace quoril
