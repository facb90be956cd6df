// The native container and the document record it carries. Reading: the manifest of any
// version from 42 to 70 is decoded, carried into the version 70 field set and receives the
// tiles of the container's tile streams; the loader upgrades that record as it would a
// version 70 stream's, the container's damage warnings standing before its own. The record
// can also be encoded again as a version 70 single record stream ("MORVINEL" and the record).
#pragma once

#include "io/native/container/container_layout.h"
#include "io/native/container/container_reader.h"
#include "document/view_aids.h"
#include "records/doc_file.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

struct DocFile;

// The grids of a record that tile streams fill or come from: its layers, layer masks and
// folder masks, in record order. Points into the record, which must outlive it.
struct RecordTileGrids {
  std::vector<TileOwner> layers, masks, folder_masks;

  explicit RecordTileGrids(DocFile& record);
  TileOwnerLists lists() const { return {layers, masks, folder_masks}; }
};

// The record a container carries: its manifest carried into the version 70 fields, with the
// tiles of the container's streams in its grids, the damage warnings (summary included) and
// the drawing aids setup. A damaged aids entry is one warning; the aids start at defaults.
struct ContainerRecord {
  DocFile record;
  std::vector<std::string> warnings;
  std::optional<DrawingAidsSetup> drawing_aids;  // from "aids.bin", when sound
};

// From an opened container, whose tile entries are freed as their tiles move into the
// record: the extracted container and the record never both hold the tiles whole. Errors
// are the messages the user sees.
std::expected<ContainerRecord, std::string> read_container_record(OpenedContainer&& opened);

struct RebuiltContainerStream {
  std::vector<std::uint8_t> stream;     // "MORVINEL", then the version 70 record
  std::vector<std::string> warnings;    // damage warnings, the summary line included
};

// Errors are the messages the user sees; warnings are discarded with them.
std::expected<RebuiltContainerStream, std::string> rebuild_container_stream(
    std::span<const std::uint8_t> container);

}  // namespace quoril
