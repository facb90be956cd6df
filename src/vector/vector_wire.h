// The stored form of vector artwork and its way back. A tree is stored as a base scene
// (`Shadow` nodes: geometry, appearance rows and plain node settings) plus side tables that
// name a node by id and carry everything else (exact anchor kinds, corner radii and styles,
// group compositing, clipping, gradient links and spreads, pattern paints, live shapes,
// clone links, texts, symbol links). Documents and style files store the same records.
//
// Restoring repairs what cannot be drawn instead of refusing it: non-finite anchor
// positions become (0, 0), non-finite handles retract onto the position, non-finite matrix
// entries take the identity's value; side-table entries that name nothing or fail their
// checks are dropped.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "records/doc_extension_records.h"
#include "records/vector_records.h"
#include "vector/vector_node.h"

namespace quoril {

// A document's tables: a symbol's thirteen and four more.
struct VectorSideTables : SceneSideTables {
  std::vector<GraphicCornerStyleData> corner_styles;
  std::vector<GradientFocalRadiusData> focal_radii;
  std::vector<std::uint64_t> text_flags;  // live texts whose text flag is clear
  std::vector<std::pair<std::uint64_t, std::uint64_t>> symbol_links;  // (group, symbol)
};

// Stored blend codes: 0..25 as BlendMode, Pass Through written as Normal, 27..30 as 26..29.
std::uint32_t stored_blend_code(BlendMode mode);
BlendMode blend_from_stored_code(std::uint32_t code);

// ---- saving --------------------------------------------------------------------------------

inline constexpr const char* kVectorNestingOnSave =
    "Vector artwork exceeds the {}-level nesting limit. Ungroup the deepest groups before saving.";
// Refuses a tree with content below level 128, naming the limit.
std::expected<void, std::string> check_vector_nesting_depth(const VectorNodeList& roots);

Shadow node_to_shadow(const VectorNode& node);
ObjectWire object_to_wire(const VectorObject& object);
std::vector<Shadow> nodes_to_shadows(const VectorNodeList& roots);
// Appends the side-table entries of every node of `roots`, in walk order.
void collect_side_tables(const VectorNodeList& roots, VectorSideTables& out);

std::vector<SymbolData> symbols_to_records(const std::vector<SymbolDefinition>& symbols);
std::vector<SharedGradientData> shared_gradients_to_records(const std::vector<SharedGradient>& gradients);

// ---- restoring -----------------------------------------------------------------------------

VectorObject restore_vector_object(const ObjectWire& wire);
VectorNodeRef node_from_shadow(const Shadow& shadow);
VectorNodeList restore_artwork_roots(const std::vector<Shadow>& scene);
// One more than the largest object or group id of the tree (2^64 - 1 is left out); 1 for
// an empty tree.
std::uint64_t artwork_next_id(const VectorNodeList& roots);

// Which symbols a pattern paint may name: the document's, or (inside a symbol definition)
// whatever symbol the entries name.
struct SideTableRefs {
  std::vector<std::uint64_t> gradient_ids;
  std::vector<std::uint64_t> symbol_ids;
  bool any_pattern_symbol = false;
};
// Applies every table to one root list (a layer's tree or a symbol's roots).
void apply_side_tables(VectorNodeList& roots, const VectorSideTables& tables, const SideTableRefs& refs);

std::vector<SharedGradient> restore_shared_gradients(std::vector<SharedGradientData> records);
std::vector<SymbolDefinition> restore_symbols(std::vector<SymbolData> records,
                                              const std::vector<std::uint64_t>& gradient_ids);

}  // namespace quoril
