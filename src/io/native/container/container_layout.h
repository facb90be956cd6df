// The native document container: a ZIP of stored entries in this order:
//   "mimetype"                  the 20 bytes "application/x-quoril"
//   "manifest.bin"              "MORVINEL", then the document record (version 70)
//   "layers/{id}.tiles"         a tile stream per raster layer that has tiles, record order
//   "masks/{id}.tiles"          a tile stream per layer mask that has tiles
//   "gmasks/{id}.tiles"         a tile stream per folder mask that has tiles
//   "aids.bin"                  the symmetry and perspective setup, when the document has one
//   "kerning.bin"               the text objects set to no kerning and the radial gradients' focal
//                               circles, when there are any
//   "Thumbnails/thumbnail.png"  only when a thumbnail is supplied
// The manifest's tile lists keep one empty cell per grid cell: tiles travel in the streams.
// Sizes are planned before anything is allocated so a container past the ZIP32 ceilings
// (4 GiB, 65,535 entries) is known before any copy is made.
#pragma once

#include "io/native/container/tile_stream.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

inline constexpr std::string_view kMimetypeEntryName = "mimetype";
inline constexpr std::string_view kContainerMimetype = "application/x-quoril";
inline constexpr std::string_view kManifestEntryName = "manifest.bin";
inline constexpr std::string_view kThumbnailEntryName = "Thumbnails/thumbnail.png";
inline constexpr std::string_view kDrawingAidsEntryName = "aids.bin";
inline constexpr std::string_view kTextKerningEntryName = "kerning.bin";
inline constexpr std::string_view kDocumentStamp = "MORVINEL";
inline constexpr std::uint32_t kManifestVersion = 70;
inline constexpr std::uint32_t kOldestManifestVersion = 42;

// The tiles of one grid on their way into (or out of) a container. `owner_index` is the
// owner's position in its record list, so the tiles go back to exactly that grid.
struct ContainerTileStream {
  TileFolder folder = TileFolder::Layers;
  std::uint64_t owner_id = 0;
  std::vector<TileStreamEntry> tiles;
  std::size_t owner_index = 0;
};

// A grid that tile streams come from or go to: its owner's id and its cell list.
struct TileOwner {
  std::uint64_t id = 0;
  TileSlotList* tiles = nullptr;
};

// The grids of a document record, in record order. Reading, the first owner with an id
// receives that id's stream.
struct TileOwnerLists {
  std::span<const TileOwner> layers;
  std::span<const TileOwner> masks;
  std::span<const TileOwner> folder_masks;
};

// One entry after the manifest, as size planning sees it.
struct PlannedEntry {
  std::uint64_t name_length = 0;
  std::uint64_t data_length = 0;
};

struct ContainerSizePlan {
  std::uint64_t local_size = 0;
  std::uint64_t central_size = 0;
  std::uint64_t total_size = 0;
  std::uint64_t entry_count = 0;
};

// Plans the container of a manifest, its tile stream entries, an optional thumbnail and an
// optional drawing aids and kerning entries. Pure arithmetic, checked against 64-bit overflow
// and the ZIP32 ceilings.
std::expected<ContainerSizePlan, std::string> plan_container_size(
    std::uint64_t manifest_length, std::span<const PlannedEntry> streams,
    std::optional<std::uint64_t> thumbnail_length,
    std::optional<std::uint64_t> aids_length = std::nullopt,
    std::optional<std::uint64_t> kerning_length = std::nullopt);

}  // namespace quoril
