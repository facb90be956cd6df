// HEIF (HEIC) and AVIF: recognised by the brands of their "ftyp" box, decoded by libheif
// (HEIC/HEIF) and libavif (AVIF). Only still, single-frame, 8-bit images are taken; the
// pixels come back as straight RGBA8 converted to sRGB through the image's profile.
#pragma once

#include "color/icc/embedded_profile.h"
#include "io/raster/codecs.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace quoril {

struct HeifBrands {
  bool avif = false;      // an AVIF brand was listed (decoded by libavif)
  bool sequence = false;  // an image-sequence brand was listed
};

// Nothing: not HEIF/AVIF. Looks only at the first 64 KiB.
std::optional<HeifBrands> sniff_heif_brands(std::span<const std::uint8_t> head);

struct HeifLimits {
  std::uint32_t max_edge = 0;  // 0: none
  std::uint64_t byte_budget = 0;
};

struct HeifImage {
  RgbaImage image;
  ProfileOutcome profile;
};

std::expected<HeifImage, std::string> decode_heif_image(std::span<const std::uint8_t> data,
                                                        const HeifBrands& brands,
                                                        const HeifLimits& limits);

// "The image has no pixels." / "{}x{} is larger than the {} px import limit." /
// "{}x{} exceeds Quoril's {} MiB system image decode limit."
std::expected<std::uint64_t, std::string> check_heif_decode_limits(const HeifLimits& limits,
                                                                   std::uint32_t width,
                                                                   std::uint32_t height);

}  // namespace quoril
