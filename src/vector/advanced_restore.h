// Advanced objects (blend, mesh gradient, envelope, perspective, live effects) keep their
// source path in the object and their parameters in a side list of (object id, parameters);
// the generated geometry is rebuilt after reading, under one memory budget per load or style.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "records/doc_extension_records.h"
#include "vector/vector_node.h"

namespace quoril {

inline constexpr std::uint64_t kAdvancedRestoreBudget = 67'108'864;
inline constexpr const char* kAdvancedOverBudget = "advanced geometry exceeds the document memory budget";
// Symbol definitions and the layers the undo history holds count too.
inline constexpr std::size_t kMaxDocumentAdvancedObjects = 4096;
inline constexpr const char* kAdvancedTooMany =
    "A document can contain at most 4096 advanced objects, including symbol definitions and removed layers. Expand or "
    "release advanced objects before adding more.";

// "Blend", "Mesh Gradient", "Envelope", "Perspective", "Live Effects".
const char* advanced_kind_name(const AdvParameters& parameters);

// The bytes an advanced object's evaluated form is reckoned to hold: 32 per anchor of its
// output and its generated pieces, its parameters, and 512.
std::uint64_t advanced_object_estimate(const VectorObject& object, const AdvParameters& parameters);
// The estimate summed over every advanced object of a tree.
std::uint64_t tree_advanced_bytes(const VectorNodeList& nodes);

// One (object id, parameters copy) entry per advanced object, depth first.
void collect_advanced_parameters(const VectorNodeList& nodes, std::vector<AdvancedObject>& out);

// Builds an object's generated geometry from its source path, appearance and parameters.
using AdvancedBuilder = std::function<std::expected<AdvancedLive, std::string>(const VectorObject&, const AdvParameters&)>;
using AdvancedIndex = std::map<std::uint64_t, const AdvParameters*>;
// Later entries of one id win.
AdvancedIndex index_advanced_parameters(const std::vector<AdvancedObject>& entries);

// Rebuilds every indexed object (copy on write). Without `warnings` the first failure is the
// result; with it each failure adds one line and the object stays an ordinary path. Only
// successful rebuilds lower the budget.
std::expected<void, std::string> restore_procedural_appearances(VectorNodeList& nodes, const AdvancedIndex& index,
                                                                std::uint64_t& budget,
                                                                std::vector<std::string>* warnings,
                                                                const AdvancedBuilder& build);

}  // namespace quoril
