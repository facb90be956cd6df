/*
 * Moves tiles out of a document's grids, plans the archive around them and writes it to a sink,
 * entry by entry. plan_entries settles names and sizes first, and write_planned then follows that
 * plan; stream_native_container and assemble_native_container both go through this pair. The first
 * writes to the caller's sink and can free tiles on the way, while the second fills a byte vector
 * and leaves the tiles alone. Tiles that were kept go back through restore_container_tile_streams,
 * which needs the owner lists in the same order as when they were detached.
 */
#include "io/native/container/container_writer.h"

#include "common/assert.h"
#include "common/memory_guard.h"
#include "io/native/container/zip_layout.h"
#include "io/native/container/zip_writer.h"

#include <fmt/format.h>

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
  // This order becomes the order of the tile entries in the archive, since the writer takes the
  // streams as they come.
  for (const TileFolder folder : {TileFolder::Layers, TileFolder::Masks, TileFolder::FolderMasks}) {
    const auto list = owners_of(owners, folder);
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto tiles = detach_tile_slots(*list[i].tiles);
      // A grid without tiles gets no stream and therefore no entry. The stored index counts all
      // owners: if only the third of three layers has tiles, its stream carries owner_index 2, not
      // 0.
      if (!tiles.empty()) streams.push_back({folder, list[i].id, std::move(tiles), i});
    }
  }
  return streams;
}

void restore_container_tile_streams(std::vector<ContainerTileStream>&& streams,
                                    const TileOwnerLists& owners) {
  for (auto& stream : streams) {
    const auto list = owners_of(owners, stream.folder);
    // Looks up by position and uses the id only as a cross-check, so two owners with the same id
    // still get their own tiles back.
    const bool found =
        stream.owner_index < list.size() && list[stream.owner_index].id == stream.owner_id;
    // The cases differ only in the assertion text; the restoring itself is the same for all three
    // folders.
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

namespace {

// names[i] and entries[i] describe streams[i], so the streams must not be reordered between
// planning and writing.
struct PlannedContainer {
  std::vector<std::string> names;
  std::vector<PlannedEntry> entries;
  ContainerSizePlan plan;
};

using OptionalBytes = std::optional<std::span<const std::uint8_t>>;

// Absent and empty are different: no bytes means no entry, while a present span of length 0 is
// planned, and later written, as an empty entry.
std::optional<std::uint64_t> length_of(OptionalBytes bytes) {
  return bytes ? std::optional<std::uint64_t>(bytes->size()) : std::nullopt;
}

std::expected<PlannedContainer, std::string> plan_entries(
    std::span<const std::uint8_t> manifest, std::span<const ContainerTileStream> streams,
    OptionalBytes thumbnail, OptionalBytes aids, OptionalBytes kerning) {
  PlannedContainer out;
  out.names.reserve(streams.size());
  out.entries.reserve(streams.size());
  for (const auto& s : streams) {
    // Only the size is worked out here; the stream's bytes are not produced until they are
    // written.
    const auto size = tile_stream_size(s.tiles);
    if (!size) return std::unexpected(size.error());
    out.names.push_back(tile_entry_name(s.folder, s.owner_id));
    // For layer 7 the name "layers/7.tiles" counts 14 bytes.
    out.entries.push_back({out.names.back().size(), *size});
  }
  const auto plan =
      plan_container_size(manifest.size(), out.entries, length_of(thumbnail), length_of(aids),
                          length_of(kerning));
  if (!plan) return std::unexpected(plan.error());
  out.plan = *plan;
  return out;
}

std::expected<void, std::string> write_planned(
    RecordSink& sink, const PlannedContainer& planned, std::span<const std::uint8_t> manifest,
    std::span<ContainerTileStream> streams, OptionalBytes thumbnail, OptionalBytes aids,
    OptionalBytes kerning, bool release_tiles) {
  StoredZipStream zip(sink);
  auto written = zip.add_entry(kMimetypeEntryName, text_bytes(kContainerMimetype));
  if (written) written = zip.add_entry(kManifestEntryName, manifest);
  for (std::size_t i = 0; written && i < streams.size(); ++i) {
    // Length and checksum go in before the data, so the tiles are gone through once for the
    // checksum and again for writing. The cast loses nothing because the plan has already refused
    // sizes past the ZIP32 ceilings.
    written = zip.begin_entry(planned.names[i],
                              static_cast<std::uint32_t>(planned.entries[i].data_length),
                              tile_stream_crc32(streams[i].tiles));
    // The callback cannot stop the iteration, so after a failed write the remaining pieces are
    // visited but skipped.
    for_each_tile_stream_piece(streams[i].tiles, [&](std::span<const std::uint8_t> b) {
      if (written) written = zip.write_data(b);
    });
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity. It also runs when this stream's write has just failed, so with release_tiles set
    // the tiles of every stream reached are gone and cannot be restored.
    if (release_tiles) std::vector<TileStreamEntry>().swap(streams[i].tiles);
  }
  if (written && aids) written = zip.add_entry(kDrawingAidsEntryName, *aids);
  if (written && kerning) written = zip.add_entry(kTextKerningEntryName, *kerning);
  if (written && thumbnail) written = zip.add_entry(kThumbnailEntryName, *thumbnail);
  if (written) written = zip.finish();
  if (!written) return std::unexpected(fmt::format("encode failed: {}", written.error().message()));
  // Ties the two halves together: an entry added to this function must also be counted in
  // plan_entries, or this assertion fails.
  QUORIL_ASSERT(zip.written() == planned.plan.total_size,
                "a native container fills exactly its planned size");
  return {};
}

}  // namespace

std::expected<ContainerSizePlan, std::string> plan_native_container(
    std::span<const std::uint8_t> manifest, std::span<const ContainerTileStream> streams,
    std::optional<std::span<const std::uint8_t>> thumbnail,
    std::optional<std::span<const std::uint8_t>> aids,
    std::optional<std::span<const std::uint8_t>> kerning) {
  auto planned = plan_entries(manifest, streams, thumbnail, aids, kerning);
  if (!planned) return std::unexpected(std::move(planned.error()));
  return planned->plan;
}

std::expected<void, std::string> stream_native_container(
    RecordSink& sink, std::span<const std::uint8_t> manifest,
    std::span<ContainerTileStream> streams,
    std::optional<std::span<const std::uint8_t>> thumbnail, bool release_tiles,
    std::optional<std::span<const std::uint8_t>> aids,
    std::optional<std::span<const std::uint8_t>> kerning) {
  // A plan that fails returns before the sink has received a byte; an error from write_planned may
  // leave part of an archive in it.
  auto planned = plan_entries(manifest, streams, thumbnail, aids, kerning);
  if (!planned) return std::unexpected(std::move(planned.error()));
  return write_planned(sink, *planned, manifest, streams, thumbnail, aids, kerning, release_tiles);
}

std::expected<std::vector<std::uint8_t>, std::string> assemble_native_container(
    std::span<const std::uint8_t> manifest, std::span<const ContainerTileStream> streams,
    std::optional<std::span<const std::uint8_t>> thumbnail,
    std::optional<std::span<const std::uint8_t>> aids,
    std::optional<std::span<const std::uint8_t>> kerning) {
  auto planned = plan_entries(manifest, streams, thumbnail, aids, kerning);
  if (!planned) return std::unexpected(std::move(planned.error()));
  std::vector<std::uint8_t> archive;
  try {
    // Thrown inside the try so that a refused estimate and a failed reserve end in the same
    // message.
    if (!allocation_may_succeed(planned->plan.total_size)) throw std::bad_alloc();
    archive.reserve(planned->plan.total_size);
  } catch (const std::bad_alloc&) {
    return std::unexpected("not enough memory to assemble native container");
  }
  ByteVectorSink sink(archive);
  // The streams are only read: their tiles stay for the caller to put back.
  const std::span<ContainerTileStream> kept(const_cast<ContainerTileStream*>(streams.data()),
                                            streams.size());
  // The final false is what makes the const_cast above acceptable, since write_planned changes a
  // stream only when it releases tiles.
  if (auto w = write_planned(sink, *planned, manifest, kept, thumbnail, aids, kerning, false); !w)
    return std::unexpected(std::move(w.error()));
  return archive;
}

}  // namespace quoril
