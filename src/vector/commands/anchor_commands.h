// The anchor commands of the Nodes menu over the anchors Direct Selection selected, in one
// or several paths at once: Break at Selected Anchors cuts the paths there; Corner, Smooth,
// Symmetric and Auto Anchors give the anchors that kind. Pure: the app commits the trees
// handed back as one undo step.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <vector>

#include "vector/object_selection.h"
#include "vector/scene_passes.h"

namespace quoril {

enum class AnchorCommand : std::uint8_t { Break, SetKind };

// Why the anchors cannot be edited; nothing is changed then.
enum class AnchorEditRefusal : std::uint8_t {
  TextOrClone,    // an anchor belongs to a text object or a linked clone
  Singular,       // a selected path's world transform has no inverse
  AnchorChanged,  // an anchor names a sub-path or anchor its object no longer has
};

// The changed layers (none when nothing changes). Only the layers holding an object of
// `selected` are rebuilt; each edited live shape becomes a plain path (a live offset keeps
// its kind).
std::expected<std::vector<SceneChange>, AnchorEditRefusal> edit_selected_anchors(
    std::span<const SceneSnapshot> layers, const std::set<std::uint64_t>& selected,
    std::span<const SelectedAnchorEntry> anchors, AnchorCommand command, AnchorKind kind = AnchorKind::Corner);

}  // namespace quoril
