// The rows the timeline lists, top to bottom: every folder over its contents (a collapsed
// folder's contents left out) and every layer, each with how many folders it sits in.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "document/layers.h"

namespace quoril {

struct TimelineRowSlot {
  std::optional<std::uint64_t> folder_id;  // a folder's row; else a layer's
  std::uint64_t layer_index = 0;           // the layer's position in the list (layer rows)
  std::uint8_t depth = 0;
};
std::vector<TimelineRowSlot> timeline_row_slots(const DocumentLayers& doc);

}  // namespace quoril
