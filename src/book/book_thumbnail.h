// Page thumbnails: a page composite reduced to fit in 256 x 256 pixels. Rows arrive in one
// piece or in bands (a large page is read back from the GPU band by band). A reduction
// samples at most every second column and row; colours are averaged weighted by alpha, so
// transparent pixels add no colour and only lower the alpha.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

inline constexpr std::size_t kThumbnailEdgeMax = 256;

struct PageThumbnail {
  std::vector<std::uint8_t> rgba;  // straight RGBA8
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ThumbnailDownscaler {
  std::size_t source_width = 0, source_height = 0;
  std::size_t target_width = 0, target_height = 0;
  std::size_t column_step = 1, row_step = 1;
  bool copy = false;                 // the source already fits: the thumbnail is the source
  std::vector<std::uint8_t> pixels;  // copy mode
  std::vector<std::uint64_t> sums;   // accumulate mode: r*a, g*a, b*a, a per target pixel
  std::vector<std::uint64_t> counts;
};

// None when either edge is 0.
std::optional<ThumbnailDownscaler> new_thumbnail_downscaler(std::size_t width, std::size_t height);
// Whole source rows from `first_row` on (bytes / (width * 4) of them); each row is fed once.
void add_rows(ThumbnailDownscaler& scaler, std::size_t first_row, std::span<const std::uint8_t> rows);
PageThumbnail finish(ThumbnailDownscaler&& scaler);

// The whole composite at once; nothing when it is not width x height x 4 bytes.
PageThumbnail downscale_page_thumbnail(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace quoril
