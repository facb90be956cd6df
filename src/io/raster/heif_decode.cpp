/*
 * Recognises HEIF and AVIF data by its brands and decodes a still image to RGBA8 through libheif
 * or libavif. The result of sniff_heif_brands is passed to decode_heif_image, which refuses
 * sequences and picks the library. Both decoders follow the same order: load the library, parse,
 * count images, check size and bit depth, settle the colour profile, and only then decode pixels,
 * so unsupported files are refused before the costly step. The profile is applied to the pixels at
 * the end, in one place for both libraries. Failures come back as sentences, not codes.
 */
#include "io/raster/heif_decode.h"
#include "common/system_libraries/system_library.h"

#include <avif/avif.h>
#include <fmt/format.h>
#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace quoril {

namespace {

constexpr const char* kSequenceText =
    "Animated HEIF and AVIF are not supported. Export a still image as PNG or JPEG first.";
constexpr const char* kNoImageText =
    "This HEIC or AVIF file holds no image the system decoder can read: it is damaged, "
    "incomplete or not a still image. Copy the original file again or export it as PNG or JPEG "
    "first.";
// Differs from kSequenceText in when it is found: that one follows from the brands before a
// library is loaded, this one from the image count of the parsed file.
constexpr const char* kMultiFrameText =
    "Only single-frame HEIC and AVIF images are supported. Export a still image as PNG or JPEG "
    "first.";
// Used both for a bit depth other than 8 and for colour signalling that is not sRGB and has no ICC
// profile.
constexpr const char* kPrecisionText =
    "This HEIC or AVIF uses a color space or precision Quoril cannot import safely. Convert it "
    "to an 8-bit SDR sRGB PNG first.";
constexpr const char* kProfileSizeText = "The embedded image color profile is empty or too large.";
constexpr const char* kDecodeFailedText =
    "The system decoder could not read the image data in this HEIC or AVIF file, which usually "
    "means the file is damaged or incomplete. Copy the original file again or export it as PNG "
    "or JPEG first.";
constexpr const char* kAllocText = "Not enough memory to decode this image.";

// Reads a big-endian 32-bit number, the byte order of box sizes: bytes 0, 0, 0, 24 give 24. The
// caller must make sure that 4 bytes are there.
std::uint32_t be32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// Untagged colour: sRGB primaries (or unspecified) with the sRGB curve (or unspecified).
bool cicp_is_srgb(unsigned primaries, unsigned transfer) {
  return (primaries == 1 || primaries == 2) && (transfer == 13 || transfer == 2);
}

// The profile step shared by both libraries: a raw ICC profile is converted; none with sRGB
// signalling keeps the pixels.
std::expected<ProfileOutcome, std::string> outcome_for(std::span<const std::uint8_t> icc,
                                                      bool has_icc, bool srgb_signalled) {
  // An ICC profile takes precedence: srgb_signalled is looked at only when there is none. The
  // default ProfileOutcome stands for pixels that need no conversion.
  if (!has_icc) {
    if (!srgb_signalled) return std::unexpected(std::string(kPrecisionText));
    return ProfileOutcome{};
  }
  if (icc.empty() || icc.size() > kMaxEmbeddedProfileBytes)
    return std::unexpected(std::string(kProfileSizeText));
  auto converted = convert_embedded_rgb_profile(icc);
  if (!converted) return std::unexpected(fmt_profile_conversion_error(converted.error()));
  return std::move(*converted);
}

std::expected<HeifImage, std::string> decode_with_libheif(std::span<const std::uint8_t> data,
                                                          const HeifLimits& limits) {
  // The library is loaded at run time, so this must succeed before any heif_ call. A returned
  // value is the error text.
  if (auto missing = load_system_libraries({SystemLibrary::Heif}))
    return std::unexpected("the HEIF library could not be loaded: " + *missing);
  std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
  if (!ctx) return std::unexpected(std::string(kAllocText));
  if (limits.max_edge) heif_context_set_maximum_image_size_limit(ctx.get(), static_cast<int>(limits.max_edge));
  // The context reads straight from the caller's bytes, so data must stay valid until ctx is
  // released at the end of this function.
  heif_error err = heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr);
  if (err.code != heif_error_Ok) return std::unexpected(std::string(err.message));
  // Counted before the primary image is fetched, so a file with several top-level images is
  // refused, not silently reduced to one.
  const int count = heif_context_get_number_of_top_level_images(ctx.get());
  if (count == 0) return std::unexpected(std::string(kNoImageText));
  if (count > 1) return std::unexpected(std::string(kMultiFrameText));
  heif_image_handle* raw_handle = nullptr;
  err = heif_context_get_primary_image_handle(ctx.get(), &raw_handle);
  if (err.code != heif_error_Ok) return std::unexpected(std::string(kNoImageText));
  std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(raw_handle, heif_image_handle_release);
  const int w = heif_image_handle_get_width(handle.get()), h = heif_image_handle_get_height(handle.get());
  if (w <= 0 || h <= 0) return std::unexpected(std::string("The image has invalid dimensions."));
  // The size comes from the parsed headers, so an oversized image is refused before its pixels are
  // decoded or any buffer is allocated for them. The total is the byte count of the output buffer.
  auto total = check_heif_decode_limits(limits, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  if (!total) return std::unexpected(total.error());
  if (heif_image_handle_get_luma_bits_per_pixel(handle.get()) != 8)
    return std::unexpected(std::string(kPrecisionText));

  std::vector<std::uint8_t> icc;
  // srgb starts as true, so an image with neither an ICC nor an nclx profile is taken as sRGB.
  // Only nclx values that were read can change that.
  bool has_icc = false, srgb = true;
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle.get());
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
    // The size comes from the file, so it is bounded before the vector is resized to it.
    if (size == 0 || size > kMaxEmbeddedProfileBytes) return std::unexpected(std::string(kProfileSizeText));
    icc.resize(size);
    if (heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code != heif_error_Ok)
      return std::unexpected(std::string(kProfileSizeText));
    has_icc = true;
  } else if (type == heif_color_profile_type_nclx) {
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code == heif_error_Ok && nclx) {
      srgb = cicp_is_srgb(nclx->color_primaries, nclx->transfer_characteristics);
      // The nclx struct was allocated by libheif for the caller and has to be released with its
      // own function; only the sRGB verdict is kept.
      heif_nclx_color_profile_free(nclx);
    }
  }
  // Settled before decoding, so a profile that cannot be used costs no pixel work.
  auto outcome = outcome_for(icc, has_icc, srgb);
  if (!outcome) return std::unexpected(outcome.error());

  heif_image* raw_image = nullptr;
  // Asking for interleaved RGBA makes libheif do the YUV conversion and supply alpha, which leaves
  // a single plane to copy.
  err = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
  if (err.code != heif_error_Ok || !raw_image) return std::unexpected(std::string(kDecodeFailedText));
  std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw_image, heif_image_release);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  // The output buffer was sized from the handle's width and height, so a decoded image of another
  // size, or rows shorter than w * 4 bytes, would make the copy below run past a buffer.
  if (!plane || heif_image_get_width(image.get(), heif_channel_interleaved) != w ||
      heif_image_get_height(image.get(), heif_channel_interleaved) != h || stride < w * 4)
    return std::unexpected(std::string("The system decoder returned an incomplete or inconsistent image buffer."));
  HeifImage out;
  out.image.width = static_cast<std::uint32_t>(w);
  out.image.height = static_cast<std::uint32_t>(h);
  // A failed allocation of this large buffer becomes an ordinary error result instead of an
  // exception.
  try {
    out.image.pixels.resize(*total);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kAllocText));
  }
  // Copied row by row because the plane may be padded: a row of 101 pixels holds 404 bytes, while
  // the stride may be larger. The output has no padding.
  for (int y = 0; y < h; ++y)
    std::memcpy(out.image.pixels.data() + std::size_t(y) * w * 4, plane + std::size_t(y) * stride, std::size_t(w) * 4);
  out.profile = std::move(*outcome);
  return out;
}

std::expected<HeifImage, std::string> decode_with_libavif(std::span<const std::uint8_t> data,
                                                          const HeifLimits& limits) {
  if (auto missing = load_system_libraries({SystemLibrary::Avif}))
    return std::unexpected("the AVIF library could not be loaded: " + *missing);
  std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)> dec(avifDecoderCreate(), avifDecoderDestroy);
  if (!dec) return std::unexpected(std::string(kAllocText));
  if (limits.max_edge) dec->imageSizeLimit = limits.max_edge * limits.max_edge;
  dec->maxThreads = 1;
  avifResult r = avifDecoderSetIOMemory(dec.get(), data.data(), data.size());
  // Parsing reads the size, depth, colour and image count without decoding pixels; the checks
  // below depend on nothing more. It runs only if setting the input worked, so r holds the first
  // failure.
  if (r == AVIF_RESULT_OK) r = avifDecoderParse(dec.get());
  if (r != AVIF_RESULT_OK) return std::unexpected(std::string(avifResultToString(r)));
  if (dec->imageCount == 0) return std::unexpected(std::string(kNoImageText));
  if (dec->imageCount > 1) return std::unexpected(std::string(kMultiFrameText));
  // Owned by the decoder, so it must not be freed here or used after dec is gone.
  const avifImage* info = dec->image;
  auto total = check_heif_decode_limits(limits, info->width, info->height);
  if (!total) return std::unexpected(total.error());
  if (info->depth != 8) return std::unexpected(std::string(kPrecisionText));
  const bool has_icc = info->icc.size > 0;
  auto outcome = outcome_for(std::span<const std::uint8_t>(info->icc.data, info->icc.size), has_icc,
                             cicp_is_srgb(info->colorPrimaries, info->transferCharacteristics));
  if (!outcome) return std::unexpected(outcome.error());
  // Decodes the first and only frame into dec->image; until this call it holds header data but no
  // pixels.
  r = avifDecoderNextImage(dec.get());
  if (r != AVIF_RESULT_OK) return std::unexpected(std::string(kDecodeFailedText));
  HeifImage out;
  out.image.width = dec->image->width;
  out.image.height = dec->image->height;
  try {
    out.image.pixels.resize(*total);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kAllocText));
  }
  avifRGBImage rgb;
  // Fills in every field from the decoded image, so it has to come before the settings below,
  // which override some of them.
  avifRGBImageSetDefaults(&rgb, dec->image);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  // The conversion writes straight into the result's buffer, with rows of exactly width * 4 bytes,
  // so no second copy is needed.
  rgb.pixels = out.image.pixels.data();
  rgb.rowBytes = out.image.width * 4;
  if (avifImageYUVToRGB(dec->image, &rgb) != AVIF_RESULT_OK)
    return std::unexpected(std::string(kDecodeFailedText));
  out.profile = std::move(*outcome);
  return out;
}

}  // namespace

std::optional<HeifBrands> sniff_heif_brands(std::span<const std::uint8_t> head) {
  if (head.size() > 65'536) head = head.first(65'536);
  if (head.size() < 8 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return std::nullopt;
  std::uint64_t size = be32(head.data());
  std::uint64_t header = 8;
  // In the box format a size of 0 means the box runs to the end of the file, and here the end of
  // the bytes at hand. A size of 1 means the real size follows as a 64-bit number, which makes the
  // header 16 bytes long.
  if (size == 0) {
    size = head.size();
  } else if (size == 1) {
    if (head.size() < 16) return std::nullopt;
    size = std::uint64_t{be32(head.data() + 8)} << 32 | be32(head.data() + 12);
    header = 16;
  }
  // The box must lie wholly inside head and have room for the major brand and minor version, 8
  // bytes after the header. Brands are 4 bytes each, hence the multiple of 4.
  if (size % 4 != 0 || size > 65'536 || size > head.size() || size < header + 8) return std::nullopt;
  HeifBrands brands;
  bool found = false;
  auto look = [&](std::size_t at) {
    const std::string_view b(reinterpret_cast<const char*>(head.data() + at), 4);
    for (std::string_view known : {"mif1", "msf1", "heic", "heix", "hevc", "hevx", "avif", "avis"}) {
      if (b != known) continue;
      found = true;
      // One sequence brand anywhere in the list is enough to set the flag, and "avis" sets both
      // flags. Brands such as "mif1" and "heic" only mark the data as recognised.
      if (b == "msf1" || b == "hevc" || b == "hevx" || b == "avis") brands.sequence = true;
      if (b == "avif" || b == "avis") brands.avif = true;
    }
  };
  look(header);
  // Starts past the minor version, which is not a brand. In a 24-byte box the major brand is at 8,
  // the version at 12, and compatible brands at 16 and 20.
  for (std::uint64_t at = header + 8; at + 4 <= size; at += 4) look(at);
  if (!found) return std::nullopt;
  return brands;
}

std::expected<std::uint64_t, std::string> check_heif_decode_limits(const HeifLimits& limits,
                                                                   std::uint32_t width,
                                                                   std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(std::string("The image has no pixels."));
  if (limits.max_edge && (width > limits.max_edge || height > limits.max_edge))
    return std::unexpected(fmt::format("{}x{} is larger than the {} px import limit.", width, height, limits.max_edge));
  // A 4000 x 3000 image needs 48,000,000 bytes. Unlike max_edge, a byte_budget of 0 does not mean
  // unlimited: even a 1 x 1 image, at 4 bytes, exceeds it.
  const std::uint64_t total = std::uint64_t{width} * 4 * height;
  if (total > limits.byte_budget)
    return std::unexpected(fmt::format("{}x{} exceeds Quoril's {} MiB system image decode limit.", width,
                                       height, limits.byte_budget >> 20));
  return total;
}

std::expected<HeifImage, std::string> decode_heif_image(std::span<const std::uint8_t> data,
                                                        const HeifBrands& brands,
                                                        const HeifLimits& limits) {
  // Checked first, so a file marked as a sequence is refused even if it also lists still-image
  // brands.
  if (brands.sequence) return std::unexpected(std::string(kSequenceText));
  auto decoded = brands.avif ? decode_with_libavif(data, limits) : decode_with_libheif(data, limits);
  if (!decoded) return decoded;
  // The decoders only prepare the profile; the colours change here. A failed conversion drops the
  // decoded image, so the caller never receives unconverted pixels as a success.
  if (auto run = transform_rgba_rows(decoded->profile, decoded->image.pixels, decoded->image.width); !run)
    return std::unexpected(fmt_profile_conversion_error(run.error()));
  return decoded;
}

}  // namespace quoril
