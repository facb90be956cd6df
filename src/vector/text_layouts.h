// Text objects' area and path layouts travel beside the object records, one record per laid
// out text object (point text has none): collected right before saving, validated, and put
// back onto the text objects after reading.
#pragma once

#include <unordered_map>
#include <vector>

#include "records/doc_extension_records.h"
#include "vector/vector_node.h"

namespace quoril {

// Appends the records of the text objects under `node`, in tree order.
void collect_tree_text_layouts(const VectorNode& node, std::vector<GraphicTextLayoutData>& out);
void collect_tree_text_layouts(const VectorNodeList& nodes, std::vector<GraphicTextLayoutData>& out);

using TextLayoutIndex = std::unordered_map<std::uint64_t, const GraphicTextLayoutData*>;
// Later records of one id win.
TextLayoutIndex index_text_layouts(const std::vector<GraphicTextLayoutData>& records);
// Gives every text object with a record its layout and overflow flag (copy on write);
// records of missing or non-text objects are ignored.
void apply_text_layouts(VectorNodeList& nodes, const TextLayoutIndex& index);

}  // namespace quoril
