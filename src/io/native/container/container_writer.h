// Writing the native document container (layout in container_layout.h) from an encoded
// manifest, the tile streams detached from the document's grids, the optional drawing aids
// and kerning entries and an optional thumbnail.
// The sizes are planned first, so a container past the ZIP32 ceilings is known before a byte
// is written. Saving streams the archive to its file entry by entry (each tile stream's CRC
// is computed over its tiles before its header goes out); nothing is assembled whole.
#pragma once

#include "io/native/container/container_layout.h"
#include "records/record_writer.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

// `manifest` is the whole "manifest.bin" ("MORVINEL" and the record). `streams` come in
// entry order: layers, then layer masks, then folder masks, each in record order. A failure
// (the size, ceiling and memory texts of the planning step) leaves the streams untouched, so
// the caller can put their tiles back and save another way.
std::expected<std::vector<std::uint8_t>, std::string> assemble_native_container(
    std::span<const std::uint8_t> manifest, std::span<const ContainerTileStream> streams,
    std::optional<std::span<const std::uint8_t>> thumbnail,
    std::optional<std::span<const std::uint8_t>> aids = std::nullopt,
    std::optional<std::span<const std::uint8_t>> kerning = std::nullopt);

// The size plan of that container: the planning step's errors, checked before writing.
std::expected<ContainerSizePlan, std::string> plan_native_container(
    std::span<const std::uint8_t> manifest, std::span<const ContainerTileStream> streams,
    std::optional<std::span<const std::uint8_t>> thumbnail,
    std::optional<std::span<const std::uint8_t>> aids = std::nullopt,
    std::optional<std::span<const std::uint8_t>> kerning = std::nullopt);

// Writes the same bytes to `sink`, one entry at a time. When `release_tiles` is set each
// stream's tiles are freed once they are written, so the memory a save holds falls as it
// goes (the streams can then no longer go back to their grids). Errors: the planning step's,
// or the sink's "encode failed: {}".
std::expected<void, std::string> stream_native_container(
    RecordSink& sink, std::span<const std::uint8_t> manifest,
    std::span<ContainerTileStream> streams,
    std::optional<std::span<const std::uint8_t>> thumbnail, bool release_tiles,
    std::optional<std::span<const std::uint8_t>> aids = std::nullopt,
    std::optional<std::span<const std::uint8_t>> kerning = std::nullopt);

// Takes the tiles out of every grid that holds any (leaving its cells empty): layers, then
// layer masks, then folder masks, each in record order. Grids without tiles get no stream.
std::vector<ContainerTileStream> detach_container_tile_streams(const TileOwnerLists& owners);

// Puts every stream's tiles back into the grid they were taken from, after a container could
// not be assembled. The streams must come from these very lists.
void restore_container_tile_streams(std::vector<ContainerTileStream>&& streams,
                                    const TileOwnerLists& owners);

}  // namespace quoril
