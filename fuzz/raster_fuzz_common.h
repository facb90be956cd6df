// Shared by the raster image fuzz targets: one input goes through the whole import road
// (profile scan, profile conversion, header, limits, decode) and must end in an image of
// the declared size or an error the user can read.
#pragma once

#include "io/raster/image_import.h"

#include <cstdint>
#include <cstdlib>
#include <span>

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
