#include "io/raster/svg_flatten.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <utility>

#include "canvas/cpu/vector_layer_tiles.h"
#include "canvas/cpu/vector_raster.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "io/raster/document_export.h"
#include "io/raster/export_notes.h"
#include "io/raster/layered_export.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "vector/draw_list.h"
#include "vector/tree_copies.h"

namespace quoril {

namespace {

using Box = std::array<std::int32_t, 4>;

bool paint_mixes(const VectorPaint& paint) {
  if (const auto* solid = std::get_if<SolidPaint>(&paint)) return solid->rgba[3] < 255;
  if (const auto* gradient = std::get_if<GradientPaint>(&paint))
    return std::any_of(gradient->ramp.stops.begin(), gradient->ramp.stops.end(),
                       [](const ToolGradientStop& s) { return s.alpha < 255; });
  if (const auto* pattern = std::get_if<PatternPaint>(&paint)) return pattern->opacity < 1.0f;
  return false;
}

bool node_mixes(const VectorNode& n) {
  if (n.hidden()) return false;
  if (const VectorGroup* g = n.group()) return g->opacity < 1.0f || g->blend != BlendMode::Normal || vector_nodes_mix(g->children);
  if (const VectorObject* o = n.object()) {
    if (o->appearance.opacity < 1.0f || o->appearance.blend != BlendMode::Normal) return true;
    for (const AppearanceItem& row : o->appearance.rows)
      if (row.visible && paint_mixes(row.paint)) return true;
  }
  return false;
}

bool overlap(const Box& a, const Box& b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }

bool overlaps_any(const Box& box, const std::vector<Box>& others) {
  return std::any_of(others.begin(), others.end(), [&](const Box& other) { return overlap(box, other); });
}

// The canvas pixels a node may paint, a pixel of margin round its anti-aliased edge; none when
// it paints nothing on the canvas.
std::optional<Box> node_box(const VectorNode& node, std::uint32_t width, std::uint32_t height) {
  std::vector<DrawItem> items;
  build_draw_list(node, kIdentityTransform, std::nullopt, items);
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  const auto add = [&](const auto& self, const std::vector<DrawItem>& list) -> void {
    for (const DrawItem& item : list) {
      if (item.is_group()) {
        self(self, item.children);
        continue;
      }
      const auto b = object_paint_bounds(*item.object, item.transform);
      if (!b) continue;
      x0 = std::min(x0, (*b)[0]), y0 = std::min(y0, (*b)[1]), x1 = std::max(x1, (*b)[2]), y1 = std::max(y1, (*b)[3]);
    }
  };
  add(add, items);
  if (!(x0 <= x1 && y0 <= y1)) return std::nullopt;
  const auto clamp = [](float v, std::uint32_t limit) {
    return static_cast<std::int32_t>(std::clamp(v, 0.0f, static_cast<float>(limit)));
  };
  const Box box{clamp(std::floor(x0) - 1, width), clamp(std::floor(y0) - 1, height), clamp(std::ceil(x1) + 2, width),
                clamp(std::ceil(y1) + 2, height)};
  if (box[2] <= box[0] || box[3] <= box[1]) return std::nullopt;
  return box;
}

// Whether a node's own pieces mix over each other: a translucent upper appearance row over a
// lower one, or inside a group, a child over a sibling it overlaps where the child mixes or
// the group's opacity or mode then applies to the overlap.
bool depends_inside(const VectorNode& node, std::uint32_t width, std::uint32_t height) {
  if (node.hidden()) return false;
  if (const VectorObject* o = node.object()) {
    bool below = false;
    for (const AppearanceItem& row : o->appearance.rows) {
      if (!row.visible) continue;
      if (below && paint_mixes(row.paint)) return true;
      below = true;
    }
    return false;
  }
  const VectorGroup* g = node.group();
  if (!g) return false;
  const bool group_mixes = g->opacity < 1.0f || g->blend != BlendMode::Normal;
  std::vector<Box> seen;
  for (const VectorNodeRef& child : g->children) {
    if (!child || child->hidden()) continue;
    if (depends_inside(*child, width, height)) return true;
    const auto box = node_box(*child, width, height);
    if (!box) continue;
    if ((group_mixes || node_mixes(*child)) && overlaps_any(*box, seen)) return true;
    seen.push_back(*box);
  }
  return false;
}

bool shown(const ExportLayerPixels& layer) {
  return layer.visible && std::ranges::all_of(layer.folders, [](const ExportFolderLink& f) { return f.visible; });
}

bool painted(const ExportLayerPixels& layer) {
  if (!shown(layer)) return false;
  for (std::size_t i = 3; i < layer.rgba.size(); i += 4)
    if (layer.rgba[i] != 0) return true;
  return false;
}

// One layer as the search sees it: where it paints, the opacity (its folders' included) and
// mode it is drawn with, and for a vector layer its artwork. An adjustment layer paints
// nothing of its own: it changes what lies below it.
struct FlattenLayer {
  bool shown = false;
  Box box{};
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  const VectorNodeList* nodes = nullptr;
  bool adjusts = false;
};

// The box round every box, none for none.
std::optional<Box> reach_of(std::span<const Box> boxes) {
  std::optional<Box> reach;
  for (const Box& b : boxes)
    reach = reach ? Box{std::min((*reach)[0], b[0]), std::min((*reach)[1], b[1]), std::max((*reach)[2], b[2]),
                        std::max((*reach)[3], b[3])}
                  : b;
  return reach;
}

// The parts to flatten. A pixel layer (text, fill and effect layers among them) drawn with
// an opacity or mode over what lies below goes whole; so does a vector layer, else its nodes
// that mix. An adjustment layer the format leaves out becomes the picture of what it makes
// of everything below it (`adjustments`); one the format draws itself is no part.
// A document that mixes on its stored values mixes translucent paint and the modes SVG names
// as viewers do: there only a mode without an SVG name (drawn as Normal there) and the
// adjustment layers still read differently.
std::vector<SvgFlattenUnit> units_of(std::span<const FlattenLayer> layers, std::uint32_t width, std::uint32_t height,
                                     bool page, FlattenAdjustments adjustments, ColorMixing mixing) {
  const bool alike = mixing == ColorMixing::StoredValues;
  std::vector<SvgFlattenUnit> out;
  std::vector<Box> below;  // what the viewer will have painted so far
  if (page && width > 0 && height > 0) below.push_back({0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
  for (std::size_t p = 0; p < layers.size(); ++p) {
    const FlattenLayer& layer = layers[p];
    if (!layer.shown) continue;
    const bool moded = layer.blend != BlendMode::Normal && layer.blend != BlendMode::PassThrough;
    const bool layer_blends = moded && !(alike && svg_expresses(layer.blend));
    const bool translucent = !alike && layer.opacity < 1.0f;
    if (layer.adjusts) {
      if (adjustments == FlattenAdjustments::Picture)
        if (const auto reach = reach_of(below)) out.push_back({p, std::nullopt, *reach});
      continue;
    }
    if (!layer.nodes || layer.nodes->empty()) {
      if ((translucent || layer_blends) && overlaps_any(layer.box, below))
        out.push_back({p, std::nullopt, layer.box});
      below.push_back(layer.box);
      continue;
    }
    const VectorNodeList& nodes = *layer.nodes;
    std::vector<std::optional<Box>> boxes;
    bool inner = false;
    std::vector<Box> drawn;  // the nodes of this layer so far
    for (const VectorNodeRef& node : nodes) {
      boxes.push_back(node && !node->hidden() ? node_box(*node, width, height) : std::nullopt);
      if (!boxes.back()) continue;
      inner = inner || depends_inside(*node, width, height) || overlaps_any(*boxes.back(), drawn);
      drawn.push_back(*boxes.back());
    }
    if ((translucent || layer_blends) && (overlaps_any(layer.box, below) || (translucent && inner))) {
      out.push_back({p, std::nullopt, layer.box});
    } else if (!alike) {
      drawn.clear();
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (!boxes[k]) continue;
        const VectorNode& node = *nodes[k];
        if (node_mixes(node) &&
            (depends_inside(node, width, height) || overlaps_any(*boxes[k], drawn) || overlaps_any(*boxes[k], below)))
          out.push_back({p, k, *boxes[k]});
        drawn.push_back(*boxes[k]);
      }
    }
    below.push_back(layer.box);
  }
  return out;
}

// The part's box as a picture: its document pixels (x0, y0, w, h) shown w_out x h_out.
struct FlatRegion {
  std::int32_t x0 = 0, y0 = 0;
  std::uint32_t w = 0, h = 0;
  std::uint32_t w_out = 0, h_out = 0;
  double sx() const { return double(w_out) / double(w); }
  double sy() const { return double(h_out) / double(h); }
};

// A tile grid of a `width` x `height` canvas seen through `region`: each picture pixel takes
// the canvas pixel under its centre. `empty` is what an empty cell reads as (clear for layer
// pixels, reveal for masks); a picture tile that holds nothing else stays an empty cell.
TileGrid resampled_grid(const TileGrid& grid, std::uint32_t width, std::uint32_t height, const FlatRegion& region,
                        const std::shared_ptr<TileStore>& store, std::uint8_t empty) {
  const GridSize source_size = grid_size_for_canvas(width, height);
  const GridSize out = grid_size_for_canvas(region.w_out, region.h_out);
  TileGrid result(out.tile_count);
  if (width == 0 || height == 0) return result;
  std::map<std::uint64_t, TilePixels> decoded;
  const auto source = [&](std::uint64_t cell) -> const TilePixels* {
    if (cell >= grid.size() || !grid[cell]) return nullptr;
    auto [it, added] = decoded.try_emplace(cell);
    if (added) {
      std::lock_guard lock(grid[cell]->mutex);
      it->second = unpack_tile_blob(grid[cell]->state.packed);
    }
    return &it->second;
  };
  std::vector<std::uint32_t> columns(region.w_out), rows(region.h_out);
  for (std::uint32_t x = 0; x < region.w_out; ++x)
    columns[x] = std::uint32_t(std::clamp<double>(std::floor(region.x0 + (x + 0.5) / region.sx()), 0.0, width - 1.0));
  for (std::uint32_t y = 0; y < region.h_out; ++y)
    rows[y] = std::uint32_t(std::clamp<double>(std::floor(region.y0 + (y + 0.5) / region.sy()), 0.0, height - 1.0));
  TilePixels pixels(kTileBytes);
  for (std::uint64_t cell = 0; cell < out.tile_count; ++cell) {
    const std::uint64_t tx = (cell % out.tiles_across) * kTileSize, ty = (cell / out.tiles_across) * kTileSize;
    std::fill(pixels.begin(), pixels.end(), empty);
    bool any = false;
    for (std::uint64_t y = 0; y < kTileSize && ty + y < region.h_out; ++y) {
      const std::uint32_t sy = rows[ty + y];
      for (std::uint64_t x = 0; x < kTileSize && tx + x < region.w_out; ++x) {
        const std::uint32_t sx = columns[tx + x];
        const TilePixels* from = source(std::uint64_t{sy / kTileSize} * source_size.tiles_across + sx / kTileSize);
        if (!from) continue;
        const std::size_t at = (std::size_t{sy % kTileSize} * kTileSize + sx % kTileSize) * 4;
        std::uint8_t* to = pixels.data() + (y * kTileSize + x) * 4;
        std::copy_n(from->data() + at, 4, to);
        any = any || to[0] != empty || to[1] != empty || to[2] != empty || to[3] != empty;
      }
    }
    if (any) result[cell] = tile_from_pixels(store, pixels);
  }
  return result;
}

// `doc` (the canvas `width` x `height`) made into a document of the region's picture alone:
// graphic layers drawn again from their artwork at the region's scale, every other layer's
// pixels and masks resampled. Hidden layers are left empty.
void scale_to_region(DocumentLayers& doc, std::uint32_t width, std::uint32_t height, const FlatRegion& region,
                     const std::shared_ptr<TileStore>& store) {
  const GridSize out = grid_size_for_canvas(region.w_out, region.h_out);
  for (Layer& layer : doc.layers) {
    if (!layer.visible) {
      layer.tiles = TileGrid(out.tile_count);
    } else if (layer.graphic) {
      VectorGroup view;
      view.children = layer.graphic->nodes;
      view.transform = {float(region.sx()), 0, 0, float(region.sy()), float(-region.x0 * region.sx()),
                        float(-region.y0 * region.sy())};
      // The picture magnifies the drawing as a whole: strokes widen, and dashes lengthen,
      // with the paths (a transform alone leaves a stroke's width as it is).
      const float strokes = stroke_scale_of(view.transform);
      VectorNodeRef magnified = make_vector_node(std::move(view));
      scale_node_strokes(magnified, strokes);
      auto content = std::make_shared<GraphicContent>(*layer.graphic);
      content->nodes = {std::move(magnified)};
      layer.graphic = std::move(content);
      layer.tiles = TileGrid(out.tile_count);
      layer.occupancy = new_tile_occupancy(out.tile_count, out.tiles_across);
      render_vector_layer_tiles(layer, store, region.w_out, region.h_out, std::nullopt, doc.symbols,
                                doc.color_mixing);
    } else {
      layer.tiles = resampled_grid(layer.tiles, width, height, region, store, 0);
    }
    if (layer.visible && layer.mask) layer.mask->tiles = resampled_grid(layer.mask->tiles, width, height, region, store, 255);
    if (layer.visible && layer.painted_mask)
      layer.painted_mask->tiles = resampled_grid(layer.painted_mask->tiles, width, height, region, store, 255);
    layer.occupancy = tile_occupancy(layer.tiles, out.tiles_across);
  }
  for (auto& [id, mask] : doc.folder_masks) mask.tiles = resampled_grid(mask.tiles, width, height, region, store, 255);
  doc.tile_count = out.tile_count;
  doc.tiles_across = out.tiles_across;
  ++doc.revision;
}

// A stack whose pixels are not the same drawn at another scale: layer effects keep their
// offsets, blur and spread in document pixels, a clone layer its offset, and an adjustment
// layer may read its neighbours beyond the part's box. A part over such a stack is pictured
// at the document's resolution (which the viewer scales) rather than wrong at the export's.
bool drawn_in_document_pixels(const DocumentLayers& doc) {
  return std::ranges::any_of(doc.layers, [](const Layer& l) {
    return l.live_effects != nullptr || l.clone_source.has_value() || l.adjustment != nullptr;
  });
}

}  // namespace

bool vector_nodes_mix(const VectorNodeList& nodes) {
  return std::any_of(nodes.begin(), nodes.end(), [](const VectorNodeRef& n) { return n && node_mixes(*n); });
}

std::vector<SvgFlattenUnit> svg_flatten_units(const DocumentLayers& doc, std::span<const std::size_t> order,
                                              std::span<const ExportLayerPixels> rendered, std::uint32_t width,
                                              std::uint32_t height, bool page) {
  std::vector<FlattenLayer> layers;
  const std::size_t count = std::min(order.size(), rendered.size());
  for (std::size_t p = 0; p < count; ++p) {
    const ExportLayerPixels& pixels = rendered[p];
    FlattenLayer& layer = layers.emplace_back();
    layer.adjusts = order[p] < doc.layers.size() && doc.layers[order[p]].adjustment != nullptr;
    layer.shown = layer.adjusts ? shown(pixels) : painted(pixels);
    layer.box = {pixels.x, pixels.y, pixels.x + static_cast<std::int32_t>(pixels.width),
                 pixels.y + static_cast<std::int32_t>(pixels.height)};
    if (order[p] >= doc.layers.size()) continue;
    layer.opacity = std::isnan(pixels.opacity) ? 0.0f : pixels.opacity * pixels.fill;
    for (const ExportFolderLink& folder : pixels.folders)
      layer.opacity *= std::isnan(folder.opacity) ? 0.0f : folder.opacity * folder.fill;
    layer.blend = pixels.blend_mode;
    if (!pixels.vector_nodes.empty()) layer.nodes = &pixels.vector_nodes;
  }
  return units_of(layers, width, height, page, FlattenAdjustments::Picture, doc.color_mixing);
}

bool svg_flatten_offered(const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, bool page,
                         FlattenAdjustments adjustments) {
  const std::vector<std::size_t> order = exported_layer_indices(
      doc, adjustments == FlattenAdjustments::Picture ? AdjustmentLayers::Keep : AdjustmentLayers::Leave);
  return !flatten_units_before_render(doc, order, width, height, page, adjustments).empty();
}

std::vector<SvgFlattenUnit> flatten_units_before_render(const DocumentLayers& doc, std::span<const std::size_t> order,
                                                        std::uint32_t width, std::uint32_t height, bool page,
                                                        FlattenAdjustments adjustments) {
  std::vector<FlattenLayer> layers;
  for (const std::size_t index : order) {
    if (index >= doc.layers.size()) {
      layers.emplace_back();
      continue;
    }
    const Layer& l = doc.layers[index];
    FlattenLayer& layer = layers.emplace_back();
    layer.shown = l.visible;
    layer.opacity = std::isnan(l.opacity) || std::isnan(l.fill_opacity) ? 0.0f : l.opacity * l.fill_opacity;
    // The folders round it: hidden ones hide it, their opacities multiply into its own.
    std::optional<std::uint64_t> folder = l.folder;
    for (std::size_t depth = 0; folder && depth < doc.folders.size(); ++depth) {
      const auto f = std::find_if(doc.folders.begin(), doc.folders.end(), [&](const FolderNode& n) { return n.id == *folder; });
      if (f == doc.folders.end()) break;
      layer.shown = layer.shown && f->visible;
      layer.opacity *= std::isnan(f->opacity) || std::isnan(f->fill) ? 0.0f : f->opacity * f->fill;
      folder = f->parent;
    }
    layer.blend = l.blend_mode;
    const TileOccupancy& occupancy = l.occupancy;
    if (l.adjustment) {
      layer.adjusts = true;
    } else if (l.graphic && !l.graphic->nodes.empty()) {
      layer.nodes = &l.graphic->nodes;
      // Its artwork's reach stands for its pixels until they are rendered.
      std::optional<Box> reach;
      for (const VectorNodeRef& node : l.graphic->nodes) {
        const auto box = node && !node->hidden() ? node_box(*node, width, height) : std::nullopt;
        if (!box) continue;
        reach = reach ? Box{std::min((*reach)[0], (*box)[0]), std::min((*reach)[1], (*box)[1]),
                            std::max((*reach)[2], (*box)[2]), std::max((*reach)[3], (*box)[3])}
                      : *box;
      }
      layer.shown = layer.shown && reach.has_value();
      if (reach) layer.box = *reach;
    } else if (l.fill) {
      layer.box = {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    } else if (occupancy.present > 0) {
      const auto edge = [](std::uint64_t cell) { return static_cast<std::int32_t>(std::min<std::uint64_t>(cell * kTileSize, 1u << 30)); };
      layer.box = {edge(occupancy.min_column), edge(occupancy.min_row), edge(occupancy.max_column + 1),
                   edge(occupancy.max_row + 1)};
    } else {
      layer.shown = false;
    }
  }
  return units_of(layers, width, height, page, adjustments, doc.color_mixing);
}

std::array<std::uint8_t, 4> svg_flat_pixel(const std::array<std::uint8_t, 4>& target,
                                           const std::array<std::uint8_t, 4>& below) {
  if (target == below) return {0, 0, 0, 0};
  const float ta = target[3] / 255.0f, ba = below[3] / 255.0f;
  float a = 1.0f;
  if (below[3] < 255) a = std::clamp((ta - ba) / (1.0f - ba), 0.0f, 1.0f);
  const float quantized = std::round(a * 255.0f) / 255.0f;
  if (quantized <= 0.0f) return {0, 0, 0, 0};
  std::array<std::uint8_t, 4> out{0, 0, 0, static_cast<std::uint8_t>(std::lround(quantized * 255.0f))};
  for (int c = 0; c < 3; ++c) {
    const float premultiplied = target[c] / 255.0f * ta - below[c] / 255.0f * ba * (1.0f - quantized);
    out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(premultiplied / quantized, 0.0f, 1.0f) * 255.0f));
  }
  return out;
}

namespace {

// How far, in premultiplied levels, the picture pixel laid over `below` may land from
// `target` before the part is held to need its backdrop (the rounding of an 8-bit picture
// over a translucent pixel stays within it).
constexpr float kFlatReachLevels = 3.0f;

// Whether a viewer's Normal source-over of `pixel` onto `below` gives `target` back.
bool reaches_target(const std::array<std::uint8_t, 4>& pixel, const std::array<std::uint8_t, 4>& below,
                    const std::array<std::uint8_t, 4>& target) {
  const float pa = pixel[3] / 255.0f, ba = below[3] / 255.0f, ta = target[3] / 255.0f;
  const float a = pa + ba * (1.0f - pa);
  if (std::fabs(a - ta) * 255.0f > kFlatReachLevels) return false;
  for (int c = 0; c < 3; ++c) {
    const float seen = pixel[c] * pa + below[c] * ba * (1.0f - pa);
    if (std::fabs(seen - target[c] * ta) > kFlatReachLevels) return false;
  }
  return true;
}

// One part's picture, and whether every pixel of it lays over what lies below into the
// canvas colour (`reached`).
std::expected<SvgFlatPiece, std::string> flat_piece_once(const DocumentLayers& doc, std::span<const std::size_t> order,
                                                         const SvgFlattenUnit& unit,
                                                         const std::shared_ptr<TileStore>& store, std::uint32_t width,
                                                         std::uint32_t height, std::uint32_t background,
                                                         SvgFlattenCache* cache, float scale, bool& reached) {
  reached = true;
  if (unit.layer >= order.size() || order[unit.layer] >= doc.layers.size())
    return std::unexpected(std::string("the flattened layer is not in the document"));
  // A state of the drawing: the layers before `position` shown, and that one's first `nodes`
  // top-level nodes (all of a layer reads as none of the next). A layer without artwork is
  // drawn whole from one on.
  using State = std::pair<std::size_t, std::size_t>;
  const auto node_count = [&](std::size_t position) {
    const Layer& l = doc.layers[order[position]];
    return l.graphic ? l.graphic->nodes.size() : std::size_t{0};
  };
  const auto settled = [&](State state) {
    if (state.first < order.size() && state.second >= std::max<std::size_t>(node_count(state.first), 1) &&
        state.first + 1 < order.size() &&
        order[state.first + 1] < doc.layers.size())
      return State{state.first + 1, 0};
    return state;
  };
  // The part's box, and the picture it becomes at the scale (no more than the picture budget).
  const std::int32_t x0 = std::clamp<std::int32_t>(unit.box[0], 0, static_cast<std::int32_t>(width));
  const std::int32_t y0 = std::clamp<std::int32_t>(unit.box[1], 0, static_cast<std::int32_t>(height));
  const std::int32_t x1 = std::clamp<std::int32_t>(unit.box[2], x0, static_cast<std::int32_t>(width));
  const std::int32_t y1 = std::clamp<std::int32_t>(unit.box[3], y0, static_cast<std::int32_t>(height));
  FlatRegion region{x0, y0, static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
  // A part too large for the budget at the scale is drawn at the largest scale that fits, and
  // never below the document's resolution.
  double s = std::isfinite(scale) && scale > 0.0f ? scale : 1.0;
  const double area = double(region.w) * region.h;
  if (area * s * s > double(kFlatPiecePixelsMax)) s = std::sqrt(double(kFlatPiecePixelsMax) / area);
  const bool scaled = s > 1.0 && region.w > 0 && region.h > 0 && !drawn_in_document_pixels(doc);
  if (scaled) {
    region.w_out = std::uint32_t(std::max(1.0, std::round(region.w * s)));
    region.h_out = std::uint32_t(std::max(1.0, std::round(region.h * s)));
    while (std::uint64_t{region.w_out} * region.h_out > kFlatPiecePixelsMax) {
      region.w_out = std::max(1u, region.w_out - 1);
      region.h_out = std::max(1u, region.h_out - 1);
    }
  } else {
    region.w_out = region.w, region.h_out = region.h;
  }
  const std::uint32_t out_width = scaled ? region.w_out : width, out_height = scaled ? region.h_out : height;
  const auto composite = [&](State state) -> std::expected<std::vector<std::uint8_t>, std::string> {
    DocumentLayers copy = doc;
    std::vector<bool> shown(copy.layers.size(), false);
    for (std::size_t p = 0; p < state.first && p < order.size(); ++p)
      if (order[p] < shown.size()) shown[order[p]] = true;
    if (state.first < order.size() && state.second > 0 && order[state.first] < shown.size()) {
      shown[order[state.first]] = true;
      const Layer& part = copy.layers[order[state.first]];
      // The layer's first nodes alone, drawn again only where the left-out ones reached.
      if (part.graphic && state.second < part.graphic->nodes.size()) {
        VectorNodeList kept(part.graphic->nodes.begin(),
                            part.graphic->nodes.begin() + static_cast<std::ptrdiff_t>(state.second));
        if (scaled) {
          auto content = std::make_shared<GraphicContent>(*part.graphic);
          content->nodes = std::move(kept);
          copy.layers[order[state.first]].graphic = std::move(content);
        } else {
          show_vector_artwork(copy, order[state.first], std::move(kept), store, width, height);
        }
      }
    }
    for (std::size_t i = 0; i < copy.layers.size(); ++i)
      if (!shown[i]) copy.layers[i].visible = false;
    if (scaled) scale_to_region(copy, width, height, region, store);
    return composite_document_rgba(copy, out_width, out_height, background);
  };
  const State below_state = settled({unit.layer, unit.node.value_or(0)});
  const std::size_t last = unit.node ? unit.layer : std::min(order.size() - 1, unit.layer + std::max<std::size_t>(unit.span, 1) - 1);
  const State target_state = settled({last, unit.node ? *unit.node + 1 : node_count(last) + 1});
  std::expected<std::vector<std::uint8_t>, std::string> below;
  if (!scaled && cache && !cache->rgba.empty() && State{cache->layer, cache->nodes} == below_state)
    below = std::move(cache->rgba);
  else
    below = composite(below_state);
  if (cache) cache->rgba.clear();
  if (!below) return std::unexpected(below.error());
  auto target = composite(target_state);
  if (!target) return std::unexpected(target.error());
  const std::uint64_t expected = std::uint64_t{out_width} * out_height * 4;
  if (below->size() != expected || target->size() != expected)
    return std::unexpected(std::string("the flattened composite has the wrong size"));
  SvgFlatPiece piece;
  piece.layer = unit.layer;
  piece.node = unit.node;
  piece.span = unit.node ? 1 : last + 1 - unit.layer;
  piece.x = static_cast<std::uint32_t>(x0), piece.y = static_cast<std::uint32_t>(y0);
  piece.width = region.w, piece.height = region.h;
  piece.pixel_width = region.w_out, piece.pixel_height = region.h_out;
  // The picture's pixels within the composites: the box at document size, all of a region.
  const std::uint32_t from_x = scaled ? 0 : piece.x, from_y = scaled ? 0 : piece.y;
  try {
    piece.rgba.resize(std::size_t{piece.pixel_width} * piece.pixel_height * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("not enough memory to flatten SVG artwork"));
  }
  for (std::uint32_t y = 0; y < piece.pixel_height; ++y)
    for (std::uint32_t x = 0; x < piece.pixel_width; ++x) {
      const std::size_t from = ((std::size_t{from_y} + y) * out_width + from_x + x) * 4;
      const std::array<std::uint8_t, 4> t{(*target)[from], (*target)[from + 1], (*target)[from + 2], (*target)[from + 3]};
      const std::array<std::uint8_t, 4> b{(*below)[from], (*below)[from + 1], (*below)[from + 2], (*below)[from + 3]};
      const auto pixel = svg_flat_pixel(t, b);
      reached = reached && reaches_target(pixel, b, t);
      std::copy(pixel.begin(), pixel.end(),
                piece.rgba.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * piece.pixel_width + x) * 4));
    }
  if (scaled) return piece;
  if (cache) *cache = {target_state.first, target_state.second, std::move(*target)};
  return piece;
}

}  // namespace

std::expected<SvgFlatPiece, std::string> render_svg_flat_piece(const DocumentLayers& doc,
                                                               std::span<const std::size_t> order,
                                                               const SvgFlattenUnit& unit,
                                                               const std::shared_ptr<TileStore>& store,
                                                               std::uint32_t width, std::uint32_t height,
                                                               std::uint32_t background, SvgFlattenCache* cache,
                                                               float scale) {
  bool reached = true;
  auto piece = flat_piece_once(doc, order, unit, store, width, height, background, cache, scale, reached);
  if (!piece || reached || unit.node || unit.layer == 0 || unit.span > 1 || order[unit.layer] >= doc.layers.size() ||
      !doc.layers[order[unit.layer]].adjustment)
    return piece;
  // What the adjustment makes of translucent pixels needs them redrawn: the picture holds
  // every layer up to it, over the background alone.
  SvgFlattenUnit whole = unit;
  whole.layer = 0;
  whole.span = unit.layer + 1;
  return flat_piece_once(doc, order, whole, store, width, height, background, cache, scale, reached);
}

SvgFlatSteps::SvgFlatSteps(std::vector<std::size_t> order, std::vector<SvgFlattenUnit> units, std::uint32_t width,
                           std::uint32_t height, std::uint32_t background, float scale)
    : order_(std::move(order)), units_(std::move(units)), width_(width), height_(height), background_(background),
      scale_(scale) {}

std::expected<void, std::string> SvgFlatSteps::step(const DocumentLayers& doc, const std::shared_ptr<TileStore>& store) {
  if (done()) return {};
  auto piece = render_svg_flat_piece(doc, order_, units_[pieces_.size()], store, width_, height_, background_, &cache_,
                                     scale_);
  if (!piece) return std::unexpected(std::move(piece.error()));
  pieces_.push_back(std::move(*piece));
  if (done()) cache_ = {};
  return {};
}

}  // namespace quoril
