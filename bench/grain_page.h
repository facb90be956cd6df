// A page document of one layer of opaque grain in every channel (it does not compress, like
// painted texture), as the native save stores it: what the Book benches put in their pages.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "records/doc_file.h"
#include "tiles/tile_blob.h"

namespace quoril::bench {

// `edge` x `edge` pixels; distinct seeds give distinct grain.
inline std::vector<std::uint8_t> grain_page_document(std::uint32_t edge, std::uint64_t seed) {
  DocFile doc;
  doc.width = doc.height = edge;
  doc.dpi = 72.0f;
  doc.tile_size = 256;
  LayerData layer;
  layer.id = 1;
  layer.name = "Paint";
  const std::uint64_t across = (edge + 255) / 256;
  layer.tiles.resize(across * across);
  std::uint64_t state = seed;
  std::vector<std::uint8_t> pixels(kTileBytes);
  for (StoredTile& tile : layer.tiles) {
    for (std::size_t i = 0; i < pixels.size(); i += 8) {
      std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      std::memcpy(pixels.data() + i, &z, 8);
      pixels[i + 3] = pixels[i + 7] = 255;
    }
    tile = pack_tile(pixels);
  }
  doc.layers.push_back(std::move(layer));
  SaveBody body = record_stream_body(convert_to_versioned_record(std::move(doc)));
  auto blob = encode_document_blob(std::get<DocumentRecordEncoder>(body.content));
  if (!blob) throw std::runtime_error(blob.error());
  return std::move(*blob);
}

}  // namespace quoril::bench
