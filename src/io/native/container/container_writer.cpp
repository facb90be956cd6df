#include "io/native/container/container_writer.h"

#include "common/assert.h"
#include "common/memory_guard.h"
#include "io/native/container/zip_writer.h"

#include <limits>
#include <new>

namespace quoril {

namespace {

std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::span<const TileOwner> owners_of(const TileOwnerLists& owners, TileFolder folder) {
  switch (folder) {
    case TileFolder::Layers: return owners.layers;
    case TileFolder::Masks: return owners.masks;
    case TileFolder::FolderMasks: return owners.folder_masks;
  }
  return {};
}

}  // namespace

std::vector<ContainerTileStream> detach_container_tile_streams(const TileOwnerLists& owners) {
  std::vector<ContainerTileStream> streams;
  for (const TileFolder folder : {TileFolder::Layers, TileFolder::Masks, TileFolder::FolderMasks}) {
    const auto list = owners_of(owners, folder);
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto tiles = detach_tile_slots(*list[i].tiles);
      if (!tiles.empty()) streams.push_back({folder, list[i].id, std::move(tiles), i});
    }
  }
  return streams;
}

void restore_container_tile_streams(std::vector<ContainerTileStream>&& streams,
                                    const TileOwnerLists& owners) {
  for (auto& stream : streams) {
    const auto list = owners_of(owners, stream.folder);
    const bool found =
        stream.owner_index < list.size() && list[stream.owner_index].id == stream.owner_id;
    switch (stream.folder) {
      case TileFolder::Layers:
        QUORIL_ASSERT(found, "native layer stream came from this exact manifest");
        break;
      case TileFolder::Masks:
        QUORIL_ASSERT(found, "native mask stream came from this exact manifest");
        break;
      case TileFolder::FolderMasks:
        QUORIL_ASSERT(found, "native folder-mask stream came from this exact manifest");
        break;
    }
    restore_tile_stream_into_grid(*list[stream.owner_index].tiles, std::move(stream.tiles));
  }
  streams.clear();
}

std::expected<std::vector<std::uint8_t>, std::string> assemble_native_container(
    std::span<const std::uint8_t> manifest, std::span<const ContainerTileStream> streams,
    std::optional<std::span<const std::uint8_t>> thumbnail) {
  std::vector<std::string> names;
  std::vector<PlannedEntry> planned;
  names.reserve(streams.size());
  planned.reserve(streams.size());
  for (const auto& s : streams) {
    const auto size = tile_stream_size(s.tiles);
    if (!size) return std::unexpected(size.error());
    names.push_back(tile_entry_name(s.folder, s.owner_id));
    planned.push_back({names.back().size(), *size});
  }
  const auto plan = plan_container_size(
      manifest.size(), planned,
      thumbnail ? std::optional<std::uint64_t>(thumbnail->size()) : std::nullopt);
  if (!plan) return std::unexpected(plan.error());

  StoredZipBuilder builder;
  try {
    if (!allocation_may_succeed(plan->total_size + plan->central_size)) throw std::bad_alloc();
    builder.local.reserve(plan->total_size);
    builder.central.reserve(plan->central_size);
  } catch (const std::bad_alloc&) {
    return std::unexpected("not enough memory to assemble native container");
  }

  append_stored_zip_entry(builder, kMimetypeEntryName, text_bytes(kContainerMimetype));
  append_stored_zip_entry(builder, kManifestEntryName, manifest);
  // Each stream is written straight into the archive: no buffer of its own to allocate,
  // fill and copy again.
  for (std::size_t i = 0; i < streams.size(); ++i) {
    write_tile_stream(streams[i].tiles,
                      open_stored_zip_entry(builder, names[i], planned[i].data_length));
    seal_stored_zip_entry(builder);
  }
  if (thumbnail) append_stored_zip_entry(builder, kThumbnailEntryName, *thumbnail);
  return finish_zip_archive(std::move(builder));
}

}  // namespace quoril
