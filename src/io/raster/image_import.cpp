#include "io/raster/image_import.h"

#include "color/icc/press_profile.h"
#include "io/raster/heif_decode.h"
#include "io/raster/import_limits.h"
#include "common/zero_pages.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <type_traits>
#include <cstring>

namespace quoril {

namespace {

using Error = ImageImportError;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error::message(std::move(text))); }

bool named_tga(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".tga";
}

// A decode its sink stopped fails with an empty text.
template <typename Decoded>
bool stopped(const Decoded& decoded) {
  return !decoded && decoded.error().display().empty();
}

// The file road around an in-memory decode: the whole file read with its size and time
// recorded, and checked unchanged once more after decoding.
template <typename Decode>
auto decode_import_file(const std::filesystem::path& path, Decode decode)
    -> decltype(decode(std::span<const std::uint8_t>{})) {
  auto file = open_import_file(path);
  if (!file) return fail(file.error());
  auto bytes = read_import_file(*file);
  if (!bytes) return fail(bytes.error());
  auto decoded = [&] {
    // A decoder that spends the bytes may want them back from the file.
    if constexpr (std::is_invocable_v<Decode, std::span<const std::uint8_t>, const ByteRefill&>)
      return decode(std::span<const std::uint8_t>(*bytes), ByteRefill([&](std::uint64_t offset, std::span<std::uint8_t> out) {
                      return reread_import_file(*file, offset, out);
                    }));
    else
      return decode(std::span<const std::uint8_t>(*bytes));
  }();
  if (stopped(decoded)) return decoded;
  // A decode that failed on a file written under it says so: the file's bytes were not one file.
  if (auto same = ensure_import_file_unchanged(*file); !same) return fail(same.error());
  return decoded;
}

// Past the decode budget before anything is allocated: what the picture needs and the limit.
std::string decode_budget_text(const CodecHeader& header) {
  return fmt::format("{}x{} needs {} MiB to decode, over Quoril's {} MiB decode limit", header.width, header.height,
                     (header.output_bytes + 1'048'575) / 1'048'576, kCodecMemoryBudget / 1'048'576);
}

DecodedImage from_heif(HeifImage&& heif) {
  DecodedImage out;
  out.profile = std::move(heif.profile);
  out.width = heif.image.width;
  out.height = heif.image.height;
  out.pixels = std::move(heif.image.pixels);
  return out;
}

// Ink amounts as RGBA, in place: through `press` when given, else the naive ink model.
void inks_to_rgba(const PressProfileCore* press, RgbaImage& image) {
  const std::size_t w = image.width;
  std::vector<std::uint8_t> rgb(w * 3);
  for (std::size_t y = 0; y < image.height; ++y) {
    std::uint8_t* px = image.pixels.data() + y * w * 4;
    if (press) {
      press_from_cmyk(*press, px, rgb.data(), w);
    } else {
      for (std::size_t x = 0; x < w; ++x) {
        const unsigned k = 255u - px[x * 4 + 3];
        for (int c = 0; c < 3; ++c) rgb[x * 3 + c] = static_cast<std::uint8_t>(k * (255u - px[x * 4 + c]) / 255u);
      }
    }
    for (std::size_t x = 0; x < w; ++x) {
      px[x * 4] = rgb[x * 3];
      px[x * 4 + 1] = rgb[x * 3 + 1];
      px[x * 4 + 2] = rgb[x * 3 + 2];
      px[x * 4 + 3] = 255;
    }
  }
}

// A CMYK picture as RGBA: through its embedded CMYK profile when it has one, as print work
// is meant to look, else through the naive ink model the 8-bit reader uses. A profile for
// other colours than CMYK cannot convert the inks and is refused.
std::expected<DecodedImage, ImageImportError> decode_inks(ImageFormat format, std::span<const std::uint8_t> data,
                                                          const CodecLimits& limits,
                                                          std::optional<std::span<const std::uint8_t>> profile,
                                                          const CodecHeader& header, const ImportStripSink* strips) {
  std::shared_ptr<const PressProfileCore> press;
  if (profile) {
    auto opened = open_press_profile_bytes(std::vector<std::uint8_t>(profile->begin(), profile->end()), "embedded", PressProfileUse::ReadInks);
    if (!opened || !opened->core) return std::unexpected(Error::profile(ProfileConversionError::UnsupportedPixelFormat));
    press = opened->core;
  }
  if (strips && strips->look && format == ImageFormat::Jpeg) {
    // A failed look is left out: the whole decode below gives the file's own error.
    if (auto look = jpeg_decode_look(data, limits, strips->look_edge, true); look && look->width > 0) {
      inks_to_rgba(press.get(), *look);
      if (!strips->look(header.width, header.height, *look)) return fail("");
    }
  }
  auto image = decode_codec_cmyk(format, data, limits);
  if (!image) return fail(image.error());
  if (auto ok = check_import_edge_limit(image->width, image->height); !ok) return fail(ok.error());
  if (auto ok = check_import_rgba_budget(image->width, image->height); !ok) return fail(ok.error());
  inks_to_rgba(press.get(), *image);
  DecodedImage out;
  if (press) {
    out.profile.kind = ProfileOutcome::Kind::Converted;
    out.profile.name = press_profile_description(*press);
  }
  out.width = image->width;
  out.height = image->height;
  out.pixels = std::move(image->pixels);
  return out;
}

// `consume`: the bytes are the caller's own and never read again, so the decoder may hand
// their pages back as it reads them (CodecLimits::consume_source).
// `refill`, where given, puts the file's bytes back for a decoder that handed them back and must
// read them again (CodecLimits::refill).
std::expected<DecodedImage, ImageImportError> decode_bytes(std::span<const std::uint8_t> data, bool tga_by_name,
                                                           bool consume, const ImportStripSink* strips = nullptr,
                                                           const ByteRefill& refill = {});

}  // namespace

std::expected<DecodedImage, ImageImportError> decode_import_bytes(std::span<const std::uint8_t> data,
                                                                  bool tga_by_name) {
  return decode_bytes(data, tga_by_name, false);
}

std::expected<DecodedImage, ImageImportError> decode_import_bytes(std::span<const std::uint8_t> data,
                                                                  const ImportStripSink& sink) {
  return decode_bytes(data, false, false, &sink);
}

namespace {

// A 16-bit PNG's rows through the profile a strip at a time, cut to 8 bits as they come: its
// RGBA8 picture, or none when the file is interlaced (it is then read whole). With `strips` the
// rows go to it in its strips instead, and the picture comes back without pixels.
std::expected<std::optional<RgbaImage>, ImageImportError> decode_png16_through_profile(
    std::span<const std::uint8_t> data, const CodecHeader& header, const ProfileOutcome& outcome,
    const CodecLimits& limits, const ImportStripSink* strips) {
  RgbaImage image{header.width, header.height, {}};
  const std::size_t row_bytes = std::size_t{header.width} * 4;
  const std::uint32_t strip_rows = strips ? std::clamp<std::uint32_t>(strips->strip_rows, 1, header.height) : 0;
  std::vector<std::uint8_t> converted, strip;
  try {
    if (strips)
      strip.resize(row_bytes * strip_rows);
    else
      zeros_not_resident(image.pixels, row_bytes * header.height);
  } catch (const std::bad_alloc&) {
    return fail(kMemoryLimitText);
  }
  std::optional<ProfileConversionError> failed;
  std::uint32_t filled = 0, strip_first = 0;  // rows in `strip`, and the picture's row it starts at
  auto read = png_decode16_strips(data, limits, [&](std::uint32_t first, std::span<const std::uint16_t> samples) {
    std::span<std::uint8_t> out;
    if (strips) {
      converted.resize(samples.size());
      out = converted;
    } else {
      out = std::span(image.pixels.data() + std::size_t{first} * row_bytes, samples.size());
    }
    if (auto run = transform_rgba16_rows(outcome, samples, out, header.width); !run) {
      failed = run.error();
      return false;
    }
    if (!strips) return true;
    // The converted rows regrouped into the sink's strips.
    const std::uint32_t rows = std::uint32_t(samples.size() / 4 / header.width);
    for (std::uint32_t y = 0; y < rows; ++y) {
      std::memcpy(strip.data() + std::size_t{filled} * row_bytes, converted.data() + std::size_t{y} * row_bytes, row_bytes);
      if (++filled < strip_rows && strip_first + filled < header.height) continue;
      if (strip_first == 0 && strips->begin) strips->begin(header.width, header.height);
      if (!strips->take(strip_first, filled, strip)) return false;
      strip.resize(row_bytes * strip_rows);  // a buffer the sink swapped in has this size too
      strip_first += filled;
      filled = 0;
    }
    return true;
  });
  if (failed) return std::unexpected(Error::profile(*failed));
  if (!read) return fail(read.error());
  if (!*read) return std::nullopt;
  return image;
}

// An 8-bit PNG's, a JPEG's, a TIFF's or a still WebP's rows through the profile a strip at a
// time, handed to `strips` as they come: the picture's size and outcome with no pixels, or none
// when the file cannot be read top down (an interlaced PNG, a JPEG or TIFF turned by its
// orientation, a TIFF whose strips do not fall evenly into ours, an animated WebP: it is then
// read whole; nothing was handed on).
std::expected<std::optional<DecodedImage>, ImageImportError> stream_rows(ImageFormat format,
                                                                         std::span<const std::uint8_t> data,
                                                                         const CodecHeader& header,
                                                                         ProfileOutcome& outcome, bool has_profile,
                                                                         const CodecLimits& limits,
                                                                         const ImportStripSink& strips) {
  std::optional<ProfileConversionError> failed;
  const std::size_t row_bytes = std::size_t{header.width} * 4;
  bool begun = false;  // a JPEG's strips may come out of the picture's order
  const Rgba8StripSink take = [&](std::uint32_t first, std::uint32_t rows, std::vector<std::uint8_t>& strip) {
    if (!std::exchange(begun, true) && strips.begin) strips.begin(header.width, header.height);
    if (outcome.conversion)
      if (auto run = transform_rgba_rows(outcome, std::span(strip.data(), rows * row_bytes), header.width); !run) {
        failed = run.error();
        return false;
      }
    return strips.take(first, rows, strip);
  };
  // The rows seen ahead of their strips go through the profile too; one that fails shows none
  // (the strip's own conversion names the error).
  std::vector<std::uint8_t> seen;
  const PngInflatedRows see = [&](std::uint32_t first, std::uint32_t rows, std::span<const std::uint8_t> rgba) {
    if (!outcome.conversion) return strips.inflated_rows(first, rows, rgba);
    seen.assign(rgba.begin(), rgba.end());
    if (transform_rgba_rows(outcome, seen, header.width)) strips.inflated_rows(first, rows, seen);
  };
  auto read = format == ImageFormat::Png    ? png_decode_strips(data, limits, !has_profile, strips.strip_rows, take,
                                                                PngInflate::Auto, strips.inflated,
                                                                strips.inflated_rows ? see : PngInflatedRows(),
                                                                strips.stopped, strips.strip_thread)
              : format == ImageFormat::Tiff ? tiff_decode_strips(data, limits, strips.strip_rows, take)
              : format == ImageFormat::WebP ? webp_decode_strips(data, limits, strips.strip_rows, take)
                                            : jpeg_decode_strips(data, limits, strips.strip_rows, take);
  if (failed) return std::unexpected(Error::profile(*failed));
  if (!read) return fail(read.error());
  if (!*read) return std::nullopt;
  DecodedImage out;
  out.width = header.width;
  out.height = header.height;
  out.rows_streamed = true;
  return out;
}

std::expected<DecodedImage, ImageImportError> decode_bytes(std::span<const std::uint8_t> data, bool tga_by_name,
                                                           bool consume, const ImportStripSink* strips,
                                                           const ByteRefill& refill) {
  if (data.size() > kMaxImportFileBytes) return fail("The encoded image exceeds Quoril's import limit.");
  if (auto brands = sniff_heif_brands(data)) {
    auto heif = decode_heif_image(data, *brands, {kMaxImportEdge, kCodecMemoryBudget});
    if (!heif) return fail(heif.error());
    return from_heif(std::move(*heif));
  }
  auto profile = find_embedded_profile(data);
  if (!profile) return std::unexpected(profile.error());
  std::optional<std::span<const std::uint8_t>> profile_bytes;
  // Measurement text past the budget that nothing reads is left out; the profile is kept.
  std::vector<std::uint8_t> kept_profile;
  if (*profile) {
    // The size limit holds for the profile as the file stores it.
    if ((**profile).size() > kMaxEmbeddedProfileBytes) return std::unexpected(Error::profile(ProfileConversionError::ProfileTooLarge));
    kept_profile = without_unread_text_tags(**profile);
    profile_bytes = std::span<const std::uint8_t>(kept_profile);
  }
  // A malformed or unsafe profile is refused before anything else is read.
  if (profile_bytes)
    if (auto limits = check_embedded_profile_limits(*profile_bytes); !limits)
      return std::unexpected(Error::profile(limits.error()));

  const ImageFormat format = detect_image_format(data, tga_by_name);
  auto header = read_codec_header(format, data);
  if (!header) return fail(header.error());
  if (auto ok = check_import_edge_limit(header->width, header->height); !ok) return fail(ok.error());
  if (auto ok = check_import_rgba_budget(header->width, header->height); !ok) return fail(ok.error());
  if (profile_bytes && header->source == PixelSource::Other)
    return std::unexpected(Error::profile(ProfileConversionError::UnsupportedPixelFormat));
  const bool sixteen = header->source == PixelSource::Rgb16 || header->source == PixelSource::Gray16;
  const bool png16 = format == ImageFormat::Png && sixteen;
  const std::uint64_t held = decode_held_bytes(format, *header);
  if (held > kCodecMemoryBudget) return fail(decode_budget_text(*header));
  // Inks under a profile, and 16-bit inks (which the RGBA reader cannot take), are read as inks.
  if (header->source == PixelSource::Cmyk16 || (header->source == PixelSource::Cmyk8 && profile_bytes))
    return decode_inks(format, data, {kMaxImportEdge, kCodecMemoryBudget - header->output_bytes, consume},
                       profile_bytes, *header, strips);
  const bool gray = header->source == PixelSource::Gray8 || header->source == PixelSource::Gray16;
  auto outcome = convert_embedded_rgb_profile(profile_bytes, {gray ? SampleModel::Gray : SampleModel::Rgb, sixteen});
  if (!outcome) return std::unexpected(Error::profile(outcome.error()));

  const CodecLimits limits{kMaxImportEdge, kCodecMemoryBudget - held, consume, consume && refill ? &refill : nullptr};
  std::expected<RgbaImage, std::string> image;
  const bool deep_profile = sixteen && outcome->kind == ProfileOutcome::Kind::Converted;
  bool converted = false;
  if (deep_profile && png16) {
    const ImportStripSink* streamed = strips && strips->take ? strips : nullptr;
    auto read = decode_png16_through_profile(data, *header, *outcome, limits, streamed);
    if (!read) return std::unexpected(read.error());
    if (*read && streamed) {
      DecodedImage out;
      out.width = header->width;
      out.height = header->height;
      out.rows_streamed = true;
      out.profile = std::move(*outcome);
      out.profile.conversion.reset();  // applied; the outcome still says the pixels were converted
      return out;
    }
    if (*read) {
      image = std::move(**read);
      converted = true;
    } else if (header->output_bytes > kCodecMemoryBudget) {
      // Interlaced, its rows are whole only after the last pass: it is read whole, at its depth.
      return fail(decode_budget_text(*header));
    }
  }
  if (converted) {
    outcome->conversion.reset();  // applied; the outcome still says the pixels were converted
  } else if (deep_profile) {
    // 16-bit samples go through the profile before they are cut to 8 bits.
    auto deep = decode_codec_rgba16(format, data, {kMaxImportEdge, kCodecMemoryBudget - header->output_bytes, consume});
    if (!deep) return fail(deep.error());
    image = RgbaImage{deep->width, deep->height, {}};
    try {
      image->pixels.resize(deep->samples.size());
    } catch (const std::bad_alloc&) {
      return fail(kMemoryLimitText);
    }
    if (auto run = transform_rgba16_rows(*outcome, deep->samples, image->pixels, deep->width); !run)
      return std::unexpected(Error::profile(run.error()));
    outcome->conversion.reset();  // applied; the outcome still says the pixels were converted
  } else {
    if (strips && strips->thumbnail && format == ImageFormat::Jpeg && header->source != PixelSource::Cmyk8 &&
        jpeg_look_denominator(header->width, header->height, strips->look_edge) > 1) {
      // The camera's thumbnail is there at once, where even the scaled decode reads every
      // code of the file. A damaged or mismatched one is left out.
      if (auto thumbnail = jpeg_decode_thumbnail(data, limits); thumbnail && thumbnail->width > 0) {
        if (outcome->conversion)
          if (auto run = transform_rgba_rows(*outcome, thumbnail->pixels, thumbnail->width); !run)
            return std::unexpected(Error::profile(run.error()));
        if (!strips->thumbnail(header->width, header->height, *thumbnail)) return fail("");
      }
    }
    if (strips && strips->look &&
        (format == ImageFormat::Jpeg || format == ImageFormat::Png || format == ImageFormat::Tiff)) {
      // A JPEG's scaled decode, an interlaced PNG's first pass (such a file is read whole), or
      // a row from each of a TIFF's strips: a look at all of it. A failed one is left out: the
      // whole decode below gives the file's own error.
      auto look = format == ImageFormat::Jpeg   ? jpeg_decode_look(data, limits, strips->look_edge, false)
                  : format == ImageFormat::Tiff ? tiff_decode_look(data, limits, strips->look_edge)
                                                : png_decode_first_pass(data, limits, !profile_bytes.has_value());
      if (look && look->width > 0) {
        if (outcome->conversion)
          if (auto run = transform_rgba_rows(*outcome, look->pixels, look->width); !run)
            return std::unexpected(Error::profile(run.error()));
        if (!strips->look(header->width, header->height, *look)) return fail("");
      }
    }
    if (strips && (format == ImageFormat::Png || format == ImageFormat::Jpeg || format == ImageFormat::Tiff ||
                   format == ImageFormat::WebP)) {
      auto streamed = stream_rows(format, data, *header, *outcome, profile_bytes.has_value(), limits, *strips);
      if (!streamed) return std::unexpected(streamed.error());
      if (*streamed) {
        (*streamed)->profile = std::move(*outcome);
        return std::move(**streamed);
      }
    }
    image = decode_codec_rgba(format, data, limits, profile_bytes.has_value());
  }
  if (!image) return fail(image.error());
  if (auto ok = check_import_edge_limit(image->width, image->height); !ok) return fail(ok.error());
  if (auto ok = check_import_rgba_budget(image->width, image->height); !ok) return fail(ok.error());
  if (outcome->conversion)
    if (auto run = transform_rgba_rows(*outcome, image->pixels, image->width); !run)
      return std::unexpected(Error::profile(run.error()));
  DecodedImage out;
  out.profile = std::move(*outcome);
  out.width = image->width;
  out.height = image->height;
  out.pixels = std::move(image->pixels);
  return out;
}

}  // namespace

std::expected<DecodedImage, ImageImportError> decode_import_image(const std::filesystem::path& path) {
  const bool tga = named_tga(path);
  // The file's bytes are read for this decode alone: the picture takes their place as it comes.
  return decode_import_file(path, [tga](std::span<const std::uint8_t> data, const ByteRefill& refill = {}) {
    return decode_bytes(data, tga, true, nullptr, refill);
  });
}

std::expected<DecodedImage, ImageImportError> decode_import_image(const std::filesystem::path& path,
                                                                  const ImportStripSink& sink) {
  const bool tga = named_tga(path);
  return decode_import_file(path, [&](std::span<const std::uint8_t> data, const ByteRefill& refill = {}) {
    return decode_bytes(data, tga, true, &sink, refill);
  });
}

struct ImportFileRead {
  OpenedImportFile file;
  std::vector<std::uint8_t> bytes;
  bool tga = false;
};

std::expected<std::shared_ptr<ImportFileRead>, ImageImportError> read_import_image(const std::filesystem::path& path) {
  auto file = open_import_file(path);
  if (!file) return fail(file.error());
  auto bytes = read_import_file(*file);
  if (!bytes) return fail(bytes.error());
  return std::make_shared<ImportFileRead>(ImportFileRead{std::move(*file), std::move(*bytes), named_tga(path)});
}

std::span<const std::uint8_t> import_read_bytes(const ImportFileRead& read) { return read.bytes; }

std::expected<void, ImageImportError> import_read_unchanged(const ImportFileRead& read) {
  if (auto same = ensure_import_file_unchanged(read.file); !same) return fail(same.error());
  return {};
}

bool import_read_is_at(const ImportFileRead& read, const std::filesystem::path& path) {
  struct stat opened {}, named {};
  if (::fstat(read.file.file.get(), &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::expected<DecodedImage, ImageImportError> decode_import_read(ImportFileRead& read, const ImportStripSink& sink,
                                                                 ReadBytes use) {
  auto decoded = decode_bytes(read.bytes, read.tga, use == ReadBytes::Spend, &sink,
                              [&read](std::uint64_t offset, std::span<std::uint8_t> out) {
                                return reread_import_file(read.file, offset, out);
                              });
  if (stopped(decoded)) return decoded;
  if (auto same = ensure_import_file_unchanged(read.file); !same) return fail(same.error());
  return decoded;
}

std::expected<RgbaImage, std::string> load_raster_image(const std::filesystem::path& path) {
  auto file = open_import_file(path);
  if (!file) return std::unexpected(file.error());
  auto bytes = read_import_file(*file);
  if (!bytes) return std::unexpected(bytes.error());
  const std::span<const std::uint8_t> data(*bytes);
  if (auto brands = sniff_heif_brands(data)) {
    auto heif = decode_heif_image(data, *brands, {0, kCodecMemoryBudget});
    if (!heif) return std::unexpected(heif.error());
    if (auto same = ensure_import_file_unchanged(*file); !same) return std::unexpected(same.error());
    return std::move(heif->image);
  }
  const ImageFormat format = detect_image_format(data, named_tga(path));
  auto header = read_codec_header(format, data);
  if (!header) return std::unexpected(header.error());
  if (auto ok = check_import_rgba_budget(header->width, header->height); !ok) return std::unexpected(ok.error());
  if (header->output_bytes > kCodecMemoryBudget) return std::unexpected(decode_budget_text(*header));
  auto image = decode_codec_rgba(format, data, {0, kCodecMemoryBudget - header->output_bytes}, false);
  if (!image) return image;
  if (auto ok = check_import_rgba_budget(image->width, image->height); !ok) return std::unexpected(ok.error());
  if (auto same = ensure_import_file_unchanged(*file); !same) return std::unexpected(same.error());
  return image;
}

std::expected<GifStream, ImageImportError> decode_gif_frame_stream(std::span<const std::uint8_t> data,
                                                                   std::uint32_t max_frames,
                                                                   std::uint64_t frames_budget,
                                                                   const GifFrameSink& take) {
  auto profile = find_embedded_profile(data);
  if (!profile) return std::unexpected(profile.error());
  std::optional<std::span<const std::uint8_t>> profile_bytes;
  if (*profile) profile_bytes = std::span<const std::uint8_t>(**profile);
  auto outcome = convert_embedded_rgb_profile(profile_bytes);
  if (!outcome) return std::unexpected(Error::profile(outcome.error()));
  auto header = gif_header(data);
  if (!header) return fail(header.error());
  if (auto ok = check_import_edge_limit(header->width, header->height); !ok) return fail(ok.error());
  if (frames_budget) {
    const std::uint64_t frame_bytes = std::uint64_t{header->width} * header->height * 4;
    max_frames = std::uint32_t(std::min<std::uint64_t>(max_frames, std::max<std::uint64_t>(1, frames_budget / frame_bytes)));
  }
  std::optional<ImageImportError> failed;
  auto stopped = gif_decode_each_frame(data, {kMaxImportEdge, kCodecMemoryBudget}, max_frames, [&](GifFrame&& frame) {
    if (frame.image.width != header->width || frame.image.height != header->height) {
      failed = Error::message("GIF frame dimensions changed during decode");
      return false;
    }
    if (auto run = transform_rgba_rows(*outcome, frame.image.pixels, frame.image.width); !run) {
      failed = Error::profile(run.error());
      return false;
    }
    return take(std::move(frame));
  });
  if (failed) return std::unexpected(*failed);
  if (!stopped) return fail(stopped.error());
  return GifStream{*stopped, std::move(*outcome)};
}

std::expected<GifStream, ImageImportError> stream_gif_frames(const std::filesystem::path& path,
                                                             std::uint32_t max_frames, const GifFrameSink& take) {
  return decode_import_file(path, [&](std::span<const std::uint8_t> data) {
    return decode_gif_frame_stream(data, max_frames, 0, take);
  });
}

std::expected<GifImport, ImageImportError> decode_gif_frame_bytes(std::span<const std::uint8_t> data) {
  GifImport out;
  bool short_of_memory = false;
  auto stream = decode_gif_frame_stream(data, kMaxGifFrames, kGifFrameBudgetBytes, [&](GifFrame&& frame) {
    try {
      out.frames.push_back(std::move(frame));
    } catch (const std::bad_alloc&) {
      short_of_memory = true;
      return false;
    }
    return true;
  });
  if (short_of_memory) return fail(gif_frames_memory_message());
  if (!stream) return std::unexpected(stream.error());
  out.stopped_early = stream->stopped_early;
  out.profile = std::move(stream->profile);
  return out;
}

std::expected<GifImport, ImageImportError> decode_gif_frames(const std::filesystem::path& path) {
  return decode_import_file(path, [](std::span<const std::uint8_t> data) { return decode_gif_frame_bytes(data); });
}

std::optional<std::string> color_profile_converted_note(const ProfileOutcome& outcome,
                                                        std::string_view label) {
  if (outcome.kind == ProfileOutcome::Kind::Ignored)
    return fmt::format(
        "{} embedded the \"{}\" color profile, which is made for other colors than the image holds "
        "(gray and RGB). Quoril ignored the profile and kept the pixels as they are. The original file was not "
        "changed.",
        label, outcome.name);
  if (outcome.kind != ProfileOutcome::Kind::Converted) return std::nullopt;
  return fmt::format(
      "{} used the \"{}\" color profile. Quoril converted its pixels to the sRGB working space. "
      "The original file was not changed.",
      label, outcome.name);
}

std::string import_failure_body(const std::filesystem::path& path, std::string_view error) {
  return fmt::format("Couldn't read {}:\n{}", path.string(), error);
}

}  // namespace quoril
