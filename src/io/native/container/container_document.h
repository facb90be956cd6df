// The native container and the document record it carries. Reading: the manifest of any
// version from 42 to 70 is decoded, carried into the version 70 field set, receives the
// tiles of the container's tile streams, and is encoded again as a version 70 single record
// stream ("MORVINEL" and the record), which the stream loader then opens like any other;
// the container's damage warnings travel beside it, to stand before the loader's own.
#pragma once

#include "io/native/container/container_layout.h"

#include <cstdint>
#include <expected>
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

struct RebuiltContainerStream {
  std::vector<std::uint8_t> stream;     // "MORVINEL", then the version 70 record
  std::vector<std::string> warnings;    // damage warnings, the summary line included
};

// Errors are the messages the user sees; warnings are discarded with them.
std::expected<RebuiltContainerStream, std::string> rebuild_container_stream(
    std::span<const std::uint8_t> container);

}  // namespace quoril
