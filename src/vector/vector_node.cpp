/*
 * Builds vector nodes as shared, reference-counted values and copies them only when a holder wants
 * to write. Copying a list shares its nodes, and make_node_editable later splits off one node at a
 * time. Creating a node or making it editable gives it a fresh stamp. The rest hands out ids,
 * walks trees without recursion and does the affine arithmetic.
 */
#include "vector/vector_node.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace quoril {

namespace {

// Relaxed order is enough because stamps need only be distinct between threads.
std::uint64_t next_stamp() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

std::uint64_t VectorNode::id() const {
  return std::visit([](const auto& p) { return p.id; }, payload);
}
bool VectorNode::hidden() const {
  return std::visit([](const auto& p) { return p.hidden; }, payload);
}
bool VectorNode::locked() const {
  return std::visit([](const auto& p) { return p.locked; }, payload);
}

VectorNodeRef make_vector_node(VectorGroup group) {
  auto node = std::make_shared<VectorNode>();
  node->payload = std::move(group);
  node->stamp = next_stamp();
  return node;
}

VectorNodeRef make_vector_node(VectorObject object) {
  auto node = std::make_shared<VectorNode>();
  node->payload = std::move(object);
  node->stamp = next_stamp();
  return node;
}

VectorNode& make_node_editable(VectorNodeRef& slot) {
  // With two lists holding the node, the count is 2, so this slot gets a clone and the other list
  // keeps the old node. A cloned group still shares its children, so an edit deeper down must make
  // each group on the path editable first, from the top.
  if (slot.use_count() != 1) slot = clone_vector_node(*slot);
  // Every node is made by make_vector_node as a non-const object, so the sole holder may
  // write through it.
  auto& node = const_cast<VectorNode&>(*slot);
  node.stamp = next_stamp();
  return node;
}

std::vector<SubPath> clone_subpaths(const std::vector<SubPath>& subpaths) { return subpaths; }

VectorNodeRef clone_vector_node(const VectorNode& node) {
  // Groups copy their child references, objects their geometry, rows and live payload (the
  // advanced box copies deeply); both are plain value copies of the payload.
  if (const auto* g = node.group()) return make_vector_node(VectorGroup(*g));
  return make_vector_node(VectorObject(*node.object()));
}

VectorNodeList clone_shared_list(const VectorNodeList& list) { return list; }

std::expected<std::uint64_t, std::string> allocate_vector_id(std::uint64_t& next_vector_id) {
  // A refusal leaves the counter unchanged; kLastVectorId itself can still be handed out.
  if (next_vector_id == 0 || next_vector_id > kLastVectorId) return std::unexpected(kNoUnusedObjectIds);
  return next_vector_id++;
}

bool walk_vector_tree(const VectorNodeList& roots,
                      const std::function<bool(const VectorNode&, std::span<const std::size_t>)>& visit) {
  // Both stacks stay the same length: each path entry indexes the list at its level. A root group
  // with two children followed by an object gives paths {0}, {0,0}, {0,1}, {1}.
  std::vector<const VectorNodeList*> lists{&roots};
  std::vector<std::size_t> path{0};
  while (!lists.empty()) {
    if (path.back() == lists.back()->size()) {
      lists.pop_back();
      path.pop_back();
      // The parent's index moves on only once its children are done.
      if (!path.empty()) ++path.back();
      continue;
    }
    const VectorNode& node = *(*lists.back())[path.back()];
    if (!visit(node, path)) return false;
    const VectorGroup* g = node.group();
    if (g && !g->children.empty()) {
      lists.push_back(&g->children);
      path.push_back(0);
    } else {
      ++path.back();
    }
  }
  return true;
}

std::uint32_t vector_nesting_depth(const VectorNodeList& roots, std::uint32_t cap) {
  std::uint32_t deepest = 0;
  walk_vector_tree(roots, [&](const VectorNode&, std::span<const std::size_t> path) {
    deepest = std::max(deepest, static_cast<std::uint32_t>(path.size()));
    // Depth grows by one level at a time, so a cap of 3 stops the walk at exactly 3.
    return deepest < cap;
  });
  return deepest;
}

VectorPoint apply_transform(const VectorTransform& t, VectorPoint p) {
  // For t = {2, 0, 0, 2, 10, 5}, the point (3, 4) becomes (16, 13).
  return {t[0] * p[0] + t[2] * p[1] + t[4], t[1] * p[0] + t[3] * p[1] + t[5]};
}

// The result applies inner first, then outer. Doubling outside a shift of 3 in x gives a shift of
// 6; swapping the arguments leaves it at 3.
VectorTransform compose_transforms(const VectorTransform& outer, const VectorTransform& inner) {
  return {outer[0] * inner[0] + outer[2] * inner[1],
          outer[1] * inner[0] + outer[3] * inner[1],
          outer[0] * inner[2] + outer[2] * inner[3],
          outer[1] * inner[2] + outer[3] * inner[3],
          outer[0] * inner[4] + outer[2] * inner[5] + outer[4],
          outer[1] * inner[4] + outer[3] * inner[5] + outer[5]};
}

}  // namespace quoril
