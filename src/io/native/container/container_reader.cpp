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

std::span<const std::uint8_t> OpenedContainer::manifest_record() const {
  return std::span<const std::uint8_t>(entries[manifest_index].data)
      .subspan(kDocumentStamp.size());
}

std::expected<OpenedContainer, std::string> open_native_container(
    std::span<const std::uint8_t> container) {
  auto walked = walk_zip_archive(container, ZipFaultPolicy::ContinuePastFaults);
  if (!walked)
    return std::unexpected(fmt::format("not a readable Quoril container: {}", walked.error()));

  OpenedContainer opened;
  opened.warnings = new_damage_warnings();
  opened.entries.reserve(walked->size());
  for (auto& item : *walked) {
    if (item.data) {
      opened.entries.push_back({std::move(item.name), std::move(*item.data)});
    } else {
      push_damage_warning(opened.warnings, fmt::format("{}: {}", item.name,
                                                       describe_zip_entry_fault(item.data.error())));
    }
  }
  walked->clear();

  const auto find = [&](std::string_view name) {
    return std::find_if(opened.entries.begin(), opened.entries.end(),
                        [&](const ContainerEntry& e) { return e.name == name; });
  };
  const auto mimetype = find(kMimetypeEntryName);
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
    if (t.slot >= owner.size()) {
      push_damage_warning(warnings,
                          fmt::format("{}: tile slot {} is out of range", entry_name, t.slot));
      continue;
    }
    owner[t.slot] = std::move(t.bytes);
  }
  tiles.clear();
}

void attach_container_tile_streams(const std::vector<ContainerEntry>& entries,
                                   const TileOwnerLists& owners, DamageWarnings& warnings) {
  const struct {
    TileFolder folder;
    std::span<const TileOwner> owners;
    const char* missing;
  } folders[] = {
      {TileFolder::Layers, owners.layers, "no such layer"},
      {TileFolder::Masks, owners.masks, "no such layer mask"},
      {TileFolder::FolderMasks, owners.folder_masks, "no such folder mask"},
  };
  for (const auto& entry : entries) {
    for (const auto& f : folders) {
      const auto id = parse_tile_entry_name(entry.name, tile_folder_name(f.folder));
      if (!id) continue;
      auto tiles = parse_tile_stream(entry.data);
      if (!tiles) {
        push_damage_warning(warnings, fmt::format("{}: {}", entry.name, tiles.error()));
        break;
      }
      const auto owner = std::find_if(f.owners.begin(), f.owners.end(),
                                      [&](const TileOwner& o) { return o.id == *id; });
      if (owner == f.owners.end()) {
        push_damage_warning(warnings, fmt::format("{}: {}", entry.name, f.missing));
        break;
      }
      attach_tile_slots(*owner->tiles, std::move(*tiles), entry.name, warnings);
      break;
    }
  }
}

}  // namespace quoril
