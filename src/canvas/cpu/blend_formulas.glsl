// Compositing formulas shared by the GPU shaders and the CPU reference compositor.
//
// This file is compiled twice: as GLSL 4.50 inside every compositing shader, and as C++
// inside canvas/cpu/glsl_prelude.h, which supplies vec3, vec4, uint and the built-ins used
// here. Keep to the common subset: float literals with an f suffix, .x/.y/.z/.w members
// only (no swizzles), no in/out qualifiers, every function declared before use.
//
// Colour conventions: levels hold premultiplied RGBA in linear light; the blend modes
// evaluate their functions on straight sRGB-encoded colour (below). Blend codes are those of the
// layer uniform (0..30 the named modes, 50 the onion ghost tint, 51 a pass-through folder),
// plus kStoredMixing when the document mixes on its stored values: the pass then mixes
// premultiplied sRGB-encoded colour (opacity, masks, edges and the mode's share alike) and
// hands the level back in linear light. A mode's code plus kLinearModes mixes in linear light
// as a plain code does, but its function reads and gives straight linear colour, as documents
// kept in float (linear light throughout) draw their modes.

float srgb_encode_c(float c) {
  c = clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * pow(c, 1.0f / 2.4f) - 0.055f;
}
float srgb_decode_c(float c) {
  return c <= 0.04045f ? c / 12.92f : pow((c + 0.055f) / 1.055f, 2.4f);
}
vec3 srgb_encode(vec3 c) { return vec3(srgb_encode_c(c.x), srgb_encode_c(c.y), srgb_encode_c(c.z)); }
vec3 srgb_decode(vec3 c) { return vec3(srgb_decode_c(c.x), srgb_decode_c(c.y), srgb_decode_c(c.z)); }

float lum_of(vec3 c) { return 0.3f * c.x + 0.59f * c.y + 0.11f * c.z; }

vec3 rgb_of(vec4 v) { return vec3(v.x, v.y, v.z); }

// Straight colour of a premultiplied pixel; black where it is fully transparent.
vec3 unpremultiply(vec4 p) {
  if (p.w <= 0.0f) return vec3(0.0f);
  return clamp(rgb_of(p) / p.w, vec3(0.0f), vec3(1.0f));
}

// The separable mode functions B(d, s) on straight sRGB-encoded colour in 0..1, d the
// backdrop and s the source, as the modes are defined on 8-bit values.
float color_dodge_c(float d, float s) {
  if (d <= 0.0f) return 0.0f;
  if (s >= 0.999999f) return 1.0f;
  return min(1.0f, d / max(1.0f - s, 1e-6f));
}
float color_burn_c(float d, float s) {
  if (d >= 0.999999f) return 1.0f;
  if (s <= 0.0f) return 0.0f;
  return 1.0f - min(1.0f, (1.0f - d) / max(s, 1e-6f));
}
float hard_light_c(float d, float s) {
  if (s <= 0.5f) return 2.0f * s * d;
  return 1.0f - 2.0f * (1.0f - s) * (1.0f - d);
}
float soft_light_c(float d, float s) {
  if (s <= 0.5f) return d - (1.0f - 2.0f * s) * d * (1.0f - d);
  float dd = d <= 0.25f ? ((16.0f * d - 12.0f) * d + 4.0f) * d : sqrt(d);
  return d + (2.0f * s - 1.0f) * (dd - d);
}
// Soft Light as layered Photoshop files are drawn: the same below half of the source, but
// the square root over the whole backdrop above it, so a dark backdrop under a light source
// lifts further (a backdrop at 2 of 255 under a source at 228 comes to 19, not 7).
float soft_light_photoshop_c(float d, float s) {
  if (s <= 0.5f) return d - (1.0f - 2.0f * s) * d * (1.0f - d);
  return d + (2.0f * s - 1.0f) * (sqrt(d) - d);
}
float divide_c(float d, float s) { return min(d / max(s, 1e-6f), 1.0f); }
// Vivid Light: Color Burn by twice the source below half, Color Dodge by twice what lies past
// half above it. As under those, a full backdrop channel stays full under an empty source and
// an empty one stays empty under a full source.
float vivid_light_c(float d, float s) {
  if (s <= 0.5f) return 1.0f - min((1.0f - d) / max(2.0f * s, 1e-6f), 1.0f);
  return min(d / max(2.0f * (1.0f - s), 1e-6f), 1.0f);
}
float pin_light_c(float d, float s) {
  if (s <= 0.5f) return min(d, 2.0f * s);
  return max(d, 2.0f * s - 1.0f);
}
// Vivid Light thresholded at half: full wherever the two add up to full, except that a full or
// empty backdrop channel stays as it is (Vivid Light keeps those at any source). On 8-bit values
// the sum is a whole number of levels: half a level of slack keeps the threshold where it is for
// values that arrive a hair off their level.
float hard_mix_c(float d, float s) {
  if (d >= 0.999999f) return 1.0f;
  if (d <= 0.0f) return 0.0f;
  return s + d >= 1.0f - 0.5f / 255.0f ? 1.0f : 0.0f;
}

vec3 clip_color(vec3 c) {
  float l = lum_of(c);
  float n = min(min(c.x, c.y), c.z);
  float x = max(max(c.x, c.y), c.z);
  if (n < 0.0f) c = vec3(l) + (c - vec3(l)) * (l / max(l - n, 1e-6f));
  if (x > 1.0f) c = vec3(l) + (c - vec3(l)) * ((1.0f - l) / max(x - l, 1e-6f));
  return c;
}
vec3 set_lum(vec3 c, float l) { return clip_color(c + vec3(l - lum_of(c))); }
float sat_of(vec3 c) { return max(max(c.x, c.y), c.z) - min(min(c.x, c.y), c.z); }
vec3 set_sat(vec3 c, float s) {
  float n = min(min(c.x, c.y), c.z);
  float x = max(max(c.x, c.y), c.z);
  if (x <= n) return vec3(0.0f);
  return (c - vec3(n)) * (s / (x - n));
}

// The last blend code with a mode function; codes past it (but the pass-through folder's)
// lay the source on as Normal.
const uint kLastModeCode = 30u;

// The blend function B(backdrop, source) of a blend code, on straight sRGB-encoded colour
// in 0..1 (as layered files and other painting programs define the modes).
vec3 blend_rgb(uint code, vec3 b, vec3 s) {
  switch (code) {
    case 1u: return b * s;
    case 2u: return b + s - b * s;
    case 3u: return vec3(hard_light_c(s.x, b.x), hard_light_c(s.y, b.y), hard_light_c(s.z, b.z));
    case 4u: return min(b, s);
    case 5u: return max(b, s);
    case 6u: return vec3(color_dodge_c(b.x, s.x), color_dodge_c(b.y, s.y), color_dodge_c(b.z, s.z));
    case 7u: return vec3(color_burn_c(b.x, s.x), color_burn_c(b.y, s.y), color_burn_c(b.z, s.z));
    case 8u: return min(b + s, vec3(1.0f));
    case 9u: return max(b + s - vec3(1.0f), vec3(0.0f));
    case 10u: return vec3(hard_light_c(b.x, s.x), hard_light_c(b.y, s.y), hard_light_c(b.z, s.z));
    case 11u: return vec3(soft_light_c(b.x, s.x), soft_light_c(b.y, s.y), soft_light_c(b.z, s.z));
    case 12u: return abs(b - s);
    case 13u: return b + s - 2.0f * b * s;
    case 14u: return set_lum(set_sat(s, sat_of(b)), lum_of(b));
    case 15u: return set_lum(set_sat(b, sat_of(s)), lum_of(b));
    case 16u: return set_lum(s, lum_of(b));
    case 17u: return set_lum(b, lum_of(s));
    case 18u: return max(b - s, vec3(0.0f));
    case 19u: return vec3(divide_c(b.x, s.x), divide_c(b.y, s.y), divide_c(b.z, s.z));
    case 20u: return vec3(vivid_light_c(b.x, s.x), vivid_light_c(b.y, s.y), vivid_light_c(b.z, s.z));
    case 21u: return clamp(b + 2.0f * s - vec3(1.0f), vec3(0.0f), vec3(1.0f));
    case 22u: return vec3(pin_light_c(b.x, s.x), pin_light_c(b.y, s.y), pin_light_c(b.z, s.z));
    case 23u: return vec3(hard_mix_c(b.x, s.x), hard_mix_c(b.y, s.y), hard_mix_c(b.z, s.z));
    case 24u: return lum_of(b) <= lum_of(s) ? b : s;
    case 25u: return lum_of(b) >= lum_of(s) ? b : s;
    case 27u: return clamp(b + s - vec3(0.5f), vec3(0.0f), vec3(1.0f));
    case 28u: return clamp(b - s + vec3(0.5f), vec3(0.0f), vec3(1.0f));
    // The softer hard mix: a ramp of slope 3 in the backdrop instead of a step.
    case 29u: return clamp(3.0f * b - 2.0f * (vec3(1.0f) - s), vec3(0.0f), vec3(1.0f));
    case 30u:
      return vec3(soft_light_photoshop_c(b.x, s.x), soft_light_photoshop_c(b.y, s.y), soft_light_photoshop_c(b.z, s.z));
    default: return s;
  }
}

// A pixel as the mode functions see it: straight sRGB-encoded colour, with values at the ends
// taken as exactly 0 or 1. Premultiplied 8-bit storage keeps a colour only to a stored level,
// and dividing by alpha magnifies that near white: white at alpha 191 reads 254.46, at alpha 13
// about 253.2. The modes that test for 0 or 1, or divide by what is left of 1, must not turn
// that into a hard pure-colour fringe, so a channel reads as full where its stored byte would
// be full colour's at the pixel's alpha (the alpha taken as the nearest byte, as storage holds
// it), and no further: one byte below full colour's is another colour (254 at alpha 254 reads
// 254.44), though at low alpha several straight values share full colour's byte and all read
// as full. When opaque that is half a level. Black is stored exactly.
float snap_end(float v, float top) {
  const float half_level = 0.5f / 255.0f;
  return v >= 1.0f - top ? 1.0f : (v <= half_level ? 0.0f : v);
}
// How far below 1 a straight encoded channel of a translucent pixel still reads as full: the
// encoded colour halfway between full colour's stored byte at `alpha` and the byte below it.
float white_tolerance(float alpha) {
  float a = clamp(floor(alpha * 255.0f + 0.5f), 1.0f, 255.0f) / 255.0f;
  float white_byte = floor(srgb_encode_c(a) * 255.0f + 0.5f);
  return 1.0f - srgb_encode_c(srgb_decode_c((white_byte - 0.5f) / 255.0f) / a);
}
// The tolerance is never wider than 0.019 (at the faintest alpha), so a pixel whose channels
// all lie below 0.97 (0.94 in linear values) need not work it out.
float top_tolerance(vec3 c, float alpha, float below) {
  if (alpha >= 1.0f) return 0.5f / 255.0f;
  return max(max(c.x, c.y), c.z) < below ? 0.0f : white_tolerance(alpha);
}
vec3 mode_input(vec4 p) {
  vec3 e = srgb_encode(unpremultiply(p));
  float top = top_tolerance(e, p.w, 0.97f);
  return vec3(snap_end(e.x, top), snap_end(e.y, top), snap_end(e.z, top));
}

// The same for a document whose modes work on linear values: the straight linear colour, its
// ends snapped where mode_input snaps them. The top end is the encoded one's width through the
// decode's slope at white, so the same stored pixels snap.
const float kDecodeSlopeAtWhite = 2.2749f;
vec3 linear_mode_input(vec4 p) {
  vec3 u = unpremultiply(p);
  float top = top_tolerance(u, p.w, 0.94f) * kDecodeSlopeAtWhite;
  const float bottom = 0.5f / 255.0f / 12.92f;
  return vec3(u.x >= 1.0f - top ? 1.0f : (u.x <= bottom ? 0.0f : u.x),
              u.y >= 1.0f - top ? 1.0f : (u.y <= bottom ? 0.0f : u.y),
              u.z >= 1.0f - top ? 1.0f : (u.z <= bottom ? 0.0f : u.z));
}

// Deterministic per-pixel value in [0, 1) of a canvas pixel, for Dissolve: a pattern that
// repeats every 256 pixels and stays fixed to the canvas.
float dissolve_noise(uint x, uint y) {
  uint h = (x & 255u) * 374761393u + (y & 255u) * 668265263u;
  h = h ^ (h >> 13u);
  h = h * 1274126177u;
  return float((h & 65535u) ^ (h >> 16u)) * (1.0f / 65536.0f);
}

// The ghost's drawing recoloured toward its tint, keeping its shading.
vec3 ghost_tint_rgb(vec3 s, vec3 tint) { return mix(s, tint, 0.5f); }

const uint kStoredMixing = 256u;
const uint kLinearModes = 512u;

// A level pixel (premultiplied, linear) as premultiplied sRGB-encoded colour, and back.
vec4 to_stored_form(vec4 p) { return vec4(srgb_encode(unpremultiply(p)) * p.w, p.w); }
vec4 from_stored_form(vec4 e) {
  float a = clamp(e.w, 0.0f, 1.0f);
  return vec4(srgb_decode(unpremultiply(vec4(rgb_of(e), a))) * a, a);
}

// The modes that divide by what is left of an end (Color Dodge and Burn, Divide, Vivid Light,
// and Hard Mix, which thresholds Vivid Light) and Photoshop's Soft Light (a square root) turn
// a hundredth of a level near the ends into many levels of result, and a level's half floats
// and premultiplied storage keep a colour there only to a fraction of a level (a translucent
// 254 reads 254.47; under Vivid Light over a layer at 1 that is 187, not 127). They are
// defined on 8-bit values, so near either end they take each channel as the whole level it
// lies nearest. The other modes move less than the storage's error and keep the colour as read.
const float kWholeLevelEnds = 8.5f / 255.0f;
float whole_end(float v) {
  return v < kWholeLevelEnds || v > 1.0f - kWholeLevelEnds ? floor(v * 255.0f + 0.5f) / 255.0f : v;
}
vec3 whole_ends(vec3 c) { return vec3(whole_end(c.x), whole_end(c.y), whole_end(c.z)); }
bool divides_near_ends(uint code) {
  return code == 6u || code == 7u || code == 19u || code == 20u || code == 23u || code == 30u;
}
// blend_rgb on what mode_input gave (straight encoded colour).
vec3 blend_encoded(uint code, vec3 b, vec3 s) {
  if (!divides_near_ends(code)) return blend_rgb(code, b, s);
  return blend_rgb(code, whole_ends(b), whole_ends(s));
}

// The mix of one pass on premultiplied colour in the form given (linear light, or the stored
// form with `stored`); `dst` and `src` in that form, `ms` and `md` the straight colours the
// mode function reads (encoded, or linear with `linear_modes`, whose result is then linear
// already). `share` is how much of the mode the pass keeps: the rest of the mixed colour is
// the source's own, as if the mode saw the backdrop only that far.
vec4 mix_pass_in(uint code, vec4 dst, vec4 src, float k, vec3 tint, uint px, uint py, vec3 md, vec3 ms,
                 bool stored, bool linear_modes, float share) {
  // A pass-through folder's level started as a copy of its parent, so its result replaces
  // the parent in proportion to the coverage.
  if (code == 51u) return dst + (src - dst) * k;
  vec4 s = src * k;
  vec3 cs = unpremultiply(src);
  if (code == 26u) {
    if (dissolve_noise(px, py) >= s.w) return dst;
    s = vec4(cs, 1.0f);
  } else if (code == 50u) {
    s = vec4(ghost_tint_rgb(cs, stored ? srgb_encode(tint) : tint) * s.w, s.w);
  }
  if (code == 0u || code == 26u || code == 50u || code > kLastModeCode) {
    return s + dst * (1.0f - s.w);
  }
  float ab = dst.w;
  float as_ = s.w;
  // The mode function sees the straight sRGB-encoded colours; in linear light its result is
  // decoded for the mix, like every level.
  vec3 mixed = linear_modes ? blend_rgb(code, md, ms) : blend_encoded(code, md, ms);
  if (share < 1.0f) mixed = ms + (mixed - ms) * clamp(share, 0.0f, 1.0f);
  if (!stored && !linear_modes) mixed = srgb_decode(mixed);
  vec3 rgb = rgb_of(s) * (1.0f - ab) + rgb_of(dst) * (1.0f - as_) + mixed * (as_ * ab);
  return vec4(rgb, as_ + ab - as_ * ab);
}
vec4 mix_pass(uint code, vec4 dst, vec4 src, float k, vec3 tint, uint px, uint py, vec3 md, vec3 ms,
              bool stored, float share) {
  return mix_pass_in(code, dst, src, k, tint, px, py, md, ms, stored, false, share);
}

// One pass: `src` (premultiplied, already scaled by opacity, mask and clip coverage `k` is
// not yet applied) blended onto `dst`. `k` is opacity x mask x clip coverage; (px, py) the
// canvas pixel, for Dissolve; `share` the part of the blend mode the pass keeps.
vec4 composite_pixel_share(uint code, vec4 dst, vec4 src, float k, vec3 tint, uint px, uint py, float share) {
  k = clamp(k, 0.0f, 1.0f);
  if (code >= kLinearModes)
    return mix_pass_in(code - kLinearModes, dst, src, k, tint, px, py, linear_mode_input(dst), linear_mode_input(src),
                       false, true, share);
  if (code < kStoredMixing)
    return mix_pass(code, dst, src, k, tint, px, py, mode_input(dst), mode_input(src), false, share);
  uint c = code - kStoredMixing;
  // What the pass leaves as it was is kept exactly, not taken through the stored form.
  if (c == 51u ? k <= 0.0f : src.w * k <= 0.0f) return dst;
  if (c == 51u && k >= 1.0f) return src;
  return from_stored_form(mix_pass(c, to_stored_form(dst), to_stored_form(src), k, tint, px, py, mode_input(dst),
                                   mode_input(src), true, share));
}
vec4 composite_pixel(uint code, vec4 dst, vec4 src, float k, vec3 tint, uint px, uint py) {
  return composite_pixel_share(code, dst, src, k, tint, px, py, 1.0f);
}

// A knockout pass: the layer's shape (its alpha `src.w`, times `hole`, its opacity without the
// Fill, and its mask) cuts through the level down to `back`, and the layer is laid onto `back`
// as its mode and `k` (which carries the Fill) say. Inside a full shape the level shows `back`
// with the layer over it; outside the shape it keeps what it held.
// `cut` is how deep the pass cuts here (0..1) where it is not the source's own alpha: a clip
// group cuts by its base's shape, which its Fill does not thin as it thins the group.
vec4 composite_knockout_cut(uint code, vec4 dst, vec4 back, vec4 src, float k, float cut, vec3 tint, uint px,
                            uint py, float share) {
  float w = clamp(cut, 0.0f, 1.0f);
  if (w <= 0.0f) return composite_pixel_share(code, dst, src, k, tint, px, py, share);
  vec4 over = composite_pixel_share(code, back, src, k, tint, px, py, share);
  if (code < kStoredMixing || code >= kLinearModes)
    return clamp(over + (dst - back) * (1.0f - w), vec4(0.0f), vec4(1.0f));
  if (w >= 1.0f) return over;
  vec4 b = to_stored_form(back);
  return from_stored_form(clamp(to_stored_form(over) + (to_stored_form(dst) - b) * (1.0f - w), vec4(0.0f),
                                vec4(1.0f)));
}
vec4 composite_knockout(uint code, vec4 dst, vec4 back, vec4 src, float k, float hole, vec3 tint, uint px,
                        uint py, float share) {
  return composite_knockout_cut(code, dst, back, src, k, clamp(hole, 0.0f, 1.0f) * clamp(src.w, 0.0f, 1.0f), tint,
                                px, py, share);
}

// A clipped layer blended onto its clipping base inside the base's group (source-atop): the
// source mixes with the base as its mode says wherever the base has alpha, and nowhere else,
// so the group keeps the base's alpha. It is the pass above without the share of the source
// that falls outside the backdrop.
vec4 composite_atop(uint code, vec4 dst, vec4 src, float k, vec3 tint, uint px, uint py) {
  if (code < kStoredMixing || code >= kLinearModes) {
    vec4 over = composite_pixel(code, dst, src, k, tint, px, py);
    vec4 alone = composite_pixel(code, vec4(0.0f), src, k, tint, px, py);
    vec3 rgb = max(rgb_of(over) - rgb_of(alone) * (1.0f - dst.w), vec3(0.0f));
    return vec4(min(rgb, vec3(dst.w)), dst.w);
  }
  k = clamp(k, 0.0f, 1.0f);
  uint c = code - kStoredMixing;
  if (src.w * k <= 0.0f) return dst;
  vec4 d = to_stored_form(dst);
  vec4 s = to_stored_form(src);
  vec3 ms = mode_input(src);
  vec4 over = mix_pass(c, d, s, k, tint, px, py, mode_input(dst), ms, true, 1.0f);
  vec4 alone = mix_pass(c, vec4(0.0f), s, k, tint, px, py, vec3(0.0f), ms, true, 1.0f);
  vec3 rgb = max(rgb_of(over) - rgb_of(alone) * (1.0f - d.w), vec3(0.0f));
  return from_stored_form(vec4(min(rgb, vec3(d.w)), d.w));
}

// An adjustment in a blend mode: its adjusted colour is a layer lying wholly over what it
// adjusted, so the mode mixes the two and the level keeps its alpha. Normal (and a code with
// no mode function) is the adjusted colour as it is. With `linear_modes` the mode works on the
// two linear colours.
vec4 adjustment_blend_in(uint code, vec4 dst, vec4 adjusted, bool linear_modes) {
  if (code == 0u || code == 26u || code > kLastModeCode || dst.w <= 0.0f) return adjusted;
  if (linear_modes) return vec4(blend_rgb(code, linear_mode_input(dst), linear_mode_input(adjusted)) * dst.w, dst.w);
  vec3 mixed = blend_encoded(code, mode_input(dst), mode_input(adjusted));
  return vec4(srgb_decode(mixed) * dst.w, dst.w);
}
vec4 adjustment_blend(uint code, vec4 dst, vec4 adjusted) { return adjustment_blend_in(code, dst, adjusted, false); }

// How much of the blended adjustment a pixel takes: Dissolve takes all of it or none, by the
// canvas noise against the coverage, as a Dissolve layer's pixels do.
float adjustment_coverage(uint code, float k, uint px, uint py) {
  if (code != 26u) return k;
  return dissolve_noise(px, py) < clamp(k, 0.0f, 1.0f) ? 1.0f : 0.0f;
}

// An adjustment's result laid over the level by its coverage, on the level's linear colour or
// on the stored form.
vec4 adjustment_mix(vec4 dst, vec4 adjusted, float k, bool stored) {
  k = clamp(k, 0.0f, 1.0f);
  if (!stored) return dst + (adjusted - dst) * k;
  if (k <= 0.0f) return dst;
  if (k >= 1.0f) return adjusted;
  vec4 d = to_stored_form(dst);
  return from_stored_form(d + (to_stored_form(adjusted) - d) * k);
}

// ---- spatial filters
// The live spatial filters work as the adjustment filters do on a canvas buffer, so that a
// live filter and its rasterized layer agree: on the 8-bit picture (straight sRGB-encoded
// colour bytes and alpha), blurring colour premultiplied by alpha in that encoded form, not
// in linear light. `to_filter_space` turns a level pixel (premultiplied, linear) into that
// form; `from_filter_space` writes a blurred value back as the 8-bit pixel it stands for,
// decoded into a level pixel.
float byte_of(float v) { return floor(clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }
vec3 bytes_of(vec3 c) { return vec3(byte_of(c.x), byte_of(c.y), byte_of(c.z)); }
float byte_level(float v) { return byte_of(v) / 255.0f; }
vec3 byte_levels(vec3 c) { return bytes_of(c) / 255.0f; }

vec4 to_filter_space(vec4 p) {
  float a = byte_level(p.w);
  return vec4(byte_levels(srgb_encode(unpremultiply(p))) * a, a);
}
vec4 from_filter_space(vec4 f) {
  if (f.w <= 0.000001f) return vec4(0.0f);
  float a = byte_level(f.w);
  return vec4(srgb_decode(byte_levels(clamp(rgb_of(f) / f.w, vec3(0.0f), vec3(1.0f)))) * a, a);
}

// A blurred value in 0..1 is kept between the two passes of the blur in two half-float
// channels: its coarse part on a 1/256 grid, which half floats hold exactly, and the rest,
// which they hold to a thousandth of a level. One half float alone would be a quarter of a
// level off, enough to move a blurred byte and with it the threshold of Sharpen.
float coarse_part(float v) { return floor(v * 256.0f) / 256.0f; }

float gaussian_weight(float offset, float radius) {
  return exp(-(offset * offset) / (2.0f * radius * radius));
}

// A value in byte units to a byte, rounding halves away from zero.
float round_byte(float v) { return floor(clamp(v, 0.0f, 255.0f) + 0.49999997f); }

// Unsharp masking of one level pixel against its blurred value (also a level pixel), on
// straight colour bytes: a channel that differs from its blurred value by `threshold` levels
// or more moves `amount` times that difference further away. Mode 1 moves all three channels
// by the difference of their lightness. Alpha is kept.
vec4 sharpen_pixel(vec4 c, vec4 blurred, float amount, float threshold, float mode) {
  vec3 e = bytes_of(srgb_encode(unpremultiply(c)));
  vec3 eb = bytes_of(srgb_encode(unpremultiply(blurred)));
  vec3 diff = e - eb;
  if (mode > 0.5f) {
    float dl = (299.0f * e.x + 587.0f * e.y + 114.0f * e.z) / 1000.0f -
               (299.0f * eb.x + 587.0f * eb.y + 114.0f * eb.z) / 1000.0f;
    diff = vec3(dl);
  }
  vec3 gate = step(vec3(threshold), abs(diff));
  vec3 o = e + diff * gate * amount;
  o = vec3(round_byte(o.x), round_byte(o.y), round_byte(o.z)) / 255.0f;
  return vec4(srgb_decode(o) * c.w, c.w);
}
