// Compositing formulas shared by the GPU shaders and the CPU reference compositor.
//
// This file is compiled twice: as GLSL 4.50 inside every compositing shader, and as C++
// inside canvas/cpu/glsl_prelude.h, which supplies vec3, vec4, uint and the built-ins used
// here. Keep to the common subset: float literals with an f suffix, .x/.y/.z/.w members
// only (no swizzles), no in/out qualifiers, every function declared before use.
//
// Colour conventions: premultiplied RGBA in linear light; blend codes are those of the
// layer uniform (0..29 the named modes, 50 the onion ghost tint, 51 a pass-through folder).

float lum_of(vec3 c) { return 0.3f * c.x + 0.59f * c.y + 0.11f * c.z; }

vec3 rgb_of(vec4 v) { return vec3(v.x, v.y, v.z); }

// Straight colour of a premultiplied pixel; black where it is fully transparent.
vec3 unpremultiply(vec4 p) {
  if (p.w <= 0.0f) return vec3(0.0f);
  return clamp(rgb_of(p) / p.w, vec3(0.0f), vec3(1.0f));
}

float color_dodge_c(float b, float s) {
  if (b <= 0.0f) return 0.0f;
  if (s >= 1.0f) return 1.0f;
  return min(1.0f, b / (1.0f - s));
}
float color_burn_c(float b, float s) {
  if (b >= 1.0f) return 1.0f;
  if (s <= 0.0f) return 0.0f;
  return 1.0f - min(1.0f, (1.0f - b) / s);
}
float hard_light_c(float b, float s) {
  if (s <= 0.5f) return b * 2.0f * s;
  float t = 2.0f * s - 1.0f;
  return b + t - b * t;
}
float soft_light_c(float b, float s) {
  if (s <= 0.5f) return b - (1.0f - 2.0f * s) * b * (1.0f - b);
  float d = b <= 0.25f ? ((16.0f * b - 12.0f) * b + 4.0f) * b : sqrt(b);
  return b + (2.0f * s - 1.0f) * (d - b);
}
float divide_c(float b, float s) {
  if (s <= 0.0f) return b > 0.0f ? 1.0f : 0.0f;
  return min(1.0f, b / s);
}
float vivid_light_c(float b, float s) {
  if (s <= 0.5f) return color_burn_c(b, 2.0f * s);
  return color_dodge_c(b, 2.0f * (s - 0.5f));
}
float pin_light_c(float b, float s) {
  if (s <= 0.5f) return min(b, 2.0f * s);
  return max(b, 2.0f * s - 1.0f);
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

// The blend function B(backdrop, source) of a blend code, on straight colour in 0..1.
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
    case 23u: return step(vec3(1.0f), b + s);
    case 24u: return lum_of(s) < lum_of(b) ? s : b;
    case 25u: return lum_of(s) > lum_of(b) ? s : b;
    case 27u: return clamp(b + s - vec3(0.5f), vec3(0.0f), vec3(1.0f));
    case 28u: return clamp(b - s + vec3(0.5f), vec3(0.0f), vec3(1.0f));
    // A hard mix with a short linear ramp around the threshold instead of a step.
    case 29u: return clamp((b + s - vec3(1.0f)) * 4.0f + vec3(0.5f), vec3(0.0f), vec3(1.0f));
    default: return s;
  }
}

// Deterministic per-pixel value in [0, 1) of a canvas pixel, for Dissolve.
float dissolve_noise(uint x, uint y) {
  uint h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ 0x9E3779B9u;
  h = (h ^ (h >> 16u)) * 0x7FEB352Du;
  h = (h ^ (h >> 15u)) * 0x846CA68Bu;
  h = h ^ (h >> 16u);
  return float(h >> 8u) * (1.0f / 16777216.0f);
}

// The ghost's drawing recoloured toward its tint, keeping its shading.
vec3 ghost_tint_rgb(vec3 s, vec3 tint) { return mix(s, tint, 0.5f); }

// One pass: `src` (premultiplied, already scaled by opacity, mask and clip coverage `k` is
// not yet applied) blended onto `dst`. `k` is opacity x mask x clip coverage; (px, py) the
// canvas pixel, for Dissolve.
vec4 composite_pixel(uint code, vec4 dst, vec4 src, float k, vec3 tint, uint px, uint py) {
  k = clamp(k, 0.0f, 1.0f);
  // A pass-through folder's level started as a copy of its parent, so its result replaces
  // the parent in proportion to the coverage.
  if (code == 51u) return dst + (src - dst) * k;
  vec4 s = src * k;
  vec3 cs = unpremultiply(src);
  if (code == 26u) {
    if (dissolve_noise(px, py) >= s.w) return dst;
    s = vec4(cs, 1.0f);
  } else if (code == 50u) {
    s = vec4(ghost_tint_rgb(cs, tint) * s.w, s.w);
  }
  if (code == 0u || code == 26u || code == 50u || code > 29u) {
    return s + dst * (1.0f - s.w);
  }
  float ab = dst.w;
  float as_ = s.w;
  vec3 cb = unpremultiply(dst);
  vec3 mixed = blend_rgb(code, cb, cs);
  vec3 rgb = rgb_of(s) * (1.0f - ab) + rgb_of(dst) * (1.0f - as_) + mixed * (as_ * ab);
  return vec4(rgb, as_ + ab - as_ * ab);
}

float srgb_encode_c(float c) {
  c = clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * pow(c, 1.0f / 2.4f) - 0.055f;
}
float srgb_decode_c(float c) {
  return c <= 0.04045f ? c / 12.92f : pow((c + 0.055f) / 1.055f, 2.4f);
}
vec3 srgb_encode(vec3 c) { return vec3(srgb_encode_c(c.x), srgb_encode_c(c.y), srgb_encode_c(c.z)); }
vec3 srgb_decode(vec3 c) { return vec3(srgb_decode_c(c.x), srgb_decode_c(c.y), srgb_decode_c(c.z)); }

// ---- spatial filters
float gaussian_weight(float offset, float radius) {
  return exp(-(offset * offset) / (2.0f * radius * radius));
}

// Unsharp masking of one premultiplied pixel against its blurred value. Mode 1 sharpens
// the luminance only; `threshold` is in 8-bit steps.
vec4 sharpen_pixel(vec4 c, vec4 blurred, float amount, float threshold, float mode) {
  vec3 diff = rgb_of(c) - rgb_of(blurred);
  if (mode > 0.5f) diff = vec3(lum_of(diff));
  vec3 gate = step(vec3(threshold / 255.0f), abs(diff) + vec3(1e-7f));
  vec3 rgb = clamp(rgb_of(c) + diff * gate * amount, vec3(0.0f), vec3(c.w));
  return vec4(rgb, c.w);
}
