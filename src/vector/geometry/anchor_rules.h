// What the anchor kinds mean for an anchor's two handles, and how an anchor, a handle or a
// corner radius follows the pointer during a drag. Everything works in place on a caller's
// copy of an object's sub-paths and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "vector/vector_node.h"

namespace quoril {

enum class AnchorPart : std::uint8_t { Anchor = 0, InHandle = 1, OutHandle = 2, CornerRadius = 3 };
enum class BreakHandles : std::uint8_t { No, Yes };

// Both handles along the line between the neighbours, a third of the way to each; at the
// ends of an open path the outward handle stays retracted. The kind is left alone.
void update_auto_handles(SubPath& subpath, std::size_t index);
void set_anchor_kind(SubPath& subpath, std::size_t index, AnchorKind kind);
// After one handle was set: the other follows the anchor's kind (an Auto anchor turns Smooth).
void apply_handle_constraint(Anchor& anchor, bool moved_in_handle);

// One drag step from the anchor as it stood at the press (the caller restores it first).
// `extra` names further anchors (sub-path, anchor) that take the same corner radius.
void drag_anchor_part(VectorObject& object, std::size_t subpath, std::size_t anchor, AnchorPart part,
                      VectorPoint world, BreakHandles break_handles,
                      std::span<const std::pair<std::size_t, std::size_t>> extra);

}  // namespace quoril
