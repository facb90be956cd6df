// The file around the layer section: header, colour mode data, image resources, the merged
// image and the colour conversions every pixel layer goes through.
#include "io/psd/psd_reader.h"
#include "io/psd/psd_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <unistd.h>

namespace quoril {

std::uint64_t psd_import_memory_ceiling() {
  static const std::uint64_t ceiling = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return kPsdBudgetCeiling;
    return std::max(kPsdBudgetCeiling, std::uint64_t(pages) / 2 * std::uint64_t(page));
  }();
  return ceiling;
}

namespace {

constexpr const char* kMergedTooLarge =
    "PSD merged image data is too large or implausibly small for its declared canvas size";
constexpr const char* kBrighter =
    "This 32-bit file holds colors brighter than white. They were clipped to white, which is what Photoshop's own "
    "8-bit conversion does with them; everything at or below white is kept.";

std::size_t colour_channels(PsdColorCode color, bool spot_rgb = false) {
  if (spot_rgb) return 3;
  switch (color) {
    case PsdColorCode::Rgb:
    case PsdColorCode::Lab: return 3;
    case PsdColorCode::Cmyk: return 4;
    default: return 1;
  }
}

std::expected<PsdColorCode, std::string> colour_code(std::uint16_t mode, std::uint16_t depth) {
  const auto disagree = [&] {
    return std::unexpected(fmt::format("PSD color mode and {}-bit depth do not agree", depth));
  };
  const auto four = [&](PsdColorCode code) -> std::expected<PsdColorCode, std::string> {
    if (depth == 1) return disagree();
    if (depth == 32)
      return std::unexpected(
          std::string("only RGB and grayscale 32-bit PSD supported (this color mode has no 32-bit form)"));
    return code;
  };
  switch (mode) {
    case 0:
      if (depth != 1) return disagree();
      return PsdColorCode::Bitmap;
    case 1:
      if (depth == 1) return disagree();
      return PsdColorCode::Grayscale;
    case 2:
      if (depth == 1) return disagree();
      if (depth != 8) return std::unexpected(fmt::format("only 8-bit indexed PSD supported (this one is {}-bit)", depth));
      return PsdColorCode::Indexed;
    case 3:
      if (depth == 1) return disagree();
      return PsdColorCode::Rgb;
    case 4: return four(PsdColorCode::Cmyk);
    case 7: return four(PsdColorCode::Multichannel);
    case 8: return four(PsdColorCode::Duotone);
    case 9: return four(PsdColorCode::Lab);
    default: return std::unexpected(fmt::format("unsupported PSD color mode ({})", mode));
  }
}

std::uint8_t srgb_byte(float linear) {
  const float v = std::clamp(linear, 0.0f, 1.0f);
  const float encoded = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(encoded * 255.0f + 0.5f), 0, 255));
}

float lab_f(float f) { return f > 0.20689656f ? f * f * f : (f - 0.13793103f) * 0.12841856f; }

void place_merged_channel(std::vector<std::uint8_t>& canvas, std::vector<std::uint8_t>& k_plane, PsdHeaderWord header,
                          int code, std::vector<std::uint8_t>&& plane) {
  const PsdColorCode color = header.color();
  const std::size_t colours = colour_channels(color, header.spot_rgb());
  const std::size_t pixels = canvas.size() / 4;
  const std::size_t n = std::min(pixels, plane.size());
  const auto put = [&](std::size_t offset, std::size_t spread) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < spread; ++k) canvas[i * 4 + offset + k] = plane[i];
  };
  const bool single = colours == 1 && color != PsdColorCode::Indexed;
  if (code == 0) put(0, single ? 3 : 1);
  else if ((code == 1 || code == 2) && colours >= 3) put(std::size_t(code), 1);
  else if (code == 3 && color == PsdColorCode::Cmyk) k_plane = std::move(plane);
  else if (code == -1 && color != PsdColorCode::Multichannel) put(3, 1);
}

// What the colour mode costs the picture: a CMYK document read without its profile, a
// duotone's inks, a multichannel document's spot channels.
void append_color_mode_notes(std::vector<std::string>& notes, PsdColorCode color, std::uint16_t channels,
                             bool has_profile, bool converted) {
  if (color == PsdColorCode::Cmyk && !converted)
    notes.push_back(has_profile
                        ? "The embedded CMYK color profile could not be used. It may be malformed, unsupported, or "
                          "beyond the import resource limits. Quoril retained the artwork using a generic ink model, so "
                          "its colors are approximate. Re-saving from Photoshop with a supported embedded CMYK profile "
                          "can improve the conversion."
                        : "This CMYK document carries no color profile, so Quoril converted its inks with a generic ink "
                          "model. The picture is all here, but its colors are approximate. Re-saving it from Photoshop "
                          "with \"Embed Color Profile\" ticked will make the conversion exact.");
  if (color == PsdColorCode::Duotone)
    notes.push_back("This is a duotone document. Photoshop does not publish how it stores duotone inks, so "
                    "Quoril kept the artwork's tone and dropped the ink colors: it arrives as grayscale.");
  if (color == PsdColorCode::Multichannel && channels > 3)
    notes.push_back(fmt::format("This is a multichannel document with {} spot channels. They have no combined color, "
                                "so Quoril brought in the first three as red, green and blue and left the other {} out.",
                                channels, channels - 3));
  else if (color == PsdColorCode::Multichannel && channels == 3)
    notes.push_back("This is a multichannel document with 3 spot channels. They have no combined color, so Quoril "
                    "brought them in as red, green and blue.");
  else if (color == PsdColorCode::Multichannel && channels > 1)
    notes.push_back(fmt::format("This is a multichannel document with {} spot channels. They have no combined color, "
                                "so Quoril brought in the first channel as grayscale and left the other {} out.",
                                channels, channels - 1));
}

}  // namespace

const char* const kLabColorsClipped =
    "Some of this Lab document's colors lie outside sRGB. Quoril brought each to the nearest sRGB color channel by "
    "channel; Photoshop maps such colors its own way, so the most saturated colors can differ slightly from "
    "Photoshop's.";

std::expected<void, std::string> convert_psd_colors_to_rgb(std::vector<std::uint8_t>& canvas, PsdColorCode color,
                                                           std::span<const std::uint8_t> k_plane,
                                                           const PsdCmykTransform* cmyk, bool* lab_clipped) {
  const std::size_t pixels = canvas.size() / 4;
  if (color == PsdColorCode::Cmyk && cmyk && *cmyk) {
    std::vector<std::uint8_t> inks, rgb;
    try {
      inks.resize(pixels * 4);
    } catch (const std::bad_alloc&) {
      return std::unexpected(fmt::format("PSD CMYK conversion input allocation failed ({} bytes)", pixels * 4));
    }
    try {
      rgb.resize(pixels * 3);
    } catch (const std::bad_alloc&) {
      return std::unexpected(fmt::format("PSD CMYK conversion output allocation failed ({} bytes)", pixels * 3));
    }
    for (std::size_t i = 0; i < pixels; ++i) {
      for (int c = 0; c < 3; ++c) inks[i * 4 + c] = std::uint8_t(255 - canvas[i * 4 + c]);
      inks[i * 4 + 3] = i < k_plane.size() ? std::uint8_t(255 - k_plane[i]) : 0;
    }
    if ((*cmyk)(inks, rgb)) {
      for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) canvas[i * 4 + c] = rgb[i * 3 + c];
      return {};
    }
    // A failed conversion falls back on the ink model below.
  }
  switch (color) {
    case PsdColorCode::Cmyk:
      // Stored bytes are 255 for no ink: the product of the plates' stored values is the
      // light left.
      for (std::size_t i = 0; i < pixels; ++i) {
        const float k = (i < k_plane.size() ? k_plane[i] : 255) / 255.0f;
        for (int c = 0; c < 3; ++c) {
          const float v = canvas[i * 4 + c] / 255.0f * k * 255.0f + 0.5f;
          canvas[i * 4 + c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
        }
      }
      break;
    case PsdColorCode::Lab: {
      // Past half a level of the darkest or lightest step: rounding alone never counts.
      constexpr float kOutside = 0.5f / 255.0f / 12.92f;
      bool clipped = false;
      for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t* p = &canvas[i * 4];
        const float l = p[0] * 100.0f / 255.0f, a = float(p[1]) - 128.0f, b = float(p[2]) - 128.0f;
        const float fy = (l + 16.0f) / 116.0f, fx = fy + a / 500.0f, fz = fy - b / 200.0f;
        const float x = lab_f(fx) * 0.96422f, y = lab_f(fy), z = lab_f(fz) * 0.82521f;
        const float rgb[3] = {3.133856f * x - 1.6168667f * y - 0.4906146f * z,
                              -0.9787684f * x + 1.9161415f * y + 0.033454f * z,
                              0.0719453f * x - 0.2289914f * y + 1.4052427f * z};
        for (int c = 0; c < 3; ++c) {
          clipped |= (rgb[c] < -kOutside || rgb[c] > 1.0f + kOutside) && p[3] != 0;
          p[c] = srgb_byte(rgb[c]);
        }
      }
      if (lab_clipped) *lab_clipped |= clipped;
      break;
    }
    case PsdColorCode::Multichannel:
      // Spot inks carry no transparency; a duotone's grey keeps its layers' own.
      for (std::size_t i = 0; i < pixels; ++i) canvas[i * 4 + 3] = 255;
      break;
    default: break;
  }
  return {};
}

std::expected<PsdHeader, std::string> read_psd_header(PsdCursor& cursor) {
  auto signature = cursor.take(4);
  if (!signature) return std::unexpected(signature.error());
  if (std::memcmp(signature->data(), "8BPS", 4) != 0) return std::unexpected(std::string("not a PSD file"));
  auto version = cursor.u16();
  if (!version) return std::unexpected(version.error());
  if (*version != 1 && *version != 2)
    return std::unexpected(fmt::format("not a Photoshop document (unknown header version {})", *version));
  if (auto reserved = cursor.skip(6); !reserved) return std::unexpected(reserved.error());
  auto channels = cursor.u16();
  if (!channels) return std::unexpected(channels.error());
  if (*channels < 1 || *channels > kPsdHeaderChannelsMax)
    return std::unexpected(std::string("PSD channel count is out of range"));
  auto height = cursor.u32();
  if (!height) return std::unexpected(height.error());
  auto width = cursor.u32();
  if (!width) return std::unexpected(width.error());
  auto depth = cursor.u16();
  if (!depth) return std::unexpected(depth.error());
  if (*depth != 1 && *depth != 8 && *depth != 16 && *depth != 32)
    return std::unexpected(
        fmt::format("only 1-bit, 8-bit, 16-bit and 32-bit PSD supported (this one is {}-bit)", *depth));
  auto mode = cursor.u16();
  if (!mode) return std::unexpected(mode.error());
  auto color = colour_code(*mode, *depth);
  if (!color) return std::unexpected(color.error());
  const std::uint32_t edge_max = *version == 2 ? kPsbEdgeMax : kPsdEdgeMax;
  if (*width < 1 || *height < 1 || *width > edge_max || *height > edge_max)
    return std::unexpected(std::string("invalid PSD dimensions"));
  if (*width > kPsdOpenEdgeMax || *height > kPsdOpenEdgeMax)
    return std::unexpected(fmt::format("{}x{} pixels is larger than Quoril opens ({} pixels on either edge). Resize it "
                                       "in Photoshop and import again.",
                                       *width, *height, kPsdOpenEdgeMax));
  PsdHeaderWord word = PsdHeaderWord::make(*depth, *color, *version == 2);
  if (*color == PsdColorCode::Multichannel && *channels >= 3) word = word.with_spot_rgb();
  return PsdHeader{*width, *height, *channels, word};
}

std::expected<std::array<std::uint8_t, 768>, std::string> read_indexed_color_table(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 768) return std::unexpected(std::string("indexed PSD is missing its 768-byte color table"));
  std::array<std::uint8_t, 768> table{};
  for (std::size_t i = 0; i < 256; ++i)
    for (std::size_t c = 0; c < 3; ++c) table[i * 3 + c] = bytes[c * 256 + i];
  return table;
}

std::expected<PsdImageResources, std::string> read_psd_image_resources(std::span<const std::uint8_t> bytes) {
  PsdImageResources out;
  PsdCursor c(bytes);
  bool profile_seen = false;
  // Pascal strings filling `data` exactly: their number, or none.
  const auto pascal_count = [](std::span<const std::uint8_t> data) -> std::optional<std::uint64_t> {
    std::uint64_t n = 0;
    for (std::size_t at = 0; at < data.size(); ++n) {
      at += 1 + std::size_t{data[at]};
      if (at > data.size()) return std::nullopt;
    }
    return n;
  };
  const auto unicode_count = [](std::span<const std::uint8_t> data) -> std::optional<std::uint64_t> {
    std::uint64_t n = 0;
    for (std::uint64_t at = 0; at < data.size(); ++n) {
      if (data.size() - at < 4) return std::nullopt;
      const std::uint64_t chars = psd_be32(data.data() + at);
      at += 4;
      if ((data.size() - at) / 2 < chars) return std::nullopt;
      at += chars * 2;
    }
    return n;
  };
  while (c.remaining() > 0) {
    auto signature = c.take(4);
    if (!signature) return std::unexpected(std::string("malformed PSD image-resources block"));
    if (std::memcmp(signature->data(), "8BIM", 4) != 0)
      return std::unexpected(std::string("malformed PSD image-resources signature"));
    auto id = c.u16();
    if (!id) return std::unexpected(id.error());
    auto name_length = c.u8();
    if (!name_length) return std::unexpected(name_length.error());
    if (auto name = c.skip(*name_length + (*name_length % 2 == 0 ? 1u : 0u)); !name) return std::unexpected(name.error());
    auto size = c.u32();
    if (!size) return std::unexpected(size.error());
    const std::uint64_t padded = *size + (*size % 2);
    const std::uint64_t start = c.position();
    auto data = c.take(*size);
    if (!data) return std::unexpected(data.error());
    if (auto pad = c.skip(padded - *size); !pad) return std::unexpected(pad.error());
    switch (*id) {
      case 1037:
      case 1049:
        // A whole number of degrees; one out of range is left to the layers' own.
        if (*size >= 4) {
          const auto degrees = static_cast<float>(static_cast<std::int32_t>(psd_be32(data->data())));
          if (*id == 1037 && std::abs(degrees) <= 360.0f) out.light.angle = degrees;
          if (*id == 1049 && degrees >= 0.0f && degrees <= 90.0f) out.light.altitude = degrees;
        }
        break;
      case 1005:
        if (padded >= 4) out.resolution = static_cast<float>(psd_be32(bytes.data() + start) / 65536.0);
        break;
      case 1039:
        if (profile_seen) return std::unexpected(std::string("PSD contains more than one embedded ICC profile"));
        profile_seen = true;
        if (*size > kPsdProfileMax)
          return std::unexpected(fmt::format("PSD embedded ICC profile exceeds the {} byte import limit", kPsdProfileMax));
        out.icc_profile = std::vector<std::uint8_t>(data->begin(), data->end());
        break;
      case 1047:
        // Two bytes; an index past the table's 256 colours marks nothing.
        if (*size >= 2 && psd_be16(data->data()) < 256) out.transparent_index = std::uint8_t(psd_be16(data->data()));
        break;
      case 1006:
        if (!out.alpha_name_count) out.alpha_name_count = pascal_count(*data);
        break;
      case 1045:
        if (const auto n = unicode_count(*data)) out.alpha_name_count = n;
        break;
      case kPsdMixingResource:
        // This program's own word on how the document mixes.
        if (*size >= 5 && std::memcmp(data->data(), "QMIX", 4) == 0) {
          const std::uint8_t kind = (*data)[4];
          if (kind == std::uint8_t(PsdMixing::StoredValues) || kind == std::uint8_t(PsdMixing::LinearModes))
            out.mixing = PsdMixing(kind);
        }
        break;
      case 1057:
        // Version, whether a merged picture is real, then the writer's name as a counted
        // UTF-16 text.
        if (data->size() >= 9) {
          const std::uint64_t chars = psd_be32(data->data() + 5);
          const std::uint64_t kept = std::min<std::uint64_t>({chars, (data->size() - 9) / 2, 256});
          std::string name;
          for (std::uint64_t k = 0; k < kept; ++k) {
            const std::uint16_t unit = psd_be16(data->data() + 9 + 2 * k);
            name.push_back(unit < 0x80 ? char(unit) : '?');
          }
          out.writer = std::move(name);
        }
        break;
      default: break;
    }
  }
  return out;
}

std::expected<PsdImportLayer, std::string> decode_psd_merged_image(PsdCursor& cursor, std::uint16_t channels,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   PsdHeaderWord header,
                                                                   std::optional<std::uint64_t> alpha_names,
                                                                   std::vector<std::string>& notes,
                                                                   const PsdCmykTransform* cmyk) {
  auto compression = cursor.u16();
  if (!compression) return std::unexpected(compression.error());
  const PsdColorCode color = header.color();
  const std::uint64_t remaining = cursor.remaining();
  std::uint64_t limit = 0;
  if (__builtin_mul_overflow(remaining, kPsdZipRatioMax, &limit)) limit = kPsdBudgetCeiling;
  limit = std::min(limit, kPsdBudgetCeiling);
  const std::uint64_t pixels = std::uint64_t{width} * height;
  const std::uint64_t need = pixels * (color != PsdColorCode::Cmyk ? 4 : cmyk && *cmyk ? 12 : 5);
  if (limit < need) return std::unexpected(std::string(kMergedTooLarge));
  std::vector<std::uint8_t> canvas;
  try {
    canvas.assign(pixels * 4, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(fmt::format("PSD merged canvas allocation failed ({} bytes)", pixels * 4));
  }
  const std::size_t colours = colour_channels(color, header.spot_rgb());
  const std::size_t extra = channels > colours ? channels - colours : 0;
  const bool transparency = alpha_names ? *alpha_names < extra : extra >= 1;
  if (!transparency)
    for (std::size_t i = 0; i < pixels; ++i) canvas[i * 4 + 3] = 255;
  const auto code_of = [&](std::size_t j) -> int {
    if (j < colours) return int(j);
    if (j == colours && transparency) return -1;
    return 99;
  };
  const std::uint16_t depth = header.depth();
  const std::uint64_t row_bytes = psd_row_bytes(width, depth);
  const std::uint64_t channel_bytes = row_bytes * height;
  bool brighter = false;
  std::vector<std::uint8_t> k_plane;
  const auto finish = [&](std::size_t j, std::vector<std::uint8_t>&& bytes) {
    const int code = code_of(j);
    const PsdTransfer transfer = code == 0 || code == 1 || code == 2 || code == 3 ? PsdTransfer::Encode : PsdTransfer::None;
    place_merged_channel(canvas, k_plane, header, code,
                         convert_psd_samples_to_8bit(depth, std::move(bytes), width, brighter, transfer));
  };
  switch (*compression) {
    case 0:
      for (std::size_t j = 0; j < channels; ++j) {
        auto data = cursor.take(channel_bytes);
        if (!data) return std::unexpected(data.error());
        finish(j, std::vector<std::uint8_t>(data->begin(), data->end()));
      }
      break;
    case 1: {
      const std::uint64_t rows = std::uint64_t{height} * channels;
      auto table = read_packbits_row_table(cursor.rest(), rows, header.psb(), "PSD merged image");
      if (!table) return std::unexpected(table.error());
      std::uint64_t row = 0, at = 0;
      for (std::size_t j = 0; j < channels; ++j) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(std::min(channel_bytes, kPsdPackBitsReserveMax));
        for (std::uint32_t y = 0; y < height; ++y, ++row) {
          if (row >= table->lengths.size()) return std::unexpected(std::string("PSD merged PackBits row table ended early"));
          const auto packed = table->payload.subspan(at, table->lengths[row]);
          at += table->lengths[row];
          if (auto r = unpack_packbits_row(packed, row_bytes, bytes); !r)
            return std::unexpected(fmt::format("PSD merged image PackBits row {}: {}", row + 1, r.error()));
        }
        finish(j, std::move(bytes));
      }
      break;
    }
    case 2:
    case 3: {
      std::uint64_t total = 0;
      if (__builtin_mul_overflow(channel_bytes, channels, &total) || total > limit)
        return std::unexpected(std::string(kMergedTooLarge));
      auto inflated = inflate_psd_zip_channel(cursor.rest(), row_bytes, std::uint64_t{height} * channels,
                                              *compression == 3, depth);
      if (!inflated) return std::unexpected(inflated.error());
      for (std::size_t j = 0; j < channels; ++j)
        finish(j, std::vector<std::uint8_t>(inflated->begin() + std::ptrdiff_t(j * channel_bytes),
                                            inflated->begin() + std::ptrdiff_t((j + 1) * channel_bytes)));
      break;
    }
    default: return std::unexpected(fmt::format("unknown PSD channel compression ({})", *compression));
  }
  bool lab_clipped = false;
  if (auto converted = convert_psd_colors_to_rgb(canvas, color, k_plane, cmyk, &lab_clipped); !converted)
    return std::unexpected(converted.error());
  if (brighter) notes.push_back(kBrighter);
  if (lab_clipped) notes.push_back(kLabColorsClipped);
  PsdImportLayer layer;
  layer.name = "Background";
  layer.pixels = std::move(canvas);
  return layer;
}

std::expected<PsdDocument, std::string> read_psd_document(std::span<const std::uint8_t> file,
                                                          const PsdCmykTransformMaker& make_cmyk,
                                                          std::uint64_t file_bytes, PsdLayout layout,
                                                          PsdSource source, PsdPixels when) {
  PsdCursor cursor(file);
  PsdDocument doc;
  auto header = read_psd_header(cursor);
  if (!header) return std::unexpected(header.error());
  doc.header = *header;
  auto mode_length = cursor.u32();
  if (!mode_length) return std::unexpected(mode_length.error());
  auto mode_data = cursor.take(*mode_length);
  if (!mode_data) return std::unexpected(mode_data.error());
  std::optional<std::array<std::uint8_t, 768>> palette;
  if (header->word.color() == PsdColorCode::Indexed) {
    auto table = read_indexed_color_table(*mode_data);
    if (!table) return std::unexpected(table.error());
    palette = *table;
  }
  auto resources_length = cursor.u32();
  if (!resources_length) return std::unexpected(resources_length.error());
  auto resources_bytes = cursor.take(*resources_length);
  if (!resources_bytes) return std::unexpected(resources_bytes.error());
  auto resources = read_psd_image_resources(*resources_bytes);
  if (!resources) return std::unexpected(resources.error());
  doc.resources = std::move(*resources);
  // An unusable profile is no error: the ink model stands in.
  std::optional<PsdCmykTransform> cmyk;
  if (header->word.color() == PsdColorCode::Cmyk && make_cmyk && doc.resources.icc_profile)
    cmyk = make_cmyk(*doc.resources.icc_profile);
  const PsdCmykTransform* transform = cmyk ? &*cmyk : nullptr;
  append_color_mode_notes(doc.notes, header->word.color(), header->channels, doc.resources.icc_profile.has_value(),
                          transform != nullptr);
  auto section_length = cursor.section_length(header->word.psb());
  if (!section_length) return std::unexpected(section_length.error());
  auto section = cursor.take(*section_length);
  if (!section) return std::unexpected(section.error());
  // A grey document's profile takes its pixels to sRGB only after they are read; its
  // adjustments act on the grey before that, as Photoshop applies them.
  const bool grey_profiled = header->word.color() == PsdColorCode::Grayscale && header->word.depth() != 32 &&
                             doc.resources.icc_profile && !doc.resources.icc_profile->empty();
  auto tree =
      read_psd_layer_and_mask_section(*section, header->width, header->height, header->word, doc.notes, transform,
                                      std::max<std::uint64_t>(file.size(), file_bytes), layout, grey_profiled,
                                      doc.resources.light, source,
                                      doc.resources.writer && doc.resources.writer->contains("Photoshop"), when);
  if (!tree) return std::unexpected(tree.error());
  doc.tree = std::move(*tree);
  // Photoshop mixes 8- and 16-bit documents on their stored values, 32-bit ones in linear
  // light with the modes on linear values, whatever mark a file it saved again still carries.
  const bool deep = header->word.depth() == 32;
  if (doc.resources.writer && doc.resources.writer->contains("Photoshop")) {
    doc.mixes_stored_values = !deep;
    doc.modes_on_linear_values = deep;
  } else {
    doc.mixes_stored_values = !deep && doc.resources.mixing == PsdMixing::StoredValues;
    doc.modes_on_linear_values = deep || doc.resources.mixing == PsdMixing::LinearModes;
  }
  if (doc.tree.layers.empty()) {
    doc.tree.folders.clear();
    auto merged = decode_psd_merged_image(cursor, header->channels, header->width, header->height, header->word,
                                          doc.resources.alpha_name_count, doc.notes, transform);
    if (!merged) return std::unexpected(merged.error());
    doc.tree.layers.push_back(std::move(*merged));
  }
  if (palette)
    for (PsdImportLayer& layer : doc.tree.layers)
      for (std::size_t i = 0; i + 3 < layer.pixels.size(); i += 4) {
        const std::size_t index = layer.pixels[i];
        for (std::size_t c = 0; c < 3; ++c) layer.pixels[i + c] = (*palette)[index * 3 + c];
        if (index == doc.resources.transparent_index) layer.pixels[i + 3] = 0;
      }
  return doc;
}

}  // namespace quoril
