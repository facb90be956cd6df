#include "io/native/container/container_document.h"

#include "common/memory_guard.h"
#include "io/native/container/container_layout.h"
#include "io/native/container/container_reader.h"
#include "io/records/doc_file.h"
#include "io/records/record_writer.h"

#include <fmt/format.h>

#include <new>

namespace quoril {

RecordTileGrids::RecordTileGrids(DocFile& record) {
  for (auto& layer : record.layers) layers.push_back({layer.id, &layer.tiles});
  for (auto& mask : record.masks) masks.push_back({mask.layer_id, &mask.tiles});
  for (auto& mask : record.folder_masks) folder_masks.push_back({mask.layer_id, &mask.tiles});
}

std::expected<RebuiltContainerStream, std::string> rebuild_container_stream(
    std::span<const std::uint8_t> container) {
  auto opened = open_native_container(container);
  if (!opened) return std::unexpected(std::move(opened.error()));

  auto decoded = decode_manifest_doc_file(opened->manifest_record());
  if (!decoded)
    return std::unexpected(fmt::format("the document's manifest failed to decode: {}",
                                       decoded.error().message()));
  DocFile& record = *decoded;
  record.version = kManifestVersion;

  attach_container_tile_streams(opened->entries, RecordTileGrids(record).lists(),
                                opened->warnings);
  opened->entries.clear();  // the record owns the tiles now
  RebuiltContainerStream rebuilt;
  rebuilt.warnings = summarize_damage_warnings(std::move(opened->warnings));

  try {
    if (!allocation_may_succeed(container.size())) throw std::bad_alloc();
    rebuilt.stream.reserve(container.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected("not enough memory to rebuild the document stream");
  }
  rebuilt.stream.assign(kDocumentStamp.begin(), kDocumentStamp.end());
  ByteVectorSink sink(rebuilt.stream);
  if (auto encoded = encode_manifest_body(record, sink); !encoded)
    return std::unexpected(
        fmt::format("native manifest re-encode failed: {}", encoded.error().message()));
  return rebuilt;
}

}  // namespace quoril
