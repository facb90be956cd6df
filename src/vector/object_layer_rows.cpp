/*
 * Flattens a layer's node tree into one row per node for display. object_layer_rows walks each
 * sibling list backwards, so the node stored last comes first, and emits a group's row before
 * descending into its children; the depth value carries the nesting. object_layer_kind supplies
 * the word for each row, and the two name maps are only read.
 */
#include "vector/object_layer_rows.h"

#include "vector/advanced_restore.h"

namespace quoril {

std::string object_layer_kind(const VectorNode& node) {
  if (node.is_group()) return "Group";
  const VectorObject& o = *node.object();
  // Live data takes precedence over the sub-path count. Without it, zero or one sub-path gives
  // Path and two or more give Compound.
  if (!o.live) return o.subpaths.size() < 2 ? "Path" : "Compound";
  if (const auto* box = std::get_if<AdvancedBox>(&*o.live)) return advanced_kind_name((*box)->parameters);
  if (std::holds_alternative<LiveText>(*o.live)) return "Text";
  if (std::holds_alternative<LiveClone>(*o.live)) return "Clone";
  if (std::holds_alternative<LiveOffset>(*o.live)) return "Offset";
  return "Shape";
}

void object_layer_rows(const VectorNodeList& nodes, std::uint32_t depth, std::uint64_t layer_id,
                       const std::set<std::uint64_t>& selected,
                       const std::unordered_map<std::uint64_t, std::string>& object_names,
                       const std::unordered_map<std::uint64_t, std::string>& symbol_names,
                       std::vector<ObjectLayerRow>& out) {
  // Recursion stays within the tree's nesting limit.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const VectorNode& n = **it;
    ObjectLayerRow row;
    row.layer_id = layer_id;
    row.node_id = n.id();
    row.kind = object_layer_kind(n);
    row.depth = depth;
    row.hidden = n.hidden();
    row.locked = n.locked();
    row.group = n.is_group();
    row.selected = selected.contains(n.id());
    if (const VectorGroup* g = n.group()) {
      row.name = g->name;
      if (g->symbol)
        if (auto found = symbol_names.find(*g->symbol); found != symbol_names.end()) row.symbol_name = found->second;
    } else {
      const VectorObject& o = *n.object();
      row.name = o.name;
      if (const auto* clone = o.live ? std::get_if<LiveClone>(&*o.live) : nullptr) {
        // An id missing from the map is taken as a deletion, so object_names must hold hidden and
        // locked objects too, or a source that still exists is shown as deleted.
        const auto found = object_names.find(clone->source_id);
        row.clone_source_deleted = found == object_names.end();
        row.clone_source = row.clone_source_deleted ? "a deleted object" : found->second;
      }
    }
    out.push_back(std::move(row));
    if (const VectorGroup* g = n.group()) object_layer_rows(g->children, depth + 1, layer_id, selected, object_names, symbol_names, out);
  }
}

}  // namespace quoril
