// The folder tree as one ordered sequence of "folder opens", "layer", "folder closes" steps,
// top of the stack first, for the layers panel, the animation frame commands and the render
// order. One pass over the layer list; the document is only read.
#pragma once

#include <cstdint>
#include <vector>

#include "document/layers.h"

namespace quoril {

enum class LayerTreeStep : std::uint8_t { Layer = 0, FolderOpen = 1, FolderClose = 2 };

struct LayerTreeEntry {
  LayerTreeStep kind = LayerTreeStep::Layer;
  std::uint8_t depth = 0;
  std::uint64_t id = 0;  // a layer index, or a folder id
  std::uint64_t first_layer = 0, last_layer = 0;  // FolderOpen only
  friend bool operator==(const LayerTreeEntry&, const LayerTreeEntry&) = default;
};

std::vector<LayerTreeEntry> collect_layer_records(const DocumentLayers& doc);

}  // namespace quoril
