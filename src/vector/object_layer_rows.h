// The rows of the Object Layers list for one graphic layer: every group and object, hidden
// and locked ones and their contents included, topmost first with each group followed by its
// contents, as the canvas stacks them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct ObjectLayerRow {
  std::uint64_t layer_id = 0;
  std::uint64_t node_id = 0;
  // "Group", "Text", "Path", "Compound", "Clone", "Offset", "Shape", or an advanced kind
  // ("Blend", "Mesh Gradient", "Envelope", "Perspective", "Live Effects").
  std::string kind;
  std::uint32_t depth = 0;  // 0 at the layer's top level, one more per enclosing group
  std::string name;
  bool hidden = false;
  bool locked = false;
  bool group = false;
  bool selected = false;  // the node's own id is selected; a selected parent does not count
  // A linked clone's source name from `object_names` ("a deleted object" when absent, with
  // `clone_source_deleted` set so that a panel can show its own words for it).
  std::optional<std::string> clone_source;
  bool clone_source_deleted = false;
  // A symbol instance's symbol name, when `symbol_names` holds it.
  std::optional<std::string> symbol_name;
};

// The word a row shows for the node's kind.
std::string object_layer_kind(const VectorNode& node);

// Appends the rows of `nodes` (depth `depth`, the caller passes 0). `object_names` covers the
// objects of the same layer, `symbol_names` the document's symbol definitions.
void object_layer_rows(const VectorNodeList& nodes, std::uint32_t depth, std::uint64_t layer_id,
                       const std::set<std::uint64_t>& selected,
                       const std::unordered_map<std::uint64_t, std::string>& object_names,
                       const std::unordered_map<std::uint64_t, std::string>& symbol_names,
                       std::vector<ObjectLayerRow>& out);

}  // namespace quoril
