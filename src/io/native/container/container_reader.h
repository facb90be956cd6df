// Reading the native document container, from memory or from an open file, one entry at a
// time. The ZIP walk extracts every entry within the extraction budgets; tile entries are
// parsed as they are read, each tile straight into its own buffer, so neither the file nor
// a tile entry is ever held whole. An entry that fails a check is dropped with a damage
// warning (16 are kept as texts, the rest counted in one closing line), while damage to the
// archive structure, the container's identity or the manifest ends the read. The parsed
// tile streams are then put into the tile lists of the decoded manifest's layers, layer
// masks and folder masks. Warnings come out in this order: entry faults (directory order),
// the mimetype warning, tile warnings, the summary line.
#pragma once

#include "io/native/container/container_layout.h"
#include "io/native/container/tile_stream.h"
#include "io/native/container/zip_reader.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

inline constexpr std::size_t kKeptDamageWarnings = 16;

struct DamageWarnings {
  std::vector<std::string> texts;  // at most kKeptDamageWarnings
  std::uint64_t omitted = 0;
};

DamageWarnings new_damage_warnings();
void push_damage_warning(DamageWarnings& warnings, std::string text);
// The kept texts, followed by "{n} additional native container damage warning{s} omitted"
// when some were omitted.
std::vector<std::string> summarize_damage_warnings(DamageWarnings&& warnings);

// A sound tile entry ("layers/7.tiles" and the like), parsed as it was read.
struct ParsedTileEntry {
  std::string name;
  TileFolder folder = TileFolder::Layers;
  std::uint64_t owner_id = 0;
  std::expected<std::vector<TileStreamEntry>, std::string> tiles;
};

// A container whose entries have been extracted and whose manifest has been identified.
struct OpenedContainer {
  std::vector<ContainerEntry> entries;  // sound entries other than tile entries, directory order
  std::vector<ParsedTileEntry> tile_entries;  // sound tile entries, directory order
  std::size_t manifest_index = 0;       // the first entry named "manifest.bin"
  std::uint32_t manifest_version = 0;   // 42 to 70
  DamageWarnings warnings;

  // The manifest record from its version field on, as the version decoders take it.
  std::span<const std::uint8_t> manifest_record() const;
};

// Walks the container, checks "mimetype" and "manifest.bin", and reads the manifest's
// stamp and version. Errors are the texts the user sees; a failed file read is only in the
// source's failure, which the caller reports instead of any verdict.
std::expected<OpenedContainer, std::string> open_native_container(ZipSource& source);
std::expected<OpenedContainer, std::string> open_native_container(
    std::span<const std::uint8_t> container);

// Stores each tile into its slot of the owner's list, in stream order (a later tile for the
// same slot replaces an earlier one); a slot past the list is dropped with a warning.
void attach_tile_slots(TileSlotList& owner, std::vector<TileStreamEntry>&& tiles,
                       std::string_view entry_name, DamageWarnings& warnings);

// Moves the tiles of every parsed tile entry to its owner (the entries are left empty); a
// stream that did not parse, or whose owner the manifest lacks, becomes a warning.
void attach_container_tile_streams(OpenedContainer& opened, const TileOwnerLists& owners);

}  // namespace quoril
