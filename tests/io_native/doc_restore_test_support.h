// Small documents for the load tail tests, built as decoded records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tiles/tile_blob.h"
#include "io/native/load/upgrade_document.h"

namespace quoril::test {

// One solid tile: every pixel (r, g, b, a).
inline std::vector<std::uint8_t> solid_blob(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                            std::uint8_t a) {
  TilePixels px(kTileBytes);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  return pack_tile(px);
}

inline LayerData stored_layer(std::uint64_t id, std::string name = "Layer",
                              std::uint32_t cells = 1) {
  LayerData l;
  l.id = id;
  l.name = std::move(name);
  l.tiles.assign(cells, std::nullopt);
  return l;
}

// A 256 x 256 version 70 record with one layer per id.
inline DecodedDocument decoded_with_layers(const std::vector<std::uint64_t>& ids) {
  DecodedDocument d;
  d.record.version = 70;
  d.record.width = 256;
  d.record.height = 256;
  d.record.dpi = 72.0f;
  for (std::uint64_t id : ids) d.record.layers.push_back(stored_layer(id));
  return d;
}

}  // namespace quoril::test
