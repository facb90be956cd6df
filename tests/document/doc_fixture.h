// Small documents for the document model tests.
#pragma once

#include <string>
#include <vector>

#include "document/document.h"

namespace quoril::testing {

// A document of `n` empty layers named by index ("L0" ...) on a w x h canvas.
inline DocumentLayers doc_with_layers(std::size_t n, std::uint32_t w = 512, std::uint32_t h = 512) {
  GridSize g = grid_size_for_canvas(w, h);
  std::vector<Layer> layers;
  for (std::size_t i = 0; i < n; ++i) layers.push_back(make_layer(i, "L" + std::to_string(i), g.tile_count));
  return document_layers_from_layers(std::move(layers), 0, g.tile_count, g.tiles_across);
}

// Adds a folder with the given id and parent and puts the layers with the given indices in it.
inline void put_in_folder(DocumentLayers& doc, std::uint64_t id, std::optional<std::uint64_t> parent,
                          const std::vector<std::uint64_t>& indices) {
  FolderNode f;
  f.id = id;
  f.parent = parent;
  f.name = "F" + std::to_string(id);
  doc.folders.push_back(f);
  doc.next_folder_id = std::max(doc.next_folder_id, id + 1);
  for (auto i : indices) doc.layers[i].folder = id;
}

inline std::vector<std::uint64_t> ids_of(const DocumentLayers& doc) {
  std::vector<std::uint64_t> ids;
  for (const auto& l : doc.layers) ids.push_back(l.id);
  return ids;
}

}  // namespace quoril::testing
