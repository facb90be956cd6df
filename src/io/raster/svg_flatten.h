// Artwork an SVG viewer would show differently from the canvas, drawn as pictures instead.
// SVG viewers mix translucent paint and blend modes in the file's sRGB values while the canvas
// mixes them in linear light, so wherever such paint lies over other paint (a translucent
// object over another, a group's opacity over its overlapping children, a blend mode over
// what lies below) the file reads darker than the canvas. A lone translucent shape over an
// empty background looks the same either way and stays a vector.
//
// A flattened part is written as an image over its bounds holding exactly what the canvas
// shows there once the part is drawn, minus what the viewer will already have drawn below:
// the canvas composite with the part, less the composite without it, as the one picture that
// a Normal source-over in the viewer turns into the first.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct DocumentLayers;
struct ExportLayerPixels;
struct TileStore;

// Whether shown artwork lays translucent paint somewhere or blends it by a mode
// (partial-alpha fills, fading stops, pattern opacity, object or group opacity or mode).
bool vector_nodes_mix(const VectorNodeList& nodes);

// One part an SVG export draws as a picture: a whole layer or one top-level node of a
// vector layer, with the canvas pixels it covers (x0, y0, x1, y1, half-open).
struct SvgFlattenUnit {
  std::size_t layer = 0;            // position in the export's layer order
  std::optional<std::size_t> node;  // a top-level node of that layer's artwork; none: the whole layer
  std::array<std::int32_t, 4> box{};
  // Without a node: the layers from `layer` on that the part takes in (a folder drawn as one
  // group in a format that keeps folders).
  std::size_t span = 1;
};

// The parts whose look depends on where the blending happens, bottom first: translucent or
// blending layers and artwork over what lies below, and the adjustment layers `order` holds.
// `order`: the document's layer index of each rendered layer, in paint order; `rendered`: those layers as
// the SVG export rendered them (cropped to their painted pixels); `page`: the page colour is
// written under the artwork.
std::vector<SvgFlattenUnit> svg_flatten_units(const DocumentLayers& doc, std::span<const std::size_t> order,
                                              std::span<const ExportLayerPixels> rendered, std::uint32_t width,
                                              std::uint32_t height, bool page);

// What flattening makes of adjustment layers: an SVG leaves them out, so their look is the
// picture of what they make of everything below them (their order holds them then); a PDF page
// draws them itself, from the canvas composite.
enum class FlattenAdjustments : std::uint8_t { Picture, Drawn };

// Whether any part would be flattened, judged before anything is rendered: pixel layers by
// the tiles they hold, vector layers by their artwork's reach. What the note offers.
bool svg_flatten_offered(const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, bool page,
                         FlattenAdjustments adjustments = FlattenAdjustments::Picture);

// The parts judged as svg_flatten_offered judges them, for the layers in `order` (document
// indices in paint order; positions in the result index it): for an export that writes the
// artwork's vectors itself and renders no layer first.
std::vector<SvgFlattenUnit> flatten_units_before_render(const DocumentLayers& doc, std::span<const std::size_t> order,
                                                        std::uint32_t width, std::uint32_t height, bool page,
                                                        FlattenAdjustments adjustments = FlattenAdjustments::Picture);

// A flattened part as straight sRGB RGBA over its box (x, y, width, height in document
// pixels); the picture itself is pixel_width x pixel_height, the box at the export's scale.
struct SvgFlatPiece {
  std::size_t layer = 0;
  std::optional<std::size_t> node;
  // Without a node: the layers from `layer` on that the picture holds. An adjustment layer
  // over a translucent backdrop takes in every layer below it, as a picture over what lies
  // below cannot change the colour of translucent pixels without covering them more.
  std::size_t span = 1;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::uint32_t pixel_width = 0, pixel_height = 0;
  std::vector<std::uint8_t> rgba;
};

// The most pixels one flattened picture may have at another scale than the document's; a part
// that would need more is drawn at the largest scale that fits (the document's at the least).
inline constexpr std::uint64_t kFlatPiecePixelsMax = std::uint64_t{1} << 24;

// The composite the last part was drawn with, kept for the next part when what lies below it is
// the same (parts stacked one on another in a layer share one composite between them).
struct SvgFlattenCache {
  std::size_t layer = 0;  // shown: the layers before this position, and this one's first `nodes` nodes
  std::size_t nodes = 0;
  std::vector<std::uint8_t> rgba;  // empty: nothing kept
};

// The picture of one part: the document composited (as every export composites it, over
// `background`) up to and including the part, and up to just below it, the layers above and
// the adjustment layers an SVG leaves out hidden. A whole adjustment layer whose picture a
// viewer could not lay over what lies below (a change to translucent pixels) is drawn with
// its backdrop instead: the picture of every layer up to it, over the background alone. Reads and writes tiles (the trimmed artwork
// is drawn into new ones), so it runs where they live. Errors: the compositor's text.
// At a `scale` above 1 only the part's box is composited, at that scale: the graphic
// layers drawn again from their artwork at the scale, the other layers' pixels (and masks)
// resampled; the cache is then not used.
std::expected<SvgFlatPiece, std::string> render_svg_flat_piece(const DocumentLayers& doc,
                                                               std::span<const std::size_t> order,
                                                               const SvgFlattenUnit& unit,
                                                               const std::shared_ptr<TileStore>& store,
                                                               std::uint32_t width, std::uint32_t height,
                                                               std::uint32_t background,
                                                               SvgFlattenCache* cache = nullptr, float scale = 1.0f);

// The flattened parts of one export drawn one a call, bottom first, sharing one cache between
// them: an export runs it a step at a time, so the window draws and shows how far it is
// between parts. Every call must be given the same layers (the export's own copy).
class SvgFlatSteps {
 public:
  SvgFlatSteps(std::vector<std::size_t> order, std::vector<SvgFlattenUnit> units, std::uint32_t width,
               std::uint32_t height, std::uint32_t background, float scale = 1.0f);
  bool done() const { return pieces_.size() == units_.size(); }
  std::size_t drawn() const { return pieces_.size(); }
  std::size_t count() const { return units_.size(); }
  // Draws the next part (nothing once done); the cache is let go after the last.
  std::expected<void, std::string> step(const DocumentLayers& doc, const std::shared_ptr<TileStore>& store);
  std::vector<SvgFlatPiece> take_pieces() { return std::move(pieces_); }

 private:
  std::vector<std::size_t> order_;
  std::vector<SvgFlattenUnit> units_;
  std::uint32_t width_, height_, background_;
  float scale_;
  SvgFlattenCache cache_;
  std::vector<SvgFlatPiece> pieces_;
};

// The pixel that a Normal source-over of it onto `below` turns into `target` (all straight
// sRGB RGBA8): transparent where the two already agree, `target` itself over an opaque one.
std::array<std::uint8_t, 4> svg_flat_pixel(const std::array<std::uint8_t, 4>& target,
                                           const std::array<std::uint8_t, 4>& below);

}  // namespace quoril
