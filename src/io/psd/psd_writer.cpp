#include "io/psd/psd_writer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numeric.h"
#include "common/process_values.h"
#include "io/descriptor/big_endian_out.h"

namespace quoril {

namespace {

constexpr std::array<const char*, 31> kBlendKeys{
    "norm", "mul ", "scrn", "over", "dark", "lite", "div ", "idiv", "lddg", "lbrn", "hLit",
    "sLit", "diff", "smud", "hue ", "sat ", "colr", "lum ", "fsub", "fdiv", "vLit", "lLit",
    "pLit", "hMix", "dkCl", "lgCl", "pass", "diss", "norm", "norm", "norm"};
constexpr std::uint64_t kLayerInfoMax = 4'294'967'287ull;
constexpr const char* kTooLarge =
    "this document's layers do not fit in a PSD file; the format's layer section is limited to 4 GB. Flatten or "
    "delete some layers, or export as PNG.";

void put_text(std::vector<std::uint8_t>& out, const char* text) {
  while (*text) out.push_back(static_cast<std::uint8_t>(*text++));
}

std::uint8_t opacity_byte(float opacity) {
  if (std::isnan(opacity)) opacity = 1.0f;
  return saturating_round<std::uint8_t>(std::clamp(opacity, 0.0f, 1.0f) * 255.0f);
}

// One channel of `rows` x `cols` bytes taken by `at(r, c)`: PackBits when it is smaller.
template <typename At>
std::vector<std::uint8_t> encode_channel(std::uint32_t rows, std::uint32_t cols, At at) {
  std::vector<std::uint8_t> raw;
  raw.reserve(2 + std::size_t{rows} * cols);
  put16(raw, 0);
  std::vector<std::uint8_t> row(cols);
  std::vector<std::uint8_t> packed;
  std::vector<std::uint32_t> counts;
  bool fits = true;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) row[c] = at(r, c);
    raw.insert(raw.end(), row.begin(), row.end());
    const std::size_t n = pack_bits_row(row, packed);
    fits = fits && n <= 0xFFFF;
    counts.push_back(static_cast<std::uint32_t>(n));
  }
  if (!fits || 2 + 2 * std::uint64_t{rows} + packed.size() >= 2 + std::uint64_t{rows} * cols) return raw;
  std::vector<std::uint8_t> out;
  out.reserve(2 + 2 * counts.size() + packed.size());
  put16(out, 1);
  for (std::uint32_t n : counts) put16(out, n);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

std::vector<std::vector<std::uint8_t>> layer_channels(const PsdWriterLayer& layer) {
  std::vector<std::vector<std::uint8_t>> channels;
  const bool empty = layer.top >= layer.bottom || layer.left >= layer.right;
  const std::uint32_t rows = empty ? 0 : layer.bottom - layer.top;
  const std::uint32_t cols = empty ? 0 : layer.right - layer.left;
  const bool has_pixels = !empty && layer.rgba.size() >= std::uint64_t{rows} * cols * 4;
  for (int k : {0, 1, 2, 3}) {
    if (!has_pixels) {
      channels.push_back({0, 0});
      continue;
    }
    channels.push_back(encode_channel(rows, cols, [&](std::uint32_t r, std::uint32_t c) {
      return layer.rgba[(std::size_t{r} * cols + c) * 4 + k];
    }));
  }
  return channels;
}

// A canvas-sized mask plane as channel -2: rows of the canvas width.
std::vector<std::uint8_t> mask_channel(const std::vector<std::uint8_t>& plane, std::uint32_t width,
                                       std::uint32_t height) {
  if (width == 0 || plane.size() < std::uint64_t{width} * height) return {0, 0};
  return encode_channel(height, width, [&](std::uint32_t r, std::uint32_t c) { return plane[std::size_t{r} * width + c]; });
}

// The 20-byte mask data of a mask covering the canvas.
void put_mask_data(std::vector<std::uint8_t>& extra, bool disabled, std::uint32_t width, std::uint32_t height) {
  put32(extra, 20);
  put32(extra, 0);
  put32(extra, 0);
  put32(extra, height);
  put32(extra, width);
  extra.push_back(255);  // default colour
  extra.push_back(disabled ? 2 : 0);
  extra.push_back(0);
  extra.push_back(0);
}

void write_record_head(std::vector<std::uint8_t>& info, std::uint32_t top, std::uint32_t left, std::uint32_t bottom,
                       std::uint32_t right, std::span<const std::uint32_t> lengths, const char* key,
                       std::uint8_t opacity, bool clipped, std::uint8_t flags) {
  put32(info, top);
  put32(info, left);
  put32(info, bottom);
  put32(info, right);
  put16(info, static_cast<std::uint32_t>(lengths.size()));
  static constexpr std::array<std::int16_t, 5> kIds{0, 1, 2, -1, -2};
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    put16(info, static_cast<std::uint16_t>(kIds[i]));
    put32(info, lengths[i]);
  }
  put_text(info, "8BIM");
  put_text(info, key);
  info.push_back(opacity);
  info.push_back(clipped ? 1 : 0);
  info.push_back(flags);
  info.push_back(0);
}

// `mask` is the mask data (a zero length when there is none).
void write_extra(std::vector<std::uint8_t>& info, std::string_view name, const std::vector<std::uint8_t>& section,
                 const std::vector<std::uint8_t>& mask = {0, 0, 0, 0}) {
  std::vector<std::uint8_t> extra = mask;
  put32(extra, 0);  // no blending ranges
  write_padded_pascal_name(extra, name);
  extra.insert(extra.end(), section.begin(), section.end());
  put32(info, static_cast<std::uint32_t>(extra.size()));
  info.insert(info.end(), extra.begin(), extra.end());
}

}  // namespace

const char* psd_blend_key(std::uint8_t blend_mode) {
  return blend_mode < kBlendKeys.size() ? kBlendKeys[blend_mode] : "norm";
}

std::size_t pack_bits_row(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  std::size_t i = 0;
  const std::size_t n = row.size();
  auto run_at = [&](std::size_t at) {
    std::size_t run = 1;
    while (at + run < n && run < 128 && row[at + run] == row[at]) ++run;
    return run;
  };
  while (i < n) {
    const std::size_t run = run_at(i);
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(1 - static_cast<int>(run))));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    std::size_t len = 0;
    while (i + len < n && len < 128) {
      if (i + len + 2 < n && row[i + len] == row[i + len + 1] && row[i + len] == row[i + len + 2]) break;
      ++len;
    }
    out.push_back(static_cast<std::uint8_t>(len - 1));
    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i), row.begin() + static_cast<std::ptrdiff_t>(i + len));
    i += len;
  }
  return out.size() - start;
}

void write_padded_pascal_name(std::vector<std::uint8_t>& out, std::string_view name) {
  const std::size_t n = std::min<std::size_t>(name.size(), 255);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t total = 1 + n; total % 4 != 0; ++total) out.push_back(0);
}

void write_psd_header(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height) {
  put_text(out, "8BPS");
  put16(out, 1);
  out.insert(out.end(), 6, 0);
  put16(out, 4);
  put32(out, height);
  put32(out, width);
  put16(out, 8);
  put16(out, 3);
}

void write_psd_image_resources(std::vector<std::uint8_t>& out, float dpi, std::span<const std::uint8_t> icc_profile) {
  const auto profile_length = static_cast<std::uint32_t>(icc_profile.size());
  put32(out, 28 + 12 + profile_length + (profile_length % 2));
  const double ppi = std::isnan(dpi) || dpi < 1.0f ? 1.0 : double(dpi);
  const auto fixed = saturating_round<std::uint32_t>(ppi * 65536.0);
  put_text(out, "8BIM");
  put16(out, 1005);
  put16(out, 0);
  put32(out, 16);
  for (int axis = 0; axis < 2; ++axis) {
    put32(out, fixed);
    put16(out, 1);
    put16(out, 1);
  }
  put_text(out, "8BIM");
  put16(out, 1039);
  put16(out, 0);
  put32(out, profile_length);
  out.insert(out.end(), icc_profile.begin(), icc_profile.end());
  if (profile_length % 2) out.push_back(0);
}

std::expected<void, std::string> write_psd_layer_section(std::vector<std::uint8_t>& out,
                                                         std::span<const PsdSectionRecord> records,
                                                         std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> info;
  put16(info, static_cast<std::uint16_t>(-static_cast<std::int32_t>(records.size())));
  std::vector<std::vector<std::vector<std::uint8_t>>> data;
  data.reserve(records.size());
  const auto too_large = [&] { return info.size() > kLayerInfoMax; };
  const bool canvas = width > 0 && height > 0;
  for (const PsdSectionRecord& record : records) {
    std::vector<std::vector<std::uint8_t>> channels;
    std::vector<std::uint8_t> mask_data{0, 0, 0, 0};
    const auto lengths_of = [&] {
      std::vector<std::uint32_t> lengths;
      for (const auto& c : channels) lengths.push_back(static_cast<std::uint32_t>(c.size()));
      return lengths;
    };
    if (const auto* layer = std::get_if<PsdWriterLayer>(&record)) {
      channels = layer_channels(*layer);
      if (canvas && !layer->mask.empty()) {
        channels.push_back(mask_channel(layer->mask, width, height));
        mask_data.clear();
        put_mask_data(mask_data, layer->mask_disabled, width, height);
      }
      // Hidden: bit 1; an adjustment layer's pixels are irrelevant: bits 3 and 4.
      const std::uint8_t flags = std::uint8_t((layer->visible ? 0 : 2) | (layer->adjustment ? 8 + 16 : 0));
      write_record_head(info, layer->top, layer->left, layer->bottom, layer->right, lengths_of(),
                        psd_blend_key(layer->blend_mode), opacity_byte(layer->opacity), layer->clipped, flags);
      write_extra(info, layer->name, layer->adjustment ? layer->adjustment_blocks : std::vector<std::uint8_t>{},
                  mask_data);
    } else {
      channels.assign(4, std::vector<std::uint8_t>{0, 0});
      std::vector<std::uint8_t> section;
      put_text(section, "8BIM");
      put_text(section, "lsct");
      if (const auto* folder = std::get_if<PsdWriterFolder>(&record)) {
        // A folder mask goes raw, the whole canvas.
        if (canvas && folder->mask.size() >= std::uint64_t{width} * height) {
          std::vector<std::uint8_t> plane{0, 0};
          plane.insert(plane.end(), folder->mask.begin(), folder->mask.begin() + std::ptrdiff_t{width} * height);
          channels.push_back(std::move(plane));
          mask_data.clear();
          put_mask_data(mask_data, folder->mask_disabled, width, height);
        }
        const char* key = psd_blend_key(folder->blend_mode);
        write_record_head(info, 0, 0, 0, 0, lengths_of(), key, opacity_byte(folder->opacity), false,
                          folder->visible ? 0 : 2);
        put32(section, 12);
        put32(section, folder->collapsed ? 2 : 1);
        put_text(section, "8BIM");
        put_text(section, key);
        write_extra(info, folder->name, section, mask_data);
      } else {
        write_record_head(info, 0, 0, 0, 0, lengths_of(), "norm", 255, false, 0);
        put32(section, 4);
        put32(section, 3);
        write_extra(info, "</Layer group>", section);
      }
    }
    if (too_large()) return std::unexpected(std::string(kTooLarge));
    data.push_back(std::move(channels));
  }
  for (const auto& channels : data) {
    for (const auto& c : channels) info.insert(info.end(), c.begin(), c.end());
    if (too_large()) return std::unexpected(std::string(kTooLarge));
  }
  if (info.size() % 2) info.push_back(0);
  if (too_large()) return std::unexpected(std::string(kTooLarge));
  put32(out, static_cast<std::uint32_t>(info.size() + 8));
  put32(out, static_cast<std::uint32_t>(info.size()));
  out.insert(out.end(), info.begin(), info.end());
  put32(out, 0);
  return {};
}

void write_psd_merged_image(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rgba, std::uint32_t width,
                            std::uint32_t height) {
  if (width == 0 || height == 0 || rgba.size() < std::uint64_t{width} * height * 4) {
    put16(out, 0);
    return;
  }
  std::vector<std::uint8_t> packed;
  std::vector<std::uint32_t> counts;
  bool fits = true;
  // Photoshop stores the merged colour blended over white, and its readers (ImageMagick,
  // GIMP, Krita) take the white out again by the alpha: straight colour would come back
  // washed out wherever the image is translucent.
  const auto& times = product8_table();
  const auto stored = [&](std::size_t i, int k) -> std::uint8_t {
    const std::uint8_t a = rgba[i * 4 + 3];
    if (k == 3 || a == 255) return rgba[i * 4 + k];
    return std::uint8_t(times[a * 256u + rgba[i * 4 + k]] + times[(255u - a) * 256u + 255u]);
  };
  std::vector<std::uint8_t> row(width);
  for (int k = 0; k < 4; ++k)
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) row[x] = stored(std::size_t{y} * width + x, k);
      const std::size_t n = pack_bits_row(row, packed);
      fits = fits && n <= 0xFFFF;
      counts.push_back(static_cast<std::uint32_t>(n));
    }
  if (fits && 2 + 8 * std::uint64_t{height} + packed.size() < 2 + 4 * std::uint64_t{width} * height) {
    put16(out, 1);
    for (std::uint32_t n : counts) put16(out, n);
    out.insert(out.end(), packed.begin(), packed.end());
    return;
  }
  put16(out, 0);
  for (int k = 0; k < 4; ++k)
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) out.push_back(stored(i, k));
}

std::expected<std::vector<std::uint8_t>, std::string> write_psd_document(
    std::uint32_t width, std::uint32_t height, float dpi, std::span<const std::uint8_t> icc_profile,
    std::span<const PsdSectionRecord> records, std::span<const std::uint8_t> merged_rgba) {
  if (records.size() > kPsdRecordsMax)
    return std::unexpected(
        std::string("too many layers for PSD export; the format allows at most 32767 (each folder counts as two)"));
  std::vector<std::uint8_t> out;
  write_psd_header(out, width, height);
  put32(out, 0);  // no colour mode data
  write_psd_image_resources(out, dpi, icc_profile);
  if (auto section = write_psd_layer_section(out, records, width, height); !section) return std::unexpected(section.error());
  write_psd_merged_image(out, merged_rgba, width, height);
  return out;
}

}  // namespace quoril
