/*
 * Reads brush files into presets and places those presets in the library. Decoding picks the
 * format by file name, touches no library state, and yields either presets or a notice saying why
 * there are none. Placing merges the presets by pack and name, makes the last one current, renews
 * the revisions and saves. An empty preset list passes through placing without effect, which is
 * how a cancelled decode ends quietly.
 */
#include "brush/library/brush_import.h"

#include "brush/abr/abr_convert.h"
#include "brush/preset_record.h"
#include "common/system_error.h"
#include "common/utf8_lossy.h"
#include "files/bounded_read.h"
#include "settings/app_settings.h"

#include <fmt/format.h>

#include <algorithm>

namespace quoril {

bool is_brush_preset_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == ".." || name == ".") return false;
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file rather than an extension, so a file named just ".qbrush" is
  // not a preset.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = name.substr(dot + 1);
  if (ext.size() != 6) return false;
  std::string lower = ext;
  // Folded by hand so that only ASCII letters change and the locale has no say.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "qbrush";
}

std::string abr_pack_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return "Imported";
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "set.v2.abr" gives "set.v2", while ".abr" is kept whole.
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size()));
}

std::expected<std::vector<AbrBrush>, std::string> read_abr_bytes(std::span<const std::uint8_t> bytes,
                                                                 AbrBudget& budget) {
  if (bytes.size() < 2) return std::unexpected("unexpected end of ABR file");
  // The version is big-endian: bytes 00 06 give 6.
  const std::uint32_t version = (std::uint32_t{bytes[0]} << 8) | bytes[1];
  if (version == 1 || version == 2) {
    if (bytes.size() <= 3) return std::unexpected("unexpected end of ABR file");
    // This layout gets a reader over the whole input, version included, whereas the sectioned one
    // below starts at offset 4.
    return read_abr_records(AbrReader(bytes), budget);
  }
  if (version == 6 || version == 7 || version == 10) {
    // Four bytes must exist before the reader can be placed at offset 4.
    if (bytes.size() <= 3) return std::unexpected("unexpected end of ABR file");
    AbrReader r(bytes);
    (void)r.seek_to(std::min<std::size_t>(4, bytes.size()));
    return read_abr_sections(r, budget);
  }
  return std::unexpected(fmt::format("unsupported ABR version {}", version));
}

namespace {

BrushNotice preset_failure(const std::filesystem::path& path, std::string_view reason) {
  return BrushNotice{"Brush preset import failed", fmt::format("Could not import a brush from {}: {}", path.string(), reason)};
}

BrushNotice abr_failure(const std::filesystem::path& path, std::string_view reason) {
  return BrushNotice{"ABR import failed", fmt::format("Could not import brushes from {}: {}", path.string(), reason)};
}

BrushNotice nothing_to_import(const std::filesystem::path& path) {
  return BrushNotice{"ABR import", fmt::format("{} has no sampled brushes to import.", path.string())};
}

// Leaves pack_name and skipped at their defaults, so placing keeps the brush's own pack, falls
// back to its own folder, and reports nothing as skipped.
BrushFileDecode decode_preset_file(const std::filesystem::path& path) {
  // Preset files are single brushes: the library file's own read limit is plenty.
  auto bytes = read_bounded_file(path, kBrushFileReadLimit);
  if (!bytes) {
    std::string why;
    if (const auto* io = std::get_if<BoundedReadError::Io>(&bytes.error().value)) {
      why = system_error_text(io->error_number);
    } else if (std::holds_alternative<BoundedReadError::NotRegularFile>(bytes.error().value)) {
      why = "not a regular file";
    } else if (std::holds_alternative<BoundedReadError::TooLarge>(bytes.error().value)) {
      // Shifting by 20 turns bytes into MiB.
      why = fmt::format("the file is larger than {} MiB", kBrushFileReadLimit >> 20);
    } else {
      why = "not enough memory";
    }
    return preset_failure(path, fmt::format("could not read {}: {}", path.string(), why));
  }
  LibraryLoad load = read_brush_file(*bytes);
  if (const auto* newer = std::get_if<LibraryNewer>(&load)) return preset_failure(path, newer_brush_pack_text(newer->version));
  if (std::holds_alternative<LibraryUnreadable>(load))
    return preset_failure(path, "the file is not a readable Quoril brush preset");
  auto& loaded = std::get<LibraryLoaded>(load);
  if (loaded.user_presets.empty()) return preset_failure(path, "the file holds no brush");
  DecodedBrushes out;
  // Only the first brush is taken, even if the file holds more.
  out.presets.push_back(std::move(loaded.user_presets.front()));
  return out;
}

}  // namespace

// Cancelling is noticed only between steps: after the file is read and after each converted
// preset. It gives an empty result, not a notice. A preset file neither reports progress nor
// checks for cancelling.
BrushFileDecode decode_brush_file(const std::filesystem::path& path, BrushDecodeProgress* progress) {
  if (is_brush_preset_path(path)) return decode_preset_file(path);
  const std::string pack = abr_pack_name(path);
  auto bytes = read_bounded_file(path, kAbrReadLimit);
  if (!bytes) {
    const auto& e = bytes.error().value;
    if (std::holds_alternative<BoundedReadError::NotRegularFile>(e)) return abr_failure(path, "ABR input must be a regular file");
    if (std::holds_alternative<BoundedReadError::TooLarge>(e))
      return abr_failure(path, fmt::format("This ABR file exceeds the {} MiB input limit on this device. Export a "
                                           "smaller brush pack and import that file.",
                                           kAbrReadLimit >> 20));
    if (std::holds_alternative<BoundedReadError::OutOfMemory>(e)) return abr_failure(path, "not enough memory to read the ABR file");
    return abr_failure(path, system_error_text(std::get<BoundedReadError::Io>(e).error_number));
  }
  // Reading ends at 0.3 and parsing at 0.7; conversion fills the rest.
  if (progress) progress->fraction = 0.3f;
  if (progress && progress->cancel) return DecodedBrushes{};
  AbrBudget budget;
  auto brushes = read_abr_bytes(*bytes, budget);
  if (!brushes) return abr_failure(path, brushes.error());
  // Gives back the raw file, which may be up to 2048 MiB, before conversion allocates the presets.
  bytes->clear();
  bytes->shrink_to_fit();
  if (brushes->empty()) return nothing_to_import(path);
  if (progress) progress->fraction = 0.7f;
  DecodedBrushes out;
  std::size_t cursor = 0;
  const std::size_t total = brushes->size();
  // The cursor carries the position in the brush list from one call to the next, and the loop ends
  // when no preset comes back. At cursor 5 of 10 the progress is 0.7 + 0.3 * 0.5 = 0.85.
  while (auto p = convert_abr_brush(*brushes, cursor)) {
    if (progress && progress->cancel) return DecodedBrushes{};
    out.presets.push_back(std::move(*p));
    if (progress) progress->fraction = 0.7f + 0.3f * static_cast<float>(cursor) / static_cast<float>(total);
  }
  if (out.presets.empty()) return nothing_to_import(path);
  // Once set, this overrides each preset's own pack when placing and also serves as the default
  // folder.
  out.pack_name = pack;
  out.source = path;
  out.skipped = budget.skipped_items;
  if (progress) progress->fraction = 1.0f;
  return out;
}

// Looks each preset up by pack and name among the user brushes, then replaces the match or
// appends. Entries are never removed or reordered, so the indices in the map stay valid
// throughout.
ImportPlacement merge_imported_brushes(std::vector<BrushPreset>& library,
                                       const std::map<std::string, std::string>& brush_folders,
                                       std::size_t builtin_count, const std::optional<std::string>& pack_name,
                                       const std::optional<std::string>& default_folder,
                                       std::vector<BrushPreset> presets) {
  std::map<std::pair<std::string, std::string>, std::size_t> index;
  // Starting past the built-ins keeps them out of the map, so an import with a built-in's pack and
  // name is appended instead. The min covers a library shorter than builtin_count.
  for (std::size_t i = std::min(builtin_count, library.size()); i < library.size(); ++i)
    index.emplace(std::pair{library[i].pack_name, library[i].name}, i);  // the lower index stays
  ImportPlacement placement;
  // Sanitized before the lookup, so that keys are compared in the form in which the pack name gets
  // stored.
  const std::optional<std::string> pack = pack_name ? std::optional(sanitize_pack_name(*pack_name)) : std::nullopt;
  for (BrushPreset& p : presets) {
    if (pack) p.pack_name = *pack;
    // Holds copies of both strings, because p is moved away before the key is used again for the
    // map.
    const std::pair key{p.pack_name, p.name};
    if (const auto it = index.find(key); it != index.end()) {
      // The folder has to be taken from the old brush before the next line overwrites it.
      p.category = library[it->second].category;
      library[it->second] = std::move(p);
      placement.last_index = it->second;
      continue;
    }
    if (const auto f = brush_folders.find(brush_key(p)); f != brush_folders.end()) {
      p.category = f->second;
    } else if (default_folder) {
      p.category = *default_folder;
    }
    // Tested after the folder is settled, since the remembered or default folder may be "Blend".
    // Replaced brushes have already left the loop and keep their imported flags.
    if (p.category == "Blend" && !p.blur) p.smudge = true;
    library.push_back(std::move(p));
    // Lets later presets in the same batch match this one: if a pack holds "Round" twice, the
    // second replaces the first and one brush is added.
    index.emplace(key, library.size() - 1);
    placement.last_index = library.size() - 1;
  }
  return placement;
}

std::optional<BrushNotice> place_imported_brushes(BrushLibraryState& state, AppSettings& settings,
                                                  DecodedBrushes decoded) {
  if (decoded.presets.empty()) return std::nullopt;
  // Counted now, because the presets are moved out below and the notice still needs the number.
  const std::size_t count = decoded.presets.size();
  // The pack name is passed twice: as the pack and as the folder for brushes without a remembered
  // one.
  const ImportPlacement placed =
      merge_imported_brushes(state.library.presets, settings.brush_folders, state.library.builtin_count,
                             decoded.pack_name, decoded.pack_name, std::move(decoded.presets));
  mark_brush_views_stale(state);
  if (placed.last_index) state.current_brush_index = *placed.last_index;
  // The placement tells only the last index, not which brushes changed, so every user brush gets a
  // new revision.
  for (std::size_t i = state.library.builtin_count; i < state.library.presets.size(); ++i)
    touch_brush_revision(state, state.library.presets[i]);
  // This notice takes precedence over the one about skipped items. The imported brushes stay in
  // memory either way.
  if (auto protected_notice = persist_brush_library(state)) return protected_notice;
  if (decoded.skipped == 0) return std::nullopt;
  // A damaged pack imports what it can; the user learns that something was left out.
  return BrushNotice{"ABR import", fmt::format("Imported {} brushes from {}. {} damaged brushes or patterns could "
                                               "not be read and were skipped.",
                                               count, decoded.source.string(), decoded.skipped)};
}

std::optional<BrushNotice> import_brush_file(BrushLibraryState& state, AppSettings& settings,
                                             const std::filesystem::path& path) {
  // Without a progress record this decode can be neither followed nor cancelled, and both halves
  // run on the calling thread.
  BrushFileDecode decoded = decode_brush_file(path);
  if (auto* notice = std::get_if<BrushNotice>(&decoded)) return std::move(*notice);
  return place_imported_brushes(state, settings, std::move(std::get<DecodedBrushes>(decoded)));
}

}  // namespace quoril
