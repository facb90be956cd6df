#include "io/raster/image_sequence.h"

#include "canvas/tiles/tile.h"
#include "common/system_error.h"
#include "io/raster/image_document.h"
#include "io/raster/import_limits.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quoril {

std::expected<std::filesystem::path, std::string> check_sequence_file(const std::filesystem::path& folder,
                                                                      std::string_view name) {
  const std::filesystem::path joined = folder / name;
  struct stat st {};
  if (::lstat(joined.c_str(), &st) != 0)
    return std::unexpected(fmt::format("Missing sequence file {}: {}", joined.string(), system_error_text(errno)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        fmt::format("Sequence file {} must be a regular file, not a link or directory.", joined.string()));
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(joined, ec);
  if (ec) return std::unexpected(fmt::format("Couldn't resolve {}: {}", joined.string(), system_error_text(ec.value())));
  if (!canonical.has_parent_path() || canonical.parent_path() != folder)
    return std::unexpected(std::string("A sequence file resolves outside the selected folder."));
  return canonical;
}

std::expected<std::vector<std::filesystem::path>, std::string> check_sequence_files(
    const std::filesystem::path& folder, const std::vector<std::string>& names) {
  std::vector<std::filesystem::path> out;
  for (const std::string& name : names) {
    auto checked = check_sequence_file(folder, name);
    if (!checked) return std::unexpected(checked.error());
    out.push_back(std::move(*checked));
  }
  return out;
}

std::expected<std::vector<TileGrid>, std::string> prepare_animation_cels(
    const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height,
    std::vector<std::vector<std::uint8_t>> drawings, std::size_t expected_count) {
  if (drawings.size() != expected_count) return std::unexpected(std::string("Animation drawings do not match their timing."));
  if (auto ok = check_import_edge_limit(width, height); !ok) return std::unexpected(ok.error());
  if (auto fault = tile_store_fault(*store)) return std::unexpected(fault->message());
  const std::uint64_t tx = (width + 255) / 256, ty = (height + 255) / 256;
  std::uint64_t budget = drawings.size() * tx * ty * 8 + drawings.size() * 24;
  if (budget > kSequenceImportBudget)
    return std::unexpected(std::string("Animation tile grids exceed the 256 MiB import budget."));
  std::vector<TileGrid> grids;
  std::vector<std::uint8_t> scratch(256 * 256 * 4);
  for (auto& drawing : drawings) {
    if (drawing.size() != std::uint64_t{width} * height * 4)
      return std::unexpected(std::string("Animation frame dimensions do not match the canvas."));
    straight_to_tile_rgba8(drawing);
    TileGrid grid(tx * ty);
    for (std::uint64_t i = 0; i < tx * ty; ++i) {
      std::fill(scratch.begin(), scratch.end(), 0);
      const std::uint64_t x0 = (i % tx) * 256, y0 = (i / tx) * 256;
      const std::uint64_t rows = std::min<std::uint64_t>(256, height - y0), cols = std::min<std::uint64_t>(256, width - x0);
      bool visible = false;
      for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint8_t* src = drawing.data() + ((y0 + r) * width + x0) * 4;
        std::memcpy(scratch.data() + r * 1024, src, cols * 4);
        for (std::uint64_t c = 0; c < cols && !visible; ++c) visible = src[c * 4 + 3] != 0;
      }
      if (!visible) continue;
      const TileBlob blob = pack_tile(scratch);
      budget += blob.size() + 256;
      if (budget > kSequenceImportBudget)
        return std::unexpected(std::string(
            "The prepared animation cels exceed the 256 MiB import budget. Split the sequence or reduce its "
            "dimensions before importing."));
      auto tile = tile_from_packed(store, blob);
      if (!tile) return std::unexpected(std::string("Couldn't prepare animation tile data"));
      grid[i] = std::move(*tile);
    }
    grids.push_back(std::move(grid));
    std::vector<std::uint8_t>().swap(drawing);
  }
  return grids;
}

std::optional<std::string> sequence_profile_note(const std::vector<ProfileOutcome>& outcomes) {
  std::vector<std::string> names;
  for (const ProfileOutcome& o : outcomes)
    if (o.kind == ProfileOutcome::Kind::Converted) names.push_back(o.name);
  if (names.empty()) return std::nullopt;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string listed;
  for (std::size_t i = 0; i < std::min<std::size_t>(names.size(), 3); ++i) {
    if (i) listed += ", ";
    listed += "\"" + names[i] + "\"";
  }
  if (names.size() > 3) listed += fmt::format(" and {} other profile(s)", names.size() - 3);
  return fmt::format(
      "One or more images in this sequence used {}. Quoril converted their pixels to the sRGB working space. "
      "The original files were not changed.",
      listed);
}

}  // namespace quoril
