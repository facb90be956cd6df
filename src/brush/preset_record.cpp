/*
 * Copies a brush preset into its stored record and back. Saving fills the base fields and then the
 * extras, with the version deciding whether the newest extras are written. Loading starts from the
 * default preset, repairs images, curves and angles one by one, reads an extra only if the version
 * carries it, and finishes with the range clamp over the whole preset. The stored_* helpers and
 * sanitize_pack_name run in both directions, so written and loaded values obey the same limits.
 * Nothing here keeps state between calls.
 */
#include "brush/preset_record.h"
#include "common/numeric.h"

#include "brush/procedural_images.h"
#include "common/utf8_encode.h"
#include "records/brush_records.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quoril {
namespace {


// Brush blend codes leave Pass Through (index 26) out.
uint32_t blend_code(uint8_t index) {
  // Indices 27..30 move down by one to close the gap, so 30 is stored as 29. Index 26 and anything
  // above 30 are stored as 0.
  if (index <= 25) return index;
  if (index == 26) return 0;
  return index <= 30 ? index - 1u : 0u;
}
// The inverse of blend_code: codes 26..29 return as 27..30, and an unknown code becomes 0. Index
// 26 can therefore never come out of a record.
uint8_t blend_index(uint32_t code) {
  if (code > 29) return 0;
  return static_cast<uint8_t>(code <= 25 ? code : code + 1);
}

TipData tip_data(const TipImage& tip) { return TipData{tip.width, tip.height, tip.pixels}; }

// Guards the pixel buffers against a stored size that does not fit them. Zero sides are refused
// first, which also keeps the division below valid, and the division detects a product that would
// overflow 64 bits.
bool image_size_matches(uint64_t w, uint64_t h, std::size_t count) {
  if (w == 0 || h == 0) return false;
  if (w > UINT64_MAX / h) return false;
  return w * h == count;
}

// Gives null when the size and the pixel count disagree; callers have to handle that case.
SharedTip tip_from_data(const TipData& t) {
  if (!image_size_matches(t.width, t.height, t.pixels.size())) return nullptr;
  return std::make_shared<const TipImage>(TipImage{t.width, t.height, t.pixels});
}

SharedGrain grain_from_data(const GrainData& g) {
  if (!image_size_matches(g.width, g.height, g.pixels.size())) return nullptr;
  GrainTexture t;
  t.width = g.width;
  t.height = g.height;
  t.pixels = g.pixels;
  t.scale = std::isfinite(g.scale) ? g.scale : 1.0f;
  t.strength = std::isfinite(g.depth) ? g.depth : 1.0f;
  // The mode is limited before the cast, so a stored 7 becomes mode 2 instead of an enum value the
  // code does not know.
  t.mode = static_cast<GrainMode>(std::min<uint32_t>(g.mode, 2));
  // The stored pixels are the unadjusted ones. Without an adjustment they are used directly;
  // otherwise readjust_texture computes the visible pixels and keeps the originals as the source.
  // A NaN brightness or contrast fails the == test and takes the second path.
  if (g.brightness == 0.0f && g.contrast == 0.0f && !g.invert) return std::make_shared<const GrainTexture>(std::move(t));
  return std::make_shared<const GrainTexture>(readjust_texture(t, g.invert, g.brightness, g.contrast));
}

DynamicsData dynamics_data(const Dynamics& d) {
  return DynamicsData{d.enabled, d.curve, d.minimum, d.speed, d.tilt, d.jitter};
}

Dynamics dynamics_from_data(const DynamicsData& d) {
  Dynamics out;
  out.enabled = d.enabled;
  // The finite check is needed because std::clamp passes NaN through unchanged.
  const auto unit = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
  out.minimum = unit(d.minimum);
  out.speed = unit(d.speed);
  out.tilt = unit(d.tilt);
  out.jitter = unit(d.jitter);
  // A curve that breaks the valid-curve rule (which would read out of range or give NaN
  // dabs) loads as the linear gamma; a gamma is kept within its range.
  if (const auto* g = std::get_if<PressureGamma>(&d.curve)) {
    out.curve = PressureGamma{std::isfinite(g->exponent)
                                  ? std::clamp(g->exponent, kPressureGammaMin, kPressureGammaMax)
                                  : 1.0f};
  } else {
    std::vector<CurvePoint> pts = std::get<PressurePoints>(d.curve).points;
    // The list is cut before the points are clamped and sorted, so the points kept are the first
    // ones in stored order, not those with the lowest x.
    if (pts.size() > kPressurePointsMax) pts.resize(kPressurePointsMax);
    for (CurvePoint& p : pts) {
      p.x = std::isfinite(p.x) ? std::clamp(p.x, 0.0f, 1.0f) : 0.0f;
      p.y = std::isfinite(p.y) ? std::clamp(p.y, 0.0f, 1.0f) : 0.0f;
    }
    // Clamping can give several points the same x: 1.5 and 1.0 both end at 1.0. The stable sort
    // keeps such points in stored order. Sorting must come after clamping and before the validity
    // check, which sees the final list.
    std::stable_sort(pts.begin(), pts.end(), [](CurvePoint a, CurvePoint b) { return a.x < b.x; });
    if (is_valid_pressure_points(pts)) {
      out.curve = PressurePoints{std::move(pts)};
    } else {
      out.curve = PressureGamma{1.0f};
    }
  }
  return out;
}

// Brings an angle into the half turn on either side of zero. std::fmod keeps the sign of its
// input, so negatives are lifted by a full turn before the upper half is folded down: 5.0 becomes
// about -1.28, and -4.0 becomes about 2.28.
float wrap_angle(float v) {
  if (!std::isfinite(v)) return 0.0f;
  float a = std::fmod(v, kTwoPi);
  if (a < 0.0f) a += kTwoPi;
  if (a > kPi) a -= kTwoPi;
  return a;
}

float taper(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 200.0f) : 0.0f; }

// Finite values clamped into lo..hi; non-finite values take `fallback`.
void clamp_field(float& v, float lo, float hi, float fallback) {
  v = std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// Decodes one code point at i and moves i past it; i must be inside the text. A stray byte, or a
// lead byte whose sequence runs past the end, is taken alone with its byte value. So i always
// advances by at least one and the caller's loop ends.
uint32_t utf8_next(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  // The mask strips the length bits from the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. The bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = len == 1 ? b : (b & (0x7F >> len));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// These are the code points with the Unicode White_Space property. Zero-width characters such as
// U+200B are not among them and survive the trim.
bool is_unicode_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

float stored_auto_spacing_coefficient(float v) {
  return std::isfinite(v) ? std::clamp(v, 0.25f, 2.0f) : 1.0f;
}
float stored_tail_aggressiveness(float v) {
  return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}
float stored_stabilizer_delay(float v) {
  return std::isfinite(v) ? std::clamp(v, 0.0f, 64.0f) : 0.0f;
}
float stored_delay_aux(float v) {
  // Zero and negative values count as unset and give 0.15, not the lower bound. A small positive
  // value such as 0.01 is raised to 0.05.
  return std::isfinite(v) && v > 0.0f ? std::clamp(v, 0.05f, 1.0f) : 0.15f;
}

std::string sanitize_pack_name(std::string_view text) {
  std::vector<uint32_t> cps;
  for (std::size_t i = 0; i < text.size();) cps.push_back(utf8_next(text, i));
  std::size_t first = 0, last = cps.size();
  while (first < last && is_unicode_space(cps[first])) ++first;
  while (last > first && is_unicode_space(cps[last - 1])) --last;
  std::string out;
  std::size_t kept = 0;
  // The limit counts characters that are kept, not bytes, so the result can reach 512 bytes.
  // Cutting between whole code points never splits a UTF-8 sequence.
  for (std::size_t k = first; k < last && kept < 128; ++k) {
    const uint32_t c = cps[k];
    // Drops the control ranges 0..31 and 127..159. Inner spaces stay, but an inner tab vanishes
    // without a replacement: "a", tab, "b" becomes "ab".
    if (c >= 32 && (c < 127 || c >= 160)) {
      append_utf8(out, c);
      ++kept;
    }
  }
  return out;
}

GrainData grain_data_from_texture(const GrainTexture& t) {
  GrainData g;
  g.width = t.width;
  g.height = t.height;
  // Saves the pixels from before any adjustment, next to the brightness, contrast and invert
  // values. Storing the adjusted pixels would apply the adjustment a second time on the next load.
  g.pixels = t.source ? *t.source : t.pixels;
  g.scale = t.scale;
  g.depth = t.strength;
  g.mode = static_cast<uint32_t>(t.mode);
  g.brightness = t.brightness;
  g.contrast = t.contrast;
  g.invert = t.invert;
  return g;
}

// Values are copied as they are, except for those that pass through a stored_* helper, blend_code
// or sanitize_pack_name. The version only gates the extras from 18 on; the older ones are filled
// for every version.
BrushRecord brush_data_from_preset(const BrushPreset& p, uint32_t version) {
  BrushRecord r;
  BrushData& d = r.data;
  d.name = p.name;
  if (p.tip) d.tip = tip_data(*p.tip);
  d.size = p.size;
  d.spacing = p.spacing;
  d.hardness = p.hardness;
  d.opacity = p.opacity;
  d.flow = p.flow;
  d.size_dynamics = dynamics_data(p.size_dynamics);
  d.flow_dynamics = dynamics_data(p.flow_dynamics);
  d.roundness_dynamics = dynamics_data(p.roundness_dynamics);
  d.tip_angle = TipAngleData{static_cast<uint32_t>(p.angle_mode), p.angle, p.angle_jitter};
  d.stabilizer = p.stabilization;
  if (p.grain) d.grain = grain_data_from_texture(*p.grain);
  if (p.dual_tip) d.dual_tip = grain_data_from_texture(*p.dual_tip);
  d.scatter = p.scatter;
  d.scatter_count = p.scatter_count;
  d.paper_grain = p.tooth_amount;
  d.smudge = p.smudge;
  d.smudge_alt = p.blur;
  d.category = p.category;
  d.roundness = p.roundness;
  d.start_taper = p.taper_in;
  d.flick_length = p.taper_out;
  d.edge_softness = p.edge_softness;
  d.post_correction = p.end_smoothing;
  d.invert_tip = p.tip_invert;
  d.mirror_tip_x = p.tip_flip_x;
  d.mirror_tip_y = p.tip_flip_y;
  // The order hue, saturation, value must match the indices read in preset_from_brush_data.
  d.stamp_color_jitter = {p.dab_hue_jitter, p.dab_saturation_jitter, p.dab_value_jitter};
  d.stroke_color_jitter = {p.stroke_hue_jitter, p.stroke_saturation_jitter, p.stroke_value_jitter};

  BrushDataExtras& x = r.extras;
  x.stabilizer_speed_mode = p.stabilizer_speed_mode;
  x.post_correction_bezier = p.smooth_outline;
  x.post_correct_by_speed = p.speed_adaptive_smoothing;
  x.size_on_screen = p.size_on_screen;
  x.scatter_size_factor = p.scatter_size;
  x.scatter_concentration = p.scatter_shape;
  x.texture_rotation = p.grain_rotation;
  x.random_mirror_x = p.random_flip_x;
  x.random_mirror_y = p.random_flip_y;
  x.darken_overlap = p.darken_overlap;
  // Each pointer is dereferenced, so extra_tips must not hold null. The loader keeps this rule by
  // skipping tips that fail to convert.
  for (const SharedTip& t : p.extra_tips) x.extra_tips.push_back(tip_data(*t));
  x.blend_mode = blend_code(p.blend_mode);
  x.tip_set_order = p.cycle_tips ? 1 : 0;
  x.ribbon = p.ribbon;
  x.paint_amount = p.paint_amount;
  x.paint_density = p.paint_density;
  x.color_stretch = p.color_stretch;
  x.mixing_value_4 = p.mix_extra;
  x.color_mixing = p.perceptual ? 1 : 0;
  x.mixing_brightness = p.perceptual_strength;
  // Below the needed version, the extras in this and the following blocks keep the defaults of a
  // new record.
  if (version >= 18) {
    x.auto_spacing = p.auto_spacing;
    x.auto_spacing_factor = stored_auto_spacing_coefficient(p.auto_spacing_coefficient);
  }
  if (version >= 19) x.stabilizer_tail = stored_tail_aggressiveness(p.tail_aggressiveness);
  if (version >= 20) {
    x.delay = stored_stabilizer_delay(p.stabilizer_delay);
    x.delay_aux = stored_delay_aux(p.delay_aux);
  }
  if (version >= 21) x.v21_text = sanitize_pack_name(p.pack_name);
  return r;
}

BrushData brush_data_base_from_preset(const BrushPreset& preset) {
  // The version gates touch only the extras, which are dropped here, so the base data is the same
  // for any version. 17 skips all the gated work.
  return brush_data_from_preset(preset, 17).data;
}

BrushPreset preset_from_brush_data(const BrushRecord& r, uint32_t version) {
  const BrushData& d = r.data;
  const BrushDataExtras& x = r.extras;
  BrushPreset p = default_brush_preset();
  p.name = d.name;
  p.category = d.category;
  // A record without a tip keeps the default preset's tip, while a tip whose size does not match
  // its pixels sets it to null.
  if (d.tip) p.tip = tip_from_data(*d.tip);
  p.size = d.size;
  p.spacing = d.spacing;
  p.hardness = d.hardness;
  p.opacity = d.opacity;
  p.flow = d.flow;
  p.size_dynamics = dynamics_from_data(d.size_dynamics);
  p.flow_dynamics = dynamics_from_data(d.flow_dynamics);
  p.roundness_dynamics = dynamics_from_data(d.roundness_dynamics);
  p.angle_mode = static_cast<AngleMode>(std::min<uint32_t>(d.tip_angle.mode, 2));
  p.angle = wrap_angle(d.tip_angle.angle);
  p.angle_jitter = d.tip_angle.jitter;
  p.stabilization = d.stabilizer;
  if (d.grain) p.grain = grain_from_data(*d.grain);
  if (d.dual_tip) p.dual_tip = grain_from_data(*d.dual_tip);
  p.scatter = d.scatter;
  // At least one, so a stored 0 becomes 1; a stored 40 becomes 16.
  p.scatter_count = std::clamp<uint32_t>(d.scatter_count, 1, 16);
  p.tooth_amount = d.paper_grain;
  // Either stored flag turns on smudge, and blur is always cleared. Saving a loaded preset
  // therefore writes smudge_alt as false.
  p.smudge = d.smudge || d.smudge_alt;
  p.blur = false;
  p.roundness = d.roundness;
  p.taper_in = taper(d.start_taper);
  p.taper_out = taper(d.flick_length);
  p.edge_softness = d.edge_softness;
  p.end_smoothing = d.post_correction;
  p.tip_invert = d.invert_tip;
  p.tip_flip_x = d.mirror_tip_x;
  p.tip_flip_y = d.mirror_tip_y;
  p.dab_hue_jitter = d.stamp_color_jitter[0];
  p.dab_saturation_jitter = d.stamp_color_jitter[1];
  p.dab_value_jitter = d.stamp_color_jitter[2];
  p.stroke_hue_jitter = d.stroke_color_jitter[0];
  p.stroke_saturation_jitter = d.stroke_color_jitter[1];
  p.stroke_value_jitter = d.stroke_color_jitter[2];
  // From here on a field is read only if the file version carries it. A version 9 record, for
  // example, takes the scatter pair but leaves grain_rotation at its default, whatever the extras
  // hold.
  if (version >= 7) {
    p.stabilizer_speed_mode = static_cast<uint8_t>(std::min<uint32_t>(x.stabilizer_speed_mode, 2));
    p.smooth_outline = x.post_correction_bezier;
    p.speed_adaptive_smoothing = x.post_correct_by_speed;
  }
  if (version >= 8) p.size_on_screen = x.size_on_screen;
  if (version >= 9) {
    p.scatter_size = x.scatter_size_factor;
    p.scatter_shape = x.scatter_concentration;
  }
  // The final range clamp does not cover this field, so non-finite values have to be caught here.
  if (version >= 10) p.grain_rotation = std::isfinite(x.texture_rotation) ? x.texture_rotation : 0.0f;
  if (version >= 11) {
    p.random_flip_x = x.random_mirror_x;
    p.random_flip_y = x.random_mirror_y;
  }
  if (version >= 12) p.darken_overlap = x.darken_overlap;
  if (version >= 13) {
    for (const TipData& t : x.extra_tips) {
      // A tip that fails the size check is left out, so the tips after it move up one place.
      if (SharedTip tip = tip_from_data(t)) p.extra_tips.push_back(std::move(tip));
    }
  }
  if (version >= 14) p.blend_mode = blend_index(x.blend_mode);
  // Any stored value other than 1 means no cycling.
  if (version >= 15) p.cycle_tips = x.tip_set_order == 1;
  if (version >= 16) p.ribbon = x.ribbon;
  if (version >= 17) {
    p.paint_amount = x.paint_amount;
    p.paint_density = x.paint_density;
    p.color_stretch = x.color_stretch;
    p.mix_extra = x.mixing_value_4;
    p.perceptual = x.color_mixing == 1;
    p.perceptual_strength = x.mixing_brightness;
  }
  if (version >= 18) {
    p.auto_spacing = x.auto_spacing;
    p.auto_spacing_coefficient = stored_auto_spacing_coefficient(x.auto_spacing_factor);
  }
  if (version >= 19) p.tail_aggressiveness = stored_tail_aggressiveness(x.stabilizer_tail);
  if (version >= 20) {
    p.stabilizer_delay = stored_stabilizer_delay(x.delay);
    p.delay_aux = stored_delay_aux(x.delay_aux);
  }
  if (version >= 21) p.pack_name = sanitize_pack_name(x.v21_text);
  // Has to come last: fields such as size, spacing and opacity were copied raw above and get their
  // only check here.
  clamp_preset_to_editor_ranges(p);
  return p;
}

void clamp_preset_to_editor_ranges(BrushPreset& p) {
  // Fallbacks come from a plainly constructed BrushPreset, not from default_brush_preset(), which
  // the loader starts from.
  const BrushPreset def;
  // Ranges of the brush editor's own controls; a loaded value outside them (for example a
  // size of a million with a tiny spacing) would let one stroke stall the stamp worker.
  clamp_field(p.size, 1.0f, 2000.0f, def.size);
  clamp_field(p.spacing, 0.001f, 4.0f, def.spacing);
  clamp_field(p.hardness, 0.0f, 1.0f, def.hardness);
  clamp_field(p.opacity, 0.0f, 1.0f, def.opacity);
  clamp_field(p.flow, 0.0f, 1.0f, def.flow);
  clamp_field(p.stabilization, 0.0f, 0.95f, def.stabilization);
  clamp_field(p.roundness, 0.05f, 1.0f, def.roundness);
  clamp_field(p.angle_jitter, 0.0f, 1.0f, def.angle_jitter);
  clamp_field(p.scatter, 0.0f, 1.0f, def.scatter);
  clamp_field(p.scatter_size, 0.05f, 1.0f, def.scatter_size);
  clamp_field(p.scatter_shape, 0.0f, 1.0f, def.scatter_shape);
  clamp_field(p.tooth_amount, 0.0f, 1.0f, def.tooth_amount);
  clamp_field(p.edge_softness, 0.0f, 1.5f, def.edge_softness);
  clamp_field(p.end_smoothing, 0.0f, 1.0f, def.end_smoothing);
  for (float* j : {&p.dab_hue_jitter, &p.dab_saturation_jitter, &p.dab_value_jitter,
                   &p.stroke_hue_jitter, &p.stroke_saturation_jitter, &p.stroke_value_jitter,
                   &p.paint_amount, &p.paint_density, &p.color_stretch}) {
    // These fields fall back to 0, not to the value in def.
    clamp_field(*j, 0.0f, 1.0f, 0.0f);
  }
  clamp_field(p.perceptual_strength, -1.0f, 1.0f, 0.0f);
  // Only finiteness is enforced here; any finite value is kept without a range.
  if (!std::isfinite(p.mix_extra)) p.mix_extra = 0.0f;
}

}  // namespace quoril
