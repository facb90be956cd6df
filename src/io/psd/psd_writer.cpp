#include "io/psd/psd_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "common/assert.h"
#include "common/numeric.h"
#include "common/process_values.h"
#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"
#include "document/blend_mode.h"

namespace quoril {

namespace {

constexpr std::array<const char*, kBlendModeCount> kWrittenBlendKeys{
    "norm", "mul ", "scrn", "over", "dark", "lite", "div ", "idiv", "lddg", "lbrn", "hLit",
    "sLit", "diff", "smud", "hue ", "sat ", "colr", "lum ", "fsub", "fdiv", "vLit", "lLit",
    "pLit", "hMix", "dkCl", "lgCl", "pass", "diss", "norm", "norm", "norm", "sLit"};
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

// An sRGB value at alpha `a` over the value `under`, mixed in linear light as the canvas mixes.
std::uint8_t over_in_linear_light(std::uint8_t v, std::uint8_t a, std::uint8_t under) {
  static const std::array<double, 256> linear = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  const double l = linear[v] * (a / 255.0) + linear[under] * (1 - a / 255.0);
  const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::round(e * 255), 0.0, 255.0));
}

// Where the rows of one plane come from: nowhere (a channel without data), one component of
// RGBA8 rows, one value throughout, rows of a plane, or a plane that always goes raw.
struct PlaneSource {
  enum class From : std::uint8_t { Nothing, Interleaved, OverWhite, Uniform, Plane, RawPlane };
  From from = From::Nothing;
  const std::uint8_t* data = nullptr;
  std::uint32_t rows = 0, cols = 0;
  std::uint8_t component = 0;  // Interleaved, OverWhite: which of the four; Uniform: the value
  // OverWhite: the source's rows are `inner` pixels wide, placed `left` pixels in, with white on
  // either side of them (0: as wide as the plane); blended in linear light when `linear`.
  std::uint32_t left = 0, inner = 0;
  bool linear = false;
  // OverWhite: the colour laid under, white unless a Background takes the paper's colour.
  std::array<std::uint8_t, 3> under{255, 255, 255};
  // Interleaved, OverWhite: the rows read from here in place of `data`; a row that cannot be
  // read sets `unread`, and the write fails.
  const PsdRgbaRows* kept = nullptr;
  std::shared_ptr<std::vector<std::uint8_t>> scratch;
  std::shared_ptr<bool> unread;

  // The RGBA8 row `r` of an interleaved source.
  std::uint32_t source_cols() const { return inner ? inner : cols; }
  const std::uint8_t* rgba_row(std::uint32_t r) const {
    if (!kept) return data + std::size_t{r} * source_cols() * 4;
    scratch->resize(std::size_t{source_cols()} * 4);
    if (!kept->read_row(r, *scratch)) {
      *unread = true;
      std::fill(scratch->begin(), scratch->end(), 0);
    }
    return scratch->data();
  }
  bool failed() const { return unread && *unread; }

  void row(std::uint32_t r, std::vector<std::uint8_t>& out) const {
    switch (from) {
      case From::Interleaved: {
        const std::uint8_t* p = rgba_row(r) + component;
        for (std::uint32_t c = 0; c < cols; ++c) out[c] = p[std::size_t{c} * 4];
        return;
      }
      case From::OverWhite: {
        // Photoshop stores the merged colour blended over white, and its readers (ImageMagick,
        // GIMP, Krita) take the white out again by the alpha: straight colour would come back
        // washed out wherever the image is translucent.
        const auto& times = product8_table();
        const std::uint8_t* p = rgba_row(r);
        if (!inner && !linear) {  // the merged image: over white, on the stored values
          for (std::uint32_t c = 0; c < cols; ++c) {
            const std::uint8_t a = p[std::size_t{c} * 4 + 3], v = p[std::size_t{c} * 4 + component];
            out[c] = component == 3 || a == 255 ? v : std::uint8_t(times[a * 256u + v] + times[(255u - a) * 256u + 255u]);
          }
          return;
        }
        const std::uint32_t n = source_cols();
        std::uint8_t* o = out.data() + left;
        const std::uint8_t w = component < 3 ? under[component] : 255;
        for (std::uint32_t c = 0; c < n; ++c) {
          const std::uint8_t a = p[std::size_t{c} * 4 + 3], v = p[std::size_t{c} * 4 + component];
          if (component == 3 || a == 255)
            o[c] = v;
          else if (a == 0)
            o[c] = w;
          else if (linear)
            o[c] = over_in_linear_light(v, a, w);
          else
            o[c] = std::uint8_t(times[a * 256u + v] + times[(255u - a) * 256u + w]);
        }
        if (inner) {
          std::fill(out.begin(), out.begin() + left, w);
          std::fill(out.begin() + left + n, out.begin() + cols, w);
        }
        return;
      }
      case From::Uniform: std::fill(out.begin(), out.end(), component); return;
      case From::Plane:
      case From::RawPlane: std::memcpy(out.data(), data + std::size_t{r} * cols, cols); return;
      case From::Nothing: return;
    }
  }
};

// One run of channel data: a compression word, then the planes raw, or PackBits (every row's
// packed length, then the rows) when that is smaller. Planned before anything is written, so
// the records can give each length ahead of the data, which is then packed a second time as
// it goes out: no channel is ever held whole.
struct ChannelPlan {
  std::vector<PlaneSource> planes;
  bool packed = false;
  std::vector<std::uint16_t> row_lengths;
  std::uint64_t size = 2;
};

ChannelPlan plan_channel(std::vector<PlaneSource> planes) {
  ChannelPlan plan{std::move(planes)};
  std::uint64_t raw = 2, rows = 0, packed_total = 0;
  bool may_pack = true;
  for (const PlaneSource& p : plan.planes) {
    raw += std::uint64_t{p.rows} * p.cols;
    rows += p.rows;
    may_pack = may_pack && p.from != PlaneSource::From::RawPlane && p.from != PlaneSource::From::Nothing;
  }
  plan.size = raw;
  if (!may_pack) return plan;
  std::vector<std::uint8_t> row, packed;
  for (const PlaneSource& p : plan.planes) {
    row.resize(p.cols);
    for (std::uint32_t r = 0; r < p.rows; ++r) {
      p.row(r, row);
      packed.clear();
      const std::size_t n = pack_bits_row(row, packed);
      if (n > 0xFFFF) {
        plan.row_lengths = {};
        return plan;
      }
      plan.row_lengths.push_back(static_cast<std::uint16_t>(n));
      packed_total += n;
    }
  }
  if (2 + 2 * rows + packed_total >= raw) {
    plan.row_lengths = {};
    return plan;
  }
  plan.packed = true;
  plan.size = 2 + 2 * rows + packed_total;
  return plan;
}

std::expected<void, std::string> sent(std::expected<void, EncodeError> written) {
  if (!written) return std::unexpected(written.error().text);
  return {};
}

std::expected<void, std::string> kept_rows_readable(const ChannelPlan& plan) {
  for (const PlaneSource& p : plan.planes)
    if (p.failed()) return std::unexpected(std::string("the pixels kept aside for the file could not be read back"));
  return {};
}

std::expected<void, std::string> emit_channel(RecordSink& sink, const ChannelPlan& plan) {
  // Lengths measured over rows that could not be read describe nothing.
  if (auto readable = kept_rows_readable(plan); !readable) return readable;
  std::vector<std::uint8_t> head;
  head.reserve(2 + 2 * plan.row_lengths.size());
  put16(head, plan.packed ? 1 : 0);
  for (std::uint16_t n : plan.row_lengths) put16(head, n);
  if (auto s = sent(sink.write(head)); !s) return s;
  std::vector<std::uint8_t> row, packed;
  for (const PlaneSource& p : plan.planes) {
    row.resize(p.cols);
    for (std::uint32_t r = 0; r < p.rows; ++r) {
      p.row(r, row);
      if (plan.packed) {
        packed.clear();
        pack_bits_row(row, packed);
      }
      if (auto s = sent(sink.write(plan.packed ? packed : row)); !s) return s;
    }
  }
  return kept_rows_readable(plan);
}

// Component `k` of `rows` x `cols` RGBA8 rows, read from `kept` when it is given.
PlaneSource rgba_plane(PlaneSource::From from, const std::uint8_t* data, const PsdRgbaRows* kept, std::uint32_t rows,
                       std::uint32_t cols, std::uint8_t k) {
  PlaneSource plane{from, data, rows, cols, k};
  if (kept) {
    plane.kept = kept;
    plane.scratch = std::make_shared<std::vector<std::uint8_t>>();
    plane.unread = std::make_shared<bool>(false);
  }
  return plane;
}

// Whether the layer holds nothing that a Background cannot keep: Photoshop draws its Background
// Normal at full opacity and Fill, with no knockout, clip, style, text or vector mask, so a
// layer with any of them goes out as an ordinary one that keeps them.
bool fits_background(const PsdWriterLayer& layer) {
  return layer.blend_mode == 0 && opacity_byte(layer.opacity) == 255 && opacity_byte(layer.fill) == 255 &&
         layer.knockout == 0 && !layer.clipped && layer.visible && !layer.adjustment && layer.fill_block.empty() &&
         layer.effects_block.empty() && layer.text_block.empty() && !layer.vector_mask && layer.mask.empty();
}

// Whether knockouts above cut down to the layer as it is drawn: a shown pixel layer, clipped
// to nothing, that knocks out nothing itself.
bool cut_to_as_drawn(const PsdWriterLayer& layer) {
  return layer.knockout == 0 && !layer.clipped && layer.visible && !layer.adjustment;
}

// Whether a shown knockout above the bottom record cuts down to it, walked from the top: a
// folder's record opens it and the divider below its contents closes it.
bool knockouts_reach_bottom(std::span<const PsdSectionRecord* const> records) {
  std::vector<bool> folders_shown;  // the folders around the record, outermost first
  for (std::size_t k = records.size(); k-- > 1;) {
    if (const auto* folder = std::get_if<PsdWriterFolder>(records[k])) {
      folders_shown.push_back(folder->visible);
    } else if (std::holds_alternative<PsdDivider>(*records[k])) {
      if (!folders_shown.empty()) folders_shown.pop_back();
    } else if (const auto* above = std::get_if<PsdWriterLayer>(records[k])) {
      const bool shown = above->visible && std::ranges::all_of(folders_shown, std::identity{});
      if (knockout_reaches_bottom(static_cast<Knockout>(above->knockout), shown, above->clipped,
                                  !folders_shown.empty()))
        return true;
    }
  }
  return false;
}

// Whether the layer's pixels can be laid over a colour across the canvas: they lie within it,
// and the canvas draws them Normal at full opacity and Fill and unmasked, as the Background they
// become is drawn (a mode, a fading or a mask would have to be baked into them with the colour;
// a Background drops its mask, and the paper or the clear pixels the mask let show everywhere,
// away from the knockouts too, would show the layer).
bool can_lay_over(const PsdWriterLayer& layer, std::uint32_t width, std::uint32_t height) {
  return !layer.uniform_rgba && layer.blend_mode == 0 && opacity_byte(layer.opacity) == 255 &&
         opacity_byte(layer.fill) == 255 && layer.mask.empty() && !layer.vector_mask && layer.painted_mask.empty() &&
         width > 0 && height > 0 && layer.top < layer.bottom && layer.left < layer.right &&
         layer.bottom <= height && layer.right <= width &&
         (layer.rgba_rows ||
          layer.rgba.size() >= std::uint64_t{layer.bottom - layer.top} * (layer.right - layer.left) * 4);
}

// Whether the bottom record goes out as the file's Background: opaque over the whole canvas,
// and either plain or kept one for the knockouts that cut down to it.
bool goes_out_as_background(const PsdWriterLayer& layer, bool knocked_down, std::uint32_t width,
                            std::uint32_t height) {
  if (layer.over_white) return knocked_down && cut_to_as_drawn(layer) && can_lay_over(layer, width, height);
  return layer.background && width > 0 && height > 0 && layer.top == 0 && layer.left == 0 &&
         layer.bottom == height && layer.right == width &&
         (fits_background(layer) || (knocked_down && cut_to_as_drawn(layer)));
}

// The channels of a Background laid over a colour (white, or the paper's): the layer's colour
// over it where the layer lies, the colour round it, over the whole canvas.
std::vector<ChannelPlan> over_white_channels(const PsdWriterLayer& layer, std::uint32_t width, std::uint32_t height,
                                             std::array<std::uint8_t, 3> under = {255, 255, 255}) {
  std::vector<ChannelPlan> channels;
  const std::uint32_t rows = layer.bottom - layer.top, cols = layer.right - layer.left;
  for (std::uint8_t k : {0, 1, 2}) {
    std::vector<PlaneSource> planes;
    if (layer.top > 0) planes.push_back({PlaneSource::From::Uniform, nullptr, layer.top, width, under[k]});
    PlaneSource plane = rgba_plane(PlaneSource::From::OverWhite, layer.rgba.data(), layer.rgba_rows.get(), rows, width, k);
    plane.left = layer.left;
    plane.inner = cols;
    plane.linear = layer.over_white_linear;
    plane.under = under;
    planes.push_back(plane);
    if (layer.bottom < height)
      planes.push_back({PlaneSource::From::Uniform, nullptr, height - layer.bottom, width, under[k]});
    channels.push_back(plan_channel(std::move(planes)));
  }
  return channels;
}

// `opaque_background`: the layer goes out as the file's Background, without transparency.
std::vector<ChannelPlan> layer_channels(const PsdWriterLayer& layer, bool opaque_background) {
  std::vector<ChannelPlan> channels;
  const bool empty = layer.top >= layer.bottom || layer.left >= layer.right;
  const std::uint32_t rows = empty ? 0 : layer.bottom - layer.top;
  const std::uint32_t cols = empty ? 0 : layer.right - layer.left;
  const bool has_pixels =
      !empty && (layer.uniform_rgba || layer.rgba_rows || layer.rgba.size() >= std::uint64_t{rows} * cols * 4);
  for (std::uint8_t k : {0, 1, 2, 3}) {
    if (k == 3 && opaque_background) break;
    if (!has_pixels)
      channels.push_back(plan_channel({}));
    else if (layer.uniform_rgba)
      channels.push_back(plan_channel({{PlaneSource::From::Uniform, nullptr, rows, cols, (*layer.uniform_rgba)[k]}}));
    else
      channels.push_back(plan_channel(
          {rgba_plane(PlaneSource::From::Interleaved, layer.rgba.data(), layer.rgba_rows.get(), rows, cols, k)}));
  }
  return channels;
}

// A canvas-sized mask plane as channel -2: rows of the canvas width.
ChannelPlan mask_channel(const std::vector<std::uint8_t>& plane, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || plane.size() < std::uint64_t{width} * height) return plan_channel({});
  return plan_channel({{PlaneSource::From::Plane, plane.data(), height, width}});
}

void put_canvas_rect(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height) {
  put32(out, 0);
  put32(out, 0);
  put32(out, height);
  put32(out, width);
}

// The 20-byte mask data of a mask covering the canvas.
void put_mask_data(std::vector<std::uint8_t>& extra, bool disabled, std::uint32_t width, std::uint32_t height) {
  put32(extra, 20);
  put_canvas_rect(extra, width, height);
  extra.push_back(255);  // default colour
  extra.push_back(disabled ? 2 : 0);
  extra.push_back(0);
  extra.push_back(0);
}

// The mask data of a layer whose mask is the rendering of a written vector mask: it says so,
// and carries the painted mask's own fields and the vector mask's density and feather.
void put_vector_mask_data(std::vector<std::uint8_t>& extra, const PsdWriterLayer& layer, bool painted,
                          std::uint32_t width, std::uint32_t height) {
  const PsdVectorMask& vm = *layer.vector_mask;
  const bool density = vm.density_enabled && vm.density != 255;
  const bool feather = vm.feather && *vm.feather > 0.0;
  if (!painted && !density && !feather) {
    put_mask_data(extra, layer.mask_disabled, width, height);
    return;
  }
  std::vector<std::uint8_t> block;
  put_canvas_rect(block, width, height);
  block.push_back(0);
  block.push_back(std::uint8_t((layer.mask_disabled ? 2 : 0) + 8 + (density || feather ? 16 : 0)));
  if (painted) {
    block.push_back(layer.painted_mask_disabled ? 2 : 0);
    block.push_back(255);
    put_canvas_rect(block, width, height);
  }
  if (density || feather) {
    block.push_back(std::uint8_t((density ? 4 : 0) + (feather ? 8 : 0)));
    if (density) block.push_back(vm.density);
    if (feather) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &*vm.feather, 8);
      put32(block, static_cast<std::uint32_t>(bits >> 32));
      put32(block, static_cast<std::uint32_t>(bits));
    }
  }
  while (block.size() % 4) block.push_back(0);
  put32(extra, static_cast<std::uint32_t>(block.size()));
  extra.insert(extra.end(), block.begin(), block.end());
}

void put_block(std::vector<std::uint8_t>& out, const char* key, std::span<const std::uint8_t> payload) {
  put_text(out, "8BIM");
  put_text(out, key);
  put32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

// The channels go in the order red, green, blue, transparency (none for a Background), mask,
// painted mask.
void write_record_head(std::vector<std::uint8_t>& info, std::uint32_t top, std::uint32_t left, std::uint32_t bottom,
                       std::uint32_t right, std::span<const std::uint32_t> lengths, const char* key,
                       std::uint8_t opacity, bool clipped, std::uint8_t flags, bool background = false) {
  put32(info, top);
  put32(info, left);
  put32(info, bottom);
  put32(info, right);
  put16(info, static_cast<std::uint32_t>(lengths.size()));
  static constexpr std::array<std::int16_t, 6> kIds{0, 1, 2, -1, -2, -3};
  static constexpr std::array<std::int16_t, 5> kBackgroundIds{0, 1, 2, -2, -3};
  const std::span<const std::int16_t> ids = background ? std::span<const std::int16_t>(kBackgroundIds)
                                                       : std::span<const std::int16_t>(kIds);
  QUORIL_ASSERT(lengths.size() <= ids.size(), "a layer record has no more channels than it names");
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    put16(info, static_cast<std::uint16_t>(ids[i]));
    put32(info, lengths[i]);
  }
  put_text(info, "8BIM");
  put_text(info, key);
  info.push_back(opacity);
  info.push_back(clipped ? 1 : 0);
  info.push_back(flags);
  info.push_back(0);
}

// Readers take the Pascal name in their system encoding and at most 31 bytes of it; a name
// that is not plain ASCII of that length also travels as UTF-16 ("luni"), which they prefer.
void put_unicode_name(std::vector<std::uint8_t>& out, std::string_view name) {
  const bool plain = name.size() <= 31 && std::ranges::all_of(name, [](char c) { return (unsigned char)c < 0x80; });
  if (plain) return;
  const std::vector<std::uint16_t> units = utf16_code_units(name);
  std::vector<std::uint8_t> payload;
  put32(payload, static_cast<std::uint32_t>(units.size()));
  for (std::uint16_t u : units) put16(payload, u);
  while (payload.size() % 4) payload.push_back(0);
  put_block(out, "luni", payload);
}

// `mask` is the mask data (a zero length when there is none).
void write_extra(std::vector<std::uint8_t>& info, std::string_view name, const std::vector<std::uint8_t>& section,
                 const std::vector<std::uint8_t>& mask = {0, 0, 0, 0}) {
  std::vector<std::uint8_t> extra = mask;
  put32(extra, 0);  // no blending ranges
  write_padded_pascal_name(extra, name);
  put_unicode_name(extra, name);
  extra.insert(extra.end(), section.begin(), section.end());
  put32(info, static_cast<std::uint32_t>(extra.size()));
  info.insert(info.end(), extra.begin(), extra.end());
}

}  // namespace

const char* psd_blend_key(std::uint8_t blend_mode) {
  return blend_mode < kWrittenBlendKeys.size() ? kWrittenBlendKeys[blend_mode] : "norm";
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

void write_psd_image_resources(std::vector<std::uint8_t>& out, float dpi, std::span<const std::uint8_t> icc_profile,
                               PsdMixing mixing) {
  // No profile gives no profile block: readers refuse an empty one.
  const auto profile_length = static_cast<std::uint32_t>(icc_profile.size());
  // The mixing block: signature, id, an empty name padded to two bytes, length, five bytes
  // of data padded to six.
  constexpr std::uint32_t kMixingBlock = 4 + 2 + 2 + 4 + 6;
  put32(out, 28 + (profile_length ? 12 + profile_length + (profile_length % 2) : 0) + (mixing != PsdMixing::LinearLight ? kMixingBlock : 0));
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
  if (mixing != PsdMixing::LinearLight) {
    put_text(out, "8BIM");
    put16(out, kPsdMixingResource);
    put16(out, 0);
    put32(out, 5);
    put_text(out, "QMIX");
    out.insert(out.end(), {static_cast<std::uint8_t>(mixing), 0});
  }
  if (!profile_length) return;
  put_text(out, "8BIM");
  put16(out, 1039);
  put16(out, 0);
  put32(out, profile_length);
  out.insert(out.end(), icc_profile.begin(), icc_profile.end());
  if (profile_length % 2) out.push_back(0);
}

namespace {

// The layer section laid out: its two lengths and every record, then each record's channels
// in order, planned but not yet packed.
struct SectionPlan {
  std::vector<std::uint8_t> head;
  std::vector<std::vector<ChannelPlan>> channels;
  std::uint64_t total = 0;  // the layer info's length, padded to even
};

// Whether the bottom record, the document's Background, takes the paper under it into the
// file's Background: the knockouts above cut down to it over the paper on the canvas, and a
// reader cuts down to the Background alone, so the paper's own layer cannot lie under it.
bool bottom_takes_paper(std::span<const PsdSectionRecord* const> records, std::uint32_t width, std::uint32_t height) {
  const auto* bottom = records.empty() ? nullptr : std::get_if<PsdWriterLayer>(records.front());
  return bottom && (bottom->background || bottom->over_white) && cut_to_as_drawn(*bottom) &&
         can_lay_over(*bottom, width, height) && knockouts_reach_bottom(records);
}

// `paper`: the bottom record goes out as the Background laid over this colour (the paper's,
// whose own layer is then left out).
std::expected<SectionPlan, std::string> plan_layer_section(std::span<const PsdSectionRecord* const> records,
                                                           std::uint32_t width, std::uint32_t height,
                                                           std::optional<std::array<std::uint8_t, 3>> paper = {}) {
  std::vector<std::uint8_t> info;
  put16(info, static_cast<std::uint16_t>(-static_cast<std::int32_t>(records.size())));
  SectionPlan plan;
  plan.channels.reserve(records.size());
  const auto too_large = [&] { return info.size() > kLayerInfoMax; };
  const bool canvas = width > 0 && height > 0;
  // A hidden base keeps the layers clipped to it within its shape, where Photoshop hides
  // them with it: a plain one goes out shown at a Fill of 0, which shows only that shape's
  // clip. One with effects, another mode or a lowered opacity keeps them and stays hidden.
  std::vector<bool> shape_only(records.size(), false);
  // Knockouts above cut down to the bottom layer as it is drawn (a Background that knocks
  // out nothing itself): it stays the Background they find on reopening, even where that
  // costs the settings Photoshop does not keep on a Background (the export says so).
  const bool knocked_down = knockouts_reach_bottom(records);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto* base = std::get_if<PsdWriterLayer>(records[i]);
    if (!base || base->visible || base->clipped || base->adjustment || base->blend_mode != 0 ||
        opacity_byte(base->opacity) != 255 || !base->effects_block.empty())
      continue;
    for (std::size_t k = i + 1; k < records.size(); ++k) {
      const auto* above = std::get_if<PsdWriterLayer>(records[k]);
      if (!above || !above->clipped) break;
      if (above->visible) shape_only[i] = true;
    }
  }
  for (std::size_t index = 0; index < records.size(); ++index) {
    const PsdSectionRecord* record = records[index];
    std::vector<ChannelPlan> channels;
    std::vector<std::uint8_t> mask_data{0, 0, 0, 0};
    const auto lengths_of = [&] {
      std::vector<std::uint32_t> lengths;
      for (const auto& c : channels) lengths.push_back(static_cast<std::uint32_t>(c.size));
      return lengths;
    };
    if (const auto* layer = std::get_if<PsdWriterLayer>(record)) {
      // Photoshop's Background is the bottom record, opaque over the canvas, with no
      // transparency of its own: what its deep knockouts cut down to.
      const bool background = index == 0 && (paper || goes_out_as_background(*layer, knocked_down, width, height));
      const bool over_white = background && (layer->over_white || paper);
      channels = over_white ? over_white_channels(*layer, width, height, paper.value_or(std::array<std::uint8_t, 3>{255, 255, 255}))
                            : layer_channels(*layer, background);
      // A Background has no mask: one kept for the knockouts above goes out whole.
      const bool masked = canvas && !layer->mask.empty() && !background;
      const auto vmsk = masked && layer->vector_mask ? encode_psd_vector_mask(*layer->vector_mask, width, height)
                                                     : std::nullopt;
      // The painted mask only travels beside a vector mask that was written: alone it would
      // be a channel no field describes.
      const bool painted = vmsk && !layer->adjustment && !layer->painted_mask.empty();
      if (masked) {
        channels.push_back(mask_channel(layer->mask, width, height));
        if (painted) channels.push_back(mask_channel(layer->painted_mask, width, height));
        mask_data.clear();
        if (vmsk)
          put_vector_mask_data(mask_data, *layer, painted, width, height);
        else
          put_mask_data(mask_data, layer->mask_disabled, width, height);
      }
      std::vector<std::uint8_t> blocks;
      if (layer->adjustment) blocks = layer->adjustment_blocks;
      if (!layer->adjustment && !layer->fill_block.empty()) put_block(blocks, "SoCo", layer->fill_block);
      if (vmsk) {
        put_block(blocks, "vmsk", *vmsk);
        if (vmsk->size() % 2) blocks.push_back(0);
      }
      if (!layer->text_block.empty()) put_block(blocks, "TySh", layer->text_block);
      if (!layer->effects_block.empty()) put_block(blocks, "lfx2", layer->effects_block);
      if (shape_only[index]) put_block(blocks, "iOpa", std::array<std::uint8_t, 4>{0, 0, 0, 0});
      else if (layer->fill < 1.0f) put_block(blocks, "iOpa", std::array<std::uint8_t, 4>{opacity_byte(layer->fill), 0, 0, 0});
      if (layer->knockout != 0) put_block(blocks, "knko", std::array<std::uint8_t, 4>{layer->knockout, 0, 0, 0});
      // Hidden: bit 1; an adjustment layer's pixels are irrelevant: bits 3 and 4.
      const bool hidden = !layer->visible && !shape_only[index];
      // A Background's transparency is locked: bit 0.
      const std::uint8_t flags =
          std::uint8_t((hidden ? 2 : 0) | (layer->adjustment ? 8 + 16 : 0) | (background ? 1 : 0));
      if (over_white)
        write_record_head(info, 0, 0, height, width, lengths_of(), psd_blend_key(layer->blend_mode),
                          opacity_byte(layer->opacity), layer->clipped, flags, background);
      else
        write_record_head(info, layer->top, layer->left, layer->bottom, layer->right, lengths_of(),
                          psd_blend_key(layer->blend_mode), opacity_byte(layer->opacity), layer->clipped, flags,
                          background);
      write_extra(info, layer->name, blocks, mask_data);
    } else {
      for (int k = 0; k < 4; ++k) channels.push_back(plan_channel({}));
      std::vector<std::uint8_t> section;
      put_text(section, "8BIM");
      put_text(section, "lsct");
      if (const auto* folder = std::get_if<PsdWriterFolder>(record)) {
        // A folder mask goes raw, the whole canvas.
        if (canvas && folder->mask.size() >= std::uint64_t{width} * height) {
          channels.push_back(plan_channel({{PlaneSource::From::RawPlane, folder->mask.data(), height, width}}));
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
        if (folder->fill < 1.0f) put_block(section, "iOpa", std::array<std::uint8_t, 4>{opacity_byte(folder->fill), 0, 0, 0});
        if (!folder->effects_block.empty()) put_block(section, "lfx2", folder->effects_block);
        write_extra(info, folder->name, section, mask_data);
      } else {
        write_record_head(info, 0, 0, 0, 0, lengths_of(), "norm", 255, false, 0);
        put32(section, 4);
        put32(section, 3);
        write_extra(info, "</Layer group>", section);
      }
    }
    if (too_large()) return std::unexpected(std::string(kTooLarge));
    plan.channels.push_back(std::move(channels));
  }
  std::uint64_t total = info.size();
  for (const auto& channels : plan.channels)
    for (const auto& c : channels) total += c.size;
  total += total % 2;
  if (total > kLayerInfoMax) return std::unexpected(std::string(kTooLarge));
  plan.total = total;
  put32(plan.head, static_cast<std::uint32_t>(total + 8));
  put32(plan.head, static_cast<std::uint32_t>(total));
  plan.head.insert(plan.head.end(), info.begin(), info.end());
  return plan;
}

// The planned section into `sink`: the records, every channel packed as it goes out (`done`
// hears of each record once its data is written), the pad byte of an odd length, and no
// global mask information.
std::expected<void, std::string> emit_layer_section(RecordSink& sink, SectionPlan& plan,
                                                    const std::function<void(std::size_t)>& done) {
  if (auto s = sent(sink.write(plan.head)); !s) return s;
  std::uint64_t written = plan.head.size() - 8;
  for (std::size_t i = 0; i < plan.channels.size(); ++i) {
    for (const ChannelPlan& c : plan.channels[i]) {
      if (auto s = emit_channel(sink, c); !s) return s;
      written += c.size;
    }
    plan.channels[i] = {};
    if (done) done(i);
  }
  std::vector<std::uint8_t> tail(plan.total - written, 0);
  put32(tail, 0);
  return sent(sink.write(tail));
}

ChannelPlan merged_image_plan(const PsdMergedImage& image, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || (!image.rows && image.rgba.size() < std::uint64_t{width} * height * 4))
    return plan_channel({});
  std::vector<PlaneSource> planes;
  for (std::uint8_t k : {0, 1, 2, 3})
    planes.push_back(rgba_plane(PlaneSource::From::OverWhite, image.rgba.data(), image.rows.get(), height, width, k));
  return plan_channel(std::move(planes));
}

std::vector<const PsdSectionRecord*> record_order(std::span<const PsdSectionRecord> records) {
  std::vector<const PsdSectionRecord*> order;
  order.reserve(records.size());
  for (const PsdSectionRecord& r : records) order.push_back(&r);
  return order;
}

}  // namespace

bool psd_bottom_kept_for_knockouts(std::span<const PsdSectionRecord> records, std::uint32_t background,
                                   std::uint32_t width, std::uint32_t height) {
  if (records.empty()) return false;
  // The paper's layer is the bottom, unless the bottom record takes the paper in.
  if (background & kPsdBackgroundLayer) return bottom_takes_paper(record_order(records), width, height);
  const auto* bottom = std::get_if<PsdWriterLayer>(&records.front());
  if (!bottom || (!bottom->over_white && fits_background(*bottom))) return false;
  return goes_out_as_background(*bottom, knockouts_reach_bottom(record_order(records)), width, height);
}

bool psd_bottom_laid_over_white(std::span<const PsdSectionRecord> records, std::uint32_t background,
                                std::uint32_t width, std::uint32_t height) {
  const auto* bottom = records.empty() ? nullptr : std::get_if<PsdWriterLayer>(&records.front());
  return bottom && (bottom->over_white || (background & kPsdBackgroundLayer)) &&
         psd_bottom_kept_for_knockouts(records, background, width, height);
}

std::expected<void, std::string> write_psd_layer_section(std::vector<std::uint8_t>& out,
                                                         std::span<const PsdSectionRecord> records,
                                                         std::uint32_t width, std::uint32_t height) {
  auto plan = plan_layer_section(record_order(records), width, height);
  if (!plan) return std::unexpected(plan.error());
  out.reserve(out.size() + 8 + plan->total + 4);
  ByteVectorSink sink(out);
  return emit_layer_section(sink, *plan, {});
}

void write_psd_merged_image(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rgba, std::uint32_t width,
                            std::uint32_t height) {
  const ChannelPlan plan = merged_image_plan(rgba, width, height);
  out.reserve(out.size() + plan.size);
  ByteVectorSink sink(out);
  (void)emit_channel(sink, plan);
}

std::optional<std::string> psd_layer_limit_error(std::size_t layers, std::size_t folders, bool background) {
  if (std::uint64_t{layers} + (background ? 1 : 0) + 2 * std::uint64_t{folders} <= kPsdRecordsMax) return std::nullopt;
  return std::string("too many layers for PSD export; the format allows at most 32767 (each folder counts as two)");
}

std::uint32_t psd_background_word(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return kPsdBackgroundLayer | std::uint32_t{red} << 8 | std::uint32_t{green} << 16 | std::uint32_t{blue} << 24;
}

PsdAlphaBounds psd_alpha_bounds(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t row0,
                                std::uint32_t row1, std::uint32_t col0, std::uint32_t col1) {
  const std::uint64_t rows = width == 0 ? 0 : rgba.size() / (4 * std::uint64_t{width});
  row1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(row1, rows));
  col1 = std::min(col1, width);
  PsdAlphaBounds b{row1, col1, 0, 0};
  for (std::uint32_t y = row0; y < row1; ++y)
    for (std::uint32_t x = col0; x < col1; ++x)
      if (rgba[(std::size_t{y} * width + x) * 4 + 3] != 0) {
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y + 1);
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x + 1);
      }
  if (b.bottom == 0) return {};
  return b;
}

namespace {

// A plain layer from canvas-sized RGBA8, cut to its visible pixels.
PsdWriterLayer plain_layer(std::string name, std::span<const std::uint8_t> canvas_rgba, std::uint32_t width) {
  PsdWriterLayer layer;
  layer.name = std::move(name);
  const PsdAlphaBounds b = psd_alpha_bounds(canvas_rgba, width, 0, UINT32_MAX, 0, width);
  layer.top = b.top;
  layer.left = b.left;
  layer.bottom = b.bottom;
  layer.right = b.right;
  const std::size_t cols = b.right - b.left;
  layer.rgba.reserve(std::size_t{b.bottom - b.top} * cols * 4);
  for (std::uint32_t y = b.top; y < b.bottom; ++y) {
    const auto row = canvas_rgba.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * width + b.left) * 4);
    layer.rgba.insert(layer.rgba.end(), row, row + static_cast<std::ptrdiff_t>(cols * 4));
  }
  return layer;
}

PsdMergedSource given(std::span<const std::uint8_t> rgba) {
  return [rgba]() -> std::expected<std::span<const std::uint8_t>, std::string> { return rgba; };
}

// The whole file into `sink`: header, no colour mode data, the resources, the layer section
// (`background` first when there is one) and the merged image; how many bytes it took.
std::expected<std::uint64_t, std::string> stream_psd(RecordSink& sink, std::uint32_t width, std::uint32_t height,
                                                     float dpi, std::span<const std::uint8_t> icc_profile,
                                                     std::span<const PsdSectionRecord> records,
                                                     const PsdSectionRecord* background, const PsdMergedSource& merged_rgba,
                                                     const std::function<void(std::size_t)>& done,
                                                     std::vector<std::uint8_t>* reserve_in = nullptr,
                                                     PsdMixing mixing = PsdMixing::LinearLight) {
  std::vector<const PsdSectionRecord*> order;
  for (const PsdSectionRecord& r : records) order.push_back(&r);
  std::optional<std::array<std::uint8_t, 3>> paper;
  if (const auto* paper_layer = background ? std::get_if<PsdWriterLayer>(background) : nullptr;
      paper_layer && paper_layer->uniform_rgba && bottom_takes_paper(order, width, height)) {
    const auto& c = *paper_layer->uniform_rgba;
    paper = std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
    background = nullptr;
  }
  if (background) order.insert(order.begin(), background);
  auto section = plan_layer_section(order, width, height, paper);
  if (!section) return std::unexpected(section.error());
  std::vector<std::uint8_t> head;
  write_psd_header(head, width, height);
  put32(head, 0);  // no colour mode data
  write_psd_image_resources(head, dpi, icc_profile, mixing);
  const std::uint64_t size = head.size() + 8 + section->total + 4;
  if (reserve_in) reserve_in->reserve(size + 2 + std::uint64_t{width} * height * 4);  // the merged image at most
  if (auto s = sent(sink.write(head)); !s) return std::unexpected(s.error());
  const std::size_t first = background ? 1 : 0;
  if (auto s = emit_layer_section(sink, *section, [&](std::size_t i) {
        if (i >= first && done) done(i - first);
      });
      !s)
    return std::unexpected(s.error());
  auto rgba = merged_rgba();
  if (!rgba) return std::unexpected(rgba.error());
  const ChannelPlan merged = merged_image_plan(*rgba, width, height);
  if (auto s = emit_channel(sink, merged); !s) return std::unexpected(s.error());
  return size + merged.size;
}

std::expected<std::vector<std::uint8_t>, std::string> assemble(std::uint32_t width, std::uint32_t height, float dpi,
                                                               std::span<const std::uint8_t> icc_profile,
                                                               std::span<const PsdSectionRecord> records,
                                                               const PsdSectionRecord* background,
                                                               std::span<const std::uint8_t> merged_rgba) {
  std::vector<std::uint8_t> out;
  ByteVectorSink sink(out);
  auto written = stream_psd(sink, width, height, dpi, icc_profile, records, background, given(merged_rgba), {}, &out);
  if (!written) return std::unexpected(written.error());
  return out;
}

}  // namespace

namespace {

// The opaque "Background" layer of the background word's colour over the canvas: one value a
// channel, never a canvas of pixels.
std::optional<PsdSectionRecord> background_layer(std::uint32_t width, std::uint32_t height, std::uint32_t background) {
  if (!(background & kPsdBackgroundLayer)) return std::nullopt;
  PsdWriterLayer layer;
  layer.name = "Background";
  if (width > 0 && height > 0) {
    // Opaque over the whole canvas: the file's own Background, as Photoshop keeps one, so the
    // document's deep knockouts still cut down to the paper when the file opens again.
    layer.background = true;
    layer.bottom = height;
    layer.right = width;
    layer.uniform_rgba = std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(background >> 8),
                                                     static_cast<std::uint8_t>(background >> 16),
                                                     static_cast<std::uint8_t>(background >> 24), 255};
  }
  return layer;
}

}  // namespace

std::expected<std::uint64_t, std::string> stream_psd_document(RecordSink& sink, std::uint32_t width,
                                                              std::uint32_t height, float dpi,
                                                              std::span<const std::uint8_t> icc_profile,
                                                              std::span<const PsdSectionRecord> records,
                                                              const PsdMergedSource& merged_rgba,
                                                              std::uint32_t background,
                                                              const std::function<void(std::size_t)>& written,
                                                              PsdMixing mixing) {
  if (auto limit = psd_layer_limit_error(records.size(), 0, background & kPsdBackgroundLayer))
    return std::unexpected(*limit);
  const auto first = background_layer(width, height, background);
  return stream_psd(sink, width, height, dpi, icc_profile, records, first ? &*first : nullptr, merged_rgba, written,
                    nullptr, mixing);
}

std::expected<std::vector<std::uint8_t>, std::string> write_psd_document(
    std::uint32_t width, std::uint32_t height, float dpi, std::span<const std::uint8_t> icc_profile,
    std::span<const PsdSectionRecord> records, std::span<const std::uint8_t> merged_rgba, std::uint32_t background) {
  if (auto limit = psd_layer_limit_error(records.size(), 0, background & kPsdBackgroundLayer))
    return std::unexpected(*limit);
  const auto first = background_layer(width, height, background);
  return assemble(width, height, dpi, icc_profile, records, first ? &*first : nullptr, merged_rgba);
}

std::expected<std::vector<std::uint8_t>, std::string> write_psd_document_of(
    std::uint32_t width, std::uint32_t height, float dpi, std::span<const std::uint8_t> icc_profile,
    std::vector<PsdSectionRecord>&& records, std::span<const std::uint8_t> merged_rgba, std::uint32_t background) {
  return write_psd_document(width, height, dpi, icc_profile, records, merged_rgba, background);
}

std::expected<std::vector<std::uint8_t>, std::string> write_psd_frames_document(
    std::uint32_t width, std::uint32_t height, float dpi, std::span<const std::uint8_t> icc_profile,
    std::span<const PsdFrame> frames, std::span<const std::uint8_t> merged_rgba) {
  if (frames.empty()) return std::unexpected(std::string("the animation has no frames to export"));
  if (frames.size() > kPsdRecordsMax)
    return std::unexpected(
        std::string("too many animation frames for PSD export; the format allows at most 32767 layers"));
  std::vector<PsdSectionRecord> records;
  records.reserve(frames.size());
  for (const PsdFrame& frame : frames) records.emplace_back(plain_layer(frame.name, frame.rgba, width));
  return assemble(width, height, dpi, icc_profile, records, nullptr, merged_rgba);
}

}  // namespace quoril
