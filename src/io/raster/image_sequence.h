// The raster side of the image-sequence import: checking that each file of a sequence is a
// regular file directly in the chosen folder, turning decoded drawings into cel tile grids
// within the import budget, and the note naming the profiles that were converted.
#pragma once

#include "canvas/tiles/tile_store.h"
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

}  // namespace quoril
