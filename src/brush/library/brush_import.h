// Bringing brushes in from files: Photoshop brush packs (.abr) and single-brush preset files
// (.qbrush), and placing them in the library.
//
// The import is split in two so the long part can run away from the main thread:
// decode_brush_file reads, decodes and converts (no library access; it reports progress and
// can be cancelled), then place_imported_brushes puts the presets into the library on the
// main thread, makes the last one current and saves.
#pragma once

#include "brush/abr/abr_reader.h"
#include "brush/library/brush_library_state.h"

#include <atomic>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quoril {

inline constexpr std::uint64_t kAbrReadLimit = 2'147'483'648;  // 2048 MiB

struct DecodedBrushes {
  std::vector<BrushPreset> presets;
  std::optional<std::string> pack_name;  // ABR only: the pack and the default folder
  std::filesystem::path source;
  std::uint64_t skipped = 0;  // damaged brushes and patterns the pack held
};

// The decode's result: presets to place, or the one notice that says why there are none.
using BrushFileDecode = std::variant<DecodedBrushes, BrushNotice>;

// True when the last path component ends in ".qbrush" (any ASCII case).
bool is_brush_preset_path(const std::filesystem::path& path);
// The file stem as text (invalid UTF-8 replaced), or "Imported" without a file name.
std::string abr_pack_name(const std::filesystem::path& path);

// ABR bytes to brushes (the version dispatch and both layouts); the failure text.
std::expected<std::vector<AbrBrush>, std::string> read_abr_bytes(std::span<const std::uint8_t> bytes,
                                                                 AbrBudget& budget);

struct BrushDecodeProgress {
  std::atomic<float> fraction{0.0f};
  std::atomic<bool> cancel{false};
};

// Any thread. `progress` may be null.
BrushFileDecode decode_brush_file(const std::filesystem::path& path, BrushDecodeProgress* progress = nullptr);

struct ImportPlacement {
  std::optional<std::size_t> last_index;
};

// Where imported presets go: the same pack and name replaces a user brush in place (keeping
// its folder); anything else is appended in the remembered folder, the pack's folder, or its
// own. Built-ins are never replaced.
ImportPlacement merge_imported_brushes(std::vector<BrushPreset>& library,
                                       const std::map<std::string, std::string>& brush_folders,
                                       std::size_t builtin_count, const std::optional<std::string>& pack_name,
                                       const std::optional<std::string>& default_folder,
                                       std::vector<BrushPreset> presets);

// Main thread: places the decoded presets, makes the last current and saves. Returns the
// notice to show: the protected library's, else the count of damaged items the pack skipped.
std::optional<BrushNotice> place_imported_brushes(BrushLibraryState& state, AppSettings& settings,
                                                  DecodedBrushes decoded);

// Both halves at once, for callers already off the interactive path (tests, the open
// dispatcher's small files).
std::optional<BrushNotice> import_brush_file(BrushLibraryState& state, AppSettings& settings,
                                             const std::filesystem::path& path);

}  // namespace quoril
