/*
 * Turns a stored document record into a body that writes itself to a sink later.
 * write_native_container checks the tile lists, then either wraps the record as a single stream or
 * detaches its tiles, encodes the rest as a manifest and plans a container. If the plan fails, the
 * tiles go back and the record takes the stream path after all. What the record has no field for
 * travels beside it, as container entries or as extra bytes after the stream. The returned bodies
 * own their data through shared pointers, so they outlive the call.
 */
#include "io/native/save/save_document.h"

#include "common/assert.h"
#include "common/environment.h"
#include "io/native/container/container_document.h"
#include "io/native/container/container_writer.h"
#include "io/native/container/stream_extras.h"
#include "io/native/container/text_kerning_entry.h"
#include "records/record_writer.h"
#include "io/native/save/save_record_version.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace quoril {

namespace {

// The layouts of versions 31 to 38 carry only adjustments of version 35 or lower; the version
// choice picks 41 or 65 first for any newer kind.
void check_adjustment_format(std::uint32_t version, std::optional<std::uint32_t> adjustments) {
  if (!adjustments || *adjustments <= 35) return;
  if (version >= 36 && version <= 38)
    panic(fmt::format("v{} wrapper cannot encode adjustment format {}", version, *adjustments));
  if (version >= 31 && version <= 35)
    panic(fmt::format("internal error: entered unreachable code: validated adjustment version {}",
                      *adjustments));
}

}  // namespace

std::expected<void, std::string> check_record_tile_lists(const DocFile& record) {
  // Cells across times cells down in 32 bits, saturating, as the grid itself counts them.
  const std::uint64_t across = (std::uint64_t{record.width} + 255) / 256;
  // Rounds up, so a partly covered tile counts as a whole one: 1000 by 300 gives 4 across and 2
  // down, 8 cells. The 64-bit sum keeps the added 255 from wrapping.
  const std::uint64_t down = (std::uint64_t{record.height} + 255) / 256;
  const std::uint64_t cells = std::min<std::uint64_t>(across * down, UINT32_MAX);
  const auto refuse = [&](std::string_view what, std::string_view name, std::size_t found) {
    return std::unexpected(fmt::format(
        "{} \"{}\" cannot be saved: it holds {} tiles where the canvas has {}", what, name,
        found, cells));
  };
  for (const auto& layer : record.layers)
    if (layer.tiles.size() != cells) return refuse("layer", layer.name, layer.tiles.size());
  for (const auto& mask : record.masks) {
    if (mask.tiles.size() == cells) continue;
    // A mask stores just its layer's id, so the name is looked up for the message; a mask whose
    // layer is not in the record is reported by the id itself.
    const auto owner = std::ranges::find(record.layers, mask.layer_id, &LayerData::id);
    const std::string name =
        owner != record.layers.end() ? owner->name : fmt::format("{}", mask.layer_id);
    return refuse("the mask of layer", name, mask.tiles.size());
  }
  return {};
}

SaveForm process_save_form() {
  return container_save_switch() ? SaveForm::Container : SaveForm::RecordStream;
}

VersionedDocFile convert_to_versioned_record(DocFile&& record) {
  // The facts must be gathered before the last line moves the record away, since both the version
  // choice and the adjustment check depend on them.
  const RecordVersionFacts facts = record_version_facts(record);
  const std::uint32_t version = choose_record_version(facts);
  check_adjustment_format(version, facts.max_adjustment_version);
  return versioned_doc_file(std::move(record), version);
}

SaveBody record_stream_body(VersionedDocFile&& record, std::vector<std::uint8_t> extras) {
  // Shared ownership lets the encoder be copied without duplicating the record, and keeps record
  // and extras alive until the save runs.
  auto owned = std::make_shared<VersionedDocFile>(std::move(record));
  auto tail = std::make_shared<const std::vector<std::uint8_t>>(std::move(extras));
  return SaveBody{DocumentRecordEncoder([owned, tail](RecordSink& sink) -> std::expected<void, EncodeError> {
    // A failed encode returns here before the extras are written, and so does a successful one
    // that has none to add.
    if (auto encoded = encode_versioned_doc_file(*owned, sink); !encoded || tail->empty()) return encoded;
    return sink.write(*tail);
  })};
}

namespace {

// The result is a view into the argument, which must stay alive as long as the span is used.
// Absent bytes stay absent and are not turned into an empty span.
std::optional<std::span<const std::uint8_t>> optional_bytes(const std::optional<std::vector<std::uint8_t>>& b) {
  return b ? std::optional<std::span<const std::uint8_t>>(*b) : std::nullopt;
}

// The entry of the text objects with kerning off, of the gradients' focal circles, of a
// colour mixing other than linear light, of the folders' Fill, of the layers export sets take
// and of the knockout layers, and a bottom layer that is no Background; none when the document
// has none of these.
std::optional<std::vector<std::uint8_t>> kerning_entry(const DocFile& record) {
  const std::vector<ExportSetLayers> set_layers = export_set_layers_of(record.advanced.deliverables);
  // Each value tested here is the one a reader may assume when there is no entry, so a field added
  // to the entry needs its own test; without it, a document that differs in that field alone would
  // lose it on save.
  if (record.text_kerning_off.empty() && record.gradient_focal_radii.empty() && record.color_mixing == 0 &&
      record.folder_fills.empty() && set_layers.empty() && record.layer_knockouts.empty() &&
      record.bottom_is_background && record.effect_shapes.empty() && !record.effect_strength_in_colour)
    return std::nullopt;
  return encode_text_kerning(record.text_kerning_off, record.gradient_focal_radii, record.color_mixing,
                             record.folder_fills, set_layers, record.layer_knockouts, record.bottom_is_background,
                             record.effect_shapes, record.effect_strength_in_colour);
}

// What the record cannot hold, in the block after it: the drawing aids, the text objects
// with kerning off and the focal circles.
std::vector<std::uint8_t> record_extras(const DocFile& record, const std::optional<std::vector<std::uint8_t>>& aids) {
  return encode_stream_extras(optional_bytes(aids), optional_bytes(kerning_entry(record)));
}

}  // namespace

SaveBody record_stream_fallback(DocFile&& record, std::vector<ContainerTileStream>&& streams,
                                const std::optional<std::vector<std::uint8_t>>& aids) {
  // The tiles have to be back in the grids before the conversion, because the single stream
  // encodes them as part of the record.
  restore_container_tile_streams(std::move(streams), RecordTileGrids(record).lists());
  // Built while the record is still whole; the next line moves it out.
  std::vector<std::uint8_t> extras = record_extras(record, aids);
  return record_stream_body(convert_to_versioned_record(std::move(record)), std::move(extras));
}

std::expected<SaveBody, std::string> write_native_container(
    DocFile&& record, std::optional<std::vector<std::uint8_t>> thumbnail, SaveForm form,
    std::optional<std::vector<std::uint8_t>> aids) {
  // Runs before the form is chosen, so both forms refuse a bad tile list, and before any tile is
  // detached, so the lengths compared are those of the full grids.
  if (auto grids = check_record_tile_lists(record); !grids)
    return std::unexpected(std::move(grids.error()));
  if (form == SaveForm::RecordStream) {
    // The extras read the record and therefore come before the move. The thumbnail has no place in
    // this form and is dropped.
    std::vector<std::uint8_t> extras = record_extras(record, aids);
    return record_stream_body(convert_to_versioned_record(std::move(record)), std::move(extras));
  }

  record.version = kManifestVersion;
  // Taking the tiles out first keeps their pixels out of the manifest encoded below. From here on
  // the record is incomplete until the streams are restored.
  auto streams = detach_container_tile_streams(RecordTileGrids(record).lists());

  std::vector<std::uint8_t> manifest;
  manifest.reserve(1024);
  // The stamp goes in ahead of the encoded body, so the sink has to be attached after this
  // assignment, which replaces the vector's contents.
  manifest.assign(kDocumentStamp.begin(), kDocumentStamp.end());
  ByteVectorSink sink(manifest);
  if (auto encoded = encode_manifest_body(record, sink); !encoded)
    return std::unexpected(
        fmt::format("native manifest encode failed: {}", encoded.error().message()));

  std::optional<std::vector<std::uint8_t>> kerning = kerning_entry(record);
  // The plan comes before any output, so a container that cannot be written is found while record
  // and streams are both still in hand and the fallback can rebuild the document from them.
  if (!plan_native_container(manifest, streams, optional_bytes(thumbnail), optional_bytes(aids), optional_bytes(kerning)))
    return record_stream_fallback(std::move(record), std::move(streams), aids);
  // The record is no longer needed: its tiles travel in the streams, the rest in the manifest.
  struct Pending {
    std::vector<std::uint8_t> manifest;
    std::vector<ContainerTileStream> streams;
    std::optional<std::vector<std::uint8_t>> thumbnail;
    std::optional<std::vector<std::uint8_t>> aids;
    std::optional<std::vector<std::uint8_t>> kerning;
  };
  // The plan only viewed these buffers; now they move into one shared block, since the writer runs
  // after this function's locals are gone.
  auto pending = std::make_shared<Pending>(Pending{std::move(manifest), std::move(streams), std::move(thumbnail),
                                                   std::move(aids), std::move(kerning)});
  return SaveBody{ContainerStreamWriter(
      [pending](RecordSink& out) -> std::expected<void, std::string> {
        // The spans are formed at write time from the shared block, not captured earlier, so they
        // point at the buffers in their final place.
        return stream_native_container(out, pending->manifest, pending->streams,
                                       optional_bytes(pending->thumbnail), true, optional_bytes(pending->aids),
                                       optional_bytes(pending->kerning));
      })};
}

}  // namespace quoril
