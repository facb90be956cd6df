// Create Symbol and Redefine Symbol over the graphic layers' trees: each builds the layers'
// new trees and the new definition list from copies, so a refusal leaves the document as it
// was and the command installs everything as one undo step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <expected>
#include <set>
#include <string>
#include <unordered_set>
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

// Collects every id under `nodes` into `ids` (the caller's, so several lists can share it);
// refused with kSymbolDuplicateIds when one is already there.
std::expected<void, std::string> check_unique_object_ids(const VectorNodeList& nodes,
                                                         std::unordered_set<std::uint64_t>& ids);
// Refused with kSymbolContainsItself when `content` needs the symbol, through nested instances
// or pattern paints of any depth.
std::expected<void, std::string> check_symbol_not_self_containing(
    const VectorNodeList& content, const std::vector<SharedRecord<SymbolDefinition>>& symbols, std::uint64_t symbol_id);
// A definition's copy of `content`: ids kept, a linked clone whose source is not in the
// content becoming a plain path; within 100,000 nodes and 64 levels, ids unique.
std::expected<VectorNodeList, std::string> prepare_symbol_definition_copy(const VectorNodeList& content);
// An instance's copy of `content` with fresh ids from `counter`, taking its distinct ids from
// `allowance` (one command's share of 100,000 over every instance it updates). Both are
// changed only on success.
std::expected<VectorNodeList, std::string> prepare_symbol_update_copy(const VectorNodeList& content,
                                                                      std::uint64_t& counter,
                                                                      std::uint64_t& allowance);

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

inline constexpr const char* kDestinationGroupUnavailable = "The destination group is unavailable.";
inline constexpr const char* kSymbolInUse =
    "Replace this symbol's pattern paints and nested symbol references before deleting it. Existing artwork was "
    "left unchanged.";

// A new instance of the symbol on top of `nodes`: its content's box (min x, min y, max x, max y;
// none for empty content) centred on the canvas, 12 units lower right for each instance already
// placed, wrapping after eight. `destination` is the world transform of the list's group (the
// identity at the top level): the instance shows where it would at the top level. The
// instance's group takes the id after its content's copies.
struct PlacedSymbol {
  VectorNodeList nodes;
  std::uint64_t instance_id = 0;
  std::uint64_t next_object_id = 1;
};
std::expected<PlacedSymbol, std::string> place_symbol(const VectorNodeList& nodes, const SymbolDefinition& symbol,
                                                      const std::vector<SharedRecord<SymbolDefinition>>& symbols,
                                                      const std::optional<std::array<float, 4>>& content_box,
                                                      std::array<float, 2> canvas, std::size_t placed_before,
                                                      std::uint64_t next_object_id,
                                                      const VectorTransform& destination = kIdentityTransform);

// How many instances of the symbol `nodes` holds, at any depth.
std::size_t count_symbol_instances(const VectorNodeList& nodes, std::uint64_t symbol_id);
// Instances still named `old_name` take `new_name`; renamed ones keep the user's name.
bool rename_symbol_instances(VectorNodeList& nodes, std::uint64_t symbol_id, const std::string& old_name,
                             const std::string& new_name);
// Every instance of the symbol becomes an ordinary group with its members, name and transform.
bool detach_symbol_instances(VectorNodeList& nodes, std::uint64_t symbol_id);
// Some object of `nodes` paints a row with a pattern of the symbol.
bool paints_with_symbol(const VectorNodeList& nodes, std::uint64_t symbol_id);
// The symbol is needed by another definition (a nested instance or a pattern): it cannot go.
bool symbol_needed_elsewhere(const std::vector<SharedRecord<SymbolDefinition>>& symbols, std::uint64_t symbol_id);

// The symbols panel's name field: the symbol and the name typed.
struct SymbolRename {
  std::uint64_t symbol_id = 0;
  std::string name;
  bool operator==(const SymbolRename&) const = default;
};

}  // namespace quoril
