// Shared by the raster image fuzz targets: one input goes through the whole import road
// (profile scan, profile conversion, header, limits, decode) and must end in an image of
// the declared size or an error the user can read.
#pragma once

#include "io/raster/image_import.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

inline int fuzz_raster_import(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto decoded = quoril::decode_import_bytes(bytes);
  if (!decoded) {
    if (decoded.error().display().empty()) std::abort();
    return 0;
  }
  if (decoded->width == 0 || decoded->height == 0 ||
      decoded->pixels.size() != std::size_t{decoded->width} * decoded->height * 4)
    std::abort();
  return 0;
}

// The open's road, its rows a strip at a time (and a JPEG's first look before them): the same
// picture as the whole decode, or an error where it has one.
inline int fuzz_streamed_import(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<std::uint8_t> rows;
  std::vector<bool> seen;  // each row handed once, however the strips are ordered
  std::uint32_t width = 0, height = 0;
  quoril::ImportStripSink sink{7, [&](std::uint32_t w, std::uint32_t h) { width = w, height = h; },
                               [&](std::uint32_t first, std::uint32_t n, std::vector<std::uint8_t>& strip) {
                                 // A large JPEG's strips come as its bands make them, not in order.
                                 const std::size_t row_bytes = std::size_t{width} * 4;
                                 if (first % 7 != 0 || strip.size() < n * row_bytes) std::abort();
                                 if (seen.size() < std::size_t{first} + n) seen.resize(std::size_t{first} + n);
                                 for (std::uint32_t y = first; y < first + n; ++y) {
                                   if (seen[y]) std::abort();
                                   seen[y] = true;
                                 }
                                 if (rows.size() < (std::size_t{first} + n) * row_bytes) rows.resize((std::size_t{first} + n) * row_bytes);
                                 std::copy_n(strip.begin(), n * row_bytes, rows.begin() + std::ptrdiff_t(first * row_bytes));
                                 return true;
                               }};
  // A small edge, so the fuzzer's small pictures get a look too.
  sink.look_edge = 2;
  sink.look = [](std::uint32_t w, std::uint32_t h, const quoril::RgbaImage& look) {
    if (look.width == 0 || look.height == 0 || look.width > w || look.height > h ||
        look.pixels.size() != std::size_t{look.width} * look.height * 4)
      std::abort();
    return true;
  };
  // A camera's thumbnail: smaller than the picture and of its shape, upright as it is.
  sink.thumbnail = [](std::uint32_t w, std::uint32_t h, const quoril::RgbaImage& thumbnail) {
    if (thumbnail.width == 0 || thumbnail.height == 0 || thumbnail.width >= w || thumbnail.height >= h ||
        thumbnail.width > quoril::kExifThumbnailEdge || thumbnail.height > quoril::kExifThumbnailEdge ||
        thumbnail.pixels.size() != std::size_t{thumbnail.width} * thumbnail.height * 4)
      std::abort();
    return true;
  };
  auto streamed = quoril::decode_import_bytes(bytes, sink);
  auto whole = quoril::decode_import_bytes(bytes);
  if (!streamed) {
    if (streamed.error().display().empty()) std::abort();
    return 0;
  }
  if (!whole) std::abort();
  if (streamed->rows_streamed &&
      (width != whole->width || height != whole->height || rows != whole->pixels || seen.size() != height ||
       !std::ranges::all_of(seen, [](bool row) { return row; })))
    std::abort();
  return 0;
}
