// The layer and mask section: the walk over the records and the global blocks, then the
// assembly of the records into canvas-size layers and folders under byte budgets.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/process_values.h"
#include "common/zero_pages.h"

#include <tbb/parallel_for.h>

#include "io/psd/psd_adjustment_import.h"
#include "io/psd/psd_cmyk_tone.h"
#include "io/psd/psd_descriptor_colour.h"
#include "effects/effects_model.h"
#include "effects/layer_effects_render.h"
#include "io/psd/psd_effects_import.h"
#include "common/image_quad.h"
#include "document/blend_mode.h"
#include "io/psd/psd_placed_layer.h"
#include "io/psd/psd_text_import.h"
#include "io/psd/psd_fill_import.h"
#include "io/psd/psd_fill_render.h"
#include "io/psd/psd_layer_record.h"
#include "io/psd/psd_pattern_store.h"
#include "io/psd/psd_mask_feather.h"
#include "io/psd/psd_reader.h"
#include "descriptor/action_descriptor.h"

namespace quoril {

namespace {

constexpr const char* kTooLargeForCanvas =
    "PSD layer data is too large or implausibly small for its declared canvas size";

std::string display_name(const PsdLayerRecord& record) { return record.name.empty() ? "A layer" : record.name; }

// The note of a record whose knockout the canvas does not draw.
std::string knockout_not_drawn(const PsdLayerRecord& record) {
  const char* kind = record.folder_marker() ? "group" : "layer";
  return fmt::format("\"{}\" is set to knock out what lies below it, which Photoshop then leaves out where the {} "
                     "lies, down to its group's bottom or the background. Quoril knocks out only with layers that "
                     "are neither clipped nor adjustments, so it came in blending over what lies below as an "
                     "ordinary {}; where it is translucent or blended, it looks different here.",
                     display_name(record), kind, kind);
}

// The note of a knockout layer that layers are clipped to, which the canvas draws as an
// ordinary clip base.
std::string knockout_under_clips(const std::string& name) {
  return fmt::format("\"{}\" is set to knock out what lies below it, which Photoshop then leaves out where the layer "
                     "lies, down to its group's bottom or the background. Layers are clipped to it, and Quoril knocks "
                     "out only with layers that nothing is clipped to, so it came in blending over what lies below as "
                     "an ordinary layer with those clipped to it; where it is translucent or blended, it looks "
                     "different here.",
                     name.empty() ? "A layer" : name);
}

// Whether an adjustment layer lies inside the group whose folder record is at `at`: the
// records below it down to the divider that closes it, sub-groups included.
bool holds_adjustment(const std::vector<PsdLayerRecord>& records, std::size_t at) {
  std::size_t depth = 0;
  for (std::size_t i = at; i-- > 0;) {
    const PsdLayerRecord& r = records[i];
    if (r.divider == PsdSectionDivider::Bounding) {
      if (depth == 0) return false;
      --depth;
    } else if (r.folder_marker()) {
      ++depth;
    } else if (r.adjustment) {
      return true;
    }
  }
  return false;
}

// Why a group marked to pass through is blended as a whole instead, in its own layer mode, as
// Photoshop blends it: with a layer clipped to it (the record above its top), or with its Fill
// lowered over an adjustment layer, which then reaches only the group's own layers (the canvas's
// Fill on a Pass Through group lets its adjustments reach below). What it holds then reaches
// nothing below it. None when it passes through, or is not marked to.
std::optional<std::string_view> blended_whole(const std::vector<PsdLayerRecord>& records, std::size_t at) {
  const PsdLayerRecord& record = records[at];
  if (!record.divider_blend_key || std::memcmp(record.divider_blend_key->data(), "pass", 4) != 0) return std::nullopt;
  if (record.fill_opacity < 1.0f - 1e-6f && holds_adjustment(records, at))
    return "its Fill is below 100% and it holds an adjustment layer";
  if (at + 1 < records.size() && records[at + 1].clipped) return "a layer is clipped to it";
  return std::nullopt;
}

bool passes_through(const std::vector<PsdLayerRecord>& records, std::size_t at) {
  const PsdLayerRecord& record = records[at];
  return record.divider_blend_key && std::memcmp(record.divider_blend_key->data(), "pass", 4) == 0 &&
         !blended_whole(records, at);
}

// Photoshop blends a CMYK or Lab document on its own channels; the program blends every
// document in linear light on the sRGB colours it converted them to, so there a mode other than
// Normal mixes differently; the note says so. A 32-bit document Photoshop blends in linear light
// too, so its modes mix alike and need no note (colours past white have their own).
void note_foreign_blending(const std::vector<PsdLayerRecord>& records, PsdHeaderWord header,
                           std::vector<std::string>& notes) {
  const PsdColorCode color = header.color();
  if (color != PsdColorCode::Cmyk && color != PsdColorCode::Lab) return;
  std::size_t blended = 0;
  for (const PsdLayerRecord& record : records) {
    if (record.divider == PsdSectionDivider::Bounding) continue;
    const auto mode = blend_mode_from_byte(record.blend_mode);
    if (mode && *mode != BlendMode::Normal && *mode != BlendMode::PassThrough && *mode != BlendMode::Dissolve) ++blended;
  }
  if (blended == 0) return;
  const std::string who = blended == 1 ? std::string("One layer uses") : fmt::format("{} layers use", blended);
  const char* verb = blended == 1 ? "it blends" : "they blend";
  notes.push_back(fmt::format("{} a blend mode other than Normal. Photoshop blends a {} document on its own channels, "
                              "Quoril on the RGB colors it converted them to, so where {} the picture may differ "
                              "from Photoshop's.",
                              who, color == PsdColorCode::Cmyk ? "CMYK" : "Lab", verb));
}

// Once for the whole document, whichever of its pixels or gradients found such a colour.
void note_lab_colors_clipped(std::vector<std::string>& notes) {
  if (std::ranges::find(notes, std::string_view(kLabColorsClipped)) == notes.end()) notes.emplace_back(kLabColorsClipped);
}

// Photoshop clips layers to an adjustment layer through the adjustment's masks: with none,
// at full opacity in Normal, they reach all it reaches, which is everything beneath, as they
// would unclipped. The canvas does not take an adjustment layer as a clip base (it clips them
// to a layer with pixels further down), so they come in unclipped, where they look the same;
// over a masked or faded one they stay as they were, with a note.
void unclip_over_open_adjustments(std::vector<PsdLayerRecord>& records, std::vector<std::string>& notes) {
  const PsdLayerRecord* base = nullptr;
  for (PsdLayerRecord& record : records) {
    if (record.folder_marker()) {
      base = nullptr;
      continue;
    }
    if (!record.clipped) {
      base = &record;
      continue;
    }
    const bool open = base && base->adjustment && base->visible && !base->mask.usable() && !base->vector_mask_key &&
                      base->opacity >= 1.0f - 1e-6f && base->fill_opacity >= 1.0f - 1e-6f &&
                      blend_mode_from_byte(base->blend_mode) == BlendMode::Normal;
    if (open) record.clipped = false;
    else if (base && base->adjustment)
      notes.push_back(fmt::format("\"{}\" is clipped to the adjustment layer \"{}\", which has a mask, an opacity or a "
                                  "blend mode that Quoril cannot clip through. It stays clipped to the layer with "
                                  "pixels beneath, so it may show in fewer places than in Photoshop.",
                                  display_name(record), display_name(*base)));
  }
}

// A placed (smart object) layer keeps its placement only with an embedded original that can
// stand in for it (1 byte to 256 MiB) and corners that make a quad; otherwise it is
// Photoshop's pixels alone, with a note.
void check_placed_original(PsdLayerRecord& record, const std::vector<PsdLayerBlock>& blocks,
                           const PsdEmbeddedFileStore& embedded, std::vector<std::string>& notes) {
  const auto has = [&](const char* key) { return find_layer_block(blocks, key).has_value(); };
  if (!record.placed && !has("SoLd") && !has("PlLd") && !has("SoLE")) return;
  if (record.placed) {
    const auto file = embedded.find(record.placed->unique_id);
    const auto& c = record.placed->corners;
    const ImageQuad quad{QuadPoint{c[0], c[1]}, QuadPoint{c[2], c[3]}, QuadPoint{c[4], c[5]}, QuadPoint{c[6], c[7]}};
    if (file != embedded.end() && !file->second.bytes.empty() && file->second.bytes.size() <= kPsdPlacedOriginalMax &&
        image_quad_is_valid(quad))
      return;
  }
  record.placed.reset();
  notes.push_back(fmt::format("\"{}\" is a smart object whose usable original is not embedded in this import. It "
                              "may be externally linked, invalid, or skipped by a resource limit. It arrives as the "
                              "pixels Photoshop rendered, without the original to replace or export.",
                              display_name(record)));
}

// The layer's vector-mask path, from "vsms" before "vmsk"; a path that cannot be read leaves
// Photoshop's rendering as the layer mask, with a note.
void read_vector_mask(PsdLayerRecord& record, const std::vector<PsdLayerBlock>& blocks, std::uint32_t width,
                      std::uint32_t height, std::vector<std::string>& notes) {
  const bool listed = std::ranges::any_of(blocks, [](const PsdLayerBlock& b) {
    return std::memcmp(b.key.data(), "vsms", 4) == 0 || std::memcmp(b.key.data(), "vmsk", 4) == 0;
  });
  if (!listed) return;
  record.vector_mask_key = true;
  const std::string_view kept = !record.path_alone ? "Its exact Photoshop rasterization still arrived as a layer mask, but the path "
                                        "is not editable."
                                      : "The file holds no drawing of it, so the layer came in without it.";
  auto block = find_layer_block(blocks, "vsms");
  if (!block) block = find_layer_block(blocks, "vmsk");
  if (!block || block->empty()) {
    notes.push_back(fmt::format("\"{}\" names a vector-mask block whose payload is missing. {}", display_name(record),
                                kept));
    return;
  }
  auto mask = read_psd_vector_mask(*block, width, height);
  if (!mask) {
    notes.push_back(fmt::format("\"{}\" has a vector mask whose path could not be decoded ({}). {}",
                                display_name(record), mask.error(), kept));
    return;
  }
  if (mask->subpaths.empty()) {
    // A path with no components hides nothing when it starts filled: the layer is unmasked.
    if (mask->initial_fill && !(mask->flags & 1)) {
      record.vector_mask_key = false;
      return;
    }
    // Without its rendering the empty path itself hides the layer, as it draws.
    if (record.path_alone) {
      record.vector_mask = std::move(*mask);
      return;
    }
    notes.push_back(fmt::format("\"{}\" has a vector mask with no path in it, which hides the whole layer. Its exact "
                                "Photoshop rasterization still arrived as a layer mask.",
                                display_name(record)));
    return;
  }
  record.vector_mask = std::move(*mask);
}

// A decoded path stays only beside a mask it can stand for (the layer's stored mask, or a
// shape fill's own outline) and a painted mask that can be kept; the path then takes the
// mask's vector density and feather. Otherwise Photoshop's pixels stay, with a note.
void decide_vector_mask(PsdLayerRecord& record, std::vector<std::string>& notes) {
  if (!record.vector_mask) return;
  const PsdLayerMask& m = record.mask;
  const bool effective = record.lists_channel(-2) && m.present && (m.default_colour != 255 || !m.rect.empty());
  const bool shape_fill = record.fill.has_value() && record.vector_mask_key;
  const bool raw = !record.lists_channel(-3) ||
                   (m.real && (m.real->default_colour != 255 || !m.real->rect.empty()));
  if (m.present && m.parameters_unreadable) {
    notes.push_back(fmt::format("\"{}\" uses an unsupported Photoshop mask parameter layout. Its path is not editable "
                                "because Quoril cannot preserve that data after a point edit.",
                                display_name(record)));
    record.vector_mask.reset();
    return;
  }
  if ((effective || shape_fill || record.path_alone) && raw) {
    if (m.parameters.vector_density) {
      record.vector_mask->density_enabled = true;
      record.vector_mask->density = *m.parameters.vector_density;
    }
    if (m.parameters.vector_feather) record.vector_mask->feather = *m.parameters.vector_feather;
    return;
  }
  notes.push_back(fmt::format("\"{}\" has a decoded vector-mask path, but {}. Its exact Photoshop pixels are kept, but "
                              "the path is not editable.",
                              display_name(record),
                              effective || shape_fill ? "its raw painted-mask channel has no usable geometry"
                                                      : "it has no usable effective mask raster"));
  record.vector_mask.reset();
}

// Where a fill layer's aligned gradient is laid: its rectangle, or for a layer the file keeps
// no pixels for (deep documents do so), the rectangle of the painted mask it shows through or
// the bounds its path covers, else the whole canvas as Photoshop's own fill layers take it.
PsdFillPlace fill_place(const PsdLayerRecord& record, std::uint32_t width, std::uint32_t height,
                        const PsdCmykTransform* cmyk) {
  PsdFillPlace place{width, height, record.rect.left, record.rect.top, record.rect.right, record.rect.bottom};
  place.cmyk = cmyk;
  place.stored_pixels = !record.rect.empty() && std::ranges::any_of(record.channels, [](const PsdChannelEntry& c) {
    return c.id >= 0 && c.length > 2;
  });
  if (!record.rect.empty()) return place;
  place.left = place.top = 0;
  place.right = std::int32_t(width);
  place.bottom = std::int32_t(height);
  // A fill shown only within its painted mask's rectangle is bounded by that rectangle.
  const PsdLayerMask& m = record.mask;
  if (!record.vector_mask && m.present && m.default_colour == 0 && !m.invert && !m.rect.empty() &&
      record.lists_channel(-2)) {
    place.left = std::clamp<std::int32_t>(m.rect.left, 0, std::int32_t(width));
    place.top = std::clamp<std::int32_t>(m.rect.top, 0, std::int32_t(height));
    place.right = std::clamp<std::int32_t>(m.rect.right, 0, std::int32_t(width));
    place.bottom = std::clamp<std::int32_t>(m.rect.bottom, 0, std::int32_t(height));
    if (place.right <= place.left || place.bottom <= place.top) {
      place.left = place.top = 0;
      place.right = std::int32_t(width);
      place.bottom = std::int32_t(height);
    }
    return place;
  }
  if (!record.vector_mask) return place;
  const auto coverage = rasterize_psd_vector_mask(*record.vector_mask, width, height);
  if (!coverage) return place;
  std::int32_t left = std::int32_t(width), top = std::int32_t(height), right = 0, bottom = 0;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      if ((*coverage)[std::size_t(y) * width + x] != 0) {
        left = std::min(left, std::int32_t(x));
        right = std::max(right, std::int32_t(x) + 1);
        top = std::min(top, std::int32_t(y));
        bottom = std::max(bottom, std::int32_t(y) + 1);
      }
  if (right > left && bottom > top) {
    place.left = left;
    place.top = top;
    place.right = right;
    place.bottom = bottom;
  }
  return place;
}

// Whether a shape's stroke settings ("vstk") have `key` ("strokeEnabled", "fillEnabled") on;
// `otherwise` when the block cannot be read or does not say.
bool stroke_setting(std::span<const std::uint8_t> block, std::string_view key, bool otherwise) {
  auto d = read_versioned_descriptor(block);
  if (!d) return otherwise;
  auto on = descriptor_optional_field(*d, d->items, key);
  if (!on || !*on || (**on).type != DescriptorType::Bool) return otherwise;
  return (**on).flag;
}

// That stroke as one the layer effects draw: one colour in Normal, its width in pixels and
// where it lies against the path; none for any other stroke or a block that cannot be read.
// A 32-bit document keeps the colour in linear light, as it keeps its fills' (`linear_rgb`).
std::optional<EffectStroke> solid_shape_stroke(std::span<const std::uint8_t> block, bool linear_rgb) {
  auto d = read_versioned_descriptor(block);
  if (!d) return std::nullopt;
  const auto field = [&](DescriptorItems items, std::string_view key) -> const DescriptorValue* {
    auto v = descriptor_optional_field(*d, items, key);
    return v && *v ? *v : nullptr;
  };
  const DescriptorValue* on = field(d->items, "strokeEnabled");
  const DescriptorValue* width = field(d->items, "strokeStyleLineWidth");
  const DescriptorValue* align = field(d->items, "strokeStyleLineAlignment");
  const DescriptorValue* opacity = field(d->items, "strokeStyleOpacity");
  const DescriptorValue* mode = field(d->items, "strokeStyleBlendMode");
  const DescriptorValue* content = field(d->items, "strokeStyleContent");
  if (!on || on->type != DescriptorType::Bool || !on->flag || !width || width->type != DescriptorType::Unit ||
      width->text != "#Pxl" || !(width->number > 0.0 && width->number <= 1000.0) || !align ||
      align->type != DescriptorType::Enum || !content || content->type != DescriptorType::Object)
    return std::nullopt;
  if (mode && (mode->type != DescriptorType::Enum || mode->text != "Nrml")) return std::nullopt;
  EffectStroke s;
  s.size = float(width->number);
  if (align->text == "strokeStyleAlignInside") s.position = 1;
  else if (align->text == "strokeStyleAlignCenter") s.position = 2;
  else if (align->text != "strokeStyleAlignOutside") return std::nullopt;
  if (opacity) {
    if (opacity->type != DescriptorType::Unit || opacity->text != "#Prc" || !(opacity->number >= 0.0 && opacity->number <= 100.0))
      return std::nullopt;
    s.opacity = float(opacity->number / 100.0);
  }
  const DescriptorValue* colour = field(content->children, "Clr ");
  if (content->text != "solidColorLayer" || !colour || colour->type != DescriptorType::Object) return std::nullopt;
  auto rgb = read_psd_descriptor_colour(*d, *colour, nullptr, linear_rgb);
  if (!rgb) return std::nullopt;
  s.color = *rgb;
  return s;
}

bool painted_mask_usable(const PsdLayerRecord& record) {
  if (!record.vector_mask || !record.mask.present || !record.mask.real) return false;
  const PsdRealMask& real = *record.mask.real;
  return real.default_colour != 255 || !real.rect.empty();
}

std::uint64_t extent(std::int32_t lo, std::int32_t hi) {
  return hi > lo ? static_cast<std::uint64_t>(std::int64_t{hi} - std::int64_t{lo}) : 0;
}

struct Budget {
  std::uint64_t committed = 0;
  std::uint64_t ceiling = 0;
  std::uint64_t peak = 0;
  bool fits(std::uint64_t need) const {
    std::uint64_t total = 0;
    return !__builtin_add_overflow(committed, need, &total) && total <= ceiling;
  }
  bool commit(std::uint64_t need) {
    if (!fits(need)) return false;
    committed += need;
    peak = std::max(peak, committed);
    return true;
  }
  // Room already taken (an effect drawn once its workspace was found to fit).
  void charge(std::uint64_t need) {
    committed = committed > UINT64_MAX - need ? UINT64_MAX : committed + need;
    peak = std::max(peak, committed);
  }
};

// The refusal of a layer section over `failed`, naming the limit it met: the machine's
// memory, or the bytes of a file too small for what it declares.
std::string too_large(const Budget& failed, std::uint64_t memory) {
  if (failed.ceiling < memory) return kTooLargeForCanvas;
  return fmt::format("PSD layers need more than the {} MiB of memory this machine lets an import take, laid out at "
                     "canvas size",
                     memory >> 20);
}

std::expected<std::vector<std::uint8_t>, std::string> allocate_plane(std::uint64_t bytes, const char* what,
                                                                     std::uint8_t fill) {
  try {
    // A layer's plane is written whole as its channels decode, on every core: its pages are
    // made on every core too, not one at a time as the clearing first touches them.
    std::vector<std::uint8_t> plane;
    if (fill == 0) zeroed_on_populated_pages(plane, bytes);
    else plane.assign(bytes, fill);
    return plane;
  } catch (const std::bad_alloc&) {
    return std::unexpected(fmt::format("PSD {} allocation failed ({} bytes)", what, bytes));
  }
}

// A decoded plane of `rect`'s size placed on a canvas-size plane of `fill` (inverted: both
// the fill and the samples XOR 255).
std::vector<std::uint8_t> expand_mask_to_canvas(const std::vector<std::uint8_t>& samples, const PsdRect& rect,
                                                std::uint8_t fill, bool invert, std::uint32_t width,
                                                std::uint32_t height) {
  const std::uint8_t flip = invert ? 255 : 0;
  std::vector<std::uint8_t> plane(std::size_t{width} * height, std::uint8_t(fill ^ flip));
  const std::uint64_t w = extent(rect.left, rect.right), h = extent(rect.top, rect.bottom);
  for (std::uint64_t r = 0; r < h; ++r) {
    const std::int64_t y = std::int64_t{rect.top} + std::int64_t(r);
    if (y < 0 || y >= height) continue;
    for (std::uint64_t c = 0; c < w; ++c) {
      const std::uint64_t i = r * w + c;
      if (i >= samples.size()) return plane;
      const std::int64_t x = std::int64_t{rect.left} + std::int64_t(c);
      if (x < 0 || x >= width) continue;
      plane[std::size_t(y) * width + std::size_t(x)] = std::uint8_t(samples[i] ^ flip);
    }
  }
  return plane;
}

// The plane rows a decode writes: [begin, end), row y at `(y - origin) * width` of its bytes
// (a band of a plane is a plane of its own starting at row `origin`).
struct PlaneRows {
  std::int64_t begin = 0, end = 0, origin = 0;
};

// Rows of a channel's samples, the rectangle's rows from `first_row` on, into byte `offset` (and
// the `spread` bytes after it) of every plane pixel they cover within `rows`; the part of a row
// the samples do not reach stands at `missing`.
void place_channel(std::uint8_t* canvas, std::size_t stride, std::size_t offset, std::size_t spread,
                   std::span<const std::uint8_t> samples, std::uint64_t first_row, const PsdRect& rect,
                   std::uint8_t missing, std::uint32_t width, const PlaneRows& plane_rows) {
  const std::uint64_t w = extent(rect.left, rect.right);
  if (w == 0) return;
  const std::int64_t x0 = std::max<std::int64_t>(rect.left, 0), x1 = std::min<std::int64_t>(rect.right, width);
  const std::int64_t top = rect.top + std::int64_t(first_row);
  const std::int64_t rows = std::int64_t((samples.size() + w - 1) / w);
  const std::int64_t y0 = std::max<std::int64_t>(top, plane_rows.begin);
  const std::int64_t y1 = std::min<std::int64_t>(top + rows, plane_rows.end);
  if (x0 >= x1 || y0 >= y1) return;
  const std::uint64_t span = std::uint64_t(x1 - x0);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint64_t first = std::uint64_t(y - top) * w + std::uint64_t(x0 - rect.left);
    // The samples this row has; the rest of the row stands at `missing`.
    const std::uint64_t held = first < samples.size() ? std::min<std::uint64_t>(span, samples.size() - first) : 0;
    const std::uint8_t* in = samples.data() + (held ? first : 0);
    std::uint8_t* out = canvas + (std::size_t(y - plane_rows.origin) * width + std::size_t(x0)) * stride + offset;
    std::uint64_t x = 0;
    if (spread == 1) {
      for (; x < held; ++x, out += stride) *out = in[x];
    } else {
      for (; x < held; ++x, out += stride)
        for (std::size_t k = 0; k < spread; ++k) out[k] = in[x];
    }
    for (; x < span; ++x, out += stride)
      for (std::size_t k = 0; k < spread; ++k) out[k] = missing;
  }
}

// Four channels' samples of `count` pixels woven into RGBA bytes. Byte stores one at a time were
// most of a raw layer's build: sixteen pixels go at once where the processor can.
void weave_pixels(const std::uint8_t* s0, const std::uint8_t* s1, const std::uint8_t* s2, const std::uint8_t* s3,
                  std::uint8_t* out, std::uint64_t count) {
  std::uint64_t x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= count; x += 16) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + x));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s2 + x));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s3 + x));
    const __m128i rg_lo = _mm_unpacklo_epi8(r, g), rg_hi = _mm_unpackhi_epi8(r, g);
    const __m128i ba_lo = _mm_unpacklo_epi8(b, a), ba_hi = _mm_unpackhi_epi8(b, a);
    __m128i* to = reinterpret_cast<__m128i*>(out + x * 4);
    _mm_storeu_si128(to, _mm_unpacklo_epi16(rg_lo, ba_lo));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(rg_lo, ba_lo));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(rg_hi, ba_hi));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(rg_hi, ba_hi));
  }
#endif
  for (; x < count; ++x) {
    out[x * 4] = s0[x];
    out[x * 4 + 1] = s1[x];
    out[x * 4 + 2] = s2[x];
    out[x * 4 + 3] = s3[x];
  }
}

// A layer's channels checked whole and waiting to be decoded (see take_psd_row_channel), each
// with where its samples go as place_channel takes them: a null target decodes only to check.
struct RowChannels {
  struct Waiting {
    PsdRowChannel rows;
    std::vector<std::uint8_t>* target;
    std::size_t stride, offset, spread;
    std::uint8_t missing;
    const std::uint8_t* data;  // the channel's bytes in the file, for handing their pages back
    std::size_t length;
  };
  std::vector<Waiting> waiting;

  // Every waiting channel decoded and placed, bands of rows side by side (each band writes
  // only its own rows of the plane). A failure is the one met first in channel order, then
  // row order, as when the channels are decoded one after another.
  std::expected<void, std::string> decode(const PsdRect& rect, std::uint32_t width, std::uint32_t height) const {
    if (waiting.empty()) return {};
    const std::uint64_t w = waiting.front().rows.width, h = waiting.front().rows.height;
    constexpr std::uint64_t kBandBytes = 65'536;  // a band's samples of one channel: cache-sized
    const std::uint64_t band = std::max<std::uint64_t>(1, kBandBytes / std::max<std::uint64_t>(w, 1));
    const std::uint64_t bands = (h + band - 1) / band;
    struct Failure {
      std::size_t channel;
      PsdRowFailure failure;
    };
    std::vector<std::optional<Failure>> failed(bands);
    const auto woven = weaving(rect, width);
    tbb::parallel_for(std::uint64_t{0}, bands, [&](std::uint64_t b) {
      thread_local std::vector<std::uint8_t> samples;
      const std::uint64_t first = b * band;
      if (woven) {
        thread_local std::array<std::vector<std::uint8_t>, 4> planes;
        for (std::size_t c = 0; c < waiting.size(); ++c) {
          planes[c].clear();
          if (auto d = decode_psd_channel_rows_at(waiting[c].rows, first, band, planes[c]); !d) {
            failed[b] = Failure{c, std::move(d.error())};
            return;
          }
        }
        weave(*woven, planes, first, std::min(band, h - first), rect, width, waiting[0].target->data(),
              {0, std::int64_t{height}, 0});
        return;
      }
      for (std::size_t c = 0; c < waiting.size(); ++c) {
        const Waiting& ch = waiting[c];
        samples.clear();
        if (auto d = decode_psd_channel_rows_at(ch.rows, first, band, samples); !d) {
          failed[b] = Failure{c, std::move(d.error())};
          return;
        }
        if (ch.target)
          place_channel(ch.target->data(), ch.stride, ch.offset, ch.spread, samples, first, rect, ch.missing, width,
                        {0, std::int64_t{height}, 0});
      }
    });
    const Failure* first_failure = nullptr;
    for (const auto& f : failed)
      if (f && (!first_failure || std::pair(f->channel, f->failure.row) <
                                      std::pair(first_failure->channel, first_failure->failure.row)))
        first_failure = &*f;
    if (first_failure) return std::unexpected(first_failure->failure.text);
    return {};
  }

  // The usual layer: red, green, blue and transparency into one RGBA plane, its rows within the
  // plane's width. Those are woven a pixel at a time instead of each channel strided on its own
  // (what place_channel gives them: every row is whole). `order[k]` is the waiting channel of
  // byte k.
  std::optional<std::array<std::size_t, 4>> weaving(const PsdRect& rect, std::uint32_t width) const {
    if (waiting.size() != 4 || rect.left < 0 || rect.right > std::int64_t{width}) return std::nullopt;
    std::array<std::size_t, 4> order{4, 4, 4, 4};
    for (std::size_t c = 0; c < 4; ++c) {
      const Waiting& ch = waiting[c];
      if (!ch.target || ch.target != waiting[0].target || ch.stride != 4 || ch.spread != 1 || ch.offset > 3 ||
          order[ch.offset] != 4)
        return std::nullopt;
      order[ch.offset] = c;
    }
    return order;
  }
  void weave(const std::array<std::size_t, 4>& order, const std::array<std::vector<std::uint8_t>, 4>& planes,
             std::uint64_t first, std::uint64_t rows, const PsdRect& rect, std::uint32_t width, std::uint8_t* canvas,
             const PlaneRows& plane_rows) const {
    weave_rows(order, {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()}, first, rows, rect,
               width, canvas, plane_rows);
  }
  // The same from each waiting channel's samples of the rectangle's rows [first, first + rows).
  void weave_rows(const std::array<std::size_t, 4>& order, const std::array<const std::uint8_t*, 4>& samples,
                  std::uint64_t first, std::uint64_t rows, const PsdRect& rect, std::uint32_t width,
                  std::uint8_t* canvas, const PlaneRows& plane_rows) const {
    const std::uint64_t w = waiting[0].rows.width;
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::int64_t y = rect.top + std::int64_t(first + r);
      if (y < plane_rows.begin || y >= plane_rows.end) continue;
      const std::uint8_t* s0 = samples[order[0]] + r * w;
      const std::uint8_t* s1 = samples[order[1]] + r * w;
      const std::uint8_t* s2 = samples[order[2]] + r * w;
      const std::uint8_t* s3 = samples[order[3]] + r * w;
      std::uint8_t* out = canvas + (std::size_t(y - plane_rows.origin) * width + std::size_t(rect.left)) * 4;
      weave_pixels(s0, s1, s2, s3, out, w);
    }
  }

  // Each channel's samples of the rectangle's rows [r0, r0 + rows) for a woven layer, in the
  // order weave_rows takes them: raw ones from the file's own bytes, not from a copy of them.
  std::expected<std::array<const std::uint8_t*, 4>, std::string> woven_samples(std::uint64_t r0,
                                                                              std::uint64_t rows) const {
    thread_local std::array<std::vector<std::uint8_t>, 4> planes;
    std::array<const std::uint8_t*, 4> from{};
    for (std::size_t c = 0; c < 4; ++c) {
      const Waiting& ch = waiting[c];
      if (ch.rows.starts.empty()) {
        from[c] = ch.rows.samples.data() + r0 * ch.rows.width;
        continue;
      }
      planes[c].clear();
      if (auto d = decode_psd_channel_rows_at(ch.rows, r0, rows, planes[c]); !d)
        return std::unexpected(std::move(d.error().text));
      from[c] = planes[c].data();
    }
    return from;
  }

  // The rectangle's rows that land in plane rows [first, first + count): [r0, r1).
  std::pair<std::int64_t, std::int64_t> rows_within(const PsdRect& rect, std::uint64_t first,
                                                    std::uint64_t count) const {
    const std::int64_t h = std::int64_t(waiting.front().rows.height);
    return {std::clamp<std::int64_t>(std::int64_t(first) - rect.top, 0, h),
            std::clamp<std::int64_t>(std::int64_t(first + count) - rect.top, 0, h)};
  }

  // The plane's rows [first, first + count) alone, into `band` (their bytes, `width` a row), on
  // this thread: what decode writes there. The first failure in channel order, then row order.
  std::expected<void, std::string> decode_band(const PsdRect& rect, std::uint32_t width, std::uint64_t first,
                                               std::uint64_t count, std::span<std::uint8_t> band) const {
    const PlaneRows plane_rows{std::int64_t(first), std::int64_t(first + count), std::int64_t(first)};
    const auto woven = weaving(rect, width);
    // Woven, every byte of rows the rectangle spans whole is written; otherwise the band starts
    // clear, as a fresh plane does.
    if (!woven || rect.left != 0 || rect.right != std::int64_t{width} || rect.top > plane_rows.begin ||
        rect.bottom < plane_rows.end)
      std::fill(band.begin(), band.end(), std::uint8_t{0});
    if (waiting.empty()) return {};
    const auto [r0, r1] = rows_within(rect, first, count);
    if (r0 >= r1) return {};
    const std::uint64_t rows = std::uint64_t(r1 - r0);
    if (woven) {
      auto from = woven_samples(std::uint64_t(r0), rows);
      if (!from) return std::unexpected(std::move(from.error()));
      weave_rows(*woven, *from, std::uint64_t(r0), rows, rect, width, band.data(), plane_rows);
      return {};
    }
    thread_local std::vector<std::uint8_t> samples;
    for (std::size_t c = 0; c < waiting.size(); ++c) {
      const Waiting& ch = waiting[c];
      samples.clear();
      if (auto d = decode_psd_channel_rows_at(ch.rows, std::uint64_t(r0), rows, samples); !d)
        return std::unexpected(std::move(d.error().text));
      if (ch.target)
        place_channel(band.data(), ch.stride, ch.offset, ch.spread, samples, std::uint64_t(r0), rect, ch.missing, width,
                      plane_rows);
    }
    return {};
  }

  // The same for a woven layer into `runs` (see PsdRowRun) instead of one band.
  std::expected<void, std::string> decode_runs(const PsdRect& rect, std::uint32_t width, std::uint64_t first,
                                               std::uint64_t count, std::span<const PsdRowRun> runs) const {
    const auto woven = weaving(rect, width);
    if (!woven || runs.empty()) return std::unexpected(std::string("PSD layer rows asked for in runs it cannot fill"));
    const auto run_end = [&](std::size_t k) { return k + 1 < runs.size() ? runs[k + 1].x0 : std::uint64_t{width}; };
    // Where the rectangle leaves part of the rows, they start clear, as a fresh plane does.
    const std::int64_t band_begin = std::int64_t(first), band_end = std::int64_t(first + count);
    if (rect.left != 0 || rect.right != std::int64_t{width} || rect.top > band_begin || rect.bottom < band_end)
      for (std::size_t k = 0; k < runs.size(); ++k)
        for (std::uint64_t r = 0; r < count; ++r)
          std::fill_n(runs[k].at + r * runs[k].stride, (run_end(k) - runs[k].x0) * 4, std::uint8_t{0});
    const auto [r0, r1] = rows_within(rect, first, count);
    if (r0 >= r1) return {};
    const std::uint64_t rows = std::uint64_t(r1 - r0);
    auto from = woven_samples(std::uint64_t(r0), rows);
    if (!from) return std::unexpected(std::move(from.error()));
    const std::uint64_t w = waiting[0].rows.width;
    const std::array<std::size_t, 4>& order = *woven;
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::uint64_t k_row = std::uint64_t(rect.top + r0 + std::int64_t(r)) - first;  // row within the band
      for (std::size_t k = 0; k < runs.size(); ++k) {
        // The rectangle's columns within this run.
        const std::uint64_t x0 = std::max<std::uint64_t>(runs[k].x0, std::uint64_t(rect.left));
        const std::uint64_t x1 = std::min<std::uint64_t>(run_end(k), std::uint64_t(rect.left) + w);
        if (x0 >= x1) continue;
        const std::uint64_t at = r * w + (x0 - std::uint64_t(rect.left));
        weave_pixels((*from)[order[0]] + at, (*from)[order[1]] + at, (*from)[order[2]] + at, (*from)[order[3]] + at,
                     runs[k].at + k_row * runs[k].stride + (x0 - runs[k].x0) * 4, x1 - x0);
      }
    }
    return {};
  }
};

}  // namespace

// A waiting layer: its channels checked whole, their rows decoded into a plane of `width` x
// `height` only when the layer is built. Targets are `onto_plane` until then.
struct PsdLaterChannels {
  RowChannels rows;
  std::vector<std::uint8_t> onto_plane;  // stands for the plane the pixels are decoded into
  PsdRect rect;  // the channels' rectangle in the plane's coordinates
  std::uint32_t width = 0, height = 0;
  bool transparency = false;  // else the rectangle is opaque
  bool spend = false;         // the channels' bytes go back once decoded
};

std::expected<void, std::string> decode_psd_later_pixels(const PsdLaterChannels& later,
                                                         std::vector<std::uint8_t>& plane) {
  try {
    plane.resize(std::size_t{later.width} * later.height * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(fmt::format("PSD layer canvas allocation failed ({} bytes)",
                                       std::uint64_t{later.width} * later.height * 4));
  }
  RowChannels rows = later.rows;
  for (RowChannels::Waiting& w : rows.waiting)
    if (w.target) w.target = &plane;
  // Woven, every byte of the plane is written; otherwise it starts clear, as a fresh one does.
  if (!rows.weaving(later.rect, later.width)) std::fill(plane.begin(), plane.end(), std::uint8_t{0});
  if (auto done = rows.decode(later.rect, later.width, later.height); !done) return done;
  if (later.spend)
    for (const RowChannels::Waiting& w : rows.waiting) release_spent_pages(const_cast<std::uint8_t*>(w.data), w.length);
  if (!later.transparency) {
    const PsdRect& r = later.rect;
    const std::int64_t x0 = std::max<std::int64_t>(r.left, 0), x1 = std::min<std::int64_t>(r.right, later.width);
    for (std::int64_t y = std::max<std::int64_t>(r.top, 0); y < std::min<std::int64_t>(r.bottom, later.height); ++y)
      for (std::int64_t x = x0; x < x1; ++x) plane[(std::size_t(y) * later.width + std::size_t(x)) * 4 + 3] = 255;
  }
  return {};
}

std::expected<void, std::string> decode_psd_later_rows(const PsdLaterChannels& later, std::uint64_t first,
                                                       std::span<std::uint8_t> rows) {
  const std::uint64_t row_bytes = std::uint64_t{later.width} * 4;
  if (row_bytes == 0 || rows.size() % row_bytes != 0 || first > later.height ||
      rows.size() / row_bytes > later.height - first)
    return std::unexpected(fmt::format("PSD layer rows {}-{} asked for outside its {} rows", first,
                                       first + rows.size() / std::max<std::uint64_t>(row_bytes, 1), later.height));
  const std::uint64_t count = rows.size() / row_bytes;
  if (auto done = later.rows.decode_band(later.rect, later.width, first, count, rows); !done) return done;
  if (!later.transparency) {
    const PsdRect& r = later.rect;
    const std::int64_t x0 = std::max<std::int64_t>(r.left, 0), x1 = std::min<std::int64_t>(r.right, later.width);
    const std::int64_t y0 = std::max<std::int64_t>(r.top, std::int64_t(first));
    const std::int64_t y1 = std::min<std::int64_t>(r.bottom, std::int64_t(first + count));
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x) rows[(std::size_t(y - std::int64_t(first)) * later.width + std::size_t(x)) * 4 + 3] = 255;
  }
  return {};
}

bool psd_later_rows_into_runs(const PsdLaterChannels& later) {
  return later.rows.weaving(later.rect, later.width).has_value();
}

std::expected<void, std::string> decode_psd_later_rows_into(const PsdLaterChannels& later, std::uint64_t first,
                                                            std::uint64_t count, std::span<const PsdRowRun> runs) {
  if (first > later.height || count > later.height - first)
    return std::unexpected(fmt::format("PSD layer rows {}-{} asked for outside its {} rows", first, first + count,
                                       later.height));
  if (auto done = later.rows.decode_runs(later.rect, later.width, first, count, runs); !done) return done;
  if (!later.transparency) {
    const PsdRect& r = later.rect;
    const std::int64_t y0 = std::max<std::int64_t>(r.top, std::int64_t(first));
    const std::int64_t y1 = std::min<std::int64_t>(r.bottom, std::int64_t(first + count));
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const std::int64_t end = k + 1 < runs.size() ? std::int64_t(runs[k + 1].x0) : std::int64_t{later.width};
      const std::int64_t x0 = std::max<std::int64_t>({r.left, 0, std::int64_t(runs[k].x0)});
      const std::int64_t x1 = std::min<std::int64_t>({r.right, std::int64_t{later.width}, end});
      for (std::int64_t y = y0; y < y1; ++y)
        for (std::int64_t x = x0; x < x1; ++x)
          runs[k].at[std::size_t(y - std::int64_t(first)) * runs[k].stride + std::size_t(x - std::int64_t(runs[k].x0)) * 4 + 3] = 255;
    }
  }
  return {};
}

std::expected<void, std::string> check_psd_later_unshown_rows(const PsdLaterChannels& later) {
  // Rows of the layer above or below the canvas are never asked for, yet a damaged one makes the
  // file as damaged as it was when the whole layer was decoded: each is unpacked once and dropped.
  const PsdRect& r = later.rect;
  std::vector<std::uint8_t> scratch;
  for (const RowChannels::Waiting& w : later.rows.waiting) {
    if (w.rows.starts.empty()) continue;  // raw rows were checked whole as they were taken
    const std::int64_t h = std::int64_t(w.rows.height);
    const std::int64_t above = std::clamp<std::int64_t>(-r.top, 0, h);
    const std::int64_t below = std::clamp<std::int64_t>(std::int64_t{later.height} - r.top, above, h);
    for (const auto& [from, to] : {std::pair{std::int64_t{0}, above}, std::pair{below, h}})
      for (std::int64_t row = from; row < to; ++row) {
        scratch.clear();
        if (auto d = decode_psd_channel_rows_at(w.rows, std::uint64_t(row), 1, scratch); !d)
          return std::unexpected(std::move(d.error().text));
      }
  }
  return {};
}

void finish_psd_later_rows(const PsdLaterChannels& later) {
  if (later.spend)
    for (const RowChannels::Waiting& w : later.rows.waiting) release_spent_pages(const_cast<std::uint8_t*>(w.data), w.length);
}

namespace {

bool single_channel_mode(PsdHeaderWord header) {
  const PsdColorCode color = header.color();
  return color == PsdColorCode::Grayscale || color == PsdColorCode::Bitmap || color == PsdColorCode::Duotone ||
         (color == PsdColorCode::Multichannel && !header.spot_rgb());
}

// Each pixel's colour as the grey of its luminance (Rec. 709 weights, in linear light), encoded
// again: how a one-channel document shows a colour it cannot hold.
void grey_by_luminance(std::span<std::uint8_t> rgba) {
  const std::array<float, 256>& light = srgb_to_linear_table();
  // Entry k: the light halfway between grey k and grey k + 1 in their encoded values, so the
  // search rounds as encoding would.
  static const std::array<float, 255> midpoints = [] {
    std::array<float, 255> m{};
    for (std::size_t k = 0; k < m.size(); ++k) {
      const double e = (double(k) + 0.5) / 255.0;
      m[k] = float(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4));
    }
    return m;
  }();
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const float y = 0.2126f * light[rgba[i]] + 0.7152f * light[rgba[i + 1]] + 0.0722f * light[rgba[i + 2]];
    const auto grey = static_cast<std::uint8_t>(std::upper_bound(midpoints.begin(), midpoints.end(), y) - midpoints.begin());
    rgba[i] = rgba[i + 1] = rgba[i + 2] = grey;
  }
}

// Multiplies `effect`'s cover by what `owner` shows of itself: its transparency and its
// switched-on mask; false when the planes are not the canvas's alike.
bool take_owner_shape(std::span<std::uint8_t> effect, const PsdImportLayer& owner) {
  if (effect.size() != owner.pixels.size()) return false;
  const std::size_t n = effect.size() / 4;
  const std::vector<std::uint8_t>* mask = nullptr;
  if (owner.mask && owner.mask->enabled && !owner.mask->bounds && owner.mask->plane.size() == n)
    mask = &owner.mask->plane;
  else if (owner.mask && owner.mask->enabled)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned shape = owner.pixels[i * 4 + 3];
    if (mask) shape = (shape * (*mask)[i] + 127) / 255;
    effect[i * 4 + 3] = std::uint8_t((effect[i * 4 + 3] * shape + 127) / 255);
  }
  return true;
}

// One drawn effect of a layer as a layer of its own, named after both.
PsdImportLayer effect_layer(const PsdImportLayer& owner, EffectOutput&& output) {
  PsdImportLayer out;
  out.name = fmt::format("{}'s {}", owner.name, output.name);
  out.pixels.assign(output.pixels.begin(), output.pixels.end());
  out.opacity = std::clamp(owner.opacity * output.opacity, 0.0f, 1.0f);
  out.visible = owner.visible;
  out.clipped = owner.clipped || output.clipped;
  out.blend_mode = static_cast<std::uint8_t>(output.blend_mode);
  if (effect_strength_inside_mode(output.blend_mode, output.clipped))
    out.strength_laid_at = PsdImportLayer::StrengthInMode{std::clamp(owner.opacity, 0.0f, 1.0f), output.opacity};
  return out;
}

// Photoshop's Fill opacity fades a layer's own content and leaves its effects as they are.
// The layer model has no such opacity: it goes into the layer's opacity, and effects drawn
// beside it keep what they were drawn with, as fixed layers (an effect that was clipped to
// the layer takes the layer's coverage into its own pixels), with a note.
// With "Blend Interior Effects" (`interior`, true for each slot drawn over the layer's pixels)
// those effects fade with the content. A knockout layer keeps its Fill apart from its opacity
// (the canvas draws the hole by one and the content by the other), so only its effects move.
enum class FillKept : std::uint8_t { InOpacity, Apart };
void apply_fill_opacity(PsdImportLayer& layer, const std::vector<PsdImportLayer*>& slots,
                        const std::vector<bool>& clipped, const std::vector<bool>& interior, float fill, bool live,
                        FillKept kept, std::vector<std::string>& notes) {
  const bool apart = kept == FillKept::Apart;
  if (apart) layer.fill_opacity = std::clamp(fill, 0.0f, 1.0f);
  else layer.opacity = std::clamp(layer.opacity * fill, 0.0f, 1.0f);
  // In these modes Photoshop fades the blended result by the fill, not the layer's colour,
  // so an opacity can only come near it.
  static constexpr std::array<std::uint8_t, 8> kFillSensitive{6, 7, 8, 9, 12, 20, 21, 23};
  if (!apart && std::ranges::find(kFillSensitive, layer.blend_mode) != kFillSensitive.end())
    notes.push_back(fmt::format("\"{}\" uses a Fill opacity of {}% in a blend mode where Photoshop treats fill "
                                "differently from opacity. Quoril took it as the layer's opacity, so the layer may look "
                                "different here.",
                                layer.name, int(fill * 100.0f + 0.5f)));
  if (slots.empty()) return;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (!clipped[k]) continue;
    PsdImportLayer& effect = *slots[k];
    const std::size_t n = std::min(effect.pixels.size(), layer.pixels.size()) / 4;
    for (std::size_t i = 0; i < n; ++i)
      effect.pixels[i * 4 + 3] = std::uint8_t((effect.pixels[i * 4 + 3] * layer.pixels[i * 4 + 3] + 127) / 255);
    effect.clipped = layer.clipped;
  }
  if (std::find(interior.begin(), interior.end(), true) != interior.end()) {
    for (std::size_t k = 0; k < slots.size(); ++k)
      if (interior[k]) slots[k]->opacity *= fill;
    if (apart) {
      notes.push_back(fmt::format("\"{}\" has a Fill opacity of {}%, which fades its content and the effects blended "
                                  "with it. The layer knocks out, so it keeps that Fill apart from its opacity; those "
                                  "effects came in at that Fill, drawn as fixed layers beside it.",
                                  layer.name, int(fill * 100.0f + 0.5f)));
      return;
    }
    notes.push_back(fmt::format("\"{}\" has a Fill opacity of {}%, which fades its content and the effects blended "
                                "with it. Quoril has no separate fill opacity, so the content and those effects came "
                                "in at that opacity, and the effects are drawn as fixed layers beside it.",
                                layer.name, int(fill * 100.0f + 0.5f)));
    return;
  }
  if (apart) {
    notes.push_back(fmt::format("\"{}\" has a Fill opacity of {}%, which fades its content but not its effects. The "
                                "layer knocks out, so it keeps that Fill apart from its opacity, and {} drawn as fixed "
                                "layers beside it{}.",
                                layer.name, int(fill * 100.0f + 0.5f),
                                slots.size() == 1 ? "its effect was" : "its effects were",
                                live ? "; they can no longer be edited as effects" : ""));
    return;
  }
  notes.push_back(fmt::format("\"{}\" has a Fill opacity of {}%, which fades its content but not its effects. Quoril "
                              "has no separate fill opacity, so the content came in at that opacity and {} drawn "
                              "as fixed layers beside it{}.",
                              layer.name, int(fill * 100.0f + 0.5f), slots.size() == 1 ? "its effect was" : "its effects were",
                              live ? "; they can no longer be edited as effects" : ""));
}

// The effects that paint over the layer's own pixels, which "Blend Interior Effects" blends
// with them.
bool interior_effect(std::string_view name) {
  return name == "Color Fill" || name == "Gradient Fill" || name == "Pattern Fill" || name == "Inner Glow" ||
         name == "Satin";
}

// The folder record that closes the group opened by the bounding divider at `at`, or none.
const PsdLayerRecord* closing_record(const std::vector<PsdLayerRecord>& records, std::size_t at) {
  std::size_t depth = 0;
  for (std::size_t i = at; i < records.size(); ++i) {
    if (records[i].divider == PsdSectionDivider::Bounding) ++depth;
    else if (records[i].folder_marker() && --depth == 0) return &records[i];
  }
  return nullptr;
}

// How much of a tone `v` a Blend If range (black pair, white pair) lets blend: none below the
// black pair or above the white one, all between them, and straight across a split pair.
float blend_if_weight(std::span<const std::uint8_t> range, unsigned v) {
  const unsigned b0 = range[0], b1 = std::max(range[0], range[1]);
  const unsigned w0 = range[2], w1 = std::max(range[2], range[3]);
  if (v < b0 || v > w1) return 0.0f;
  float k = v < b1 ? float(v - b0) / float(b1 - b0) : 1.0f;
  if (v > w0) k = std::min(k, float(w1 - v) / float(w1 - w0));
  return k;
}

bool blend_if_range_full(std::span<const std::uint8_t> range) {
  return range[0] == 0 && range[1] == 0 && range[2] == 255 && range[3] == 255;
}

// An RGB layer's Blend If ranges (grey, red, green, blue) as one weight a pixel: each range's
// weight, multiplied, its own tones' from `rgba` and the underlying ones' from `below` (the
// composite the layer mixes onto, canvas RGBA). Grey is the tone Rec. 601 weighs from the
// colour, which a neutral pixel holds whatever the weights. None when a range past the colour
// channels is not full, or one for the tones beneath is and there is no `below`: those cannot
// be said. `weighed` is set when a partial grey range met a pixel that is not neutral.
std::optional<std::vector<std::uint8_t>> tone_weights(std::span<const std::uint8_t> ranges,
                                                      std::span<const std::uint8_t> rgba,
                                                      std::span<const std::uint8_t> below, bool& weighed) {
  if (ranges.size() < 32 || ranges.size() % 4 != 0) return std::nullopt;
  for (std::size_t at = 32; at < ranges.size(); at += 4)
    if (!blend_if_range_full(ranges.subspan(at, 4))) return std::nullopt;
  const auto own = [&](std::size_t k) { return ranges.subspan(k * 8, 4); };
  const auto beneath = [&](std::size_t k) { return ranges.subspan(k * 8 + 4, 4); };
  bool underlying = false;
  for (std::size_t k = 0; k < 4; ++k) underlying = underlying || !blend_if_range_full(beneath(k));
  if (underlying && below.size() != rgba.size()) return std::nullopt;
  const bool grey = !blend_if_range_full(own(0)), grey_below = underlying && !blend_if_range_full(beneath(0));
  const auto grey_of = [](const std::uint8_t* p) { return (299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u; };
  const auto neutral = [](const std::uint8_t* p) { return p[0] == p[1] && p[1] == p[2]; };
  std::vector<std::uint8_t> weights(rgba.size() / 4);
  weighed = false;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const std::uint8_t* p = rgba.data() + i * 4;
    float w = 1.0f;
    if (grey) {
      w = blend_if_weight(own(0), grey_of(p));
      weighed = weighed || (p[3] != 0 && !neutral(p));
    }
    for (std::size_t c = 0; c < 3 && w > 0.0f; ++c) w *= blend_if_weight(own(c + 1), p[c]);
    if (underlying && w > 0.0f) {
      const std::uint8_t* q = below.data() + i * 4;
      if (grey_below) {
        w *= blend_if_weight(beneath(0), grey_of(q));
        weighed = weighed || (p[3] != 0 && !neutral(q));
      }
      for (std::size_t c = 0; c < 3 && w > 0.0f; ++c) w *= blend_if_weight(beneath(c + 1), q[c]);
    }
    weights[i] = std::uint8_t(w * 255.0f + 0.5f);
  }
  return weights;
}

// Whether the ranges ask anything of the tones beneath the layer.
bool ranges_read_beneath(std::span<const std::uint8_t> ranges) {
  for (std::size_t at = 4; at + 4 <= ranges.size() && at < 32; at += 8)
    if (!blend_if_range_full(ranges.subspan(at, 4))) return true;
  return false;
}

struct FolderFrame {
  std::vector<std::size_t> layers;
  std::vector<std::size_t> folders;
  // The layer a clipped item laid next would clip to (the last unclipped layer, none after a
  // folder), and the one the group itself would clip to.
  std::optional<std::size_t> base;
  std::optional<std::size_t> base_below;
  std::size_t first = 0;  // where the group's layers begin in the layer list
  // A group that passes through at full strength, unmasked: its layers mix onto what lies
  // beneath it, unchanged.
  bool passes_whole = false;
};

struct Assembly {
  PsdCursor& cursor;
  std::uint32_t width, height;
  PsdHeaderWord header;
  std::vector<std::string>& notes;
  const PsdCmykTransform* cmyk = nullptr;
  Budget budget;
  bool brighter = false;
  bool lab_clipped = false;  // a Lab colour lay outside sRGB
  bool bounded = false;  // layers are kept within their bounds
  bool spend = false;    // a pixel layer's channel data goes back once decoded (PsdSource::Spent)
  bool later = false;    // plain layers' channels wait until the layer is built (PsdPixels::Later)
  bool may_wait = false;  // the record in hand is one whose pixels nothing here reads
  // Photoshop wrote the file, so it is to look as Photoshop draws it where the canvas's live
  // effects draw otherwise; a file of ours keeps them live, as the canvas showed them.
  bool photoshop_wrote = false;
  // Where a pixel layer's stored inks go before their conversion, when they are wanted.
  struct StoredInks {
    std::vector<std::uint8_t> canvas, black;
  };
  StoredInks* inks = nullptr;
  std::uint64_t pixels() const { return std::uint64_t{width} * height; }

  std::expected<void, std::string> skip(const PsdChannelEntry& channel) { return cursor.skip(channel.length); }

  std::expected<std::vector<std::uint8_t>, std::string> decode(const PsdChannelEntry& channel, const PsdRect& rect,
                                                               PsdTransfer transfer) {
    return decode_psd_layer_channel(cursor, extent(rect.left, rect.right), extent(rect.top, rect.bottom),
                                    channel.length, header, transfer, brighter);
  }

  // Room for a CMYK plane of `need` bytes, and for the conversion's own buffers (four bytes
  // in and three out a pixel) when it goes through a profile. Only compares.
  std::expected<void, std::string> cmyk_check(std::uint64_t need) {
    if (header.color() != PsdColorCode::Cmyk) return {};
    if (!budget.fits(need + (cmyk && *cmyk ? 7 * pixels() : 0))) return std::unexpected(std::string(kTooLargeForCanvas));
    return {};
  }

  // The record's effective mask as a canvas plane, or none.
  std::expected<std::optional<PsdMaskPlane>, std::string> effective_mask(const PsdLayerRecord& record,
                                                                         const PsdChannelEntry& channel) {
    if (!record.mask.present) {
      if (auto s = skip(channel); !s) return std::unexpected(s.error());
      return std::nullopt;
    }
    auto samples = decode(channel, record.mask.rect, PsdTransfer::None);
    if (!samples) return std::unexpected(samples.error());
    if (record.mask.rect.empty() && record.mask.default_colour == 255) return std::nullopt;
    if (auto c = cmyk_check(pixels()); !c) return std::unexpected(c.error());
    PsdMaskPlane mask;
    mask.plane = expand_mask_to_canvas(*samples, record.mask.rect, record.mask.default_colour, record.mask.invert,
                                       width, height);
    mask.enabled = !record.mask.disabled;
    // Beside a path Photoshop stores the path's rendering unfeathered and without density,
    // whether or not the path itself could be kept, and flags it as rendered from other data;
    // a painted mask beside it has a channel of its own. A mask without that flag or channel
    // is painted, on a shape layer too, and takes the painted mask's density and feather. A
    // folder's mask is a painted mask, or its path's rendering by the same flag.
    const PsdMaskParameters& p = record.mask.parameters;
    if (record.vector_mask_key && (record.mask.from_rendering || record.lists_channel(-3)))
      apply_mask_density_feather(mask.plane, width, height, p.vector_density, p.vector_feather);
    else if (!record.lists_channel(-3))
      apply_mask_density_feather(mask.plane, width, height, p.user_density, p.user_feather);
    return mask;
  }

  // The painted mask kept beside a vector mask (channel -3), from the real mask fields; none
  // without a path or real fields.
  std::expected<std::optional<PsdMaskPlane>, std::string> painted_mask(const PsdLayerRecord& record,
                                                                       const PsdChannelEntry& channel) {
    if (!record.vector_mask || !record.mask.present || !record.mask.real) {
      if (auto s = skip(channel); !s) return std::unexpected(s.error());
      return std::nullopt;
    }
    const PsdRealMask& real = *record.mask.real;
    auto samples = decode(channel, real.rect, PsdTransfer::None);
    if (!samples) return std::unexpected(samples.error());
    if (real.rect.empty() && real.default_colour == 255) return std::nullopt;
    if (auto c = cmyk_check(pixels()); !c) return std::unexpected(c.error());
    PsdMaskPlane mask;
    mask.plane = expand_mask_to_canvas(*samples, real.rect, real.default_colour, real.invert, width, height);
    mask.enabled = !real.disabled;
    const PsdMaskParameters& p = record.mask.parameters;
    apply_mask_density_feather(mask.plane, width, height, p.user_density, p.user_feather);
    return mask;
  }

  std::expected<void, std::string> take_masks(const PsdLayerRecord& record, const PsdChannelEntry& channel,
                                              PsdImportLayer& out) {
    auto mask = channel.id == -2 ? effective_mask(record, channel) : painted_mask(record, channel);
    if (!mask) return std::unexpected(mask.error());
    (channel.id == -2 ? out.mask : out.painted_mask) = std::move(*mask);
    return {};
  }

  // The layer's effects drawn around its pixels, one output a slot when they stay live
  // (`live`), else only the visible ones; none, with a note, when they cannot be drawn here.
  std::vector<EffectOutput> render_effects(const PsdImportLayer& layer, const LayerEffects& fx, bool& live,
                                           const std::vector<std::uint8_t>* source = nullptr) {
    live = false;
    if (layer_effects_empty(fx) || layer.pixels.size() != pixels() * 4) return {};
    if (!source) source = &layer.pixels;
    const auto not_rendered = [&](const std::string& why) {
      notes.push_back(fmt::format("\"{}\" has layer effects Quoril did not render ({}). Its artwork arrived without "
                                  "those effects.",
                                  layer.name, why));
      return std::vector<EffectOutput>{};
    };
    auto workspace = check_layer_effects_budget(width, height, fx);
    if (!workspace) return not_rendered(workspace.error());
    if (*workspace == 0) return {};
    const std::uint64_t canvas = pixels() * 4;
    if (!budget.fits(*workspace > canvas ? *workspace - canvas : 0)) {
      notes.push_back(fmt::format("\"{}\" has layer effects whose peak workspace would exceed the import memory "
                                  "limit, so its artwork arrived without them.",
                                  layer.name));
      return {};
    }
    const bool within = layer_effects_within_limits(fx);
    auto outputs = apply_layer_effects(*source, width, height, fx, within ? KeepEmpty::Yes : KeepEmpty::No);
    if (!outputs) return not_rendered(outputs.error());
    for (std::size_t i = 0; i < outputs->size(); ++i)
      budget.charge(canvas);
    live = within;
    return std::move(*outputs);
  }

  // Photoshop draws an outside stroke under its layer and over all of it: where the layer's
  // own pixels let what lies beneath show, the stroke shows through them. The canvas draws the
  // stroke round the pixels only, which is the same over opaque ones; over a layer that is
  // soft well inside its edge, each outside stroke's output is drawn as Photoshop draws it:
  // the band round every covered pixel, and every covered pixel, under the layer, its outer
  // edge as far out as the last pixels' cover reaches. Returns whether it redrew any.
  bool lay_outside_strokes_under(const std::vector<std::uint8_t>& content, const LayerEffects& fx,
                                 std::vector<EffectOutput>& outputs) {
    if (content.size() != pixels() * 4 || std::ranges::none_of(fx.strokes, [](const EffectStroke& st) {
          return st.position == 0;
        }))
      return false;
    // Soft pixels with no clear pixel beside them, against the covered ones.
    std::uint64_t covered = 0, soft_within = 0;
    const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return content[(std::size_t(y) * width + x) * 4 + 3]; };
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t v = alpha(x, y);
        if (v == 0) continue;
        ++covered;
        if (v == 255 || x == 0 || y == 0 || x + 1 == width || y + 1 == height) continue;
        soft_within += alpha(x - 1, y) && alpha(x + 1, y) && alpha(x, y - 1) && alpha(x, y + 1);
      }
    if (covered == 0 || soft_within * 20 < covered) return false;
    const std::uint64_t canvas = pixels() * 4;
    if (!budget.fits(3 * pixels() + 4 * pixels())) return false;
    std::vector<std::uint8_t> cover(pixels());
    for (std::size_t i = 0; i < cover.size(); ++i) cover[i] = content[i * 4 + 3];
    bool redrawn = false;
    std::size_t seen = 0;
    for (EffectOutput& o : outputs) {
      if (!o.name.starts_with("Stroke") || seen >= fx.strokes.size()) continue;
      const EffectStroke& stroke = fx.strokes[seen++];
      if (stroke.position != 0 || o.pixels.size() != canvas) continue;
      const CoveragePlane ring = outside_stroke_under_cover(cover, width, height, stroke.size);
      for (std::size_t i = 0; i < ring.size(); ++i) o.pixels[i * 4 + 3] = std::uint8_t(ring[i] * 255.0f + 0.5f);
      o.below = true;
      o.clipped = false;
      redrawn = true;
    }
    return redrawn;
  }

  // A shape's own stroke as a layer of its own: its band round the path where the shape's
  // pixels, through its mask, show the stroke's colour; none when the path or the stroke
  // cannot be drawn here or does not fit the import's memory.
  std::optional<EffectOutput> shape_stroke_copy(const PsdLayerRecord& record, const PsdImportLayer& layer) {
    if (!record.shape_stroke || !record.vector_mask) return std::nullopt;
    const std::uint64_t canvas = pixels() * 4;
    LayerEffects fx;
    fx.strokes.push_back(*record.shape_stroke);
    auto need = check_layer_effects_budget(width, height, fx);
    if (!need || !budget.fits(*need + canvas + pixels())) return std::nullopt;
    const auto coverage = rasterize_psd_vector_mask(*record.vector_mask, width, height);
    if (!coverage || coverage->size() != pixels()) return std::nullopt;
    std::vector<std::uint8_t> source(canvas, 0);
    for (std::size_t i = 0; i < pixels(); ++i) source[i * 4 + 3] = (*coverage)[i];
    auto out = apply_layer_effects(source, width, height, fx, KeepEmpty::Yes);
    if (!out || out->size() != 1 || (*out)[0].pixels.size() != canvas) return std::nullopt;
    EffectOutput stroke = std::move((*out)[0]);
    constexpr int kNear = 48;  // the stroke's colour, give or take its smoothed edges
    const Rgb8 colour = record.shape_stroke->color;
    const auto pixel_at = [&](std::uint32_t x, std::uint32_t y) -> const std::uint8_t* {
      if (!layer.bounds) {
        const std::size_t i = (std::size_t(y) * width + x) * 4;
        return i + 3 < layer.pixels.size() ? &layer.pixels[i] : nullptr;
      }
      const PsdPlaneBounds& b = *layer.bounds;
      if (x < b.left || y < b.top || x - b.left >= b.width || y - b.top >= b.height) return nullptr;
      const std::size_t i = ((std::size_t(y) - b.top) * b.width + (x - b.left)) * 4;
      return i + 3 < layer.pixels.size() ? &layer.pixels[i] : nullptr;
    };
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = pixel_at(x, y);
        const bool shows = p && std::abs(p[0] - colour[0]) <= kNear && std::abs(p[1] - colour[1]) <= kNear &&
                           std::abs(p[2] - colour[2]) <= kNear;
        std::uint8_t& a = stroke.pixels[(std::size_t(y) * width + x) * 4 + 3];
        a = shows ? std::uint8_t((a * p[3] + 127) / 255) : 0;
        if (a && layer.mask && layer.mask->enabled) a = std::uint8_t((a * psd_mask_at(*layer.mask, x, y, width) + 127) / 255);
      }
    // Clipped to the shape, whose pixels hold the stroke: raised over the layers clipped to the
    // shape, it stays in the shape's clipping group, under the effects over the shape.
    stroke.clipped = true;
    stroke.below = false;
    budget.charge(canvas);
    return stroke;
  }

  // A fill or shape layer stored without pixels (Photoshop does so in deep documents) is drawn
  // from its fill and, without a stored mask, its path; a fill that cannot be drawn here says so.
  void redraw_bare_fill(const PsdLayerRecord& record, PsdImportLayer& out) {
    if (out.pixels.size() != pixels() * 4) return;
    for (std::size_t i = 3; i < out.pixels.size(); i += 4)
      if (out.pixels[i] != 0) return;
    if (!paint_psd_fill(*record.fill, out.pixels, width, height)) {
      notes.push_back(fmt::format("\"{}\" is a scaled pattern fill layer whose file holds no pixels for it. The "
                                  "pattern came in editable but undrawn: edit the fill once to draw it.",
                                  display_name(record)));
      return;
    }
    // A one-channel document draws the fill's colours (a gradient preset keeps its stops' colour
    // in any document) as greys.
    if (single_channel_mode(header)) grey_by_luminance(out.pixels);
    // A solid colour is the same drawn anywhere; how Photoshop lays a gradient over the pixels
    // is not in the file.
    if (std::holds_alternative<FillGradient>(*record.fill))
      notes.push_back(fmt::format("\"{}\" is a gradient fill layer whose file holds no pixels for it, so Quoril "
                                  "drew the gradient from its settings. Photoshop's own drawing of it is not in the "
                                  "file; where Photoshop lays the gradient otherwise, its colors here differ.",
                                  display_name(record)));
    if (out.mask || !record.vector_mask_key) return;
    auto coverage = record.vector_mask ? rasterize_psd_vector_mask(*record.vector_mask, width, height) : std::nullopt;
    if (!coverage) {
      // Without its outline the fill would cover the whole canvas.
      std::fill(out.pixels.begin(), out.pixels.end(), 0);
      notes.push_back(fmt::format("\"{}\" is a shape layer whose file holds no pixels for it, and its outline could "
                                  "not be drawn here. It came in empty; its fill is kept.",
                                  display_name(record)));
      return;
    }
    // An outline switched off shows the whole fill: it comes in as the layer's mask, off, so
    // that switching it on gives the shape again.
    if ((record.vector_mask->flags & 4) != 0 && coverage->size() == pixels() && budget.fits(pixels())) {
      PsdMaskPlane mask;
      mask.plane = std::move(*coverage);
      mask.enabled = false;
      out.mask = std::move(mask);
      return;
    }
    for (std::size_t i = 0; i < coverage->size(); ++i)
      out.pixels[i * 4 + 3] = std::uint8_t((out.pixels[i * 4 + 3] * (*coverage)[i] + 127) / 255);
  }

  struct DrawnApart {
    bool moved = false, uncut = false, contoured = false;
  };
  // The effects Photoshop draws otherwise than their live form, drawn again in their outputs'
  // place (one output a slot, as a stack within limits gives): gradient overlays moved from
  // their centre, drop shadows the layer does not knock out where its pixels let them show,
  // and shadows whose contour reshapes their fade. Whether it drew each kind; `undrawn` names
  // those that differ from their live form and could not go in their place (a stack outside
  // the live limits keeps only its visible outputs, so no slot is known).
  // `mixes`: the layer lets what lies under it show even through its opaque pixels (a lowered
  // Fill, or a blend mode that mixes with what is beneath).
  DrawnApart draw_effects_apart(const PsdEffectsApart& apart, const LayerEffects& fx, bool mixes,
                                std::vector<EffectOutput>& outputs, const std::vector<std::uint8_t>& source,
                                std::vector<std::string>& undrawn) {
    const std::vector<EffectSlotKey> keys = effect_slot_keys(fx);
    if (source.size() != pixels() * 4) return {};
    // Under pixels that hide it whole, at a full Fill and in Normal, the shadow looks the same
    // either way.
    bool shows_through = mixes;
    for (std::size_t i = 0; i < pixels() && !shows_through; ++i)
      shows_through = source[i * 4 + 3] > 0 && source[i * 4 + 3] < 255;
    if (outputs.size() < keys.size()) {
      if (outputs.empty()) return {};  // not drawn at all, said so already
      if (!apart.moved_gradients.empty()) undrawn.emplace_back("a gradient overlay moved from its centre");
      if (shows_through && !apart.uncut_shadows.empty()) undrawn.emplace_back("a drop shadow the layer does not knock out");
      if (!apart.contoured_shadows.empty()) undrawn.emplace_back("a shadow shaped by a contour");
      return {};
    }
    const auto slot_of = [&](EffectSlotKind kind, std::size_t index) -> std::optional<std::size_t> {
      for (std::size_t slot = 0; slot < keys.size(); ++slot)
        if (keys[slot].kind == kind && keys[slot].index == index) return slot;
      return std::nullopt;
    };
    DrawnApart drawn;
    std::vector<std::size_t> uncut_slots;
    for (const PsdMovedGradient& m : apart.moved_gradients) {
      const auto slot = slot_of(EffectSlotKind::GradientOverlay, m.overlay);
      if (!slot || m.overlay >= fx.gradient_overlays.size() || !budget.fits(pixels() * 4)) continue;
      EffectOutput again = moved_gradient_overlay(source, width, height, fx.gradient_overlays[m.overlay], m.offset);
      if (again.pixels.size() != outputs[*slot].pixels.size()) continue;
      outputs[*slot].pixels = std::move(again.pixels);
      drawn.moved = true;
    }
    for (const std::size_t s : apart.uncut_shadows) {
      const auto slot = slot_of(EffectSlotKind::DropShadow, s);
      if (!shows_through || !slot || s >= fx.drop_shadows.size() || !budget.fits(pixels() * 8)) continue;
      auto again = uncut_drop_shadow(source, width, height, fx.drop_shadows[s]);
      if (!again || again->pixels.size() != outputs[*slot].pixels.size()) continue;
      outputs[*slot].pixels = std::move(again->pixels);
      uncut_slots.push_back(*slot);
      drawn.uncut = true;
    }
    for (const PsdContouredShadow& c : apart.contoured_shadows) {
      const auto slot = slot_of(c.inner ? EffectSlotKind::InnerShadow : EffectSlotKind::DropShadow, c.shadow);
      if (!slot || c.shadow >= (c.inner ? fx.inner_shadows : fx.drop_shadows).size()) continue;
      EffectPixels& out = outputs[*slot].pixels;
      if (out.size() != pixels() * 4) continue;
      // An inner shadow is clipped to the layer, so its alpha is its cover. A drop shadow the
      // layer knocks out is its cover times what the layer leaves: the contour reshapes the
      // cover, and the knock-out stays as it was.
      if (c.inner || std::ranges::find(uncut_slots, *slot) != uncut_slots.end()) {
        for (std::size_t i = 3; i < out.size(); i += 4) out[i] = c.table[out[i]];
      } else {
        if (!budget.fits(pixels() * 8)) continue;
        auto cover = uncut_drop_shadow(source, width, height, fx.drop_shadows[c.shadow]);
        if (!cover || cover->pixels.size() != out.size()) continue;
        for (std::size_t i = 3; i < out.size(); i += 4) {
          const unsigned whole = cover->pixels[i], shaped = c.table[whole];
          out[i] = whole > 0 ? std::uint8_t(std::min(255u, (shaped * out[i] + whole / 2) / whole))
                             : std::uint8_t((shaped * (255u - source[i]) + 127) / 255);
        }
      }
      drawn.contoured = true;
    }
    return drawn;
  }

  // Each gradient or pattern stroke: the stroke's band from the kernels, coloured by the
  // gradient laid over the layer's own bounds or by the pattern; drawn as fixed layers, with a
  // note, or left out with one.
  void render_gradient_strokes(const PsdImportLayer& layer, const std::vector<PsdGradientStroke>& strokes,
                               std::vector<EffectOutput>& outputs, const std::vector<std::uint8_t>* source = nullptr) {
    if (layer.pixels.size() != pixels() * 4) return;
    if (!source) source = &layer.pixels;
    const std::uint64_t canvas = pixels() * 4;
    std::size_t drawn = 0;
    for (const PsdGradientStroke& g : strokes) {
      LayerEffects band;
      band.strokes.push_back(g.stroke);
      band.strokes[0].color = {255, 255, 255};
      band.strokes[0].opacity = 1;
      band.strokes[0].blend_mode = BlendMode::Normal;
      LayerEffects tint;
      if (g.pattern) tint.pattern_overlays.push_back(*g.pattern);
      else tint.gradient_overlays.push_back(g.gradient);
      auto need = check_layer_effects_budget(width, height, band);
      if (!need || !budget.fits(*need + 2 * canvas)) continue;
      auto stroke = apply_layer_effects(*source, width, height, band, KeepEmpty::Yes);
      auto colour = stroke ? apply_layer_effects(*source, width, height, tint, KeepEmpty::Yes) : stroke;
      if (colour && colour->size() == 1 && !g.pattern && g.offset != std::array<float, 2>{})
        (*colour)[0].pixels = moved_gradient_overlay(*source, width, height, g.gradient, g.offset).pixels;
      if (!stroke || !colour || stroke->size() != 1 || colour->size() != 1) continue;
      EffectOutput out = std::move((*colour)[0]);
      const auto& shape = (*stroke)[0].pixels;
      for (std::size_t i = 0; i < pixels(); ++i)
        out.pixels[i * 4 + 3] = std::uint8_t((out.pixels[i * 4 + 3] * shape[i * 4 + 3] + 127) / 255);
      out.name = "Stroke";
      out.opacity = g.stroke.opacity;
      out.blend_mode = g.stroke.blend_mode;
      out.clipped = (*stroke)[0].clipped;
      out.below = (*stroke)[0].below;
      budget.charge(canvas);
      outputs.push_back(std::move(out));
      ++drawn;
    }
    const bool patterned = std::ranges::any_of(strokes, [](const PsdGradientStroke& g) { return g.pattern.has_value(); });
    const bool graded = std::ranges::any_of(strokes, [](const PsdGradientStroke& g) { return !g.pattern; });
    const char* kind = patterned && graded ? "gradient and pattern strokes"
                       : patterned        ? "a pattern stroke"
                                          : "a gradient stroke";
    notes.push_back(drawn == strokes.size()
                        ? fmt::format("\"{}\" has {}, which Quoril's layer effects cannot hold. It was drawn, with "
                                      "the layer's other effects, as fixed layers beside it.",
                                      layer.name, kind)
                        : fmt::format("\"{}\" has {} Quoril could not draw within the import memory limit, so its "
                                      "artwork arrived without {}.",
                                      layer.name, kind, patterned && graded ? "some of them" : "it"));
  }

  // The record's effects drawn from `source` (the layer's own pixels when none): the live stack
  // and those it cannot hold, each with its note. Returns whether the stack can stay live.
  bool draw_record_effects(const PsdLayerRecord& record, const PsdImportLayer& layer,
                           const std::vector<std::uint8_t>* source, std::vector<EffectOutput>& outputs) {
    bool live = false;
    if (record.effects && !record.adjustment) outputs = render_effects(layer, *record.effects, live, source);
    if (!record.effects_apart.empty() && record.effects && !record.adjustment) {
      const PsdEffectsApart& apart = record.effects_apart;
      // Normal and Dissolve put opaque pixels down as they are, whatever lies beneath.
      const auto mode = blend_mode_from_byte(record.blend_mode);
      const bool mixes = record.fill_opacity < 1.0f ||
                         (mode && *mode != BlendMode::Normal && *mode != BlendMode::Dissolve);
      std::vector<std::string> undrawn;
      const auto [moved, uncut, contoured] =
          draw_effects_apart(apart, *record.effects, mixes, outputs, source ? *source : layer.pixels, undrawn);
      live = live && !moved && !uncut && !contoured;
      if (!undrawn.empty())
        notes.push_back(fmt::format("The layer \"{}\" wears {}, which Quoril cannot draw. The incomplete effect set "
                                    "was not attached for live editing.",
                                    layer.name, undrawn.size() == 1 ? undrawn[0] : undrawn[0] + " and " + undrawn[1]));
      if (moved)
        notes.push_back(fmt::format("\"{}\" has a gradient overlay moved from its centre, which Quoril's layer effects "
                                    "cannot hold. It was drawn, with the layer's other effects, as fixed layers beside "
                                    "it.",
                                    layer.name));
      if (uncut)
        notes.push_back(fmt::format("\"{}\" has a drop shadow that the layer does not knock out, which Quoril's layer "
                                    "effects cannot hold. It was drawn, with the layer's other effects, as fixed layers "
                                    "beside it.",
                                    layer.name));
      if (contoured)
        notes.push_back(fmt::format("\"{}\" has a shadow shaped by a contour, which Quoril's layer effects cannot "
                                    "hold. It was drawn, with the layer's other effects, as fixed layers beside it.",
                                    layer.name));
    }
    if (!record.effects_apart.satins.empty() && record.effects && !record.adjustment) {
      // Photoshop lays a satin over the overlays, under the glows, strokes and bevels.
      bool drawn = false, left = false;
      for (const EffectSatin& satin : record.effects_apart.satins) {
        auto out = budget.fits(pixels() * 16)
                       ? satin_output(source ? *source : layer.pixels, width, height, satin)
                       : std::unexpected(std::string("over the import memory limit"));
        if (!out) {
          left = true;
          continue;
        }
        const auto above = std::ranges::find_if(outputs, [](const EffectOutput& o) {
          return o.name == "Inner Glow" || o.name == "Stroke" || o.name.starts_with("Bevel");
        });
        outputs.insert(above, std::move(*out));
        budget.charge(pixels() * 4);
        drawn = true;
      }
      // A stack that lost a satin is not attached live either: it would lack it without a word.
      live = live && !drawn && !left;
      if (drawn)
        notes.push_back(fmt::format("\"{}\" has satin, which Quoril's layer effects cannot hold. It was drawn, with "
                                    "the layer's other effects, as fixed layers beside it.",
                                    layer.name));
      if (left)
        notes.push_back(fmt::format("The layer \"{}\" wears satin, which Quoril cannot draw. The incomplete effect "
                                    "set was not attached for live editing.",
                                    layer.name));
    }
    return live;
  }

  // The composite the layers of `list` from `from` make, as Photoshop mixes them (stored values, Normal mode), for the
  // ranges of a layer over them that read the tones beneath; none when one of them is not a
  // plain layer of the canvas in Normal mode (a mode, a clip, live effects, an adjustment or a
  // knockout), when it leaves any pixel of `over` uncovered (what Photoshop reads beneath
  // there is not said), or does not fit. It is mixed a band of rows at a time, and waiting
  // layers among them are read a band at a time and keep waiting: the layers beneath are never
  // all whole in memory at once, and each is still made into tiles as it decodes afterwards.
  std::expected<std::optional<std::vector<std::uint8_t>>, std::string> composite_below(
      std::vector<PsdImportLayer>& list, std::size_t from, std::span<const std::uint8_t> over) {
    if (over.size() != pixels() * 4 || from > list.size() || !budget.fits(pixels() * (4 * sizeof(float) + 4)))
      return std::nullopt;
    const std::span<PsdImportLayer> layers(list.begin() + std::ptrdiff_t(from), list.end());
    for (const PsdImportLayer& l : layers)
      if (l.visible && (l.blend_mode != 0 || l.clipped || l.adjustment || l.effects || l.knockout || l.painted_mask))
        return std::nullopt;
    std::vector<PsdImportLayer*> shown;
    for (PsdImportLayer& l : layers) {
      if (!l.visible) continue;
      const PsdPlaneBounds at = l.bounds.value_or(PsdPlaneBounds{0, 0, width, height});
      if (l.later && (l.later->width != at.width || l.later->height != at.height)) return std::nullopt;
      if (!l.later && l.pixels.size() != std::size_t(at.width) * at.height * 4) {
        if (l.pixels.empty()) continue;
        return std::nullopt;
      }
      shown.push_back(&l);
    }
    std::vector<std::uint8_t> out(pixels() * 4);
    // About 64K pixels a band: each band's sums and rows stay in cache, and a tall canvas
    // gives every core bands to mix.
    const std::uint32_t band = std::max<std::uint32_t>(1, 65'536 / std::max<std::uint32_t>(width, 1));
    const std::uint32_t bands = (height + band - 1) / band;
    std::atomic<bool> uncovered{false}, failed{false};
    tbb::parallel_for(std::uint32_t{0}, bands, [&](std::uint32_t b) {
      if (uncovered.load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed)) return;
      const std::uint32_t y0 = b * band, y1 = std::min(height, y0 + band);
      std::vector<float> sum(std::size_t(y1 - y0) * width * 4, 0.0f);
      std::vector<std::uint8_t> rows;
      for (const PsdImportLayer* l : shown) {
        const PsdPlaneBounds at = l->bounds.value_or(PsdPlaneBounds{0, 0, width, height});
        // The layer's rows within this band, in its own rows.
        const std::uint64_t top = std::max<std::uint64_t>(y0, at.top);
        const std::uint64_t bottom = std::min<std::uint64_t>({y1, std::uint64_t{at.top} + at.height, height});
        if (top >= bottom || at.width == 0) continue;
        const std::uint8_t* plane = l->pixels.data();
        std::uint64_t first = 0;  // the plane's row `plane` starts at
        if (l->later) {
          rows.resize(std::size_t(bottom - top) * at.width * 4);
          if (!decode_psd_later_rows(*l->later, top - at.top, rows)) {
            failed = true;
            return;
          }
          plane = rows.data();
          first = top - at.top;
        }
        const float strength = std::clamp(l->opacity * l->fill_opacity, 0.0f, 1.0f) / 255.0f;
        const bool masked = l->mask && l->mask->enabled;
        for (std::uint64_t y = top; y < bottom; ++y)
          for (std::uint32_t x = at.left; x < at.left + at.width && x < width; ++x) {
            const std::uint8_t* p = plane + ((std::size_t(y - at.top - first) * at.width + (x - at.left)) * 4);
            float k = p[3] * strength;
            if (masked) k *= psd_mask_at(*l->mask, x, std::uint32_t(y), width) / 255.0f;
            if (k <= 0.0f) continue;
            float* d = sum.data() + (std::size_t(y - y0) * width + x) * 4;
            for (int c = 0; c < 3; ++c) d[c] = d[c] * (1.0f - k) + p[c] * k;  // colours over what shows
            d[3] = d[3] + k * (1.0f - d[3]);
          }
      }
      const std::size_t base = std::size_t(y0) * width;
      for (std::size_t i = 0; i < std::size_t(y1 - y0) * width; ++i) {
        const float* d = sum.data() + i * 4;
        if (over[(base + i) * 4 + 3] != 0 && d[3] < 254.5f / 255.0f) {
          uncovered = true;
          return;
        }
        std::uint8_t* o = out.data() + (base + i) * 4;
        for (int c = 0; c < 3; ++c) o[c] = std::uint8_t(std::clamp(d[c], 0.0f, 255.0f) + 0.5f);
        o[3] = std::uint8_t(d[3] * 255.0f + 0.5f);
      }
    });
    if (failed) {
      // A damaged layer fails the open in its whole decode's own words, the first beneath in
      // order as when they were decoded one after another.
      for (PsdImportLayer* l : shown) {
        if (!l->later) continue;
        if (auto d = decode_psd_later_pixels(*l->later, l->pixels); !d) return std::unexpected(d.error());
        l->later.reset();  // decoded whole now, its file bytes possibly handed back
      }
      return std::unexpected(std::string("PSD layer rows could not be read"));
    }
    if (uncovered) return std::nullopt;
    return out;
  }

  // A plain RGB layer's Blend If ranges for its own tones go into its mask, which blends as they
  // do (it scales how much of each pixel blends) and keeps the pixels they leave out. None when
  // the ranges cannot be drawn so: a range for the tones beneath, a layer with effects (drawn
  // from the layer before the ranges), a vector or switched-off mask, another document's tones.
  // Returns whether a grey range was weighed from colour.
  std::optional<bool> draw_tone_ranges(const PsdLayerRecord& record, PsdImportLayer& layer,
                                       std::span<const std::uint8_t> below) {
    if (header.color() != PsdColorCode::Rgb || header.depth() == 32 || record.adjustment || record.effects ||
        !record.gradient_strokes.empty() || layer.vector_mask || layer.pixels.size() != pixels() * 4 ||
        (layer.mask && !layer.mask->enabled) || !budget.fits(pixels() * 2))
      return std::nullopt;
    bool weighed = false;
    auto weights = tone_weights(record.blend_ranges, layer.pixels, below, weighed);
    if (!weights) return std::nullopt;
    if (layer.mask)
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
          std::uint8_t& w = (*weights)[std::size_t(y) * width + x];
          w = std::uint8_t((w * psd_mask_at(*layer.mask, x, y, width) + 127) / 255);
        }
    budget.charge(layer.mask && !layer.mask->bounds ? 0 : pixels());
    layer.mask = PsdMaskPlane{std::move(*weights), true, std::nullopt, 255};
    return weighed;
  }

  // Photoshop draws a shape layer's effects around its outline, also where its fill fades to
  // nothing: the layer's pixels with the outline's cover where that is more, or none when the
  // outline adds nothing, cannot be drawn or does not fit the import's memory.
  std::optional<std::vector<std::uint8_t>> outline_source(const PsdLayerRecord& record, const PsdImportLayer& layer) {
    if (!record.fill || !record.vector_mask || layer.pixels.size() != pixels() * 4 || !budget.fits(pixels() * 5))
      return std::nullopt;
    const auto coverage = rasterize_psd_vector_mask(*record.vector_mask, width, height);
    if (!coverage || coverage->size() != pixels()) return std::nullopt;
    // Beyond what the edges' smoothing differs by, the outline reaches where the fill does not.
    constexpr int kReaches = 64;
    bool adds = false;
    for (std::size_t i = 0; i < pixels() && !adds; ++i) adds = int((*coverage)[i]) - int(layer.pixels[i * 4 + 3]) > kReaches;
    if (!adds) return std::nullopt;
    std::vector<std::uint8_t> source = layer.pixels;
    for (std::size_t i = 0; i < pixels(); ++i) source[i * 4 + 3] = std::max(source[i * 4 + 3], (*coverage)[i]);
    return source;
  }

  // The layer's painted mask when it is on: beside a path the effective mask is the path's
  // rendering, with the painted mask apart.
  const PsdMaskPlane* painted_plane(const PsdLayerRecord& record, const PsdImportLayer& layer) const {
    const bool rendered = record.vector_mask_key && (record.mask.from_rendering || record.lists_channel(-3));
    const bool apart = rendered || (record.vector_mask && layer.painted_mask);
    const std::optional<PsdMaskPlane>& painted = apart ? layer.painted_mask : layer.mask;
    if (!painted || !painted->enabled || painted->plane.size() != pixels()) return nullptr;
    return &*painted;
  }

  // A painted mask set to hide the effects cuts those drawn beyond the layer, which the canvas
  // draws whole (those clipped to the layer keep to its masked shape already). Whether it cut
  // any.
  bool cut_effects_by_mask(const PsdLayerRecord& record, const PsdImportLayer& layer, std::vector<EffectOutput>& outputs) {
    const PsdMaskPlane* painted = record.mask_hides_effects ? painted_plane(record, layer) : nullptr;
    if (!painted) return false;
    bool cut = false;
    for (EffectOutput& o : outputs) {
      if (o.clipped || o.pixels.size() != pixels() * 4) continue;
      for (std::size_t i = 0; i < pixels(); ++i) {
        const auto a = std::uint8_t((o.pixels[i * 4 + 3] * painted->plane[i] + 127) / 255);
        cut = cut || a != o.pixels[i * 4 + 3];
        o.pixels[i * 4 + 3] = a;
      }
    }
    return cut;
  }

  // Photoshop draws a layer's effects round what its painted mask leaves of the layer, unless
  // the mask is set to hide the effects instead; the canvas draws live effects from the whole
  // layer. `content` through the painted mask when the mask hides any of it, else none. The
  // overlays alone fill the layer's shape, which the canvas clips them to, mask and all: they
  // stay live.
  std::optional<std::vector<std::uint8_t>> painted_mask_source(const PsdLayerRecord& record, const PsdImportLayer& layer,
                                                               const LayerEffects& fx,
                                                               const std::vector<std::uint8_t>& content) {
    const bool follows_edges = !fx.drop_shadows.empty() || !fx.inner_shadows.empty() || fx.outer_glow ||
                               !fx.strokes.empty() || !fx.inner_glows.empty() || fx.bevel;
    if (!follows_edges || record.mask_hides_effects || content.size() != pixels() * 4) return std::nullopt;
    const PsdMaskPlane* painted = painted_plane(record, layer);
    if (!painted || !budget.fits(pixels() * 4)) return std::nullopt;
    std::vector<std::uint8_t> source = content;
    bool hides = false;
    for (std::size_t i = 0; i < pixels(); ++i) {
      const auto a = std::uint8_t((source[i * 4 + 3] * painted->plane[i] + 127) / 255);
      hides = hides || a != source[i * 4 + 3];
      source[i * 4 + 3] = a;
    }
    if (!hides) return std::nullopt;
    return source;
  }

  // An adjustment layer: its masks, no pixels.
  std::expected<PsdImportLayer, std::string> adjustment_layer(const PsdLayerRecord& record) {
    PsdImportLayer out;
    for (const PsdChannelEntry& channel : record.channels) {
      if (channel.id == -2 || channel.id == -3) {
        if (auto m = take_masks(record, channel, out); !m) return std::unexpected(m.error());
      } else if (auto s = skip(channel); !s) {
        return std::unexpected(s.error());
      }
    }
    out.adjustment = record.adjustment;
    return out;
  }

  // A colour fill is the colour everywhere, its outline in its mask: Photoshop stores the
  // colour only within the outline's rectangle, with the outline in its transparency too, so
  // through that mask alone its edges come in as the shape's, and where the mask's density
  // shows the colour beyond the outline it shows over the whole canvas. With effects to draw
  // from the layer's own shape, the stored pixels stay.
  void spread_colour_fill(const PsdLayerRecord& record, PsdImportLayer& out) {
    if (!record.fill || !std::holds_alternative<Rgba8Bytes>(*record.fill) || record.effects ||
        !record.gradient_strokes.empty() || !out.mask || out.pixels.size() != pixels() * 4)
      return;
    // The mask must hold the outline: rendered from the path, or the path and the painted mask
    // together; a painted mask alone leaves the shape to the transparency.
    if (record.vector_mask_key && !record.mask.from_rendering && !record.lists_channel(-3)) return;
    // The colour as the file stores it, in the document's own space, from its most opaque pixel.
    std::size_t from = 0;
    for (std::size_t i = 0; i < out.pixels.size() && out.pixels[from + 3] < 255; i += 4)
      if (out.pixels[i + 3] > out.pixels[from + 3]) from = i;
    if (out.pixels.empty() || out.pixels[from + 3] == 0) return;
    const std::array<std::uint8_t, 3> colour{out.pixels[from], out.pixels[from + 1], out.pixels[from + 2]};
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
      for (std::size_t k = 0; k < 3; ++k) out.pixels[i + k] = colour[k];
      out.pixels[i + 3] = 255;
    }
  }

  // Beside a painted mask, the stored rendering is the path times the painted mask, both
  // without their density and feather: where the painted mask has either, that rendering
  // would spread them over the path's edges or lose them, so the effective mask is built
  // again as Photoshop applies them, each to its own part. Without the path to draw, the
  // stored rendering stays.
  void rebuild_parameterised_mask(const PsdLayerRecord& record, PsdImportLayer& out) {
    const PsdMaskParameters& p = record.mask.parameters;
    if (!record.vector_mask || !out.mask || !out.painted_mask || !record.lists_channel(-3) ||
        (!p.user_density && !p.user_feather) || !budget.fits(pixels()))
      return;
    auto coverage = rasterize_psd_vector_mask(*record.vector_mask, width, height);
    if (!coverage || coverage->size() != out.mask->plane.size()) return;
    apply_mask_density_feather(*coverage, width, height, p.vector_density, p.vector_feather);
    if (out.painted_mask->enabled) {
      const std::vector<std::uint8_t>& painted = out.painted_mask->plane;
      if (painted.size() != coverage->size()) return;
      for (std::size_t i = 0; i < coverage->size(); ++i)
        (*coverage)[i] = std::uint8_t(((*coverage)[i] * painted[i] + 127) / 255);
    }
    out.mask->plane = std::move(*coverage);
  }

  // A path beside a painted mask the file holds alone (channel -2 not flagged as the path's
  // rendering, and no channel -3), as a deep document keeps the two: Photoshop draws the path
  // when it composites, so the effective mask is the path, with its density and feather, through
  // the painted mask, which stays apart as the painted part. A switched-off path leaves the
  // painted mask as it is. An 8-bit file's channel -2 beside a path is taken as stored: files
  // this program wrote hold the path's rendering there without the flag, and drawing the path
  // through it again would darken its soft edges and find a painted mask the layer never had.
  void draw_path_through_painted_mask(const PsdLayerRecord& record, PsdImportLayer& out) {
    if (header.depth() == 8 || record.fill || !record.vector_mask || record.path_alone || record.mask.from_rendering ||
        record.lists_channel(-3) || (record.vector_mask->flags & 4) || !out.mask || out.painted_mask ||
        out.mask->plane.size() != pixels() || !budget.fits(pixels()))
      return;
    auto coverage = rasterize_psd_vector_mask(*record.vector_mask, width, height);
    if (!coverage || coverage->size() != pixels()) return;
    const PsdMaskParameters& p = record.mask.parameters;
    apply_mask_density_feather(*coverage, width, height, p.vector_density, p.vector_feather);
    if (out.mask->enabled)
      for (std::size_t i = 0; i < coverage->size(); ++i)
        (*coverage)[i] = std::uint8_t(((*coverage)[i] * out.mask->plane[i] + 127) / 255);
    PsdMaskPlane path;
    path.plane = std::move(*coverage);
    out.painted_mask = std::move(out.mask);
    out.mask = std::move(path);
  }

  // A path the file holds without its rendering (deep documents do so) drawn as the mask, with
  // the density and feather its mask data gives it, off where the path is switched off; none
  // when the file stores a mask, or the path cannot be drawn or does not fit the import's memory.
  std::optional<PsdMaskPlane> path_alone_mask(const PsdLayerRecord& record) {
    if (!record.vector_mask || !record.path_alone || !budget.fits(pixels())) return std::nullopt;
    auto coverage = rasterize_psd_vector_mask(*record.vector_mask, width, height);
    if (!coverage || coverage->size() != pixels()) return std::nullopt;
    const PsdMaskParameters& p = record.mask.parameters;
    apply_mask_density_feather(*coverage, width, height, p.vector_density, p.vector_feather);
    PsdMaskPlane mask;
    mask.plane = std::move(*coverage);
    mask.enabled = (record.vector_mask->flags & 4) == 0;
    return mask;
  }

  std::expected<PsdImportLayer, std::string> layer(const PsdLayerRecord& record, std::size_t counter) {
    auto out = record.adjustment ? adjustment_layer(record) : pixel_layer(record);
    if (!out) return out;
    // A fill draws its outline into its own pixels instead.
    if (!record.fill && !out->mask) out->mask = path_alone_mask(record);
    draw_path_through_painted_mask(record, *out);
    rebuild_parameterised_mask(record, *out);
    if (record.fill && !record.adjustment) redraw_bare_fill(record, *out);
    if (!record.adjustment) spread_colour_fill(record, *out);
    out->fill = record.fill;
    out->vector_mask = record.vector_mask;
    out->text = record.text;
    out->placed = record.placed;
    out->name = record.name.empty() ? fmt::format("Layer {}", counter) : record.name;
    out->opacity = record.opacity;
    out->visible = record.visible;
    out->clipped = record.clipped;
    out->blend_mode = record.blend_mode;
    out->knockout = record.knockout;
    return out;
  }

  // A plain RGB layer's channels taken from the file to be decoded as the layer is built, when
  // each of them passes every check made before its first row (as the decode below takes them
  // to decode them a band at a time); none, the cursor where it was, otherwise.
  std::shared_ptr<const PsdLaterChannels> wait_for_build(const PsdLayerRecord& record, const PsdRect& rect,
                                                         const PsdPlaneBounds& plane) {
    auto later = std::make_shared<PsdLaterChannels>();
    PsdCursor probe = cursor;
    const std::uint64_t w = extent(record.rect.left, record.rect.right), h = extent(record.rect.top, record.rect.bottom);
    for (const PsdChannelEntry& channel : record.channels) {
      if (channel.id == -2 || channel.id == -3) return nullptr;
      // As the decode below places them: red, green, blue and transparency into their bytes, any
      // other channel decoded only to be checked.
      std::vector<std::uint8_t>* target = &later->onto_plane;
      std::size_t offset = 0;
      std::uint8_t missing = 0;
      if (channel.id == -1) {
        later->transparency = true;
        offset = 3;
        missing = 255;
      } else if (channel.id == 1 || channel.id == 2) {
        offset = std::size_t(channel.id);
      } else if (channel.id != 0) {
        target = nullptr;
      }
      const std::uint8_t* data = probe.rest().data();
      auto taken = take_psd_row_channel(probe, w, h, channel.length, header);
      if (!taken) return nullptr;
      later->rows.waiting.push_back({std::move(*taken), target, 4, offset, 1, missing, data, std::size_t(channel.length)});
    }
    cursor = probe;
    later->rect = rect;
    later->width = plane.width;
    later->height = plane.height;
    later->spend = spend;
    return later;
  }

  std::expected<PsdImportLayer, std::string> pixel_layer(const PsdLayerRecord& record) {
    // Kept within bounds, a layer that nothing here draws across the canvas (no effects, no
    // fill to draw, no inks to bake) is decoded straight into the part of the canvas its
    // rectangle covers; any other is laid out on the canvas first.
    const bool direct = bounded && !record.fill && !record.effects && record.gradient_strokes.empty() && !inks &&
                        header.color() != PsdColorCode::Cmyk;
    PsdPlaneBounds plane{0, 0, width, height};
    PsdRect rect = record.rect;
    if (direct) {
      const auto clip = [](std::int32_t v, std::uint32_t edge) {
        return std::uint32_t(std::clamp<std::int64_t>(v, 0, edge));
      };
      plane.left = clip(rect.left, width);
      plane.top = clip(rect.top, height);
      plane.width = clip(rect.right, width) > plane.left ? clip(rect.right, width) - plane.left : 0;
      plane.height = clip(rect.bottom, height) > plane.top ? clip(rect.bottom, height) - plane.top : 0;
      if (plane.width == 0 || plane.height == 0) plane = {};
      // The rectangle in the plane's own coordinates: only a corner inside the canvas moves.
      rect.left -= std::int32_t(plane.left);
      rect.right -= std::int32_t(plane.left);
      rect.top -= std::int32_t(plane.top);
      rect.bottom -= std::int32_t(plane.top);
    }
    const std::uint32_t plane_w = plane.width, plane_h = plane.height;
    const std::uint64_t plane_pixels = std::uint64_t{plane_w} * plane_h;
    if (may_wait && direct && plane_pixels > 0 && header.depth() == 8 && header.color() == PsdColorCode::Rgb)
      if (auto waiting = wait_for_build(record, rect, plane)) {
        PsdImportLayer out;
        out.later = std::move(waiting);
        out.bounds = plane;
        return out;
      }
    if (auto c = cmyk_check(pixels()); !c) return std::unexpected(c.error());
    // The channels are decoded straight into the layer's RGBA, each channel's file bytes handed
    // back as soon as it is decoded: while a layer decodes, only its own channels' unread bytes
    // are held beside its pixels.
    auto canvas = allocate_plane(plane_pixels * 4, "layer canvas", 0);
    if (!canvas) return std::unexpected(canvas.error());
    PsdImportLayer out;
    std::vector<std::uint8_t> k_plane;
    bool transparency = false;
    const PsdColorCode color = header.color();
    // 8-bit raw and PackBits channels wait in `rows` and are decoded together, a band of rows
    // at a time on the task pool; any other channel first sees those before it decoded, so
    // the pixels and the first error met are those of decoding them one after another.
    RowChannels rows;
    const auto decode_waiting = [&]() -> std::expected<void, std::string> {
      auto done = rows.decode(rect, plane_w, plane_h);
      if (done && spend)
        for (const RowChannels::Waiting& w : rows.waiting) release_spent_pages(const_cast<std::uint8_t*>(w.data), w.length);
      rows.waiting.clear();
      return done;
    };
    for (const PsdChannelEntry& channel : record.channels) {
      if (channel.id == -2 || channel.id == -3) {
        if (auto d = decode_waiting(); !d) return std::unexpected(d.error());
        if (auto m = take_masks(record, channel, out); !m) return std::unexpected(m.error());
        continue;
      }
      const PsdTransfer transfer = channel.id == -1 ? PsdTransfer::None : PsdTransfer::Encode;
      // Where the channel's rows go, made before they come (a CMYK black plate starts at 255).
      std::vector<std::uint8_t>* target = &*canvas;
      std::size_t stride = 4, offset = 0, spread = 1;
      std::uint8_t missing = 0;
      if (channel.id == -1) {
        transparency = true;
        if (color == PsdColorCode::Multichannel) target = nullptr;
        offset = 3;
        missing = 255;
      } else if (channel.id == 0) {
        spread = single_channel_mode(header) ? 3 : 1;  // one grey stands for red, green and blue
      } else if ((channel.id == 1 || channel.id == 2) && !single_channel_mode(header) && color != PsdColorCode::Indexed) {
        offset = std::size_t(channel.id);
      } else if (channel.id == 3 && color == PsdColorCode::Cmyk) {
        if (auto d = decode_waiting(); !d) return std::unexpected(d.error());  // a black plate waiting goes into the one it replaces
        if (auto c = cmyk_check(pixels()); !c) return std::unexpected(c.error());
        auto plate = allocate_plane(plane_pixels, "CMYK black plate", 255);
        if (!plate) return std::unexpected(plate.error());
        k_plane = std::move(*plate);
        target = &k_plane;
        stride = 1;
        missing = 255;
      } else {
        target = nullptr;
      }
      const std::uint8_t* data = cursor.rest().data();
      if (auto taken = take_psd_row_channel(cursor, extent(record.rect.left, record.rect.right),
                                            extent(record.rect.top, record.rect.bottom), channel.length, header)) {
        rows.waiting.push_back({std::move(*taken), target, stride, offset, spread, missing, data, std::size_t(channel.length)});
        continue;
      }
      if (auto d = decode_waiting(); !d) return std::unexpected(d.error());
      auto placed = decode_psd_layer_channel_rows(
          cursor, extent(record.rect.left, record.rect.right), extent(record.rect.top, record.rect.bottom),
          channel.length, header, transfer, brighter, [&](std::uint64_t first_row, std::span<const std::uint8_t> samples) {
            if (target)
              place_channel(target->data(), stride, offset, spread, samples, first_row, rect, missing, plane_w,
                            {0, std::int64_t{plane_h}, 0});
          });
      if (!placed) return std::unexpected(placed.error());
      // Decoded, the channel's bytes are never read again.
      if (spend && data) release_spent_pages(const_cast<std::uint8_t*>(data), std::size_t(channel.length));
    }
    if (auto d = decode_waiting(); !d) return std::unexpected(d.error());
    if (!transparency) {
      const PsdRect& r = rect;
      const std::int64_t x0 = std::max<std::int64_t>(r.left, 0), x1 = std::min<std::int64_t>(r.right, plane_w);
      for (std::int64_t y = std::max<std::int64_t>(r.top, 0); y < std::min<std::int64_t>(r.bottom, plane_h); ++y)
        for (std::int64_t x = x0; x < x1; ++x) (*canvas)[(std::size_t(y) * plane_w + std::size_t(x)) * 4 + 3] = 255;
    }
    if (inks) {
      inks->canvas = *canvas;
      inks->black = k_plane;
    }
    // The conversion's own buffers: four bytes in and three out a pixel.
    if (auto c = cmyk_check(k_plane.size()); !c) return std::unexpected(c.error());
    if (auto converted = convert_psd_colors_to_rgb(*canvas, color, k_plane, cmyk, &lab_clipped); !converted)
      return std::unexpected(converted.error());
    out.pixels = std::move(*canvas);
    if (direct) out.bounds = plane;
    return out;
  }
};

// Where a record stands among the groups around it, for the ink composite of a CMYK document.
struct GroupScope {
  bool hidden = false;  // inside a hidden group
  bool plain = true;    // every group around it shows its content unchanged: full opacity, no mask
  bool passing = true;  // and passes it through, so an adjustment in it reaches the layers below
};

// Walked from the top, where a group opens with its folder record and ends at its divider.
std::vector<GroupScope> group_scopes(const std::vector<PsdLayerRecord>& records) {
  std::vector<GroupScope> scopes(records.size());
  std::vector<GroupScope> stack{GroupScope{}};
  for (std::size_t i = records.size(); i-- > 0;) {
    const PsdLayerRecord& r = records[i];
    scopes[i] = stack.back();
    if (r.divider == PsdSectionDivider::Bounding) {
      if (stack.size() > 1) stack.pop_back();
      scopes[i] = stack.back();
    } else if (r.folder_marker()) {
      const bool pass = passes_through(records, i);
      // An artboard paints a background under its layers, and a clipped group takes the
      // shape below it: neither shows its content unchanged.
      const bool plain = r.opacity * r.fill_opacity >= 1.0f - 1e-6f && !r.mask.usable() &&
                         !(r.path_alone && r.vector_mask) && !r.artboard &&
                         !r.clipped && (pass || blend_mode_from_byte(r.blend_mode) == BlendMode::Normal);
      GroupScope inner = stack.back();
      inner.hidden = inner.hidden || !r.visible;
      inner.plain = inner.plain && plain;
      inner.passing = inner.passing && plain && pass;
      stack.push_back(inner);
    }
  }
  return scopes;
}

// A CMYK document's tone adjustments applied to its inks, and a profiled grayscale document's to
// its grey: the composite of the plain layers so far, in the document's own channels, which each
// Invert, Posterize, Levels, Curves or Threshold layer over it is applied to, the layer
// coming in as the result. Once a layer the composite cannot follow lies below (another blend
// mode, a clip, effects, a group that changes what it holds, an adjustment of another kind),
// the adjustments above it stay live on RGB, each with a note.
struct CmykToneBaking {
  PsdCmykComposite composite;
  std::vector<GroupScope> scopes;
  bool grey = false;  // a grayscale document's grey, which a profile takes to sRGB after
  Assembly::StoredInks inks;
  bool following = true;
  // The coverage of the layer the next clipped ones clip to (its pixels through its mask), when
  // it is a shown pixel layer at full opacity.
  std::vector<std::uint8_t> base;
  bool base_usable = false;

  static bool plain_mode(std::uint8_t code) {
    const auto mode = blend_mode_from_byte(code);
    return mode && (*mode == BlendMode::Normal || *mode == BlendMode::PassThrough);
  }
  static std::span<const std::uint8_t> shown_mask(const PsdImportLayer& layer) {
    if (!layer.mask || !layer.mask->enabled) return {};
    return layer.mask->plane;
  }

  // What a clipped layer shows through: its own mask within the base's coverage; none
  // without a usable base.
  std::optional<std::vector<std::uint8_t>> clip_mask(const PsdImportLayer& layer) const {
    if (!base_usable) return std::nullopt;
    std::vector<std::uint8_t> shown = base;
    const auto own = shown_mask(layer);
    for (std::size_t i = 0; i < own.size() && i < shown.size(); ++i) shown[i] = std::uint8_t((shown[i] * own[i] + 127) / 255);
    return shown;
  }

  // Before a record's layer is assembled: whether its stored inks are wanted.
  void prepare(Assembly& a, const PsdLayerRecord& record) {
    inks.canvas.clear();
    inks.black.clear();
    a.inks = following && !record.adjustment ? &inks : nullptr;
  }

  // After it: the layer joins the composite, or (an adjustment) is applied to it.
  void take(const PsdLayerRecord& record, std::size_t at, PsdImportLayer& layer, bool with_effects, Assembly& a,
            std::vector<std::string>& notes) {
    const GroupScope& scope = scopes[at];
    const bool shown = record.visible && !scope.hidden;
    const float opacity = std::clamp(record.opacity * record.fill_opacity, 0.0f, 1.0f);
    if (record.adjustment) {
      if (!shown) {
        notes.insert(notes.end(), record.deferred_notes.begin(), record.deferred_notes.end());
        return;
      }
      const auto tone = read_psd_cmyk_tone(record.extra, record.additional_offset, record.psb);
      const auto clipped = record.clipped ? clip_mask(layer) : std::nullopt;
      // The layer's pixels stay; the conversion's buffers (seven bytes a pixel) only pass.
      const bool bake = tone && following && scope.passing && (!record.clipped || clipped) &&
                        plain_mode(record.blend_mode) && !layer.painted_mask && a.budget.fits(a.pixels() * 11) &&
                        a.budget.commit(a.pixels() * 4);
      if (!record.clipped) base_usable = false;
      if (!bake) {
        notes.insert(notes.end(), record.deferred_notes.begin(), record.deferred_notes.end());
        // A grey document's live adjustment is named with the others its profile converted.
        if (!grey)
          notes.push_back(fmt::format("The {} layer \"{}\" of this CMYK document is applied to its inks in Photoshop. "
                                      "Quoril applies it to the RGB colors it converted them to, so where it acts the "
                                      "picture may differ from Photoshop's.",
                                      find_adjustment_kind(record.extra, record.additional_offset, record.psb), layer.name));
        following = false;
        return;
      }
      layer.pixels = composite.apply(*tone, clipped ? std::span<const std::uint8_t>(*clipped) : shown_mask(layer),
                                     opacity, a.cmyk);
      layer.adjustment.reset();
      if (grey)
        notes.push_back(fmt::format("The {} layer \"{}\" of this grayscale document is applied to its gray, before "
                                    "the conversion to sRGB, as in Photoshop. It came in as the pixels that gives, so it "
                                    "can no longer be edited as an adjustment.",
                                    tone->kind, layer.name));
      else if (tone->threshold)
        notes.push_back(fmt::format("The {} layer \"{}\" of this CMYK document turns each pixel white or black ink "
                                    "by its lightness, as in Photoshop. It came in as the pixels that gives, so it can "
                                    "no longer be edited as an adjustment.",
                                    tone->kind, layer.name));
      else
        notes.push_back(fmt::format("The {} layer \"{}\" of this CMYK document is applied to its inks, black among "
                                    "them, as in Photoshop. It came in as the pixels that gives, so it can no longer be "
                                    "edited as an adjustment.",
                                    tone->kind, layer.name));
      return;
    }
    if (!shown || !following) {
      if (!record.clipped) base_usable = false;
      return;
    }
    const bool stored = inks.canvas.size() == layer.pixels.size() &&
                        !(record.fill && std::ranges::none_of(record.channels, [](const PsdChannelEntry& c) {
                          return c.id >= 0 && c.length > 2;
                        }));
    const auto clipped = record.clipped ? clip_mask(layer) : std::nullopt;
    if (!stored || !scope.plain || (record.clipped && !clipped) || with_effects || layer.painted_mask ||
        blend_mode_from_byte(record.blend_mode) != BlendMode::Normal) {
      following = false;
      return;
    }
    if (clipped) {
      composite.add(inks.canvas, inks.black, *clipped, opacity);
      return;
    }
    composite.add(inks.canvas, inks.black, shown_mask(layer), opacity);
    const auto own = shown_mask(layer);
    base.resize(inks.canvas.size() / 4);
    for (std::size_t i = 0; i < base.size(); ++i)
      base[i] = i < own.size() ? std::uint8_t((inks.canvas[i * 4 + 3] * own[i] + 127) / 255) : inks.canvas[i * 4 + 3];
    base_usable = opacity >= 1.0f - 1e-6f;
  }
};

// A baking for a CMYK document with an adjustment layer; when its composite does not fit the
// import's memory, one that follows nothing, so every adjustment stays live on RGB with its note.
std::optional<CmykToneBaking> plan_cmyk_baking(const std::vector<PsdLayerRecord>& records, PsdHeaderWord header,
                                               std::uint32_t width, std::uint32_t height, Budget& budget,
                                               bool grey_profiled) {
  const bool grey = header.color() == PsdColorCode::Grayscale && grey_profiled;
  if (header.color() != PsdColorCode::Cmyk && !grey) return std::nullopt;
  if (std::ranges::none_of(records, [](const PsdLayerRecord& r) { return r.adjustment && r.visible; })) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (!budget.commit(PsdCmykComposite::bytes_for(width, height) + pixels * 5))
    return CmykToneBaking{PsdCmykComposite(0, 0), group_scopes(records), grey, {}, false};
  return CmykToneBaking{PsdCmykComposite(width, height, grey), group_scopes(records), grey, {}, true};
}

// The groups each group holds directly, and the covers of groups whose effects were drawn, kept
// for the group around them: groups nested in groups that all wear effects would otherwise each
// be worked out again for every group around them, a file of thousands of them taking hours.
struct GroupCovers {
  std::vector<std::vector<std::size_t>> inside;  // by folder index
  std::vector<std::vector<std::uint8_t>> kept;   // by folder index, empty where not kept
  std::size_t kept_count = 0;
};

// What psd_group_cover answers when the covers of the groups it holds, one canvas plane a
// level of nesting while they are worked out, would pass the import's memory.
constexpr std::string_view kGroupCoverOverMemory = "the covers of the groups inside pass the import memory limit";

// What a group shows, as one cover byte a canvas pixel: its shown layers and groups laid over
// one another at their opacities and through their masks, as its composite's alpha is; a layer
// clipped to another adds nothing beyond its base's cover, an adjustment nothing at all. A
// layer whose pixels wait is decoded now. A group's kept cover is taken (and given up) in place
// of working it out again. Each group inside is worked out in a plane of its own, charged to
// `budget` while it is held: a file of a thousand groups nested in one would otherwise hold a
// thousand canvas planes at once.
std::expected<std::vector<std::uint8_t>, std::string> psd_group_cover(ImportedLayerTree& tree,
                                                                      const std::vector<std::size_t>& layers,
                                                                      const std::vector<std::size_t>& folders,
                                                                      GroupCovers& covers, Budget& budget,
                                                                      std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> cover(std::size_t(width) * height, 0);
  const auto over = [](std::uint8_t& under, unsigned c) { under = std::uint8_t(under + (c * (255u - under) + 127) / 255); };
  for (const std::size_t i : layers) {
    if (i >= tree.layers.size()) continue;
    PsdImportLayer& layer = tree.layers[i];
    if (!layer.visible || layer.clipped || layer.adjustment) continue;
    if (layer.later) {
      if (auto d = decode_psd_later_pixels(*layer.later, layer.pixels); !d) return std::unexpected(d.error());
      layer.later.reset();
    }
    if (layer.pixels.empty()) continue;
    const float weight = std::clamp(layer.opacity, 0.0f, 1.0f) * (layer.knockout ? std::clamp(layer.fill_opacity, 0.0f, 1.0f) : 1.0f);
    const PsdMaskPlane* mask = layer.mask && layer.mask->enabled ? &*layer.mask : nullptr;
    const PsdPlaneBounds box = layer.bounds.value_or(PsdPlaneBounds{0, 0, width, height});
    for (std::uint32_t y = box.top; y < box.top + box.height && y < height; ++y)
      for (std::uint32_t x = box.left; x < box.left + box.width && x < width; ++x) {
        float c = float(psd_alpha_at(layer, x, y, width)) * weight;
        if (mask) c = c * float(psd_mask_at(*mask, x, y, width)) / 255.0f;
        over(cover[std::size_t(y) * width + x], unsigned(c + 0.5f));
      }
  }
  for (const std::size_t f : folders) {
    if (f >= tree.folders.size() || !tree.folders[f].visible) continue;
    std::expected<std::vector<std::uint8_t>, std::string> sub;
    std::uint64_t held = 0;  // what this group's own plane charged to the budget
    if (f < covers.kept.size() && !covers.kept[f].empty()) {
      sub = std::move(covers.kept[f]);
      covers.kept[f] = {};
      --covers.kept_count;
    } else {
      held = std::uint64_t(width) * height;
      if (!budget.commit(held)) return std::unexpected(std::string(kGroupCoverOverMemory));
      const std::vector<std::size_t> members = tree.folders[f].layers;
      const std::vector<std::size_t> inner = f < covers.inside.size() ? covers.inside[f] : std::vector<std::size_t>{};
      sub = psd_group_cover(tree, members, inner, covers, budget, width, height);
      if (!sub) {
        budget.committed -= std::min(budget.committed, held);
        return sub;
      }
    }
    const PsdImportFolder& folder = tree.folders[f];
    const float weight = std::clamp(folder.opacity, 0.0f, 1.0f) *
                         (folder.blend_mode == kPsdPassThrough ? std::clamp(folder.fill, 0.0f, 1.0f) : 1.0f);
    const PsdMaskPlane* mask = folder.mask && folder.mask->enabled ? &*folder.mask : nullptr;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t i = std::size_t(y) * width + x;
        float c = float((*sub)[i]) * weight;
        if (mask) c = c * float(psd_mask_at(*mask, x, y, width)) / 255.0f;
        over(cover[i], unsigned(c + 0.5f));
      }
    budget.committed -= std::min(budget.committed, held);
  }
  return cover;
}

// The program clips layers, not groups: a group clipped to the layer under it takes that
// layer's shape (its coverage through its own mask) into its mask, with a note, as it is now.
void clip_folder(const ImportedLayerTree& tree, PsdImportFolder& folder, std::optional<std::size_t> base, Assembly& a,
                 std::vector<std::string>& notes) {
  const std::uint64_t pixels = a.pixels();
  const bool shows = base && (tree.layers[*base].bounds || tree.layers[*base].pixels.size() == pixels * 4);
  if (!shows || !a.budget.commit(pixels)) {
    notes.push_back(fmt::format("The group \"{}\" is clipped to what lies under it, which Quoril cannot clip a group "
                                "to here. It came in unclipped, so more of it may show than in Photoshop.",
                                folder.name));
    return;
  }
  const PsdImportLayer& layer = tree.layers[*base];
  std::vector<std::uint8_t> plane(pixels);
  for (std::uint32_t y = 0; y < a.height; ++y)
    for (std::uint32_t x = 0; x < a.width; ++x) {
      unsigned v = psd_alpha_at(layer, x, y, a.width);
      if (layer.mask && layer.mask->enabled) v = (v * psd_mask_at(*layer.mask, x, y, a.width) + 127) / 255;
      if (folder.mask && folder.mask->enabled) v = (v * psd_mask_at(*folder.mask, x, y, a.width) + 127) / 255;
      plane[std::size_t(y) * a.width + x] = std::uint8_t(v);
    }
  folder.mask = PsdMaskPlane{std::move(plane), true};
  notes.push_back(fmt::format("The group \"{}\" is clipped to the layer \"{}\". Quoril does not clip groups, so the "
                              "group's mask took that layer's shape as it is now; it will not follow later changes to "
                              "the layer.",
                              folder.name, layer.name));
}

std::expected<ImportedLayerTree, std::string> assemble_psd_layers(PsdCursor& cursor,
                                                                  const std::vector<PsdLayerRecord>& records,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  PsdHeaderWord header,
                                                                  std::vector<std::string>& notes,
                                                                  const PsdCmykTransform* cmyk,
                                                                  std::uint64_t file_bytes, PsdLayout layout,
                                                                  bool grey_profiled, PsdSource source,
                                                                  bool photoshop_wrote, PsdPixels when) {
  Assembly a{cursor, width, height, header, notes, cmyk, {}};
  a.photoshop_wrote = photoshop_wrote;
  a.later = when == PsdPixels::Later && layout == PsdLayout::Bounds;
  a.spend = source == PsdSource::Spent;
  const std::uint64_t pixels = a.pixels();
  // Two limits. What the channels decode (each layer's and each mask's own rectangle) must be
  // paid for by the channel bytes after the records, at the most compression reaches. The
  // planes the layers are kept in are this reader's own cost: a small or empty layer of a large
  // canvas stores next to nothing, so those planes are paid for by the whole file at the same
  // ratio (its merged image alone is a canvas-size picture) and bounded by the memory an import
  // may take. Kept within their bounds, a plane costs the part of the canvas its record covers,
  // and one layer's planes in flight at canvas size are paid for once. Planes the file
  // describes rather than stores (fill layers drawn from their fill,
  // artboard backgrounds) bring room for themselves and one working plane.
  const bool bounded = layout == PsdLayout::Bounds;
  a.bounded = bounded;
  const auto at_ratio = [](std::uint64_t bytes) {
    std::uint64_t reach = 0;
    return __builtin_mul_overflow(bytes, kPsdZipRatioMax, &reach) ? UINT64_MAX : reach;
  };
  const std::uint64_t memory = psd_import_memory_ceiling();
  // Each channel's decoder bounds its own rectangle; together they answer to the bytes alone.
  Budget stored{0, at_ratio(cursor.remaining())};
  const auto area = [](const PsdRect& r, std::uint64_t bytes_per_pixel) {
    std::uint64_t n = 0;  // each extent is below 2^32, so their product fits
    return __builtin_mul_overflow(extent(r.left, r.right) * extent(r.top, r.bottom), bytes_per_pixel, &n) ? UINT64_MAX
                                                                                                          : n;
  };
  // What a kept plane of `r` costs: the canvas, or the part of it `r` covers.
  bool as_canvas = !bounded;  // set while counting what the canvas layout would commit
  const auto kept = [&](const PsdRect& r, std::uint64_t bytes_per_pixel) -> std::uint64_t {
    if (as_canvas) return pixels * bytes_per_pixel;
    const std::int64_t x0 = std::max<std::int64_t>(r.left, 0), x1 = std::min<std::int64_t>(r.right, width);
    const std::int64_t y0 = std::max<std::int64_t>(r.top, 0), y1 = std::min<std::int64_t>(r.bottom, height);
    if (x1 <= x0 || y1 <= y0) return 0;
    return std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0) * bytes_per_pixel;
  };
  a.budget.ceiling = std::min(at_ratio(std::max<std::uint64_t>(file_bytes, cursor.remaining())), memory);
  const auto described = [](const PsdLayerRecord& record) {
    return record.divider == PsdSectionDivider::None && record.fill && !record.adjustment;
  };
  const PsdRect whole_canvas{0, 0, std::int32_t(height), std::int32_t(width)};
  // The planes a record's layer keeps, as the up-front commit counts them: those the file
  // stores, and those it describes.
  struct Planes {
    std::uint64_t stored = 0, described = 0;
    std::uint64_t total() const { return stored > UINT64_MAX - described ? UINT64_MAX : stored + described; }
  };
  const auto add = [](std::uint64_t& sum, std::uint64_t n) { sum = n > UINT64_MAX - sum ? UINT64_MAX : sum + n; };
  const auto planes_of = [&](const PsdLayerRecord& record) {
    Planes p;
    if (record.divider == PsdSectionDivider::None) {
      if (described(record)) p.described = kept(record.rect.empty() ? whole_canvas : record.rect, 4);
      else if (!record.adjustment) add(p.stored, kept(record.rect, 4));
      for (const PsdChannelEntry& c : record.channels) {
        if (c.id == -2 && record.mask.usable()) add(p.stored, kept(record.mask.rect, 1));
        if (c.id == -3 && painted_mask_usable(record)) add(p.stored, kept(record.mask.real->rect, 1));
      }
    } else if (record.divider != PsdSectionDivider::Bounding) {
      if (record.mask.usable()) add(p.stored, kept(record.mask.rect, 1));
      if (record.artboard) p.described = pixels * 4;
    }
    return p;
  };
  std::uint64_t described_planes = 0, described_bytes = 0;
  std::uint64_t canvas_total = 0, bounded_total = 0;  // what the canvas layout would commit, and the bounds layout
  for (const PsdLayerRecord& record : records) {
    std::uint64_t decoded = 0;  // bytes its channels decode
    if (record.divider == PsdSectionDivider::None) {
      if (!record.adjustment && !described(record)) add(decoded, area(record.rect, 4));
      if (described(record)) ++described_planes;
      for (const PsdChannelEntry& c : record.channels)
        if (c.id == -2 && record.mask.usable()) add(decoded, area(record.mask.rect, 1));
    } else if (record.divider != PsdSectionDivider::Bounding) {
      if (record.mask.usable()) add(decoded, area(record.mask.rect, 1));
      if (record.artboard) ++described_planes;
    }
    if (!stored.commit(decoded)) return std::unexpected(std::string(kTooLargeForCanvas));
    const Planes p = planes_of(record);
    if (bounded) {
      as_canvas = true;
      add(canvas_total, planes_of(record).total());
      as_canvas = false;
      add(bounded_total, p.total());
    }
    add(described_bytes, p.described);
    if (!a.budget.commit(p.stored)) return std::unexpected(too_large(a.budget, memory));
  }
  std::uint64_t allowance = 0;
  if (__builtin_mul_overflow(described_planes, pixels * 8, &allowance)) allowance = UINT64_MAX;
  a.budget.ceiling = std::min(a.budget.ceiling > UINT64_MAX - allowance ? UINT64_MAX : a.budget.ceiling + allowance,
                              memory);
  if (!a.budget.commit(described_bytes)) return std::unexpected(too_large(a.budget, memory));
  // The layer in flight: its canvas plane and two masks, beyond what its own bounds kept.
  // Never more than the bounds saved: a document whose layers cover the canvas keeps each
  // plane it decodes (nothing is cut), and so opens wherever the canvas layout opens it.
  if (bounded && !a.budget.commit(std::min(pixels * 6, canvas_total - std::min(canvas_total, bounded_total))))
    return std::unexpected(too_large(a.budget, memory));
  // A kept layer pays what it holds beyond what was committed for it, and hands back the rest.
  const auto keep = [&](PsdImportLayer& layer, std::uint64_t committed) -> std::expected<void, std::string> {
    if (!bounded) return {};
    // A shape whose coverage is to become its mask turns opaque across the canvas, so its
    // colour everywhere stays; only its masks are cut.
    const bool shape = layer.fill && layer.vector_mask && !layer.mask && !layer.adjustment;
    if (shape) {
      if (layer.painted_mask) crop_psd_mask(*layer.painted_mask, width, height);
    } else {
      crop_psd_layer(layer, width, height);
    }
    const std::uint64_t held = psd_layer_bytes(layer);
    if (held <= committed) {
      a.budget.committed -= std::min(a.budget.committed, committed - held);
      return {};
    }
    if (!a.budget.commit(held - committed)) return std::unexpected(too_large(a.budget, memory));
    return {};
  };

  auto baking = plan_cmyk_baking(records, header, width, height, a.budget, grey_profiled);
  ImportedLayerTree tree;
  tree.layers.reserve(records.size());
  tree.bottom_is_background =
      !records.empty() && !records.front().folder_marker() && !records.front().lists_channel(-1);
  std::vector<FolderFrame> frames;
  std::optional<std::size_t> root_base;
  const auto current_base = [&]() -> std::optional<std::size_t>& { return frames.empty() ? root_base : frames.back().base; };
  bool unbalanced = false;
  std::size_t counter = 0;
  // Photoshop draws a clip base's effects that lie over it over the layers clipped to it as
  // well: those effect layers wait until the last clipped layer is in.
  struct RaisedEffects {
    std::size_t owner = 0;
    std::vector<std::size_t> slots;  // every output's layer, the raised ones set once laid
    std::vector<std::pair<std::size_t, PsdImportLayer>> layers;  // output index, effect layer
    std::optional<LayerEffects> live;
  };
  std::optional<RaisedEffects> raised;
  // Blend If keeps a layer's tones out of the blend, or lets those beneath show through it;
  // the canvas blends every tone, which the note says.
  const bool grey_counts = header.color() != PsdColorCode::Lab && header.color() != PsdColorCode::Grayscale;
  const auto blends_every_tone = [&](const PsdLayerRecord& r) { return psd_blend_ranges_full(r.blend_ranges, grey_counts); };
  const auto blend_if_note = [](const std::string& name) {
    return fmt::format("\"{}\" blends only some of its tones, or those beneath it, by its Blend If ranges, which "
                       "Quoril does not have. It came in blending every tone, so it can cover what Photoshop lets "
                       "show.",
                       name);
  };
  const auto joins_clip = [&](std::size_t at) {
    return at < records.size() && records[at].divider != PsdSectionDivider::Bounding &&
           !records[at].folder_marker() && records[at].clipped;
  };
  const auto lay_raised = [&]() -> std::expected<void, std::string> {
    if (!raised) return {};
    for (auto& [k, l] : raised->layers) {
      raised->slots[k] = tree.layers.size();
      if (!frames.empty()) frames.back().layers.push_back(tree.layers.size());
      tree.layers.push_back(std::move(l));
      if (auto kept_layer = keep(tree.layers.back(), pixels * 4); !kept_layer) return std::unexpected(kept_layer.error());
    }
    if (raised->live) {
      tree.layers[raised->owner].effects = std::move(raised->live);
      tree.layers[raised->owner].effect_layers = std::move(raised->slots);
    }
    raised.reset();
    return {};
  };
  GroupCovers covers;
  // Layers put in at `first` move every index at or above it up by `by`.
  const auto shift_layers = [&](std::size_t first, std::size_t by) {
    const auto moved = [&](std::size_t& i) {
      if (i >= first) i += by;
    };
    for (PsdImportFolder& f : tree.folders) std::ranges::for_each(f.layers, moved);
    for (FolderFrame& f : frames) {
      std::ranges::for_each(f.layers, moved);
      if (f.base) moved(*f.base);
      if (f.base_below) moved(*f.base_below);
    }
    if (root_base) moved(*root_base);
    for (PsdImportLayer& l : tree.layers) std::ranges::for_each(l.effect_layers, moved);
  };
  // The canvas draws effects on layers, not groups: a group's own are drawn from what the group
  // shows, as fixed layers outside it, those under it just below its first layer and the others
  // just above it, as a layer's are beside the layer. What they cover within the group's shape
  // takes that shape into its pixels, since a layer cannot clip to a group.
  const auto lay_group_effects = [&](const PsdLayerRecord& record, std::size_t index, std::size_t first,
                                     const std::vector<std::size_t>& inner) -> std::expected<void, std::string> {
    const std::string name = tree.folders[index].name;
    const auto over_memory = [&] {
      notes.push_back(fmt::format("\"{}\" has layer effects whose peak workspace would exceed the import memory "
                                  "limit, so its artwork arrived without them.",
                                  name));
    };
    if (!a.budget.fits(pixels * 8)) {
      over_memory();
      return {};
    }
    PsdImportLayer shape;
    shape.name = name;
    {
      const std::size_t kept_before = covers.kept_count;
      auto cover = psd_group_cover(tree, tree.folders[index].layers, inner, covers, a.budget, width, height);
      a.budget.committed -= std::min<std::uint64_t>(a.budget.committed, (kept_before - covers.kept_count) * pixels);
      if (!cover && cover.error() == kGroupCoverOverMemory) {
        over_memory();
        return {};
      }
      if (!cover) return std::unexpected(cover.error());
      shape.pixels.assign(pixels * 4, 0);
      for (std::size_t i = 0; i < pixels; ++i) shape.pixels[i * 4 + 3] = (*cover)[i];
      // Kept for the group around this one, where the import's memory allows.
      if (a.budget.fits(pixels * 9)) {
        covers.kept.resize(tree.folders.size());
        covers.kept[index] = std::move(*cover);
        ++covers.kept_count;
        a.budget.charge(pixels);
      }
    }
    a.budget.charge(pixels * 4);
    // Photoshop draws the effects round what the group's mask leaves, or cuts them by it.
    const std::optional<PsdMaskPlane>& mask = tree.folders[index].mask;
    const auto through_mask = [&](EffectPixels& rgba) {
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
          std::uint8_t& v = rgba[(std::size_t(y) * width + x) * 4 + 3];
          v = std::uint8_t((v * psd_mask_at(*mask, x, y, width) + 127) / 255);
        }
    };
    if (mask && mask->enabled && !record.mask_hides_effects) {
      EffectPixels cut(shape.pixels.size());
      std::ranges::copy(shape.pixels, cut.begin());
      through_mask(cut);
      std::ranges::copy(cut, shape.pixels.begin());
    }
    std::vector<EffectOutput> outputs;
    a.draw_record_effects(record, shape, nullptr, outputs);
    if (!record.gradient_strokes.empty()) a.render_gradient_strokes(shape, record.gradient_strokes, outputs);
    if (a.photoshop_wrote) a.lay_outside_strokes_under(shape.pixels, *record.effects, outputs);
    drop_empty_effect_outputs(outputs);
    const bool fade_interior = record.fill_opacity < 1.0f && record.interior_blend;
    PsdImportLayer style;
    style.name = name;
    style.opacity = std::clamp(record.opacity, 0.0f, 1.0f);
    style.visible = record.visible;
    std::vector<PsdImportLayer> under, over;
    for (EffectOutput& o : outputs) {
      if (o.clipped) take_owner_shape(std::span(o.pixels.data(), o.pixels.size()), shape);
      o.clipped = false;
      if (mask && mask->enabled && record.mask_hides_effects) through_mask(o.pixels);
      if (fade_interior && interior_effect(o.name)) o.opacity *= record.fill_opacity;
      (o.below ? under : over).push_back(effect_layer(style, std::move(o)));
    }
    a.budget.committed -= std::min<std::uint64_t>(a.budget.committed, pixels * 4);
    if (under.empty() && over.empty()) return {};
    if (!under.empty()) {
      shift_layers(first, under.size());
      tree.layers.insert(tree.layers.begin() + std::ptrdiff_t(first), std::make_move_iterator(under.begin()),
                         std::make_move_iterator(under.end()));
    }
    for (std::size_t k = 0; k < under.size(); ++k)
      if (!frames.empty()) frames.back().layers.push_back(first + k);
    for (PsdImportLayer& l : over) {
      if (!frames.empty()) frames.back().layers.push_back(tree.layers.size());
      tree.layers.push_back(std::move(l));
    }
    for (std::size_t k = first; k < first + under.size(); ++k)
      if (auto kept_layer = keep(tree.layers[k], pixels * 4); !kept_layer) return std::unexpected(kept_layer.error());
    for (std::size_t k = tree.layers.size() - over.size(); k < tree.layers.size(); ++k)
      if (auto kept_layer = keep(tree.layers[k], pixels * 4); !kept_layer) return std::unexpected(kept_layer.error());
    notes.push_back(fmt::format("The group \"{}\" has layer effects of its own. Quoril draws layer effects on layers, "
                                "so they were drawn from what the group shows, as fixed layers around it; they will "
                                "not follow later changes inside the group.",
                                name));
    return {};
  };
  for (std::size_t at = 0; at < records.size(); ++at) {
    const PsdLayerRecord& record = records[at];
    ++counter;
    if (!joins_clip(at))
      if (auto laid = lay_raised(); !laid) return std::unexpected(laid.error());
    if (record.divider == PsdSectionDivider::Bounding) {
      for (const PsdChannelEntry& c : record.channels)
        if (auto s = a.skip(c); !s) return std::unexpected(s.error());
      const std::optional<std::size_t> below = current_base();
      frames.emplace_back();
      frames.back().base_below = below;
      frames.back().first = tree.layers.size();
      if (const PsdLayerRecord* group = closing_record(records, at))
        frames.back().passes_whole = passes_through(records, std::size_t(group - records.data())) &&
                                     group->opacity >= 1.0f && group->fill_opacity >= 1.0f &&
                                     !group->lists_channel(-2) && !group->vector_mask;
      // An artboard's background lies under everything in it.
      if (const PsdLayerRecord* group = closing_record(records, at); group && group->artboard) {
        auto plane = allocate_plane(pixels * 4, "artboard background", 0);
        if (!plane) return std::unexpected(plane.error());
        PsdImportLayer background;
        background.name = fmt::format("{}'s Background", display_name(*group));
        background.pixels = std::move(*plane);
        paint_psd_artboard(*group->artboard, background.pixels, width, height);
        if (auto k = keep(background, pixels * 4); !k) return std::unexpected(k.error());
        frames.back().layers.push_back(tree.layers.size());
        frames.back().base = tree.layers.size();
        tree.layers.push_back(std::move(background));
      }
      continue;
    }
    if (record.folder_marker()) {
      std::optional<PsdMaskPlane> mask;
      for (const PsdChannelEntry& c : record.channels) {
        if (c.id == -2 && record.mask.usable()) {
          auto m = a.effective_mask(record, c);
          if (!m) return std::unexpected(m.error());
          mask = std::move(*m);
        } else if (auto s = a.skip(c); !s) {
          return std::unexpected(s.error());
        }
      }
      if (!mask) mask = a.path_alone_mask(record);
      if (frames.empty()) {
        unbalanced = true;
        continue;
      }
      FolderFrame frame = std::move(frames.back());
      frames.pop_back();
      PsdImportFolder folder;
      folder.name = record.name.empty() ? fmt::format("Group {}", tree.folders.size() + 1) : record.name;
      // Blended as a whole, a group marked to pass through is in Normal mode (code 0).
      const bool pass = passes_through(records, at);
      // A group has no effects of its own here for its Fill to spare: it fades the content, and
      // in a group that passes through it weakens the modes of the layers in it as well.
      if (pass) {
        folder.opacity = std::clamp(record.opacity, 0.0f, 1.0f);
        folder.fill = std::clamp(record.fill_opacity, 0.0f, 1.0f);
      } else {
        folder.opacity = std::clamp(record.opacity * record.fill_opacity, 0.0f, 1.0f);
      }
      folder.visible = record.visible;
      if (record.visible && !blends_every_tone(record)) notes.push_back(blend_if_note(folder.name));
      folder.collapsed = record.divider == PsdSectionDivider::ClosedFolder;
      folder.blend_mode = pass ? kPsdPassThrough : record.blend_mode == kPsdPassThrough ? 0 : record.blend_mode;
      if (const auto why = blended_whole(records, at))
        notes.push_back(fmt::format("The group \"{}\" is set to Pass Through, but {}, so Photoshop blends it as a "
                                    "whole group and the adjustments in it reach only its own layers. It came in as a "
                                    "Normal group at {}% opacity.",
                                    folder.name, *why, std::lround(folder.opacity * 100.0f)));
      folder.mask = std::move(mask);
      const std::uint64_t before_clip = a.budget.committed;
      // A group clipped to a waiting layer takes its shape: that layer is decoded now.
      if (record.clipped && frame.base_below && *frame.base_below < tree.layers.size())
        if (PsdImportLayer& base = tree.layers[*frame.base_below]; base.later) {
          if (auto d = decode_psd_later_pixels(*base.later, base.pixels); !d) return std::unexpected(d.error());
          base.later.reset();
        }
      if (record.clipped) clip_folder(tree, folder, frame.base_below, a, notes);
      if (folder.mask) {
        // The folder's mask pays as a layer's would: what it holds against what was committed.
        PsdImportLayer holder;
        holder.mask = std::move(folder.mask);
        if (auto k = keep(holder, planes_of(record).stored + (a.budget.committed - before_clip)); !k)
          return std::unexpected(k.error());
        folder.mask = std::move(holder.mask);
      }
      current_base().reset();
      folder.layers = std::move(frame.layers);
      const std::size_t index = tree.folders.size();
      for (std::size_t inner : frame.folders) tree.folders[inner].parent = index;
      if (!frames.empty()) frames.back().folders.push_back(index);
      tree.folders.push_back(std::move(folder));
      covers.inside.resize(tree.folders.size());
      covers.inside[index] = frame.folders;
      if (record.effects)
        if (auto laid = lay_group_effects(record, index, frame.first, frame.folders); !laid)
          return std::unexpected(laid.error());
      continue;
    }
    if (baking) baking->prepare(a, record);
    // Nothing below reads the pixels of a layer without effects, fill or lowered Fill (the
    // transparency behind a note on an empty layer only when the record has such a note).
    a.may_wait = a.later && !baking && !record.adjustment && !record.fill && !record.effects &&
                 record.gradient_strokes.empty() && !(record.fill_opacity < 1.0f) &&
                 record.deferred_empty_notes.empty() && !record.stroked_shape && blends_every_tone(record);
    auto layer = a.layer(record, counter);
    a.inks = nullptr;
    if (!layer) return std::unexpected(layer.error());
    bool live = false;
    std::vector<EffectOutput> outputs;
    const auto outline = record.effects && !record.adjustment ? a.outline_source(record, *layer) : std::nullopt;
    const std::vector<std::uint8_t>* source = outline ? &*outline : nullptr;
    // Our own files keep the canvas's live effects, drawn from the whole layer.
    const auto masked = a.photoshop_wrote && record.effects && !record.adjustment
                            ? a.painted_mask_source(record, *layer, *record.effects, source ? *source : layer->pixels)
                            : std::nullopt;
    if (masked) source = &*masked;
    live = a.draw_record_effects(record, *layer, source, outputs);
    if (masked && !outputs.empty()) {
      live = false;
      notes.push_back(fmt::format("\"{}\" has a layer mask and effects. Photoshop draws the effects round what the "
                                  "mask leaves of the layer, and so does this import, as fixed layers beside it: "
                                  "Quoril's live effects would go round the whole layer instead.",
                                  layer->name));
    }
    if (a.photoshop_wrote && !outline && record.effects && !record.adjustment &&
        a.lay_outside_strokes_under(source ? *source : layer->pixels, *record.effects, outputs)) {
      live = false;
      notes.push_back(fmt::format("\"{}\" has an outside stroke and pixels that let what lies beneath show. Photoshop "
                                  "draws such a stroke under the layer, where it shows through them, and so does this "
                                  "import, with the layer's effects as fixed layers beside it: Quoril's live stroke "
                                  "would go round the layer's pixels instead.",
                                  layer->name));
    }
    if (!record.gradient_strokes.empty() && !record.adjustment && record.effects) {
      live = false;
      a.render_gradient_strokes(*layer, record.gradient_strokes, outputs, source);
    }
    if (a.photoshop_wrote && record.effects && !record.adjustment && a.cut_effects_by_mask(record, *layer, outputs)) {
      live = false;
      notes.push_back(fmt::format("\"{}\" has a layer mask set to hide its effects. Photoshop cuts the effects by the "
                                  "mask, and so does this import, as fixed layers beside it: Quoril's live effects "
                                  "would show beyond the mask.",
                                  layer->name));
    }
    // The canvas draws live effects from the layer's own pixels and clips to them: these keep
    // to the outline, fixed, with its shape in those that were clipped to the layer.
    // Photoshop draws a shape's own stroke over the layers clipped to the shape, where the
    // canvas keeps it in the shape's pixels, under them: a copy of it, drawn round the path,
    // goes over them with the layer's effects, which are fixed layers then.
    bool stroke_over_clipped = false;
    if (record.stroked_shape && !layer->clipped && !record.adjustment && joins_clip(at + 1))
      if (auto copy = a.shape_stroke_copy(record, *layer)) {
        outputs.insert(outputs.begin(), std::move(*copy));  // under the effects over the shape
        live = false;
        stroke_over_clipped = true;
      }
    if (outline && !outputs.empty()) {
      live = false;
      for (EffectOutput& o : outputs)
        if (o.clipped && o.pixels.size() == outline->size()) {
          for (std::size_t i = 3; i < o.pixels.size(); i += 4)
            o.pixels[i] = std::uint8_t((o.pixels[i] * (*outline)[i] + 127) / 255);
          o.clipped = false;
        }
      notes.push_back(fmt::format("\"{}\" is a shape whose fill fades out before its outline. Photoshop draws its "
                                  "effects around the outline, and so does this import, as fixed layers beside it: "
                                  "Quoril's live effects would follow the fill instead.",
                                  layer->name));
    }
    if (!record.adjustment) {
      bool empty = true;
      for (std::size_t i = 3; i < layer->pixels.size() && empty; i += 4) empty = layer->pixels[i] == 0;
      const auto& fill_notes = empty && !record.deferred_empty_notes.empty() ? record.deferred_empty_notes
                                                                             : record.deferred_notes;
      notes.insert(notes.end(), fill_notes.begin(), fill_notes.end());
    }
    if (baking)
      baking->take(record, at, *layer, !outputs.empty(), a, notes);
    else if (record.adjustment)
      notes.insert(notes.end(), record.deferred_notes.begin(), record.deferred_notes.end());
    if (!blends_every_tone(record)) {
      // A clip base's ranges blend its whole clipping group, which its mask alone cannot.
      // Ranges for the tones beneath read the composite the layer mixes onto, which the import
      // has for a layer of the document's top level over plain layers.
      std::optional<std::vector<std::uint8_t>> below;
      const bool beneath = ranges_read_beneath(record.blend_ranges);
      // The layers beneath in the group it mixes onto: its own group's, or past groups that
      // pass through whole; none past a group laid before it, whose composite is not kept.
      std::optional<std::size_t> from = tree.folders.empty() ? std::optional<std::size_t>(0) : std::nullopt;
      for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
        if (!f->folders.empty()) {
          from.reset();
          break;
        }
        if (!f->passes_whole) {
          from = f->first;
          break;
        }
      }
      if (beneath && record.visible && from && !record.clipped && !joins_clip(at + 1)) {
        auto made = a.composite_below(tree.layers, *from, layer->pixels);
        if (!made) return std::unexpected(made.error());
        below = std::move(*made);
      }
      const std::optional<bool> drawn =
          joins_clip(at + 1) || (beneath && !below)
              ? std::nullopt
              : a.draw_tone_ranges(record, *layer, below ? std::span<const std::uint8_t>(*below) : std::span<const std::uint8_t>{});
      if (record.visible && !drawn) notes.push_back(blend_if_note(layer->name));
      else if (record.visible && beneath)
        notes.push_back(fmt::format("\"{}\" lets the layers beneath show through some of its tones, by its Blend If "
                                    "ranges, which Quoril does not have. They came in as the layer's mask, weighed from "
                                    "the layer and the layers beneath as they are in the file{}; the mask keeps the "
                                    "layer's pixels and will not follow later changes to it or to those beneath.",
                                    layer->name, *drawn ? ", with grey read from the colours as Rec. 601 weighs them" : ""));
      else if (record.visible && *drawn)
        notes.push_back(fmt::format("\"{}\" blends only some of its own tones, by its Blend If ranges, which Quoril "
                                    "does not have. They came in as the layer's mask, which keeps its pixels, with its "
                                    "grey read from the colours as Rec. 601 weighs them, which can differ slightly from "
                                    "Photoshop's; the mask will not follow later changes to the layer.",
                                    layer->name));
      else if (record.visible)
        notes.push_back(fmt::format("\"{}\" blends only some of its own tones, by its Blend If ranges, which Quoril "
                                    "does not have. They came in as the layer's mask, which keeps its pixels; the mask "
                                    "will not follow later changes to the layer.",
                                    layer->name));
    }
    if (record.adjustment && record.visible && header.color() == PsdColorCode::Lab)
      notes.push_back(fmt::format("The {} layer \"{}\" of this Lab document is applied to its lightness and color "
                                  "channels in Photoshop. Quoril applies it to the RGB colors it converted them to, so "
                                  "where it acts the picture may differ from Photoshop's.",
                                  find_adjustment_kind(record.extra, record.additional_offset, record.psb), layer->name));
    PsdImportLayer owner_style;
    owner_style.name = layer->name;
    owner_style.opacity = layer->opacity;
    owner_style.visible = layer->visible;
    owner_style.clipped = layer->clipped;
    const auto append = [&](PsdImportLayer&& l) {
      if (!frames.empty()) frames.back().layers.push_back(tree.layers.size());
      tree.layers.push_back(std::move(l));
    };
    // Outputs under the layer go before it, the others after it, each in slot order.
    std::vector<std::size_t> slots(outputs.size());
    std::vector<bool> outputs_clipped(outputs.size()), interior(outputs.size());
    for (std::size_t k = 0; k < outputs.size(); ++k) {
      outputs_clipped[k] = outputs[k].clipped;
      interior[k] = interior_effect(outputs[k].name);
    }
    // An effect clipped to a layer that is itself clipped would clip to the base below both
    // and cover all of it: it takes the layer's own shape into its pixels instead.
    if (layer->clipped)
      for (std::size_t k = 0; k < outputs.size(); ++k)
        if (outputs[k].clipped && take_owner_shape(std::span(outputs[k].pixels.data(), outputs[k].pixels.size()), *layer)) outputs_clipped[k] = false;
    std::size_t owner = 0;
    const std::size_t first_of_record = tree.layers.size();
    // Below a lowered Fill, the interior effects blended with the content are part of it and
    // stay under the layers clipped to it, clipped to it as well so that those still clip to
    // the base; the other effects over it are raised as they are at a full Fill.
    const bool lowered = record.fill_opacity < 1.0f;
    if (lowered && !record.interior_blend) std::fill(interior.begin(), interior.end(), false);
    const auto stays = [&](std::size_t k) { return lowered && interior[k]; };
    bool raise = false;
    if (!layer->clipped && joins_clip(at + 1))
      for (std::size_t k = 0; k < outputs.size(); ++k) raise = raise || (!outputs[k].below && !stays(k));
    if (raise) raised.emplace();
    // Each form is a whole sentence so that the notice can match it to its translation.
    if (stroke_over_clipped && record.effects)
      notes.push_back(fmt::format("\"{}\" is a shape with a stroke, which Photoshop draws over the layers clipped to "
                                  "it. Quoril keeps the stroke in the shape's own pixels, under those layers, so a copy "
                                  "of the stroke came in over them, as a fixed layer with the shape's effects; it will "
                                  "not follow later changes to the shape.",
                                  layer->name));
    else if (stroke_over_clipped)
      notes.push_back(fmt::format("\"{}\" is a shape with a stroke, which Photoshop draws over the layers clipped to "
                                  "it. Quoril keeps the stroke in the shape's own pixels, under those layers, so a copy "
                                  "of the stroke came in over them, as a fixed layer; it will not follow later changes "
                                  "to the shape.",
                                  layer->name));
    else if (!layer->clipped && record.stroked_shape && joins_clip(at + 1))
      notes.push_back(fmt::format("\"{}\" is a shape with a stroke, which Photoshop draws over the layers clipped to "
                                  "it. Quoril keeps the stroke in the shape's own pixels, under those layers, so where "
                                  "they reach the stroke they cover it.",
                                  layer->name));
    // A knockout layer that layers (or its own effects) clip to is drawn as a plain clip base.
    // Below a lowered Fill the layers above clip to a copy of its shape instead (further down).
    if (record.knockout != 0 && !record.adjustment && !layer->clipped) {
      bool clips = joins_clip(at + 1) && !(lowered && layer->visible && !layer->pixels.empty());
      for (std::size_t k = 0; k < outputs.size() && !clips; ++k) clips = !outputs[k].below && outputs_clipped[k];
      if (clips) notes.push_back(knockout_under_clips(layer->name));
    }
    std::vector<bool> lifted(outputs.size(), false);
    for (const bool below : {true, false}) {
      if (!below) {
        owner = tree.layers.size();
        if (!layer->clipped) current_base() = owner;
        append(std::move(*layer));
      }
      for (std::size_t k = 0; k < outputs.size(); ++k)
        if (outputs[k].below == below) {
          if (raise && !below && !stays(k)) {
            lifted[k] = true;
            raised->layers.emplace_back(k, effect_layer(owner_style, std::move(outputs[k])));
            continue;
          }
          slots[k] = tree.layers.size();
          append(effect_layer(owner_style, std::move(outputs[k])));
        }
    }
    if (lowered) {
      std::vector<PsdImportLayer*> effect_at(outputs.size(), nullptr);
      for (std::size_t k = 0; k < outputs.size(); ++k)
        effect_at[k] = lifted[k] ? nullptr : &tree.layers[slots[k]];
      if (raise) {
        for (auto& [k, l] : raised->layers) effect_at[k] = &l;
        for (std::size_t k = 0; k < outputs.size(); ++k)
          if (stays(k)) {
            effect_at[k]->clipped = true;
            outputs_clipped[k] = false;  // the clip gives it the base's shape
          }
      }
      // A knockout layer's Fill decides how much of what lies below its hole shows: the canvas
      // keeps it apart for such a layer.
      const FillKept kept = record.knockout != 0 && !record.adjustment ? FillKept::Apart : FillKept::InOpacity;
      apply_fill_opacity(tree.layers[owner], effect_at, outputs_clipped, interior, record.fill_opacity, live, kept,
                         notes);
      if (raise) {
        raised->owner = owner;
        raised->slots = std::move(slots);
      }
    } else if (raise) {
      raised->owner = owner;
      raised->slots = std::move(slots);
      if (live) raised->live = record.effects;
    } else if (live) {
      tree.layers[owner].effects = record.effects;
      tree.layers[owner].effect_layers = std::move(slots);
    }
    // Photoshop keeps the layers clipped to a base within the base's shape whatever its Fill;
    // here the Fill is the base's opacity, which its clipping group would give those layers
    // too. They clip instead to a hidden copy of the base's shape just above it, whose clipped
    // layers are cut by its coverage alone.
    // At a Fill of 0, with no effects and nothing that changes how its clipped layers mix, the
    // base shows nothing of its own: it is that hidden base itself. A knockout base still cuts
    // through what lies below it, so it stays shown beside its hidden copy.
    const bool knocks_out = record.knockout != 0 && !record.adjustment;
    const bool only_shape = lowered && record.fill_opacity < 0.5f / 255.0f && record.opacity >= 1.0f - 1e-6f &&
                            outputs.empty() && blend_mode_from_byte(record.blend_mode) == BlendMode::Normal &&
                            !knocks_out;
    if (lowered && !tree.layers[owner].clipped && tree.layers[owner].visible && !tree.layers[owner].adjustment &&
        !tree.layers[owner].pixels.empty() && joins_clip(at + 1) && only_shape) {
      PsdImportLayer& base = tree.layers[owner];
      base.opacity = 1.0f;
      base.visible = false;
      notes.push_back(fmt::format("\"{}\" has a Fill of 0% and layers clipped to it, which Photoshop keeps within its "
                                  "shape. Quoril has no separate fill, so it came in hidden, which keeps those layers "
                                  "within its shape and shows nothing of its own.",
                                  base.name));
    } else if (lowered && !tree.layers[owner].clipped && tree.layers[owner].visible && !tree.layers[owner].adjustment &&
               !tree.layers[owner].pixels.empty() && joins_clip(at + 1)) {
      const PsdImportLayer& base = tree.layers[owner];
      PsdImportLayer shape;
      shape.name = base.name + " (clip shape)";
      shape.pixels = base.pixels;
      shape.bounds = base.bounds;
      shape.mask = base.mask;
      shape.visible = false;
      const int fill = int(record.fill_opacity * 100.0f + 0.5f);
      if (knocks_out)
        notes.push_back(fmt::format("\"{}\" knocks out and has a Fill of {}% and layers clipped to it, which Photoshop "
                                    "keeps within its shape at any Fill. Quoril knocks out only with layers that nothing "
                                    "is clipped to, so those layers are clipped to a hidden copy of its shape, \"{}\", "
                                    "and the layer itself still knocks out with its Fill.",
                                    base.name, fill, shape.name));
      else
        notes.push_back(fmt::format("\"{}\" has a Fill of {}% and layers clipped to it, which Photoshop keeps within "
                                    "its shape at any Fill. Quoril has no separate fill, so those layers are clipped to a "
                                    "hidden copy of its shape, \"{}\".",
                                    base.name, fill, shape.name));
      current_base() = tree.layers.size();
      append(std::move(shape));
    }
    // The record's layers are complete: each is kept within its bounds. Effects paid for a
    // canvas plane each as they were drawn.
    for (std::size_t k = first_of_record; k < tree.layers.size(); ++k)
      if (auto kept_layer = keep(tree.layers[k], k == owner ? planes_of(record).total() : pixels * 4); !kept_layer)
        return std::unexpected(kept_layer.error());
  }
  if (auto laid = lay_raised(); !laid) return std::unexpected(laid.error());
  tree.planes_peak = a.budget.peak;
  if (unbalanced || !frames.empty()) {
    notes.push_back(fmt::format("The file's layer group markers do not balance, so its {} layers were imported flat, "
                                "without folders. The artwork itself is intact.",
                                tree.layers.size()));
    tree.folders.clear();
  }
  if (a.brighter)
    notes.push_back(
        "This 32-bit file holds colors brighter than white. They were clipped to white, which is what Photoshop's own "
        "8-bit conversion does with them; everything at or below white is kept.");
  if (a.lab_clipped) note_lab_colors_clipped(notes);
  return tree;
}

}  // namespace

std::expected<ImportedLayerTree, std::string> read_psd_layer_and_mask_section(std::span<const std::uint8_t> section,
                                                                              std::uint32_t width,
                                                                              std::uint32_t height,
                                                                              PsdHeaderWord header,
                                                                              std::vector<std::string>& notes,
                                                                              const PsdCmykTransform* cmyk,
                                                                              std::uint64_t file_bytes,
                                                                              PsdLayout layout,
                                                                              bool grey_profiled,
                                                                              PsdGlobalLight light,
                                                                              PsdSource source, bool photoshop_wrote,
                                                                              PsdPixels when) {
  const bool psb = header.psb();
  PsdCursor cursor(section);
  if (section.size() < (psb ? 8u : 4u)) return ImportedLayerTree{};
  auto length = cursor.section_length(psb);
  if (!length) return std::unexpected(length.error());
  std::span<const std::uint8_t> info;
  std::optional<std::uint64_t> global_blocks;  // where the global blocks begin
  const auto deep_block = [&](std::uint64_t from) -> std::optional<std::span<const std::uint8_t>> {
    const auto blocks = walk_psd_blocks(section, from, psb);
    const auto deep = std::find_if(blocks.begin(), blocks.end(), [](const PsdLayerBlock& b) {
      return std::memcmp(b.key.data(), "Lr16", 4) == 0 || std::memcmp(b.key.data(), "Lr32", 4) == 0;
    });
    if (deep == blocks.end()) return std::nullopt;
    return deep->payload;
  };
  if (*length > 0) {
    auto taken = cursor.take(*length);
    if (!taken) return std::unexpected(taken.error());
    info = *taken;
    PsdCursor after = cursor;
    if (auto mask_length = after.u32(); mask_length && after.skip(*mask_length)) global_blocks = after.position();
    // Some deep files hold an empty layer list here and their layers in the deep block.
    if (global_blocks && info.size() >= 2 && psd_be16(info.data()) == 0)
      if (const auto deep = deep_block(*global_blocks)) info = *deep;
  } else {
    // Deep documents keep their layers in a global block after the global mask information.
    auto mask_length = cursor.u32();
    if (!mask_length || !cursor.skip(*mask_length)) return ImportedLayerTree{};
    const auto deep = deep_block(cursor.position());
    if (!deep) return ImportedLayerTree{};
    info = *deep;
    global_blocks = cursor.position();
  }
  // The document's patterns, for pattern fill layers, and the originals of its placed layers.
  PsdPatternStore patterns;
  PsdEmbeddedFileStore embedded;
  if (global_blocks) {
    PsdPatternBudget pattern_budget;
    PsdEmbeddedBudget embedded_budget;
    std::optional<PsdCutBlock> cut;
    const auto blocks = walk_psd_blocks(section, *global_blocks, psb, &cut);
    if (cut) notes.push_back(psd_cut_block_note(*cut, "The document's"));
    const auto is = [](const PsdLayerBlock& b, std::initializer_list<const char*> keys) {
      return std::ranges::any_of(keys, [&](const char* k) { return std::memcmp(b.key.data(), k, 4) == 0; });
    };
    for (const PsdLayerBlock& b : blocks)
      if (is(b, {"Patt", "Pat2", "Pat3"})) read_psd_pattern_block(b.payload, pattern_budget, notes, patterns);
    finish_psd_pattern_store(patterns, pattern_budget, notes);
    for (const PsdLayerBlock& b : blocks)
      if (is(b, {"lnk2", "lnk3", "lnkD", "lnkE"})) read_psd_embedded_block(b.payload, embedded_budget, notes, embedded);
    finish_psd_embedded_store(embedded, embedded_budget, notes);
  }
  if (info.size() < 2) return std::unexpected(std::string(kPsdUnexpectedEnd));
  const auto count = static_cast<std::int16_t>(psd_be16(info.data()));
  if (count == 0) return ImportedLayerTree{};
  const std::size_t records_count = count < 0 ? std::size_t(-std::int32_t{count}) : std::size_t(count);
  PsdCursor in(info, 2);
  std::vector<PsdLayerRecord> records;
  records.reserve(records_count);
  std::size_t paths_lost = 0;  // records with a vector mask that keep no path
  bool lab_clipped = false;    // a Lab gradient colour lay outside sRGB
  PsdPatternCopies pattern_copies;
  const PsdToneChannels tones = single_channel_mode(header)                ? PsdToneChannels::Single
                                : header.color() == PsdColorCode::Cmyk ? PsdToneChannels::Cmyk
                                                                       : PsdToneChannels::Rgb;
  for (std::size_t i = 0; i < records_count; ++i) {
    auto record = read_psd_layer_record(in, psb);
    if (!record) return std::unexpected(record.error());
    std::optional<PsdCutBlock> cut;
    const auto blocks = list_layer_blocks(*record, psb, &cut);
    if (auto unicode = read_unicode_layer_name(blocks)) record->name = std::move(*unicode);
    if (cut) notes.push_back(psd_cut_block_note(*cut, fmt::format("The layer \"{}\"'s", display_name(*record))));
    read_section_divider(*record, blocks);
    if (record->divider == PsdSectionDivider::OpenFolder || record->divider == PsdSectionDivider::ClosedFolder) {
      // A group's path is not kept, but its mask, rendered from it, takes the path's density.
      record->vector_mask_key = std::ranges::any_of(blocks, [](const PsdLayerBlock& b) {
        return std::memcmp(b.key.data(), "vsms", 4) == 0 || std::memcmp(b.key.data(), "vmsk", 4) == 0;
      });
      record->artboard = read_psd_artboard(blocks, display_name(*record), notes);
      if (record->artboard && record->artboard->background[3] == 0) record->artboard.reset();
      // A group's own effects are drawn from what it shows once its layers are in.
      record->effects = read_psd_layer_effects(blocks, display_name(*record), notes, &patterns, &pattern_copies,
                                               &record->gradient_strokes, light, &record->effects_apart,
                                               header.depth() == 32);
    }
    record->fill_opacity = read_fill_opacity(blocks);
    if (const auto infx = find_layer_block(blocks, "infx"); infx && !infx->empty()) record->interior_blend = (*infx)[0] != 0;
    if (const auto lmgm = find_layer_block(blocks, "lmgm"); lmgm && !lmgm->empty())
      record->mask_hides_effects = (*lmgm)[0] != 0;
    // A layer knocks out down to its group's bottom (1) or the background (2). A group, a
    // clipped layer or an adjustment layer knocking out is no rule of the canvas: it blends over
    // what lies below as any other does, and says so.
    if (const auto knko = find_layer_block(blocks, "knko");
        knko && !knko->empty() && (*knko)[0] != 0 && record->divider != PsdSectionDivider::Bounding) {
      if (!record->folder_marker() && !record->clipped) record->knockout = (*knko)[0] == 2 ? 2 : 1;
      else notes.push_back(knockout_not_drawn(*record));
    }
    if (const auto vstk = find_layer_block(blocks, "vstk")) {
      record->stroked_shape = stroke_setting(*vstk, "strokeEnabled", false);
      record->shape_fill_off = !stroke_setting(*vstk, "fillEnabled", true);
      // A CMYK document's colours go through its inks, which this colour does not here.
      if (record->stroked_shape && header.color() == PsdColorCode::Rgb)
        record->shape_stroke = solid_shape_stroke(*vstk, header.depth() == 32);
    }
    // Photoshop draws a vector mask when it composites, so a path with no mask of its own shapes
    // the layer at any depth (an 8-bit file from another program may hold one so), except an 8-bit
    // fill's, whose pixels hold the shape already. Mask data that only says it is the path's
    // rendering, with the path's density or feather, and no channel holding that rendering (as a
    // deep document keeps a path with either) leaves the path to stand alone too.
    const bool fill_block = find_layer_block(blocks, "SoCo") || find_layer_block(blocks, "GdFl") ||
                            find_layer_block(blocks, "PtFl") || find_layer_block(blocks, "vscg");
    record->path_alone = (header.depth() != 8 || !fill_block) && !record->lists_channel(-2) &&
                         (!record->mask.present || record->mask.from_rendering);
    if (!record->folder_marker()) {
      // A CMYK document's adjustment may come to be applied to its inks, where its reader's
      // notes about RGB no longer hold: they wait for that to be decided.
      record->adjustment = decode_psd_adjustment(record->extra, record->additional_offset, record->psb, display_name(*record),
                                                 tones == PsdToneChannels::Cmyk ? record->deferred_notes : notes, tones);
      read_vector_mask(*record, blocks, width, height, notes);
      if (record->adjustment && record->knockout != 0) {
        record->knockout = 0;
        notes.push_back(knockout_not_drawn(*record));
      }
      if (!record->adjustment) {
        // A fill that cannot be read leaves the layer its stored pixels, which may turn out
        // to be empty: the note for that case waits beside the other until they are decoded.
        PsdFillPlace place = fill_place(*record, width, height, cmyk);
        place.linear_rgb = header.depth() == 32;
        place.lab = header.color() == PsdColorCode::Lab;
        place.lab_clipped = &lab_clipped;
        place.shape_fill_off = record->shape_fill_off;
        place.psb = record->psb;
        const bool stored = place.stored_pixels;
        record->fill = read_psd_fill_layer(record->extra, record->additional_offset, place, display_name(*record),
                                           stored ? record->deferred_notes : notes, &patterns, &pattern_copies);
        if (stored && !record->deferred_notes.empty()) {
          place.stored_pixels = false;
          read_psd_fill_layer(record->extra, record->additional_offset, place, display_name(*record),
                              record->deferred_empty_notes, &patterns, &pattern_copies);
        }
      }
      record->effects = read_psd_layer_effects(blocks, display_name(*record), notes, &patterns, &pattern_copies,
                                               &record->gradient_strokes, light, &record->effects_apart,
                                               header.depth() == 32);
      record->text = import_psd_text_layer(blocks, width, height, display_name(*record), notes);
      record->placed = read_placed_layer_transform(blocks);
      check_placed_original(*record, blocks, embedded, notes);
    } else if (record->path_alone) {
      // A group's mask is its stored rendering, but for a path a deep document holds alone.
      read_vector_mask(*record, blocks, width, height, notes);
    }
    if (record->divider != PsdSectionDivider::Bounding) {
      const bool folder_key = record->folder_marker() && record->divider_blend_key;
      const bool pass = folder_key && std::memcmp(record->divider_blend_key->data(), "pass", 4) == 0;
      if (record->blend_key_unknown && !pass)
        notes.push_back(fmt::format("\"{}\" uses an unsupported Photoshop layer blend mode key \"{}\". The layer was "
                                    "kept, but Quoril uses Normal for its blend mode, so its appearance may differ "
                                    "from Photoshop.",
                                    display_name(*record), escape_psd_key(record->blend_key)));
    }
    decide_vector_mask(*record, notes);
    if (record->vector_mask_key && !record->vector_mask && !record->folder_marker()) ++paths_lost;
    records.push_back(std::move(*record));
  }
  note_foreign_blending(records, header, notes);
  if (lab_clipped) note_lab_colors_clipped(notes);
  if (paths_lost > 0)
    notes.push_back(fmt::format("{} a vector mask. Its shape arrives exact to the pixel, as a layer mask you can paint "
                                "on or switch off, but the path behind it is not carried, so the shape cannot be "
                                "reshaped by moving its points.",
                                paths_lost == 1 ? std::string("One layer uses") : fmt::format("{} layers use", paths_lost)));
  unclip_over_open_adjustments(records, notes);
  auto tree =
      assemble_psd_layers(in, records, width, height, header, notes, cmyk, file_bytes, layout, grey_profiled, source,
                          photoshop_wrote, when);
  if (!tree) return tree;
  tree->embedded_files = std::move(embedded);
  return tree;
}

}  // namespace quoril
