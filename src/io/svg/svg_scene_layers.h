// An SVG scene turned into what a document holds: each layer group's consecutive vector
// items become one vector layer's editable object tree, each embedded image a raster layer,
// in the scene's paint order. Folder groups are opened into their content in order.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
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
  std::optional<std::size_t> folder;  // index in the folder list
};

// A folder of the layers: a scene's folder, or a group the file fades, blends or isolates
// around pictures, which composites the layers it holds as the group did.
using SvgImportedFolder = SvgSceneFolder;

// Pattern symbol i of the scene becomes the symbol definition with id i + 1 (`symbols`), and
// pattern paints refer to those ids.
inline constexpr std::uint64_t kSvgFirstSymbolId = 1;

// Ids come from `next_vector_id` (advanced); "The document has no unused object IDs." when
// they run out.
std::expected<VectorNodeRef, std::string> svg_item_to_vector_node(const SvgItem& item, std::uint64_t& next_vector_id);
// The groups that svg_scene_layers makes folders of, by their pieces' mark.
std::unordered_set<std::uint32_t> svg_folder_marks_gathered(const SvgScene& scene);

// With `folders`, such groups become folders (layers name them by index), and so do the
// scene's own folders (first, in their order); without, each of their layers takes the
// group's opacity and mode, and a layer in the scene's folders their opacity and visibility.
std::expected<std::vector<SvgImportedLayer>, std::string> svg_scene_layers(
    SvgScene&& scene, std::uint64_t& next_vector_id, std::vector<SymbolDefinition>* symbols = nullptr,
    std::vector<SvgImportedFolder>* folders = nullptr);

}  // namespace quoril
