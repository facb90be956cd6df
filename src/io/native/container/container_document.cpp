/*
 * Turns an opened container into a document record, and can encode that record again as a single
 * stream. The manifest is decoded, checked, filled with defaults and raised to the current
 * version; the optional side entries are then merged in, and the tiles come last. A bad manifest
 * is an error, while a damaged side entry becomes a warning and the document still opens.
 * rebuild_container_stream runs the same reading path before encoding.
 */
#include "io/native/container/container_document.h"

#include "common/memory_guard.h"
#include "io/native/container/container_layout.h"
#include "io/native/container/container_reader.h"
#include "io/native/container/drawing_aids_entry.h"
#include "io/native/load/upgrade_block_checks.h"
#include "io/native/container/text_kerning_entry.h"
#include "io/native/load/upgrade_document.h"
#include "records/doc_file.h"
#include "records/record_writer.h"

#include <fmt/format.h>

#include <new>

namespace quoril {

// Pairs each grid with its layer id. The pointers lead into the record's vectors, so adding layers
// or masks while these lists are in use could leave them dangling.
RecordTileGrids::RecordTileGrids(DocFile& record) {
  for (auto& layer : record.layers) layers.push_back({layer.id, &layer.tiles});
  for (auto& mask : record.masks) masks.push_back({mask.layer_id, &mask.tiles});
  for (auto& mask : record.folder_masks) folder_masks.push_back({mask.layer_id, &mask.tiles});
}

std::expected<ContainerRecord, std::string> read_container_record(OpenedContainer&& opened) {
  auto decoded = decode_manifest_doc_file(opened.manifest_record());
  if (!decoded)
    return std::unexpected(fmt::format("the document's manifest failed to decode: {}",
                                       decoded.error().message()));
  // The vector metadata is refused before any tile stream is read: a document that cannot be
  // opened reports why, not a list of damaged tiles first.
  if (decoded->version >= 61) {
    if (auto ok = validate_advanced_data(decoded->advanced); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (decoded->version >= 60) {
    if (auto ok = validate_text_layouts(decoded->text_layouts); !ok) return std::unexpected(std::move(ok.error()));
  }
  ContainerRecord out{std::move(*decoded), {}, std::nullopt};
  // Needs the original version to know which fields the file lacked; stamping the current version
  // first would hide that.
  apply_upgrade_defaults(out.record, out.record.version);
  out.record.version = kManifestVersion;
  std::vector<std::string> entry_damage;
  // The first entry of each name is used, even if it is damaged; later ones with the same name are
  // ignored.
  bool aids_seen = false, kerning_seen = false;
  for (const ContainerEntry& entry : opened.entries) {
    if (entry.name == kDrawingAidsEntryName && !aids_seen) {
      aids_seen = true;
      auto aids = decode_drawing_aids(entry.data);
      if (aids) out.drawing_aids = *aids;
      else entry_damage.push_back(fmt::format("{}: {}; symmetry and perspective start at their defaults",
                                              kDrawingAidsEntryName, aids.error()));
    } else if (entry.name == kTextKerningEntryName && !kerning_seen) {
      kerning_seen = true;
      auto lists = decode_text_kerning(entry.data);
      // Taken over as a whole or not at all: if decoding fails, these record fields keep the
      // values they already had.
      if (lists) {
        out.record.text_kerning_off = std::move(lists->kerning_off);
        out.record.gradient_focal_radii = std::move(lists->focal_radii);
        out.record.color_mixing = lists->color_mixing;
        out.record.folder_fills = std::move(lists->folder_fills);
        attach_export_set_layers(out.record.advanced.deliverables, lists->export_set_layers);
        out.record.layer_knockouts = std::move(lists->knockouts);
        out.record.bottom_is_background = lists->bottom_is_background;
        out.record.effect_shapes = std::move(lists->effect_shapes);
        out.record.effect_strength_in_colour = lists->effect_strength_in_colour;
      } else {
        // The damage is collected apart from the container's own warnings, so that it can follow
        // their summary.
        entry_damage.push_back(fmt::format("{}: {}; text objects keep the font's kerning",
                                           kTextKerningEntryName, lists.error()));
      }
    }
  }
  opened.entries.clear();  // the manifest is decoded; the tiles go to the record next
  // The grids are gathered now, when the record has reached its final place in out and its side
  // data is merged, because they point straight into it.
  attach_container_tile_streams(opened, RecordTileGrids(out.record).lists());
  out.warnings = summarize_damage_warnings(std::move(opened.warnings));
  for (std::string& damage : entry_damage) out.warnings.push_back(std::move(damage));
  return out;
}

// Takes the record and the warnings from the read result; the drawing aids setup does not go into
// the stream.
std::expected<RebuiltContainerStream, std::string> rebuild_container_stream(
    std::span<const std::uint8_t> container) {
  auto opened = open_native_container(container);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto read = read_container_record(std::move(*opened));
  if (!read) return std::unexpected(std::move(read.error()));
  const DocFile& record = read->record;
  RebuiltContainerStream rebuilt;
  rebuilt.warnings = std::move(read->warnings);

  // The container's size serves as an estimate of the stream's size. A refusal by the memory check
  // and a failed reserve end in the same message, so the user gets an error and not an escaping
  // exception.
  try {
    if (!allocation_may_succeed(container.size())) throw std::bad_alloc();
    rebuilt.stream.reserve(container.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected("not enough memory to rebuild the document stream");
  }
  // The stamp must stand before the record. Assigning it keeps the capacity reserved above.
  rebuilt.stream.assign(kDocumentStamp.begin(), kDocumentStamp.end());
  ByteVectorSink sink(rebuilt.stream);
  if (auto encoded = encode_manifest_body(record, sink); !encoded)
    return std::unexpected(
        fmt::format("native manifest re-encode failed: {}", encoded.error().message()));
  return rebuilt;
}

}  // namespace quoril
