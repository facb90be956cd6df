// GLSL 4.50 sources of the compositor's passes. Every pass draws one full-target triangle
// (vs_main) and reads the blend formulas the CPU reference uses (blend_formulas.glsl).
//
// Shared conventions of the compositing passes (bind group 0: 0 the level's result so far,
// 1 source B, 2 sampler, 3 uniform block, 4 clip base C, 5 mask D), 64-byte immediates:
//   imm[0] source rectangle, imm[1] clip-base rectangle, imm[2] mask rectangle (texture
//   coordinates: origin and extent; (0, 0, 1, 1) when unused);
//   imm[3].x the source word as u32 bits: 1 when B holds stored bytes (sRGB-encoded
//   premultiplied colour: tile slots, keyed-layer and ghost targets, session pictures) that
//   the shader decodes, 0 when B is already linear (folder levels, composited pictures,
//   live previews bound through a linear or sRGB view);
//   imm[3].yz the tile's canvas origin in pixels (Dissolve's noise is seeded by canvas
//   position, so the screen and exports dissolve the same pixels); imm[3].w zero.
// Mask coverage is the red channel of a mask tile (read through a plain RGBA8 view).
// Levels are linear-light premultiplied Rgba16Float. Layer tiles are read through plain
// RGBA8 views and decoded in the shader with the CPU reference's formula, and the resolve
// encodes into the composite's plain RGBA8 view the same way, so screen and export agree
// to the byte whatever a driver's sRGB conversion does.
#pragma once

#include <string>

namespace quoril {

const std::string& fullscreen_vertex_shader();
// The blend formulas followed by `body` (for shaders outside this file that need them).
std::string with_blend_formulas(const char* body);
// GLSL: cube_lookup(e), a 33-point colour cube read tetrahedrally through the shader's own
// cube_at(r, g, b) (defined before it).
extern const char* const kCubeLookup;
const std::string& layer_pass_shader();       // layer, folder and ghost passes
// The same for a block whose code is Normal's, with its clip and mask flags as given.
std::string normal_layer_pass_shader(bool clipped, bool masked);
// The same for Normal mixed on the stored values.
std::string stored_normal_layer_pass_shader(bool clipped, bool masked);
const std::string& stroke_pass_shader();      // the active layer with the live stroke
const std::string& adjustment_pass_shader();  // adjustments and the filter result
const std::string& clip_base_shader();
const std::string& resolve_shader();
const std::string& gaussian_filter_shader();    // horizontal: W0 into two halves
const std::string& gaussian_vertical_shader();  // vertical: both halves into W0
const std::string& motion_filter_shader();
const std::string& median_filter_shader();
const std::string& sharpen_filter_shader();
const std::string& materialize_shader();
const std::string& resample_shader();
// The reduce pass: level 1 of a composited tile, each pixel the average of the 2 x 2 pixels
// of the tile's full-size picture under it (decoded, averaged and encoded again as the mip
// pass does). Immediates: the first pixel drawn (x, y) and where its 2 x 2 block starts in the
// source (x, y), then the source's last pixel of the tile (x, y).
const std::string& reduce_shader();
const std::string& mip_shader();
// A coarser level drawn into a finer one, each of its pixels over the block it stands for
// (shift: the levels between them, in the immediates).
const std::string& magnify_shader();

}  // namespace quoril
