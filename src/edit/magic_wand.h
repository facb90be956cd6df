// The Magic Wand's side of the selection: the found region (from the fill tools' region
// search) and its soft colour-match coverage become one selection change. Pixels deep inside
// the region are fully selected, so the soft values only remain in a band about two pixels
// wide along its edge.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "edit/selection_commands.h"

namespace quoril {

// The 3-4 chamfer distance of every region pixel (region byte 1) to the nearest pixel
// outside it; 0 outside, saturating at 65535. Sizes that do not match give an empty result.
std::vector<std::uint16_t> region_chamfer_distance(std::span<const std::uint8_t> region, std::uint64_t width,
                                                   std::uint64_t height);

// Gives coverage 255 to every region pixel 7 or more chamfer units from the outside.
void solidify_region_interior(std::span<const std::uint8_t> region, std::span<std::uint8_t> coverage,
                              std::uint64_t width, std::uint64_t height);

// Combines the wand's coverage into the selection (an empty region combines an empty shape:
// under Replace and Intersect the selection empties) as one undo entry when it changed.
void apply_magic_wand(SelectionSession& s, UndoHistory& h, std::span<const std::uint8_t> coverage,
                      bool region_found, SelectionCombine mode);

}  // namespace quoril
