/*
 * Opens a container and hands its tiles back to the grids they belong to, in two steps with the
 * caller's manifest decoding between them. open_native_container walks the archive once, turns
 * damaged entries into warnings, sorts the sound ones into plain and tile entries, and then checks
 * the mimetype and the manifest. The caller decodes manifest_record() and passes the resulting
 * grids to attach_container_tile_streams, which uses up the tile entries. Both steps push into the
 * same warning list, so its limit spans the whole read and summarize_damage_warnings has to come
 * after the last of them.
 */
#include "io/native/container/container_reader.h"

#include "io/native/container/container_layout.h"
#include "io/native/container/zip_layout.h"

#include <fmt/format.h>

#include <algorithm>

namespace quoril {

DamageWarnings new_damage_warnings() {
  DamageWarnings warnings;
  warnings.texts.reserve(kKeptDamageWarnings + 1);  // room for the summary line too
  return warnings;
}

// Twenty calls on a fresh list leave 16 texts and omitted = 4, which summarize_damage_warnings
// turns into 17 lines.
void push_damage_warning(DamageWarnings& warnings, std::string text) {
  if (warnings.texts.size() >= kKeptDamageWarnings) {
    ++warnings.omitted;
    return;
  }
  warnings.texts.push_back(std::move(text));
}

std::vector<std::string> summarize_damage_warnings(DamageWarnings&& warnings) {
  std::vector<std::string> texts = std::move(warnings.texts);
  if (warnings.omitted != 0)
    texts.push_back(fmt::format("{} additional native container damage warning{} omitted",
                                warnings.omitted, warnings.omitted == 1 ? "" : "s"));
  return texts;
}

// Needs a successful open, which proved that the stamp and four version bytes are there. The span
// points into `entries`, so it lasts only as long as that entry's data stays in place.
std::span<const std::uint8_t> OpenedContainer::manifest_record() const {
  return std::span<const std::uint8_t>(entries[manifest_index].data)
      .subspan(kDocumentStamp.size());
}

namespace {

constexpr TileFolder kTileFolders[] = {TileFolder::Layers, TileFolder::Masks,
                                       TileFolder::FolderMasks};

// Tile entries are parsed as the walk reads them, into the walk's item slots.
class TileEntryParser final : public ZipStreamedEntries {
 public:
  bool wants(std::string_view name) const override { return match(name).has_value(); }
  // `index` is the position of the item in the walk. Growing to index + 1 fills gaps with empty
  // results: tile entries at items 2 and 5 leave slots 0, 1, 3 and 4 as empty lists that nobody
  // takes.
  void consume(std::size_t index, ZipEntryReader& reader) override {
    if (parsed_.size() <= index) parsed_.resize(index + 1);
    parsed_[index] = parse_tile_stream(reader);
  }
  // Gives both the folder and the owner's id, so "layers/7.tiles" yields Layers and 7; a name that
  // fits none of the three folders yields nothing.
  static std::optional<std::pair<TileFolder, std::uint64_t>> match(std::string_view name) {
    for (const TileFolder folder : kTileFolders)
      if (auto id = parse_tile_entry_name(name, tile_folder_name(folder)))
        return std::pair{folder, *id};
    return std::nullopt;
  }
  // Moves the result out, so it is good for one call per index, and only for an index that
  // consume() has filled.
  std::expected<std::vector<TileStreamEntry>, std::string> take(std::size_t index) {
    return std::move(parsed_[index]);
  }

 private:
  std::vector<std::expected<std::vector<TileStreamEntry>, std::string>> parsed_;
};

}  // namespace

std::expected<OpenedContainer, std::string> open_native_container(
    std::span<const std::uint8_t> container) {
  ZipSource source = ZipSource::over_bytes(container);
  return open_native_container(source);
}

std::expected<OpenedContainer, std::string> open_native_container(ZipSource& source) {
  TileEntryParser parser;
  auto walked = walk_zip_archive(source, ZipFaultPolicy::ContinuePastFaults, &parser);
  // Tested before the walk's own verdict, because a file that could not be read would otherwise be
  // reported as a damaged container.
  if (source.failure()) return std::unexpected(*source.failure());
  if (!walked)
    return std::unexpected(fmt::format("not a readable Quoril container: {}", walked.error()));

  OpenedContainer opened;
  opened.warnings = new_damage_warnings();
  opened.entries.reserve(walked->size());
  // The loop keeps the walk's order and numbering, since `i` is also the key under which the
  // parser stored its result.
  for (std::size_t i = 0; i < walked->size(); ++i) {
    auto& item = (*walked)[i];
    // A faulty tile entry ends here too: whatever the parser made of it is never taken, so none of
    // its tiles reach a grid.
    if (!item.data) {
      push_damage_warning(opened.warnings, fmt::format("{}: {}", item.name,
                                                       describe_zip_entry_fault(item.data.error())));
    } else if (item.streamed) {
      // The name is matched again to recover folder and id, and this must happen before the next
      // statement moves the name away.
      const auto owner = TileEntryParser::match(item.name);
      opened.tile_entries.push_back(
          {std::move(item.name), owner->first, owner->second, parser.take(i)});
    } else {
      opened.entries.push_back({std::move(item.name), std::move(*item.data)});
    }
  }
  walked->clear();

  // Finds the first entry of that name, so a later duplicate is ignored.
  const auto find = [&](std::string_view name) {
    return std::find_if(opened.entries.begin(), opened.entries.end(),
                        [&](const ContainerEntry& e) { return e.name == name; });
  };
  const auto mimetype = find(kMimetypeEntryName);
  // An absent mimetype is survivable but a wrong one is not. A damaged mimetype entry gives two
  // warnings, its own fault from the loop above and this one, because it never reached `entries`.
  if (mimetype == opened.entries.end()) {
    push_damage_warning(
        opened.warnings,
        "mimetype: missing or damaged; the document was identified by its manifest instead");
  } else if (std::string_view(reinterpret_cast<const char*>(mimetype->data.data()),
                              mimetype->data.size()) != kContainerMimetype) {
    return std::unexpected("not a Quoril document (wrong container mimetype)");
  }

  const auto manifest = find(kManifestEntryName);
  if (manifest == opened.entries.end())
    return std::unexpected("the document's manifest is missing or damaged beyond reading");
  const auto& data = manifest->data;
  // The length test comes first because the comparison reads eight bytes. Up to 8 bytes counts as
  // no Quoril stream, 9 to 11 bytes with the right stamp as truncated, and 12 is the shortest
  // manifest that gets as far as the version check.
  if (data.size() <= kDocumentStamp.size() ||
      !std::equal(kDocumentStamp.begin(), kDocumentStamp.end(), data.begin()))
    return std::unexpected("the document's manifest is not a Quoril stream");
  if (data.size() < kDocumentStamp.size() + 4)
    return std::unexpected("the document's manifest is truncated");
  opened.manifest_index = static_cast<std::size_t>(manifest - opened.entries.begin());
  opened.manifest_version = load_le32(data.data() + kDocumentStamp.size());
  if (opened.manifest_version < kOldestManifestVersion ||
      opened.manifest_version > kManifestVersion)
    return std::unexpected(fmt::format("unsupported file version {}", opened.manifest_version));
  return opened;
}

void attach_tile_slots(TileSlotList& owner, std::vector<TileStreamEntry>&& tiles,
                       std::string_view entry_name, DamageWarnings& warnings) {
  for (auto& t : tiles) {
    // With a list of 4 cells, slots 0 to 3 are stored and slot 4 costs a warning; the rest of the
    // stream is still attached.
    if (t.slot >= owner.size()) {
      push_damage_warning(warnings,
                          fmt::format("{}: tile slot {} is out of range", entry_name, t.slot));
      continue;
    }
    owner[t.slot] = std::move(t.bytes);
  }
  tiles.clear();
}

void attach_container_tile_streams(OpenedContainer& opened, const TileOwnerLists& owners) {
  const auto owners_of = [&](TileFolder folder) -> std::pair<std::span<const TileOwner>, const char*> {
    switch (folder) {
      case TileFolder::Layers: return {owners.layers, "no such layer"};
      case TileFolder::Masks: return {owners.masks, "no such layer mask"};
      case TileFolder::FolderMasks: return {owners.folder_masks, "no such folder mask"};
    }
    return {};
  };
  for (auto& entry : opened.tile_entries) {
    auto tiles = std::move(entry.tiles);
    entry.tiles = std::vector<TileStreamEntry>{};
    if (!tiles) {
      push_damage_warning(opened.warnings, fmt::format("{}: {}", entry.name, tiles.error()));
      continue;
    }
    const auto [list, missing] = owners_of(entry.folder);
    // Two tile entries with the same folder and id both land in this owner, and where their slots
    // overlap the later entry wins.
    const auto owner = std::find_if(list.begin(), list.end(),
                                    [&](const TileOwner& o) { return o.id == entry.owner_id; });
    if (owner == list.end()) {
      push_damage_warning(opened.warnings, fmt::format("{}: {}", entry.name, missing));
      continue;
    }
    attach_tile_slots(*owner->tiles, std::move(*tiles), entry.name, opened.warnings);
  }
  opened.tile_entries.clear();
}

}  // namespace quoril
