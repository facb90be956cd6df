/*
 * Encodes adjustment settings as the big-endian tagged blocks in which a PSD file stores
 * adjustment layers. One visitor selects the encoder by the settings' type; the encoder fills a
 * payload field by field, and a shared wrapper adds the signature, key, length and padding.
 * Settings are brought into Photoshop's units on the way, mostly by scaling, clamping and
 * rounding. Most kinds give one block, two kinds give a pair placed back to back, and kinds with
 * no counterpart give no bytes. Solid fills take a separate path that returns a bare descriptor
 * for the caller to wrap.
 */
#include "io/psd/psd_adjustment_blocks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

#include "common/numeric.h"
#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_adjustment_import.h"
#include "records/fill_adjustment_records.h"

namespace quoril {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters without a length or terminator, so a four-byte code must be passed with
// its trailing spaces, as in "Crv ".
void put_code(Bytes& out, std::string_view code) { out.insert(out.end(), code.begin(), code.end()); }

// Clamping comes before rounding so the result fits 16 bits, provided the bounds do. Negative
// values are stored in two's complement: -100 becomes FF9C.
void put_i16(Bytes& out, double value, double lo, double hi) {
  put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(value, lo, hi)))));
}
void put_f32(Bytes& out, float value) { put32(out, std::bit_cast<std::uint32_t>(value)); }
// round(value x 255) of a level in 0..1, saturated to a byte.
std::uint32_t level_byte(double value) { return saturating_round<std::uint8_t>(std::max(value, 0.0) * 255.0); }

// The stored length includes the zero padding, so a reader that skips by it lands on the next
// block. A 7-byte payload is stored with length 8 and takes 20 bytes with its 12-byte header.
Bytes wrap_tagged_block(std::string_view key, const Bytes& payload) {
  Bytes out;
  put_code(out, "8BIM");
  put_code(out, key);
  const std::size_t padded = (payload.size() + 3) / 4 * 4;
  put32(out, static_cast<std::uint32_t>(padded));
  out.insert(out.end(), payload.begin(), payload.end());
  out.resize(out.size() + padded - payload.size(), 0);
  return out;
}

// ---- the kinds
void write_curve_points(Bytes& out, const AdjCurve& shown) {
  const AdjCurve curve = canvas_curve_for_psd(shown);
  // The stated count is capped at the size of the point array, and the number written must equal
  // the pairs that follow.
  const std::size_t count = std::min<std::size_t>(curve.count, curve.points.size());
  put16(out, static_cast<std::uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    // The output value y goes before the input value x; swapping the two lines would store the
    // inverse curve.
    put16(out, level_byte(std::clamp(double(curve.points[i].y), 0.0, 1.0)));
    put16(out, level_byte(std::clamp(double(curve.points[i].x), 0.0, 1.0)));
  }
}
// The comparison is exact and looks at the points, not the shape: a straight diagonal with a third
// point on it is not an identity and gets written.
bool identity_curve(const AdjCurve& c) {
  return c.count == 2 && c.points[0].x == 0 && c.points[0].y == 0 && c.points[1].x == 1 && c.points[1].y == 1;
}

Bytes levels(const LevelsData& d) {
  Bytes p;
  put16(p, 2);
  for (const float v : {d.input_black, d.input_white, d.output_black, d.output_white}) put16(p, v > 1 ? 255 : level_byte(v));
  // Gamma is stored in hundredths and held to 10..999, so 1.0 becomes 100 and 0.05 becomes 10.
  put16(p, static_cast<std::uint32_t>(std::clamp<long>(std::lround(double(d.gamma) * 100.0), 10, 999)));
  // The remaining 28 records are neutral: full input and output ranges and gamma 1.0. With the one
  // above they make 29 records of 10 bytes, 292 bytes with the leading field, which needs no
  // padding.
  for (int i = 0; i < 28; ++i)
    for (const std::uint32_t v : {0u, 255u, 0u, 255u, 100u}) put16(p, v);
  return wrap_tagged_block("levl", p);
}

// Curve 0 is written even when it is an identity; curves 1 to 3 are left out if they change
// nothing. The points go out twice, first in a list described by a bit mask, then after "Crv "
// with the curve's number before each. Both passes must follow the same selection and order.
Bytes curves(const CurvesData& d) {
  std::vector<std::uint32_t> written{0};
  for (std::uint32_t c = 1; c < 4; ++c)
    if (!identity_curve(d.curves[c])) written.push_back(c);
  // The braces make a vector holding one zero byte, which is part of the payload; parentheses
  // would make an empty vector and shift the fields after it.
  Bytes p{0};
  put16(p, 1);
  std::uint32_t mask = 0;
  // Bit c marks curve c: curves 0 and 2 give binary 101, or 5. The first list carries no curve
  // numbers, so the mask alone tells which curves follow.
  for (const std::uint32_t c : written) mask |= 1u << c;
  put32(p, mask);
  for (const std::uint32_t c : written) write_curve_points(p, d.curves[c]);
  put_code(p, "Crv ");
  put16(p, 4);
  put32(p, static_cast<std::uint32_t>(written.size()));
  for (const std::uint32_t c : written) {
    put16(p, c);
    write_curve_points(p, d.curves[c]);
  }
  return wrap_tagged_block("curv", p);
}

Bytes gradient_map(const GradientMapData& d) {
  Bytes p;
  put16(p, 1);
  p.push_back(d.reverse ? 1 : 0);
  p.push_back(0);
  write_descriptor_unicode(p, "Custom");
  // At most eight stops are written, and the count field uses the capped number so that it matches
  // the loop.
  const std::size_t stops = std::min<std::size_t>(d.stop_count, 8);
  put16(p, static_cast<std::uint32_t>(stops));
  for (std::size_t i = 0; i < stops; ++i) {
    const GradientMapStop& s = d.stops[i];
    // Positions run from 0 to 4096, so 0.5 is stored as 2048.
    put32(p, static_cast<std::uint32_t>(std::lround(std::clamp(double(s.position), 0.0, 1.0) * 4096.0)));
    put32(p, 50);
    put16(p, 0);
    // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 128 becomes
    // 32896.
    for (const std::uint8_t c : s.color) put16(p, c * 257u);
    put16(p, 0);
    put16(p, 0);
  }
  put16(p, 2);
  // The second stop list is constant, with the value 65535 at both ends of the 0..4096 range;
  // nothing in it comes from the settings.
  for (const std::uint32_t location : {0u, 4096u}) {
    put32(p, location);
    put32(p, 50);
    put16(p, 65535);
  }
  for (const std::uint32_t v : {2u, 4096u, 32u, 0u}) put16(p, v);
  put32(p, 0);
  put16(p, 0);
  put16(p, 0);
  put32(p, 2048);
  put16(p, 3);
  for (int i = 0; i < 4; ++i) put16(p, 0);
  for (int i = 0; i < 4; ++i) put16(p, 32768);
  put16(p, 0);
  return wrap_tagged_block("grdm", p);
}

// Returns two blocks in a row. The first carries whole-number settings for Photoshop, which lose
// precision; the second, under this program's own key, keeps the original floats. Code that
// handles the result must not expect a single block.
Bytes hue_saturation(const HslData& d) {
  Bytes p;
  put16(p, 2);
  p.insert(p.end(), 8, 0);
  for (const std::int16_t v : psd_hue_saturation_master(d)) put16(p, static_cast<std::uint16_t>(v));
  // Rows advance by 60 degrees and the first one wraps past 360. The three zeros written after
  // each row mean that no colour range is changed on its own; the master values carry the whole
  // adjustment.
  constexpr std::uint32_t kRanges[6][4] = {{315, 345, 15, 45},   {15, 45, 75, 105},    {75, 105, 135, 165},
                                           {135, 165, 195, 225}, {195, 225, 255, 285}, {255, 285, 315, 345}};
  for (const auto& range : kRanges) {
    for (const std::uint32_t v : range) put16(p, v);
    for (int i = 0; i < 3; ++i) put16(p, 0);
  }
  for (const std::uint32_t v : {0u, 100u, 50u, 60u, 100u, 50u, 120u, 100u, 50u, 180u, 100u, 50u, 240u, 100u, 50u,
                                300u, 100u, 50u})
    put16(p, v);
  Bytes out = wrap_tagged_block("hue2", p);
  Bytes own;
  // These floats are neither clamped nor rounded, and saturation stays on its own scale instead of
  // the compressed one used in the first block.
  for (const float v : {d.hue, d.saturation, d.lightness}) put_f32(own, v);
  const Bytes kept = wrap_tagged_block(kQuorilHueSaturationKey, own);
  out.insert(out.end(), kept.begin(), kept.end());
  return out;
}

Bytes black_white(const BlackWhiteData& d) {
  // The 10 must equal the items written directly in this descriptor: six colours, useTint,
  // tintColor and two preset entries. The three doubles belong to tintColor, which has its own
  // count of 3.
  Bytes p = begin_descriptor_block(10);
  write_descriptor_long(p, "Rd  ", d.reds);
  write_descriptor_long(p, "Yllw", d.yellows);
  write_descriptor_long(p, "Grn ", d.greens);
  write_descriptor_long(p, "Cyn ", d.cyans);
  write_descriptor_long(p, "Bl  ", d.blues);
  write_descriptor_long(p, "Mgnt", d.magentas);
  write_descriptor_bool(p, "useTint", d.tint);
  write_descriptor_object(p, "tintColor", "RGBC", 3);
  const char* keys[] = {"Rd  ", "Grn ", "Bl  "};
  for (int i = 0; i < 3; ++i) write_descriptor_double(p, keys[i], d.tint_color[i]);
  write_descriptor_long(p, "bwPresetKind", 4);
  write_descriptor_text(p, "blackAndWhitePresetFileName", "");
  return wrap_tagged_block("blwh", p);
}

Bytes color_lookup(const ColorLookupWire& d) {
  Bytes p;
  put16(p, 1);
  // The profile is optional and the item count follows it, 9 with it and 8 without. Adding or
  // dropping an entry means changing both numbers.
  Bytes body = begin_descriptor_block(d.profile ? 9 : 8);
  write_descriptor_enum(body, "lookupType", "colorLookupType", "3DLUT");
  write_descriptor_text(body, "Nm  ", d.name);
  write_descriptor_bool(body, "Dthr", d.dither);
  if (d.profile) write_descriptor_raw(body, "profile", *d.profile);
  write_descriptor_enum(body, "LUTFormat", "LUTFormatType", "LUTFormatCUBE");
  // An order of 1 selects blue first; any other value is written as red first.
  write_descriptor_enum(body, "dataOrder", "colorLookupOrder", d.data_order == 1 ? "bgrOrder" : "rgbOrder");
  write_descriptor_enum(body, "tableOrder", "colorLookupOrder", d.table_order == 1 ? "bgrOrder" : "rgbOrder");
  write_descriptor_raw(body, "LUT3DFileData", d.cube);
  write_descriptor_text(body, "LUT3DFileName", d.file_name);
  p.insert(p.end(), body.begin(), body.end());
  return wrap_tagged_block("clrL", p);
}

}  // namespace

// Hue stays in degrees, the other two become percentages, and the results are clamped and rounded.
// Positive saturation is compressed by s / (1 + s): 0.5 gives 33 and 1.0 gives 50, so 50 is the
// highest value written. Negative saturation is linear, -0.5 giving -50.
std::array<std::int16_t, 3> psd_hue_saturation_master(const HslData& d) {
  const auto percent = [](double v, double lo, double hi) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, lo, hi)));
  };
  const double s = std::clamp(double(d.saturation), -1.0, 1.0);
  return {percent(d.hue, -180, 180), percent((s > 0 ? s / (1 + s) : s) * 100.0, -100, 100),
          percent(double(d.lightness) * 100.0, -100, 100)};
}

// An empty result means that the kind has no block to write, so the caller has to allow for it. A
// kind newly added to the variant compiles without a branch here and falls into that last case.
std::vector<std::uint8_t> encode_psd_adjustment_layer(const AdjustmentKind& kind) {
  return std::visit(
      [](const auto& d) -> Bytes {
        using K = std::remove_cvref_t<decltype(d)>;
        Bytes p;
        if constexpr (std::is_same_v<K, LevelsData>) {
          return levels(d);
        } else if constexpr (std::is_same_v<K, CurvesData>) {
          return curves(d);
        } else if constexpr (std::is_same_v<K, BrightnessContrastData>) {
          // Both settings are stored in hundredths. The payload comes to 7 bytes, and the wrapper
          // pads it to 8.
          put_i16(p, double(d.brightness) * 100.0, -100, 100);
          put_i16(p, double(d.contrast) * 100.0, -100, 100);
          put16(p, 127);
          p.push_back(0);
          return wrap_tagged_block("brit", p);
        } else if constexpr (std::is_same_v<K, ColorBalanceData>) {
          for (const auto* range : {&d.shadows, &d.midtones, &d.highlights})
            for (const float v : *range) put_i16(p, double(v) * 100.0, -100, 100);
          p.push_back(d.preserve_luminosity ? 1 : 0);
          return wrap_tagged_block("blnc", p);
        } else if constexpr (std::is_same_v<K, PosterizeData>) {
          put16(p, std::clamp<std::uint32_t>(d.levels, 2, 255));
          return wrap_tagged_block("post", p);
        } else if constexpr (std::is_same_v<K, GradientMapData>) {
          return gradient_map(d);
        } else if constexpr (std::is_same_v<K, InvertData>) {
          return wrap_tagged_block("nvrt", p);
        } else if constexpr (std::is_same_v<K, ThresholdData>) {
          // The lower bound is 1, so a level of 0 is stored as 1.
          put16(p, std::clamp<std::uint32_t>(level_byte(d.level), 1, 255));
          return wrap_tagged_block("thrs", p);
        } else if constexpr (std::is_same_v<K, HslData>) {
          return hue_saturation(d);
        } else if constexpr (std::is_same_v<K, ExposureData>) {
          put16(p, 1);
          put_f32(p, d.exposure);
          put_f32(p, d.offset);
          put_f32(p, d.gamma);
          put16(p, 0);
          return wrap_tagged_block("expA", p);
        } else if constexpr (std::is_same_v<K, BlackWhiteData>) {
          return black_white(d);
        } else if constexpr (std::is_same_v<K, VibranceData>) {
          p = begin_descriptor_block(2);
          write_descriptor_long(p, "vibrance", d.vibrance);
          write_descriptor_long(p, "Strt", d.saturation);
          return wrap_tagged_block("vibA", p);
        } else if constexpr (std::is_same_v<K, ColorLookupWire>) {
          return color_lookup(d);
        } else if constexpr (std::is_same_v<K, ModernBrightnessContrastData>) {
          // The old-style block goes first with nothing but zeros; the real settings are in the
          // descriptor of the second block. The two must stay together in this order in the
          // returned bytes.
          Bytes out = wrap_tagged_block("brit", Bytes(8, 0));
          p = begin_descriptor_block(7);
          write_descriptor_long(p, "Vrsn", 1);
          write_descriptor_long(p, "Brgh", std::clamp(d.brightness, -150, 150));
          write_descriptor_long(p, "Cntr", std::clamp(d.contrast, -50, 100));
          write_descriptor_long(p, "means", 127);
          write_descriptor_bool(p, "Lab ", false);
          write_descriptor_bool(p, "useLegacy", false);
          write_descriptor_bool(p, "Auto", d.auto_mode);
          const Bytes second = wrap_tagged_block("CgEd", p);
          out.insert(out.end(), second.begin(), second.end());
          return out;
        } else if constexpr (std::is_same_v<K, PhotoFilterData>) {
          put16(p, 2);
          put16(p, 7);
          put16(p, d.lightness);
          put16(p, static_cast<std::uint16_t>(d.a));
          put16(p, static_cast<std::uint16_t>(d.b));
          put16(p, 0);
          put32(p, d.density);
          p.push_back(d.preserve_luminosity ? 1 : 0);
          // The fields add up to 17 bytes, six of 2, one of 4 and one of 1, which the wrapper pads
          // to 20.
          return wrap_tagged_block("phfl", p);
        } else if constexpr (std::is_same_v<K, SelectiveColorData>) {
          put16(p, 1);
          put16(p, d.method == 1 ? 1 : 0);
          p.insert(p.end(), 8, 0);
          for (const auto& row : d.ranges)
            for (const std::int16_t v : row) put_i16(p, v, -100, 100);
          return wrap_tagged_block("selc", p);
        } else if constexpr (std::is_same_v<K, ChannelMixerData>) {
          put16(p, 1);
          put16(p, d.monochrome ? 1 : 0);
          for (const auto& row : d.rows)
            for (const std::int16_t v : row) put_i16(p, v, -200, 200);
          return wrap_tagged_block("mixr", p);
        } else {
          return {};  // the live filters have no Photoshop adjustment
        }
      },
      static_cast<const AdjustmentKindVariant&>(kind));
}

// Returns the descriptor without signature, key or length, so it must not be treated like the
// blocks above. It pads itself to a multiple of four because it does not pass through the wrapper.
// The fourth byte of the colour is not stored.
std::vector<std::uint8_t> encode_psd_solid_fill(const Rgba8Bytes& colour) {
  std::vector<std::uint8_t> out = begin_descriptor_block(1);
  write_descriptor_rgb(out, "Clr ", colour[0], colour[1], colour[2]);
  while (out.size() % 4) out.push_back(0);
  return out;
}

}  // namespace quoril
