// Which vector tree each layer of a document holds, for caches of what a walk of those trees
// found. Trees are immutable records, so a tree still alive at the same address is the same
// tree; the key holds them weakly and keeps no closed document's trees alive.
#pragma once

#include <memory>
#include <vector>

#include "document/layers.h"

namespace quoril {

class LayerTreesKey {
 public:
  void take(const DocumentLayers& doc) {
    trees_.clear();
    addresses_.clear();
    for (const Layer& layer : doc.layers) {
      trees_.push_back(layer.graphic);
      addresses_.push_back(layer.graphic.get());
    }
  }
  bool same(const DocumentLayers& doc) const {
    if (addresses_.size() != doc.layers.size()) return false;
    for (std::size_t i = 0; i < addresses_.size(); ++i) {
      const GraphicContent* tree = doc.layers[i].graphic.get();
      if (tree != addresses_[i] || (tree && trees_[i].expired())) return false;
    }
    return true;
  }
  // Two keys of the same trees, all of them still alive.
  bool operator==(const LayerTreesKey& other) const {
    if (addresses_ != other.addresses_) return false;
    for (std::size_t i = 0; i < addresses_.size(); ++i)
      if (addresses_[i] && (trees_[i].expired() || other.trees_[i].expired())) return false;
    return true;
  }

 private:
  std::vector<std::weak_ptr<const GraphicContent>> trees_;
  std::vector<const GraphicContent*> addresses_;
};

}  // namespace quoril
