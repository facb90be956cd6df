/*
 * Computes how far each selected node and each extra box must move to line up or spread out, then
 * moves the nodes in copies of their layers. Both kinds become AlignItems with boxes in canvas
 * space, held in one list with the nodes first and the extra boxes after them. The reference
 * rectangle is picked from that list, the canvas or the artboard, and one offset per item comes
 * back in the same order. Offsets for nodes are turned into their parent's space before use, while
 * those for extra boxes are returned as they are.
 */
#include "vector/commands/object_align.h"
#include "vector/commands/scoped_walk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "vector/geometry/align.h"
#include "vector/geometry/node_bounds.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {

// An item of `others` has no layer: its `layer` is kOtherItem and `id` its index there.
constexpr std::size_t kOtherItem = SIZE_MAX;

// One thing to align. The box is in canvas space, and `parent_world` is kept so that a canvas
// offset can later be turned into the space the node is placed in.
struct AlignItem {
  std::size_t layer = 0;
  std::uint64_t id = 0;
  VectorTransform parent_world = kIdentityTransform;
  AlignRect box{};
};

void gather_align_items(const VectorNodeList& list, const std::set<std::uint64_t>& ids, std::size_t layer,
                        std::vector<AlignItem>& out) {
  visit_scoped_nodes(list, ids, kIdentityTransform, [&](const VectorNodeRef& n, const VectorTransform& parent) {
    // A node without bounds makes no item, so it neither counts toward the minimum nor moves.
    if (auto box = node_bounds(*n, parent)) out.push_back({layer, n->id(), parent, *box});
  });
}

// Needs at least one item, because it starts from the front box. The minimum check in
// align_objects ensures that.
AlignRect union_of(std::span<const AlignItem> items) {
  AlignRect r = items.front().box;
  for (const AlignItem& i : items) {
    r[0] = std::min(r[0], i.box[0]);
    r[1] = std::min(r[1], i.box[1]);
    r[2] = std::max(r[2], i.box[2]);
    r[3] = std::max(r[3], i.box[3]);
  }
  return r;
}

}  // namespace

std::expected<std::vector<SceneChange>, std::string> align_objects(std::span<const SceneSnapshot> layers,
                                                                   std::span<const std::uint64_t> selection,
                                                                   const AlignRequest& request,
                                                                   const std::array<float, 4>& canvas,
                                                                   std::optional<std::array<float, 4>> artboard) {
  auto result = align_objects(layers, selection, {}, request, canvas, artboard);
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(result->changes);
}

std::expected<AlignResult, std::string> align_objects(std::span<const SceneSnapshot> layers,
                                                      std::span<const std::uint64_t> selection,
                                                      std::span<const std::array<float, 4>> others,
                                                      const AlignRequest& request, const std::array<float, 4>& canvas,
                                                      std::optional<std::array<float, 4>> artboard) {
  const std::set<std::uint64_t> ids(selection.begin(), selection.end());
  std::vector<AlignItem> items;
  for (std::size_t i = 0; i < layers.size(); ++i) gather_align_items(layers[i].nodes, ids, i, items);
  // For an extra box the id is its index in `others`, which is how its offset finds its slot in
  // `other_offsets` later.
  for (std::size_t k = 0; k < others.size(); ++k) items.push_back({kOtherItem, k, kIdentityTransform, others[k]});
  AlignResult result;
  result.other_offsets.assign(others.size(), {0.0f, 0.0f});
  const bool page_like = request.reference == 0 || request.reference == 2;
  // A single item can be aligned to the artboard or canvas, but aligning items to one another or
  // distributing them takes two. Operation 0 against the canvas runs with one item, operation 6
  // does not.
  const std::size_t minimum = page_like && request.operation <= 5 ? 1 : 2;
  // This comes before the reference is chosen, so too few items give an empty result even when the
  // artboard is missing.
  if (items.size() < minimum) return result;

  AlignRect reference{};
  switch (request.reference) {
    case 1: reference = union_of(items); break;
    case 2: reference = canvas; break;
    case 3:
    case 4: {
      // The others come after the selection: the last of them is the last selected.
      if (!others.empty() && (request.reference == 4 || selection.empty())) {
        // With extra boxes present, reference 4 takes the last of them. Reference 3 takes the
        // first of them only when no node is selected.
        reference = request.reference == 4 ? others.back() : others.front();
        break;
      }
      // The selection cannot be empty here: without extra boxes the items came from it, and with
      // them an empty selection took the branch above.
      const std::uint64_t id = request.reference == 3 ? selection.front() : selection.back();
      auto it = std::find_if(items.begin(), items.end(),
                             [&](const AlignItem& i) { return i.layer != kOtherItem && i.id == id; });
      // The chosen node may have made no item, for instance because it has no bounds. The union of
      // all items then stands in for it.
      reference = it == items.end() ? union_of(items) : it->box;
      break;
    }
    // Reference 0 lands here, and so does a value above 4.
    default:
      if (!artboard) return std::unexpected(kNoActiveArtboardBody);
      reference = *artboard;
  }

  std::vector<AlignRect> boxes;
  for (const AlignItem& i : items) boxes.push_back(i.box);
  std::vector<AlignOffset> offsets;
  // Fixed spacing has a meaning for operations 8 and 9 alone, along axis 0 and axis 1. Another
  // operation with this flag gets zero offsets and moves nothing. A negative spacing counts as 0.
  if (request.fixed_spacing == 1) {
    if (request.operation == 8 || request.operation == 9)
      offsets = distribute_spacing_offsets(boxes, request.operation == 8 ? 0 : 1, SpacingMode::Fixed,
                                           std::max(request.spacing, 0.0f));
    else
      offsets.assign(boxes.size(), {0, 0});
  } else {
    offsets = alignment_offsets(boxes, request.operation, reference);
  }

  for (std::size_t k = 0; k < items.size() && k < offsets.size(); ++k)
    if (items[k].layer == kOtherItem)
      result.other_offsets[items[k].id] = {std::isfinite(offsets[k][0]) ? offsets[k][0] : 0.0f,
                                           std::isfinite(offsets[k][1]) ? offsets[k][1] : 0.0f};
  std::vector<SceneChange>& changes = result.changes;
  for (std::size_t layer = 0; layer < layers.size(); ++layer) {
    VectorNodeList work = layers[layer].nodes;
    bool changed = false;
    for (std::size_t k = 0; k < items.size() && k < offsets.size(); ++k) {
      if (items[k].layer != layer) continue;
      float dx = std::isfinite(offsets[k][0]) ? offsets[k][0] : 0.0f;
      float dy = std::isfinite(offsets[k][1]) ? offsets[k][1] : 0.0f;
      // Skipping zero moves keeps a layer whose items already line up out of the changes.
      if (dx == 0 && dy == 0) continue;
      // A canvas-space move inside transformed groups is the inverse linear part's image.
      const auto inverse = invert_affine_2d(items[k].parent_world);
      // A parent transform without an inverse offers no local move that gives the wanted canvas
      // move, so the node stays where it is.
      if (!inverse) continue;
      const VectorTransform& m = *inverse;
      // An offset is a direction, so the translation part of the inverse is left out. Under a
      // parent scaled by 2, m[0] is 0.5 and a canvas move of 10 becomes a local move of 5.
      const float lx = m[0] * dx + m[2] * dy, ly = m[1] * dx + m[3] * dy;
      // The move stands before `|| changed` on purpose: the other way round, short-circuiting
      // would skip each move after the first that succeeded.
      changed = translate_node_by_id(work, items[k].id, lx, ly).changed || changed;
    }
    if (changed) changes.push_back({layers[layer].nodes, layers[layer].layer_id, std::move(work)});
  }
  return result;
}

}  // namespace quoril
