// Vector artwork to pixels on the CPU. Each object of the draw list is rasterised with cairo
// (fills, strokes with their alignment and dashes, solid and gradient paints, clip and mask
// objects) and then composited onto the level below it in linear light (or on the stored
// values, for a document that mixes so) with the compositor's own blend formulas, as the
// layer tiles take it; groups with their own compositing are gathered in a level of their
// own first.
//
// Output is in the tiles' form: premultiplied linear light, sRGB-encoded, RGBA8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "document/layers.h"
#include "vector/draw_list.h"

namespace quoril {

struct GraphicContent;

// A half-open rectangle of canvas pixels.
struct CanvasRegion {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t width() const { return x1 - x0; }
  std::int64_t height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The canvas rectangle an object may paint under `transform`: its control points and a
// margin for strokes; none when it has no finite geometry.
std::optional<std::array<float, 4>> object_paint_bounds(const VectorObject& object, const VectorTransform& transform);

// ---- pattern tiles -------------------------------------------------------------------------
// A pattern paint repeats one tile: its symbol drawn from `origin` over `size` symbol units,
// one pixel per unit (1 to 2048 pixels a side). Tiles live for one re-render; a pattern whose
// tile is missing paints mid-grey at its opacity.

struct PatternKey {
  std::uint64_t symbol = 0;
  std::array<std::uint32_t, 4> bits{};  // origin x, origin y, size x, size y, as float bits
  bool operator==(const PatternKey&) const = default;
};
struct PatternKeyHash {
  std::size_t operator()(const PatternKey& k) const;
};
PatternKey pattern_key(const PatternPaint& paint);

struct PatternTile {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // cairo's premultiplied native-endian ARGB32
};
using PatternTileCache = std::unordered_map<PatternKey, PatternTile, PatternKeyHash>;

inline constexpr std::uint32_t kMaxPatternTileSide = 2048;

// One tile for every distinct pattern that a visible object of `roots` paints with, from the
// symbols it names; patterns inside a tile's own symbol draw without tiles, so nothing
// recurses. Group opacity, blend and isolation inside a symbol play no part in its tile.
PatternTileCache render_pattern_tiles(const VectorNodeList& roots,
                                      std::span<const std::shared_ptr<const SymbolDefinition>> symbols);

// The paint bounds of a draw list's objects, measured once for every region of one render.
using DrawBoundsMemo = std::unordered_map<const DrawItem*, std::optional<std::array<float, 4>>>;

// The paint bounds of every object of the list, those inside groups too, measured across the
// task pool. The regions of one render read them at once from every thread: a memo of its own
// per thread held one entry per object on each, hundreds of megabytes on a million objects.
DrawBoundsMemo measure_draw_bounds(const std::vector<DrawItem>& items);

// A layer's artwork made ready to draw: its draw list, the tiles of the patterns it paints
// with and every object's paint bounds, holding the artwork the list points into. A picture of
// the artwork at one size and its tiles drawn after it take the same one rather than each
// making it again. Never copied: the bounds are keyed by the addresses of the list's entries.
struct PreparedVectorArtwork {
  std::shared_ptr<const GraphicContent> graphic;
  std::vector<DrawItem> items;
  PatternTileCache patterns;
  DrawBoundsMemo bounds;
  PreparedVectorArtwork() = default;
  PreparedVectorArtwork(const PreparedVectorArtwork&) = delete;
  PreparedVectorArtwork& operator=(const PreparedVectorArtwork&) = delete;
};
std::shared_ptr<const PreparedVectorArtwork> prepare_vector_artwork(
    std::shared_ptr<const GraphicContent> graphic, std::span<const std::shared_ptr<const SymbolDefinition>> symbols);

// Where canvas point p lands in a region's pixel space: p * scale + (dx, dy). The identity
// draws canvas pixels; a close view draws `scale` pixels per canvas pixel.
struct PixelScale {
  double scale = 1.0, dx = 0.0, dy = 0.0;
};

// Buffers that renders of many regions hand on to each other, so that a region does not make
// and clear its own: one for a batch of renders (a layer's tiles, a view's blocks), used from
// any thread. Buffers of regions over kKeptScratchPixels are not kept.
struct VectorRegionScratch;
inline constexpr std::size_t kKeptScratchPixels = std::size_t{512} * 512;
class VectorRegionBuffers {
 public:
  VectorRegionBuffers();
  ~VectorRegionBuffers();
  VectorRegionBuffers(const VectorRegionBuffers&) = delete;
  VectorRegionBuffers& operator=(const VectorRegionBuffers&) = delete;
  std::unique_ptr<VectorRegionScratch> take();
  void give_back(std::unique_ptr<VectorRegionScratch> scratch);

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<VectorRegionScratch>> free_;
};

// Renders the draw list over `region` (in the pixel space `scale` maps the canvas into):
// width x height x 4 bytes, row-major. Pattern paints look their tiles up in `tiles` (none:
// every pattern paints grey). Renders of several regions of the same list share `bounds`
// (from measure_draw_bounds); an object missing from it is measured for this region alone.
// The objects and groups mix as the layers of a document that mixes as `mixing` do: on their
// stored sRGB-encoded values, or in linear light (their modes on linear values with
// LinearModes).
std::vector<std::uint8_t> render_vector_region(const std::vector<DrawItem>& items, CanvasRegion region,
                                               const PatternTileCache* tiles = nullptr,
                                               const DrawBoundsMemo* bounds = nullptr, PixelScale scale = {},
                                               ColorMixing mixing = ColorMixing::LinearLight,
                                               VectorRegionBuffers* buffers = nullptr);

// The markers a stroke row puts on the ends of open sub-paths.
enum class ArrowheadKind : std::uint8_t { None = 0, OpenArrow = 1, Triangle = 2, Circle = 3, Square = 4, Bar = 5 };

// Dash lengths as the stroker takes them: non-finite or negative lengths become 0, a list
// whose sum is not positive becomes empty, an odd list is repeated once.
std::vector<double> sanitize_dash_lengths(const std::vector<float>& dash);
// A whole number of dash cycles fitted to a closed outline of length `length`; none when
// the pattern is empty or longer than the outline.
std::optional<std::vector<double>> fit_dash_to_length(const std::vector<double>& dash, double length);

}  // namespace quoril
