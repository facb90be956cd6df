// A small document record with tiles in layers, a layer mask and a folder mask, for tests of
// the container writer and reader.
#pragma once

#include "records/doc_file.h"

#include <cstdint>
#include <vector>

namespace quoril::test {

inline DocFile sample_tiled_document() {
  using Bytes = std::vector<std::uint8_t>;
  DocFile doc;
  doc.width = 512;
  doc.height = 256;
  doc.layers.push_back(LayerData{.id = 7, .name = "Sky", .tiles = {Bytes{1}, Bytes{4, 4}}});
  doc.layers.push_back(LayerData{.id = 9, .name = "Empty", .tiles = {std::nullopt, std::nullopt}});
  doc.masks.push_back(MaskData{7, true, {std::nullopt, Bytes{2, 2}}});
  doc.folder_masks.push_back(MaskData{3, true, {Bytes{3}, std::nullopt}});
  return doc;
}

}  // namespace quoril::test
