// Graphic layers drawn at the view's resolution. Zoomed in, the canvas shows the document's
// pixels magnified; for the artwork of graphic layers that reads as steps the size of the
// zoom. A close view instead gets a picture of the visible part of the canvas at one pixel per
// screen pixel: the layers under the graphic ones as the screen magnifies them, the graphic
// layers drawn again from their objects at the view's scale over them.
//
// Only a stack that such a picture shows exactly is drawn this way: the graphic layers at the
// top of the visible stack, each plain (Normal, no mask, not clipped, no effects, in no folder
// or only in plain visible folders). Anything visible above them (a raster layer, an
// adjustment, a layer clipped to them) or a graphic layer that blends, masks or carries
// effects would need the whole compositor at the view's scale, so such a stack keeps the
// magnified pixels.
//
// The picture is in the composite's form: premultiplied linear light, sRGB-encoded RGBA8.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "canvas/cpu/vector_raster.h"
#include "document/layers.h"

namespace quoril {

// The graphic layers a close view draws again: their indices (bottom first) and whether any
// layer under them shows.
struct SharpViewRun {
  std::vector<std::uint64_t> layers;
  bool shows_below = false;
  std::uint64_t first() const { return layers.front(); }
};
// None when the stack's top is not a run of plain graphic layers.
std::optional<SharpViewRun> sharp_view_run(const DocumentLayers& doc);

struct PreparedVectorArtwork;

struct SharpViewLayer {
  std::shared_ptr<const GraphicContent> graphic;
  float opacity = 1.0f;
  // The graphic's artwork already made ready to draw (from its nodes and the request's
  // symbols), when the caller has it; otherwise it is made here.
  std::shared_ptr<const PreparedVectorArtwork> prepared;
};

struct SharpViewRequest {
  std::uint32_t width = 0, height = 0;  // the picture's pixels
  PixelScale scale;                     // canvas point to picture pixel
  bool smooth = false;                  // pixels below filtered as the view does under 200 %
  // The composite of the layers under the run over a canvas rectangle (x, y, width, height),
  // in the composite's form; null when nothing shows below.
  std::array<std::uint32_t, 4> below_rect{};
  std::shared_ptr<const std::vector<std::uint8_t>> below;
  std::vector<SharpViewLayer> layers;  // bottom first
  ColorMixing mixing = ColorMixing::LinearLight;  // how the document mixes its layers
  std::vector<std::shared_ptr<const SymbolDefinition>> symbols;
};

// width x height x 4 bytes; empty once `stop` is asked for.
std::vector<std::uint8_t> render_sharp_view(const SharpViewRequest& request, std::stop_token stop = {});

}  // namespace quoril
