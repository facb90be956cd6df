// Fuzz target for opening a native document from bytes: both forms (a single record stream of
// any version, and the ZIP container with its manifest and tile streams), then restoring the
// decoded record into a document. Every input must end in a document or an error the user can
// read.
#include "fuzz_driver.h"
#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"
#include "io/native/container/container_layout.h"
#include "io/native/container/container_writer.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore.h"
#include "records/record_io.h"
#include "io_native/stream_fixtures.h"

#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  auto decoded = quoril::decode_document_from_bytes(bytes, size);
  if (!decoded) {
    if (decoded.error().display().empty()) std::abort();
    return 0;
  }
  static const auto store = quoril::make_tile_store(nullptr, 8);
  auto restored = quoril::restore_document(std::move(*decoded), store);
  if (!restored && restored.error().empty()) std::abort();
  return 0;
}

namespace {

// The sample document as a container: manifest, one stream per tiled grid, a thumbnail.
std::vector<uint8_t> container_seed() {
  using namespace quoril;
  DocFile doc = testing::sample_doc_file();
  std::vector<uint8_t> pixels(kTileBytes, 0x80);
  doc.layers[0].tiles[1] = pack_tile(pixels);
  std::vector<TileOwner> layers, masks, folder_masks;
  for (auto& l : doc.layers) layers.push_back({l.id, &l.tiles});
  for (auto& m : doc.masks) masks.push_back({m.layer_id, &m.tiles});
  for (auto& m : doc.folder_masks) folder_masks.push_back({m.layer_id, &m.tiles});
  auto streams = detach_container_tile_streams({layers, masks, folder_masks});
  std::vector<uint8_t> manifest(kDocumentStamp.begin(), kDocumentStamp.end());
  ByteVectorSink sink(manifest);
  if (!encode_manifest_body(doc, sink)) return {};
  const std::vector<uint8_t> thumbnail{0x89, 'P', 'N', 'G'};
  return assemble_native_container(manifest, streams, thumbnail).value_or(std::vector<uint8_t>{});
}

}  // namespace

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  std::vector<std::vector<uint8_t>> seeds;
  auto doc = quoril::testing::sample_doc_file();
  // One real tile (two runs) so restoring reaches the pixel decoder.
  std::vector<uint8_t> pixels(quoril::kTileBytes, 0);
  for (std::size_t i = 0; i < 4096; ++i) pixels[i] = 0xFF;
  doc.layers[0].tiles[1] = quoril::pack_tile(pixels);
  for (uint32_t version : {1u, 2u, 3u, 9u, 17u, 24u, 28u, 29u, 35u, 42u, 50u, 60u, 66u, 70u}) {
    seeds.push_back(quoril::testing::stream_bytes(doc, version));
  }
  seeds.push_back(container_seed());
  return seeds;
}
