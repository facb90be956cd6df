// Create Symbol and Redefine Symbol over the graphic layers' trees: each builds the layers'
// new trees and the new definition list from copies, so a refusal leaves the document as it
// was and the command installs everything as one undo step.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <vector>

#include "document/layers.h"
#include "vector/scene_passes.h"
#include "vector/vector_node.h"

namespace quoril {

inline constexpr std::size_t kMaxSymbolDefinitions = 4096;
inline constexpr std::uint64_t kSymbolCopyBudget = 100'000;

inline constexpr const char* kNoSymbolCapacity = "The document has no capacity for another symbol.";
inline constexpr const char* kGroupedSelectionChanged = "The grouped selection changed.";
inline constexpr const char* kSymbolDuplicateIds = "The symbol contains duplicate object IDs.";
inline constexpr const char* kSymbolContainsItself =
    "A symbol cannot contain itself, including through another symbol or pattern.";
inline constexpr const char* kSymbolTooManyObjects =
    "This symbol update exceeds 100,000 objects. Update fewer instances at a time.";
inline constexpr const char* kSelectSymbolInstance = "Select a symbol instance first.";
inline constexpr const char* kSymbolDefinitionMissing = "The symbol definition is missing.";
inline constexpr const char* kSymbolUsedByAnother =
    "Another symbol definition uses this symbol. Detach that nested instance or replace its pattern before redefining.";
inline constexpr const char* kCloneOutsideInstance =
    "A clone outside an updated instance refers to one of its children. Unlink that clone before redefining the "
    "symbol.";

// What a symbol command installs: every changed layer's new tree, the whole new definition
// list, the object counter after the copies, and the node selected afterwards.
struct SymbolUpdate {
  std::vector<SceneChange> changes;
  std::vector<SymbolDefinition> symbols;
  std::uint64_t next_object_id = 1;
  std::uint64_t select_id = 0;
};

// The selected nodes of the active layer (`active` indexes `layers`) become an instance of a
// new symbol "Symbol {n}": the selected objects keep their ids as the instance's children and
// the definition holds copies with fresh ids.
std::expected<SymbolUpdate, std::string> create_symbol(const std::vector<SceneSnapshot>& layers, std::size_t active,
                                                       const std::set<std::uint64_t>& ids,
                                                       const std::vector<SharedRecord<SymbolDefinition>>& symbols,
                                                       std::uint64_t next_symbol_id, std::uint64_t next_object_id);

// The edited instance (a group with a symbol link, id `instance_id`) becomes its symbol's new
// content; every other instance of the symbol takes a fresh copy of it.
std::expected<SymbolUpdate, std::string> redefine_symbol(const std::vector<SceneSnapshot>& layers,
                                                         std::uint64_t instance_id,
                                                         const std::vector<SharedRecord<SymbolDefinition>>& symbols,
                                                         std::uint64_t next_object_id);

}  // namespace quoril
