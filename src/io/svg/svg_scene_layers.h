// An SVG scene turned into what a document holds: each layer group's consecutive vector
// items become one vector layer's editable object tree, each embedded image a raster layer,
// in the scene's paint order. Folder groups are opened into their content in order.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects/layer_effect_entries.h"
#include "io/svg/svg_scene.h"

namespace quoril {

struct SvgImportedLayer {
  std::string name;
  bool visible = true;
  VectorNodeList nodes;          // a vector layer
  std::optional<SvgImage> image;  // or a raster layer
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  // A vector layer's live effects and the layers (indices in the list) that show their
  // output, one a slot: raster layers before it holding the output as the file draws it, at
  // full strength, with the effect's opacity as their own.
  std::shared_ptr<const LayerEffects> effects;
  std::vector<std::size_t> effect_layers;
};

// Pattern symbol i of the scene becomes the symbol definition with id i + 1 (`symbols`), and
// pattern paints refer to those ids.
inline constexpr std::uint64_t kSvgFirstSymbolId = 1;

// Ids come from `next_vector_id` (advanced); "The document has no unused object IDs." when
// they run out.
std::expected<VectorNodeRef, std::string> svg_item_to_vector_node(const SvgItem& item, std::uint64_t& next_vector_id);
std::expected<std::vector<SvgImportedLayer>, std::string> svg_scene_layers(
    SvgScene&& scene, std::uint64_t& next_vector_id, std::vector<SymbolDefinition>* symbols = nullptr);

}  // namespace quoril
