// Turning a document's stored record into what a save writes. The ZIP container is the
// normal form: the record (its version set to 70) becomes "manifest.bin" with every tile
// moved out into the tile streams. A single record stream of the lowest version that holds
// the document is written instead while "MORVINEL_CLASSIC_SAVE" asks for it, and whenever
// the container would pass the ZIP32 ceilings; the file loader reads any stream up to the
// file's own size, so that form always reopens. The container is streamed to the file entry
// by entry, each stream's tiles freed once written, so a save holds no second copy of them.
#pragma once

#include "io/native/container/container_layout.h"
#include "io/native/save/save_native.h"
#include "records/stream_versioned.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

enum class SaveForm { Container, RecordStream };

// The form "MORVINEL_CLASSIC_SAVE" selects, read once per process.
SaveForm process_save_form();

// The record of the lowest version (24 to 70) that holds everything the document has.
VersionedDocFile convert_to_versioned_record(DocFile&& record);

// The single record stream body of a versioned record, followed by `extras` (the block of
// settings the record cannot hold, see stream_extras.h) when it is not empty.
SaveBody record_stream_body(VersionedDocFile&& record, std::vector<std::uint8_t> extras = {});

// Every layer and layer mask must carry one cell per canvas tile: a list of another length
// would save its pixels blank (or not at all) while the save reports success. The error
// names the layer.
std::expected<void, std::string> check_record_tile_lists(const DocFile& record);

// The body to save for a document record in the given form, with the encoded drawing aids
// entry when there is one (a record stream carries it in the block after the record). Errors: those of
// check_record_tile_lists, "native manifest encode failed: {}"; a container past the ZIP32
// ceilings falls back to the record stream.
std::expected<SaveBody, std::string> write_native_container(
    DocFile&& record, std::optional<std::vector<std::uint8_t>> thumbnail,
    SaveForm form = process_save_form(), std::optional<std::vector<std::uint8_t>> aids = std::nullopt);

// The fallback once a container could not be assembled: the detached tiles go back into the
// record's grids and the record is saved as a single stream, the drawing aids entry and the
// kerning list in the block after it.
SaveBody record_stream_fallback(DocFile&& record, std::vector<ContainerTileStream>&& streams,
                                const std::optional<std::vector<std::uint8_t>>& aids = std::nullopt);

}  // namespace quoril
