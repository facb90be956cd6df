/*
 * Turns the flat layer list into a sequence of folder-open, layer and folder-close entries, from
 * the top layer down. Each layer's folder path is compared with the path of the layer before it,
 * and only the folders that differ are closed or opened. Folders appear only through the layers in
 * them, so an empty folder yields no entry.
 */
#include "document/layer_tree_flatten.h"

#include <algorithm>

namespace quoril {

namespace {

constexpr std::size_t kMaxAncestors = 8;

const FolderNode* node_of(const DocumentLayers& doc, std::uint64_t id) {
  for (const auto& f : doc.folders)
    if (f.id == id) return &f;
  return nullptr;
}

// Outermost first, ending with the layer's own folder; at most 9 folders.
std::vector<std::uint64_t> folder_path(const DocumentLayers& doc, const Layer& layer) {
  if (!layer.folder) return {};
  std::vector<std::uint64_t> ancestors;
  const FolderNode* node = node_of(doc, *layer.folder);
  while (node && node->parent && ancestors.size() < kMaxAncestors) {
    std::uint64_t parent = *node->parent;
    // Stops at a repeated folder, so a loop of parents cannot put the same folder in the path
    // twice.
    if (parent == *layer.folder || std::find(ancestors.begin(), ancestors.end(), parent) != ancestors.end()) break;
    ancestors.push_back(parent);
    node = node_of(doc, parent);
  }
  std::vector<std::uint64_t> path(ancestors.rbegin(), ancestors.rend());
  path.push_back(*layer.folder);
  return path;
}

// The layer's own folder is g, or g is among the first 7 ancestors of it.
bool inside(const DocumentLayers& doc, const Layer& layer, std::uint64_t g) {
  if (!layer.folder) return false;
  if (*layer.folder == g) return true;
  const FolderNode* node = node_of(doc, *layer.folder);
  for (int k = 0; k < 7 && node && node->parent; ++k) {
    if (*node->parent == g) return true;
    node = node_of(doc, *node->parent);
  }
  return false;
}

}  // namespace

std::vector<LayerTreeEntry> collect_layer_records(const DocumentLayers& doc) {
  std::vector<LayerTreeEntry> out;
  // Enough when every folder forms one run, with one open and one close each; a folder in several
  // runs is opened again for each.
  out.reserve(doc.layers.size() + 2 * doc.folders.size());
  std::vector<std::uint64_t> previous;
  for (std::uint64_t i = doc.layers.size(); i-- > 0;) {
    std::vector<std::uint64_t> path = folder_path(doc, doc.layers[i]);
    std::size_t common = 0;
    while (common < path.size() && common < previous.size() && path[common] == previous[common]) ++common;
    // Closes run innermost first. From path {1, 2, 3} to {1, 4}, folders 3 and 2 close at depths 2
    // and 1, then 4 opens at depth 1.
    for (std::size_t d = previous.size(); d-- > common;)
      out.push_back({LayerTreeStep::FolderClose, static_cast<std::uint8_t>(d), previous[d], 0, 0});
    for (std::size_t d = common; d < path.size(); ++d) {
      // The range starts as the current layer alone and stays so if the scan finds no member, as
      // can happen for the outermost folder of a nine-folder path, which is beyond the reach of
      // the membership test.
      LayerTreeEntry open{LayerTreeStep::FolderOpen, static_cast<std::uint8_t>(d), path[d], i, i};
      bool found = false;
      for (std::uint64_t k = 0; k < doc.layers.size(); ++k) {
        if (!inside(doc, doc.layers[k], path[d])) continue;
        if (!found) open.first_layer = k;
        open.last_layer = k;
        found = true;
      }
      out.push_back(open);
    }
    out.push_back({LayerTreeStep::Layer, static_cast<std::uint8_t>(path.size()), i, 0, 0});
    previous = std::move(path);
  }
  // The bottom layer has no successor to close its folders, so those still open are closed here.
  for (std::size_t d = previous.size(); d-- > 0;)
    out.push_back({LayerTreeStep::FolderClose, static_cast<std::uint8_t>(d), previous[d], 0, 0});
  return out;
}

}  // namespace quoril
