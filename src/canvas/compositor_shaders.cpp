#include "canvas/compositor_shaders.h"

namespace quoril {

namespace {

const char* const kBlendFormulas =
#include "canvas/cpu/blend_formulas_glsl.inc"
    ;

std::string with_formulas(const char* body) { return std::string(kBlendFormulas) + body; }

// What every compositing pass reads the same way: the level so far at this pixel, the
// source through its rectangle (decoded when it holds stored bytes), rectangles of the clip
// base and mask, and the canvas pixel.
const char* const kPassHead = R"(
layout(binding = 0) uniform sampler2D level_so_far;
layout(binding = 1) uniform sampler2D source;
in vec2 uv;
out vec4 color;
vec4 level_pixel() { return texelFetch(level_so_far, ivec2(gl_FragCoord.xy), 0); }
vec4 in_rect(sampler2D t, vec4 rect) { return texture(t, rect.xy + rect.zw * uv); }
vec4 source_pixel() {
  vec4 s = in_rect(source, imm[0]);
  return floatBitsToUint(imm[3].x) == 1u ? vec4(srgb_decode(s.rgb), s.a) : s;
}
uvec2 canvas_pixel() { return uvec2(imm[3].yz) + uvec2(gl_FragCoord.xy); }
)";

std::string compositing_pass(const std::string& body) { return with_formulas(kPassHead) + body; }

}  // namespace

std::string with_blend_formulas(const char* body) { return with_formulas(body); }

const std::string& fullscreen_vertex_shader() {
  static const std::string s = R"(
out vec2 uv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  uv = p;
  // Clip-space y points up and row 0 is the top row: uv (0, 0) is the top-left pixel.
  gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
)";
  return s;
}

namespace {

// The layer pass over `pass_code` (the block's code, or a fixed one), reading the clip base
// and the mask only when asked. A software rasteriser runs every branch of a pixel, samples
// included, whatever the block says, so the passes of the commonest blocks are built with
// the code fixed and without the reads they do not use: the compiler drops the rest.
std::string layer_pass_over(const char* pass_code, bool clip, bool mask) {
  const std::string defines = std::string("#define PASS_CODE ") + pass_code + "\n#define PASS_CLIP " +
                              (clip ? "1" : "0") + "\n#define PASS_MASK " + (mask ? "1" : "0") + "\n";
  return compositing_pass(defines + R"(
layout(std140, binding = 3) uniform LayerBlock {
  uint code;
  float opacity;
  float clipped;
  uint finished_source;
  float mask_on;
  float tint_r, tint_g, tint_b;
  float share;
  float knockout;
  float hole;
};
layout(binding = 4) uniform sampler2D clip_base;
layout(binding = 5) uniform sampler2D mask_tex;
void main() {
  float k = opacity;
  float m = 1.0;
#if PASS_CLIP
  // 1: over the level, by the base's alpha; 2: onto the base in its group.
  if (clipped > 0.5 && clipped < 1.5) k *= in_rect(clip_base, imm[1]).a;
#endif
#if PASS_MASK
  if (mask_on > 0.5) {
    m = in_rect(mask_tex, imm[2]).r;
    k *= m;
  }
#endif
  uvec2 at = canvas_pixel();
  vec3 tint = vec3(tint_r, tint_g, tint_b);
#if PASS_CLIP
  if (clipped > 1.5) {
    color = composite_atop(PASS_CODE, level_pixel(), source_pixel(), k, tint, at.x, at.y);
    return;
  }
  // A knockout base's group: the mask binding holds the base's shape, its mask applied.
  if (knockout > 1.5) {
    color = composite_knockout_cut(PASS_CODE, level_pixel(), in_rect(clip_base, imm[1]), source_pixel(), k,
                                   hole * in_rect(mask_tex, imm[2]).a, tint, at.x, at.y, share);
    return;
  }
  // A knockout layer never clips: its binding holds what it cuts down to.
  if (knockout > 0.5) {
    color = composite_knockout(PASS_CODE, level_pixel(), in_rect(clip_base, imm[1]), source_pixel(), k, hole * m,
                               tint, at.x, at.y, share);
    return;
  }
#endif
  color = composite_pixel_share(PASS_CODE, level_pixel(), source_pixel(), k, tint, at.x, at.y, share);
}
)");
}

}  // namespace

const std::string& layer_pass_shader() {
  static const std::string s = layer_pass_over("code", true, true);
  return s;
}

std::string normal_layer_pass_shader(bool clipped, bool masked) { return layer_pass_over("0u", clipped, masked); }

std::string stored_normal_layer_pass_shader(bool clipped, bool masked) { return layer_pass_over("256u", clipped, masked); }

// The active layer's pass with the stroke being painted. Bindings: 0 level so far, 1 the
// layer's pixels, 3 the tile's stroke block, 4 the stroke (straight colour, sRGB bytes), 5
// the selection mask, 6 clip base, 7 mask, 8 the 8-bit coverage of a mixing stroke (read where
// the stroke is: at the colour's place in the stroke texture or its tile's slot).
// A mixing stroke (Smudge, Blur) is laid on exactly as the CPU commits it
// (composite_stroke_pixel): its alpha thins the layer, the coverage share of that alpha
// lays paint on, and its colour bytes, which hold the paint weighted by that share, are
// divided by it and rounded to a byte before they are decoded. On the layer's mask it lays
// its grey over the mask value by its alpha, as the CPU commits a mask stroke.
const std::string& stroke_pass_shader() {
  static const std::string s = compositing_pass(R"(
layout(std140, binding = 3) uniform StrokeBlock {
  uint layer_code;
  float layer_opacity;
  float erases;
  float selection_active;
  vec2 tile_origin;
  vec2 tile_size;
  float brush_opacity;
  float transparency_locked;
  float clipped;
  float mask_on;
  float paints_mask;
  uint brush_code;
  float dab_application;
  uint mixing;
  vec2 stroke_origin;
  vec2 stroke_size;
  float layer_share;
  float knockout;  // 1: the clip base's binding holds what the layer knocks out down to
  float hole;      // the layer's opacity without its Fill
};
layout(binding = 4) uniform sampler2D stroke;
layout(binding = 5) uniform sampler2D selection;
layout(binding = 6) uniform sampler2D clip_base;
layout(binding = 7) uniform sampler2D mask_tex;
layout(binding = 8) uniform sampler2D coverage_tex;
vec4 mixed_over(vec4 layer, vec4 st, vec2 stroke_uv) {
  if (!(st.a > 0.0)) return layer;
  float w = mixing == 2u ? clamp(texture(coverage_tex, stroke_uv).r, 0.0, 1.0) : 1.0;
  vec3 straight = w > 0.0 ? min(st.rgb / w, vec3(1.0)) : vec3(0.0);
  straight = floor(straight * 255.0 + 0.5) / 255.0;
  float paint = st.a * w;
  return vec4(srgb_decode(straight) * paint, paint) + layer * (1.0 - st.a);
}
void main() {
  uvec2 at = canvas_pixel();
  vec4 layer = source_pixel();
  float mask = mask_on > 0.5 ? in_rect(mask_tex, imm[2]).r : 1.0;

  vec2 canvas_uv = tile_origin + tile_size * uv;
  vec4 st = texture(stroke, stroke_origin + stroke_size * uv);
  float cover = st.a * clamp(brush_opacity, 0.0, 1.0);
  if (selection_active > 0.5) cover *= texture(selection, canvas_uv).r;
  if (dab_application > 0.5) cover = 0.0;  // the dabs are in the layer's tiles already
  if (mixing != 0u && paints_mask > 0.5) {
    // On the mask the stroke's grey (the raw byte, as the mask holds it) is laid over the mask
    // value by the stroke's alpha and rounded to the byte the mask will hold: near black a
    // fraction of a step shows. A disabled mask hides nothing either way.
    if (mask_on > 0.5 && st.a > 0.0)
      mask = floor((mask * (1.0 - st.a) + st.r * st.a) * 255.0 + 0.5) / 255.0;
  } else if (mixing != 0u) {
    // Smudge and Blur: held by the selection and by locked transparency as the Brush is.
    vec4 mixed = mixed_over(layer, st, stroke_origin + stroke_size * uv);
    if (selection_active > 0.5) mixed = mix(layer, mixed, texture(selection, canvas_uv).r);
    layer = transparency_locked > 0.5 ? vec4(unpremultiply(mixed) * layer.a, layer.a) : mixed;
  } else if (paints_mask > 0.5) {
    float goal = erases > 0.5 ? 0.0 : lum_of(srgb_decode(st.rgb));
    mask = mix(mask, goal, cover);
  } else if (erases > 0.5) {
    layer *= 1.0 - cover;
  } else if (cover > 0.0) {
    vec4 paint = vec4(srgb_decode(st.rgb), 1.0);
    vec4 painted = composite_pixel(brush_code, layer, paint, cover, vec3(0.0), at.x, at.y);
    // Locked transparency keeps the layer's alpha: only its colour changes.
    layer = transparency_locked > 0.5 ? vec4(unpremultiply(painted) * layer.a, layer.a) : painted;
  }
  float k = layer_opacity * mask;
  if (knockout > 0.5) {
    color = composite_knockout(layer_code, level_pixel(), in_rect(clip_base, imm[1]), layer, k, hole * mask,
                               vec3(0.0), at.x, at.y, layer_share);
    return;
  }
  if (clipped > 0.5 && clipped < 1.5) k *= in_rect(clip_base, imm[1]).a;
  color = clipped > 1.5 ? composite_atop(layer_code, level_pixel(), layer, k, vec3(0.0), at.x, at.y)
                        : composite_pixel_share(layer_code, level_pixel(), layer, k, vec3(0.0), at.x, at.y,
                                                layer_share);
}
)");
  return s;
}

// A 33-point colour cube read by tetrahedral interpolation: the four corners of the cell's
// tetrahedron that holds e, taken along the axes in order of their fractions, so a grey mixes
// only the cell's two grey corners (as the reference compositor and the applied path do).
// The shader defines cube_at(r, g, b), the corner's colour, before it.
const char* const kCubeLookup = R"(
vec3 cube_lookup(vec3 e) {
  vec3 f = clamp(e, 0.0, 1.0) * 32.0;
  ivec3 i0 = min(ivec3(f), ivec3(31));
  vec3 w = f - vec3(i0);
  ivec3 top = w.x >= w.y && w.x >= w.z ? ivec3(1, 0, 0) : (w.y >= w.z ? ivec3(0, 1, 0) : ivec3(0, 0, 1));
  ivec3 bottom = w.z <= w.x && w.z <= w.y ? ivec3(0, 0, 1) : (w.y <= w.x ? ivec3(0, 1, 0) : ivec3(1, 0, 0));
  float hi = max(max(w.x, w.y), w.z), lo = min(min(w.x, w.y), w.z);
  float mid = max(min(w.x, w.y), min(max(w.x, w.y), w.z));
  ivec3 i1 = i0 + top, i2 = i0 + ivec3(1) - bottom, i3 = i0 + ivec3(1);
  return cube_at(i0.x, i0.y, i0.z) * (1.0 - hi) + cube_at(i1.x, i1.y, i1.z) * (hi - mid) +
         cube_at(i2.x, i2.y, i2.z) * (mid - lo) + cube_at(i3.x, i3.y, i3.z) * lo;
}
)";

const std::string& adjustment_pass_shader() {
  static const std::string s = compositing_pass(R"(
layout(std140, binding = 3) uniform AdjustmentBlock {
  float opacity;
  float clipped;
  float mask_on;
  uint adjustment_class;
};
layout(binding = 4) uniform sampler2D clip_base;
layout(binding = 5) uniform sampler2D mask_tex;

uint lookup_index(float v) { return uint(clamp(v, 0.0, 1.0) * 255.0 + 0.5); }
// B is the adjustment's lookup texture (or, for the spatial-filter class, the filtered picture).
vec3 texel_rgb(int x, int y) { return texelFetch(source, ivec2(x, y), 0).rgb; }
vec3 cube_at(int r, int g, int b) { return texel_rgb(g * 33 + r, b); }

)" + std::string(kCubeLookup) + R"(
vec4 adjusted(vec4 dst, uint cls) {
  // The spatial-filter class draws a filtered picture held in B.
  if (cls == 4u) return in_rect(source, imm[0]);
  vec3 e = srgb_encode(unpremultiply(dst));
  vec3 o;
  if (textureSize(source, 0).y == 33) {
    o = cube_lookup(e);
  } else if (cls == 1u) {
    o = texel_rgb(int(lookup_index(lum_of(e))), 0);
  } else if (cls == 2u) {
    o = vec3(texel_rgb(int(lookup_index(lum_of(e))), 0).r);
  } else {
    o = vec3(texel_rgb(int(lookup_index(e.r)), 0).r, texel_rgb(int(lookup_index(e.g)), 0).g,
             texel_rgb(int(lookup_index(e.b)), 0).b);
  }
  return vec4(srgb_decode(o) * dst.a, dst.a);
}

void main() {
  vec4 dst = level_pixel();
  float k = opacity;
  if (clipped > 0.5 && clipped < 1.5) k *= in_rect(clip_base, imm[1]).a;
  if (mask_on > 0.5) k *= in_rect(mask_tex, imm[2]).r;
  // The class carries the document's colour mixing above its own value, and the blend code
  // above both.
  uint cls = adjustment_class % kStoredMixing;
  uint code = adjustment_class >> 16u;
  uvec2 at = canvas_pixel();
  k = adjustment_coverage(code, k, at.x, at.y);
  color = adjustment_mix(dst, adjustment_blend_in(code, dst, adjusted(dst, cls), (adjustment_class & kLinearModes) != 0u),
                         k, (adjustment_class & kStoredMixing) != 0u);
}
)");
  return s;
}

const std::string& clip_base_shader() {
  static const std::string s = R"(
layout(binding = 1) uniform sampler2D base;
layout(binding = 5) uniform sampler2D mask_tex;
in vec2 uv;
out vec4 color;
void main() {
  color = texture(base, imm[0].xy + imm[0].zw * uv) * texture(mask_tex, imm[2].xy + imm[2].zw * uv).r;
}
)";
  return s;
}

const std::string& resolve_shader() {
  static const std::string s = with_formulas(R"(
layout(binding = 0) uniform sampler2D tile_result;
in vec2 uv;
out vec4 color;
void main() {
  vec4 c = texture(tile_result, uv * imm[0].xy);
  color = vec4(srgb_encode(c.rgb), clamp(c.a, 0.0, 1.0));
}
)");
  return s;
}

namespace {

// Shared head of the window filters: the valid rectangle test and the output rule.
const char* const kFilterHead = R"(
layout(binding = 0) uniform sampler2D window_src;
out vec4 color;
bool inside(ivec2 q, vec4 valid) {
  return float(q.x) >= valid.x && float(q.x) <= valid.z && float(q.y) >= valid.y &&
         float(q.y) <= valid.w;
}
)";

std::string filter(const char* body) { return with_formulas(kFilterHead) + body; }

// The block of both Gaussian passes and their tap loop, over the pass's own tap_value.
// Reads beyond the canvas repeat its edge pixel.
const char* const kGaussianBlock = R"(
layout(std140, binding = 1) uniform GaussianBlock {
  vec2 direction;
  float radius;
  uint margin;
  vec4 valid;
  vec2 unused;
  uint blue_alpha;  // the horizontal pass of blue and alpha (else red and green)
  uint unused2;
};
vec4 tap_value(ivec2 q);
vec4 blurred(ivec2 p) {
  int m = int(min(margin, 768u));
  vec4 sum = vec4(0.0);
  float wsum = 0.0;
  for (int i = -m; i <= m; ++i) {
    float w = gaussian_weight(float(i), radius);
    sum += tap_value(clamp(p + ivec2(direction) * i, ivec2(valid.xy), ivec2(valid.zw))) * w;
    wsum += w;
  }
  return sum * (1.0 / wsum);
}
)";

}  // namespace

// The horizontal pass reads the window as composited (level pixels) in the filter form and
// writes two of the four blurred channels, each as its coarse part and rest.
const std::string& gaussian_filter_shader() {
  static const std::string s = filter(kGaussianBlock) + R"(
vec4 tap_value(ivec2 q) { return to_filter_space(texelFetch(window_src, q, 0)); }
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (!inside(p, valid)) { color = vec4(0.0); return; }
  vec4 sum = blurred(p);
  vec2 v = blue_alpha == 1u ? sum.zw : sum.xy;
  color = vec4(coarse_part(v.x), v.x - coarse_part(v.x), coarse_part(v.y), v.y - coarse_part(v.y));
}
)";
  return s;
}

// The vertical pass reads the two halves of the horizontal result (red and green at binding
// 0, blue and alpha at binding 2) and writes the blurred 8-bit picture as level pixels.
const std::string& gaussian_vertical_shader() {
  static const std::string s = filter(kGaussianBlock) + R"(
layout(binding = 2) uniform sampler2D blue_alpha_src;
vec4 tap_value(ivec2 q) {
  vec4 rg = texelFetch(window_src, q, 0), ba = texelFetch(blue_alpha_src, q, 0);
  return vec4(rg.x + rg.y, rg.z + rg.w, ba.x + ba.y, ba.z + ba.w);
}
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  color = inside(p, valid) ? from_filter_space(blurred(p)) : vec4(0.0);
}
)";
  return s;
}

const std::string& motion_filter_shader() {
  static const std::string s = filter(R"(
layout(std140, binding = 1) uniform MotionBlock {
  vec2 direction;
  uint steps;
  uint unused;
  vec4 valid;
};
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (!inside(p, valid)) { color = vec4(0.0); return; }
  int d = int(min(steps, 4096u));
  vec4 sum = vec4(0.0);
  float n = 0.0;
  for (int k = 0; k < d; ++k) {
    float off = float(k) - float(d - 1) * 0.5;
    ivec2 q = p + ivec2(floor(off * direction.x + 0.5), floor(off * direction.y + 0.5));
    if (!inside(q, valid)) continue;
    sum += texelFetch(window_src, q, 0);
    n += 1.0;
  }
  color = n > 0.0 ? sum * (1.0 / n) : vec4(0.0);
}
)");
  return s;
}

const std::string& median_filter_shader() {
  static const std::string s = filter(R"(
layout(std140, binding = 1) uniform MedianBlock {
  uint radius;
  uint unused0, unused1, unused2;
  vec4 valid;
};
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  if (!inside(p, valid)) { color = vec4(0.0); return; }
  int r = int(min(radius, 2u));
  vec4 v[25];
  int n = 0;
  for (int j = -r; j <= r; ++j)
    for (int i = -r; i <= r; ++i) {
      ivec2 q = p + ivec2(i, j);
      if (!inside(q, valid)) continue;
      v[n++] = texelFetch(window_src, q, 0);
    }
  vec4 o;
  for (int c = 0; c < 4; ++c) {
    float a[25];
    for (int k = 0; k < n; ++k) a[k] = v[k][c];
    for (int k = 1; k < n; ++k) {
      float x = a[k];
      int j = k - 1;
      while (j >= 0 && a[j] > x) { a[j + 1] = a[j]; --j; }
      a[j + 1] = x;
    }
    o[c] = a[n / 2];
  }
  color = o;
}
)");
  return s;
}

const std::string& sharpen_filter_shader() {
  static const std::string s = filter(R"(
layout(std140, binding = 1) uniform SharpenBlock {
  float amount;
  float threshold;
  float mode;
  float unused;
  vec2 centre_size;
};
layout(binding = 2) uniform sampler2D centre;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 c = texelFetch(centre, p - ivec2(256), 0);
  color = sharpen_pixel(c, texelFetch(window_src, p, 0), amount, threshold, mode);
}
)");
  return s;
}

const std::string& materialize_shader() {
  static const std::string s = with_formulas(R"(
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D mask_tex;
layout(std140, binding = 3) uniform ScratchBlock {
  vec2 src_origin, src_extent, mask_origin, mask_extent;
  vec2 col0, col1, translation, canvas_size;
};
in vec2 uv;
out vec4 color;
// Tiles hold sRGB-encoded premultiplied colour: the mask scales it in linear light.
void main() {
  vec4 c = texture(source, src_origin + src_extent * uv);
  float m = texture(mask_tex, mask_origin + mask_extent * uv).r;
  color = m >= 1.0 ? c : vec4(srgb_encode(srgb_decode(c.rgb) * m), c.a * m);
}
)");
  return s;
}

const std::string& resample_shader() {
  static const std::string s = R"(
layout(binding = 0) uniform sampler2D source;
layout(std140, binding = 3) uniform ScratchBlock {
  vec2 src_origin, src_extent, mask_origin, mask_extent;
  vec2 col0, col1, translation, canvas_size;
};
out vec4 color;
void main() {
  vec2 p = gl_FragCoord.xy;
  vec2 q = col0 * p.x + col1 * p.y + translation;
  // Outside the source picture there is nothing: transparent.
  if (q.x < 0.0 || q.y < 0.0 || q.x > canvas_size.x || q.y > canvas_size.y) {
    color = vec4(0.0);
    return;
  }
  color = texture(source, q / canvas_size);
}
)";
  return s;
}

const std::string& mip_shader() {
  static const std::string s = R"(
layout(binding = 0) uniform sampler2D upper;
out vec4 color;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) * 2;
  ivec2 last = textureSize(upper, 0) - 1;
  color = 0.25 * (texelFetch(upper, min(p, last), 0) + texelFetch(upper, min(p + ivec2(1, 0), last), 0) +
                  texelFetch(upper, min(p + ivec2(0, 1), last), 0) + texelFetch(upper, min(p + ivec2(1, 1), last), 0));
}
)";
  return s;
}

const std::string& magnify_shader() {
  static const std::string s = R"(
layout(binding = 0) uniform sampler2D coarser;
out vec4 color;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) >> int(imm[0].x);
  color = texelFetch(coarser, min(p, textureSize(coarser, 0) - 1), 0);
}
)";
  return s;
}

const std::string& reduce_shader() {
  static const std::string s = R"(
layout(binding = 0) uniform sampler2D upper;
out vec4 color;
void main() {
  ivec2 p = (ivec2(gl_FragCoord.xy) - ivec2(imm[0].xy)) * 2 + ivec2(imm[0].zw);
  ivec2 last = ivec2(imm[1].xy);
  color = 0.25 * (texelFetch(upper, min(p, last), 0) + texelFetch(upper, min(p + ivec2(1, 0), last), 0) +
                  texelFetch(upper, min(p + ivec2(0, 1), last), 0) + texelFetch(upper, min(p + ivec2(1, 1), last), 0));
}
)";
  return s;
}

}  // namespace quoril
