// The pixel side of SVG filter effects: a chain of primitives run over premultiplied RGBA
// float pictures in canvas pixels. The reader draws a filtered element into its filter
// region and hands the picture here; what comes back replaces the element as an image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

struct SvgFilterPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<float> rgba;  // premultiplied, 0..1, rows from the top
};

enum class SvgFilterKind : std::uint8_t {
  Blur, Offset, Flood, Composite, Merge, Blend, ColorMatrix, ComponentTransfer, Morphology, DropShadow, Turbulence,
  DisplacementMap, ConvolveMatrix, Tile, Image, DiffuseLighting, SpecularLighting, Nothing
};

// One transfer function of feComponentTransfer.
struct SvgTransferFunction {
  enum class Type : std::uint8_t { Identity, Table, Discrete, Linear, Gamma } type = Type::Identity;
  std::vector<float> table;
  float slope = 1, intercept = 0, amplitude = 1, exponent = 1, offset = 0;
};

struct SvgFilterPrimitive {
  SvgFilterKind kind = SvgFilterKind::Nothing;
  std::string in, in2, result;
  std::vector<std::string> inputs;  // feMerge
  float sx = 0, sy = 0;             // blur deviation, offset, morphology radius, in pixels
  float dx = 0, dy = 0;             // drop shadow offset
  // The colour space the primitive works in: linear light (true) or sRGB; none, the chain's.
  std::optional<bool> linear;
  std::array<float, 4> color{0, 0, 0, 1};  // flood, drop shadow, lighting: straight, in the primitive's space
  std::string op;                   // composite operator, blend mode, morphology operator
  std::array<float, 4> k{0, 0, 0, 0};
  std::array<float, 20> matrix{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  std::array<SvgTransferFunction, 4> transfer;  // R, G, B, A
  // Turbulence: base frequencies in sx, sy, octaves and seed in k[0], k[1], the type in op;
  // `to_user` maps a picture pixel to the user space the noise is defined in.
  std::array<float, 6> to_user{1, 0, 0, 1, 0, 0};
  // With stitchTiles="stitch", the tile the noise repeats seamlessly over: the primitive's
  // subregion in that user space (x, y, width, height).
  std::optional<std::array<float, 4>> stitch_tile;
  // Where the primitive draws, in picture pixels (x0, y0, x1, y1); none: the whole picture.
  std::optional<std::array<int, 4>> subregion;
  // Displacement: scale across in sx and down in sy, channels in op ("RG" and the like).
  // Convolution: the kernel in `kernel` (order_x by order_y), divisor, bias, target in k, edge
  // mode in op ("duplicate", "wrap", "none") and whether alpha is kept in `preserve_alpha`.
  std::vector<float> kernel;
  int order_x = 3, order_y = 3, target_x = 1, target_y = 1;
  bool preserve_alpha = false;
  // kernelUnitLength in picture pixels: the step between the kernel's cells (convolution) or
  // between the samples a surface normal is measured over (lighting); one pixel where none is
  // given.
  std::array<float, 2> kernel_unit{1, 1};
  SvgFilterPicture image;  // feImage: what it draws, already in picture pixels
  // Lighting: surface scale, constant, exponent in k; the light in `light` (0 distant,
  // 1 point, 2 spot), its position or direction and its target in picture pixels, its spot
  // exponent and cone; its colour in `color`.
  int light = 0;
  std::array<float, 3> light_at{0, 0, 0}, light_to{0, 0, 0};
  float spot_exponent = 1, cone = 90;
  bool has_cone = false;
};

// Runs the chain over `source` (SourceGraphic); inputs name earlier results, SourceGraphic
// and SourceAlpha, and with `background` given BackgroundImage and BackgroundAlpha (without
// it those are transparent); any other input is transparent. The source, the background
// and the result are in the chain's colour space (`linear`: linear light, else sRGB); a
// primitive of another space reads its inputs taken to its own.
SvgFilterPicture run_svg_filter(const std::vector<SvgFilterPrimitive>& chain, const SvgFilterPicture& source,
                                const SvgFilterPicture* background = nullptr, bool linear = true);

// A premultiplied picture in linear light taken to sRGB, and back.
void svg_filter_to_srgb(SvgFilterPicture& picture);
void svg_filter_to_linear(SvgFilterPicture& picture);

}  // namespace quoril
