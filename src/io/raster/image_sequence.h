// The raster side of the image-sequence import: checking that each file of a sequence is a
// regular file directly in the chosen folder, turning decoded drawings into cel tile grids
// within the import budget, and the note naming the profiles that were converted.
#pragma once

#include "tiles/tile_store.h"
#include "color/icc/embedded_profile.h"
#include "document/tile_copy.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

inline constexpr std::uint64_t kSequenceImportBudget = 268'435'456;
// A GIF's cels: at most as many drawings as a timeline holds, and 2 GiB of their tiles' bytes
// (tiles repeated from the drawing before counted once).
inline constexpr std::uint32_t kMaxGifCels = 10'000;
inline constexpr std::uint64_t kGifCelBudgetBytes = 2'147'483'648;

// The canonical path of `name` in `folder` (itself canonical), or the message to show.
std::expected<std::filesystem::path, std::string> check_sequence_file(
    const std::filesystem::path& folder, std::string_view name);
std::expected<std::vector<std::filesystem::path>, std::string> check_sequence_files(
    const std::filesystem::path& folder, const std::vector<std::string>& names);

// One grid per drawing (straight sRGB RGBA8, all width x height); the drawings are released
// as they are made into tiles. Fully transparent cells have no tile.
std::expected<std::vector<TileGrid>, std::string> prepare_animation_cels(
    const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height,
    std::vector<std::vector<std::uint8_t>> drawings, std::size_t expected_count);

std::optional<std::string> sequence_profile_note(const std::vector<ProfileOutcome>& outcomes);

inline std::string default_sequence_name() { return "Sequence"; }

// What a folder scan found: at most one timing file and the image files in directory order.
struct SequenceFolder {
  std::optional<std::string> timing_file;
  std::vector<std::string> images;
};
inline constexpr std::size_t kMaxSequenceFolderEntries = 100'000;
inline constexpr std::size_t kMaxSequenceImages = 10'000;
inline constexpr std::size_t kMaxUntimedSequenceFrames = 300;
std::expected<SequenceFolder, std::string> scan_sequence_folder(const std::filesystem::path& folder);
// Untimed order: by the last number in the stem (numbered names first), then the lower-cased
// stem byte by byte, then directory order.
std::vector<std::string> order_untimed_images(std::vector<std::string> names);

// A folder of images (or a timed PNG sequence) decoded and made into cels, ready for the
// application to install as one layer of a new Animation document of width x height.
struct PreparedSequence {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frames_per_second = 12;
  std::vector<std::uint32_t> holds;  // one per cel
  std::vector<TileGrid> cels;
  std::string layer_name;            // the folder's name, or "Sequence"
  std::vector<std::string> notes;    // shown together, joined by a blank line
};
// Every failure is the body of the "Import image sequence" notice.
std::expected<PreparedSequence, std::string> prepare_image_sequence(const std::shared_ptr<TileStore>& store,
                                                                    const std::filesystem::path& folder);

// The timeline's limits: 1 to 60 fps, 1 to 10,000 drawings, no empty hold, at most 10,000
// frames in all. Returns the total.
std::expected<std::uint32_t, std::string> validate_animation_timing(std::uint32_t frames_per_second,
                                                                    const std::vector<std::uint32_t>& holds);

// GIF delays (milliseconds, 0 for unspecified) to a frame rate and holds: an exact rate when
// one exists, else a close common rate, else 60 fps rounded cumulatively.
struct GifTiming {
  std::uint32_t frames_per_second = 12;
  std::vector<std::uint32_t> holds;
  bool approximate = false;
  bool had_zero_delay = false;
};
std::expected<GifTiming, std::string> gif_timing(const std::vector<std::uint32_t>& delays_ms);

// An animated GIF decoded, timed and made into cels, for a new Animation document; every
// failure is the body of the "Import GIF" notice, the notes that of the same notice.
std::expected<PreparedSequence, std::string> prepare_gif_import(const std::shared_ptr<TileStore>& store,
                                                                const std::filesystem::path& path);

}  // namespace quoril
