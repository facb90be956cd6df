#include "io/raster/pdf_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <span>

#include "canvas/cpu/vector_raster.h"
#include "common/numeric.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "files/staged_write.h"
#include "io/pdf/pdf_folder_tree.h"
#include "io/raster/document_export.h"
#include "io/raster/image_document.h"
#include "io/raster/layered_export.h"
#include "io/raster/svg_flatten.h"
#include "vector/draw_list.h"
#include "vector/vector_node.h"

namespace quoril {

namespace {

using Box = std::array<std::int32_t, 4>;

// The modes a PDF page can blend with (pass-through folders never reach a group).
bool pdf_blend_mode(BlendMode mode) {
  static constexpr BlendMode kPdfModes[] = {
      BlendMode::Normal,    BlendMode::Multiply,   BlendMode::Screen,     BlendMode::Overlay,
      BlendMode::Darken,    BlendMode::Lighten,    BlendMode::ColorDodge, BlendMode::ColorBurn,
      BlendMode::HardLight, BlendMode::SoftLight,  BlendMode::Difference, BlendMode::Exclusion,
      BlendMode::Hue,       BlendMode::Saturation, BlendMode::Color,      BlendMode::Luminosity};
  return std::find(std::begin(kPdfModes), std::end(kPdfModes), mode) != std::end(kPdfModes);
}

float page_opacity(float opacity) { return std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.0f, 1.0f); }

// One step of the page's structure: a layer, or a folder that becomes a group. Pass-through
// folders without an active mask are no step of their own: their members join the level
// around them, carrying the folder's opacity.
struct PageNode {
  std::optional<std::size_t> layer;
  std::uint64_t folder = 0;
  float carried = 1.0f;
  std::vector<PageNode> children;
  // A vector layer's drawing, built once when the page's budget is counted and taken by the
  // page build: turning the artwork into path text is the costly part of both.
  mutable std::optional<std::vector<PdfDrawItem>> vector_items;
  mutable std::vector<PdfPictureObject> pictures;  // the objects among them drawn as pictures
};

// How the objects a page cannot draw are pictured: `scale` pixels per document pixel.
struct PagePictures {
  const DocumentLayers& doc;
  std::uint32_t width, height;
  float scale = 1.0f;
  PdfTextSource text;  // text objects as real text, when the caller can lay them out
};

// The layer's artwork as PDF drawing, or none when it goes as pixels.
std::vector<PdfDrawItem>* vector_items_of(const Layer& layer, const PageNode& node, const PagePictures& pictures);

const FolderNode* folder_of(const DocumentLayers& doc, std::uint64_t id) {
  const auto it = std::find_if(doc.folders.begin(), doc.folders.end(), [&](const FolderNode& f) { return f.id == id; });
  return it == doc.folders.end() ? nullptr : &*it;
}

bool folder_masked(const DocumentLayers& doc, std::uint64_t id) {
  const auto it = doc.folder_masks.find(id);
  return it != doc.folder_masks.end() && it->second.enabled;
}

// Pass-through folders without an active mask dissolve into the level around them.
bool dissolves(const DocumentLayers& doc, const FolderNode& f) {
  return f.blend_mode == BlendMode::PassThrough && !folder_masked(doc, f.id);
}

// The folders from the outermost down to the one holding `folder`. A chain never holds more
// links than there are folders (a damaged parent loop ends there).
std::vector<const FolderNode*> page_folder_chain(const DocumentLayers& doc, std::optional<std::uint64_t> folder) {
  std::vector<const FolderNode*> chain;
  for (std::optional<std::uint64_t> id = folder; id && chain.size() < doc.folders.size();) {
    const FolderNode* f = folder_of(doc, *id);
    if (!f) break;
    chain.push_back(f);
    id = f->parent;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// The opacity (with the Fill) of the dissolved folders between a node and the nearest folder
// kept as a group.
float carried_opacity(const DocumentLayers& doc, std::optional<std::uint64_t> folder) {
  const std::vector<const FolderNode*> chain = page_folder_chain(doc, folder);
  float carried = 1.0f;
  for (auto it = chain.rbegin(); it != chain.rend() && dissolves(doc, **it); ++it)
    carried *= page_opacity((*it)->opacity) * page_opacity((*it)->fill);
  return carried;
}

// The exported layers in compositing order with a marker where each folder opens and closes,
// made from the layers' folder links.
std::vector<PdfStackItem> flat_stack(const DocumentLayers& doc) {
  std::vector<PdfStackItem> items;
  std::vector<const FolderNode*> open;
  auto close_to = [&](std::size_t depth) {
    for (; open.size() > depth; open.pop_back())
      items.push_back({PdfStackKind::FolderClose, 0, true, false, open.back()->id});
  };
  for (const std::size_t index : exported_layer_indices(doc, AdjustmentLayers::Keep)) {
    const std::vector<const FolderNode*> chain = page_folder_chain(doc, doc.layers[index].folder);
    std::size_t shared = 0;
    while (shared < open.size() && shared < chain.size() && open[shared] == chain[shared]) ++shared;
    close_to(shared);
    for (std::size_t k = shared; k < chain.size(); ++k) {
      const FolderNode* f = chain[k];
      items.push_back({PdfStackKind::FolderOpen, 0, f->visible, dissolves(doc, *f), f->id, f});
      open.push_back(f);
    }
    items.push_back({PdfStackKind::Layer, index});
  }
  close_to(0);
  return items;
}

std::vector<PageNode> page_nodes(const DocumentLayers& doc, const std::vector<PdfStackNode>& nodes) {
  std::vector<PageNode> out;
  out.reserve(nodes.size());
  for (const PdfStackNode& n : nodes) {
    if (n.layer) out.push_back(PageNode{n.layer, 0, carried_opacity(doc, doc.layers[*n.layer].folder), {}, {}, {}});
    else
      out.push_back(
          PageNode{std::nullopt, n.folder_id, carried_opacity(doc, n.folder->parent), page_nodes(doc, n.children), {}, {}});
  }
  return out;
}

// The page's structure, or the reason the folders cannot be listed as a tree.
std::expected<std::vector<PageNode>, std::string> page_tree(const DocumentLayers& doc) {
  const std::vector<PdfStackItem> items = flat_stack(doc);
  std::size_t position = 0;
  auto tree = build_pdf_folder_tree(items, position, false, std::nullopt, 0);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return page_nodes(doc, *tree);
}

// Works on the composite below it, which a group on the page cannot give it.
bool reads_below(const Layer& layer) { return bool(layer.adjustment); }

bool has_pixels(const Layer& layer) { return layer.occupancy.present > 0 || layer.fill; }

bool has_content(const Layer& layer) {
  return has_pixels(layer) || reads_below(layer) || (layer.graphic && !layer.graphic->nodes.empty());
}

bool mask_enabled(const Layer& layer) { return layer.mask && layer.mask->enabled; }

// Where the page can draw the layer's artwork as vectors; otherwise it goes as its pixels.
bool vector_candidate(const Layer& layer) {
  return layer.graphic && !layer.graphic->nodes.empty() && !mask_enabled(layer) && !layer.vector_mask &&
         !layer.clipped && !layer.live_effects;
}

// The nodes below this position are flattened into one image: everything up to the topmost
// shown layer that reads the composite below it or layer or folder with a mode PDF lacks.
std::size_t flattened_count(const DocumentLayers& doc, std::span<const PageNode> nodes) {
  for (std::size_t k = nodes.size(); k-- > 0;) {
    const PageNode& node = nodes[k];
    if (node.layer) {
      const Layer& layer = doc.layers[*node.layer];
      if (!layer.visible) continue;
      if (reads_below(layer) || !pdf_blend_mode(layer.blend_mode)) return k + 1;
    } else if (const FolderNode* f = folder_of(doc, node.folder);
               f && f->blend_mode != BlendMode::PassThrough && !pdf_blend_mode(f->blend_mode)) {
      return k + 1;
    }
  }
  return 0;
}

void collect_content_names(const DocumentLayers& doc, std::span<const PageNode> nodes, std::vector<std::string>& out) {
  for (const PageNode& node : nodes) {
    if (!node.layer) {
      collect_content_names(doc, node.children, out);
      continue;
    }
    const Layer& layer = doc.layers[*node.layer];
    if (layer.visible && has_content(layer)) out.push_back(layer.name);
  }
}

// The paint box of every object the draw list holds, in its own pixels.
void grow_paint_box(const std::vector<DrawItem>& items, std::array<float, 4>& box) {
  for (const DrawItem& item : items) {
    if (item.is_group()) {
      grow_paint_box(item.children, box);
      continue;
    }
    if (const auto b = object_paint_bounds(*item.object, item.transform)) {
      box[0] = std::min(box[0], (*b)[0]), box[1] = std::min(box[1], (*b)[1]);
      box[2] = std::max(box[2], (*b)[2]), box[3] = std::max(box[3], (*b)[3]);
    }
  }
}

// The most pixels one pictured object may take; a larger one is drawn at a lower scale.
constexpr double kPicturePixelsMax = 64.0 * 1024 * 1024;

// One node drawn alone as the canvas draws it, `scale` pixels per document pixel, over the
// part of the page it paints; none when it paints nothing there. The scale magnifies the
// drawing as a whole, stroke widths and dashes with the paths. A pattern's tiles are drawn
// at the document's resolution, so an object pictured for one is too: a larger picture
// would hold only the same tiles magnified.
std::expected<std::optional<PdfImageItem>, std::string> node_picture(const VectorNode& node, const VectorTransform& at,
                                                                      const PagePictures& page,
                                                                      const PatternTileCache& tiles,
                                                                      PdfPictureReason reason) {
  std::array<float, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  {
    std::vector<DrawItem> probe;
    build_draw_list(node, at, std::nullopt, probe);
    grow_paint_box(probe, box);
  }
  const double x0 = std::max(0.0, std::floor(double(box[0]))), y0 = std::max(0.0, std::floor(double(box[1])));
  const double x1 = std::min(double(page.width), std::ceil(double(box[2]))),
               y1 = std::min(double(page.height), std::ceil(double(box[3])));
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  double scale = reason == PdfPictureReason::PatternPaint ? 1.0 : std::max(0.01, double(page.scale));
  const double area = (x1 - x0) * (y1 - y0) * scale * scale;
  if (area > kPicturePixelsMax) scale *= std::sqrt(kPicturePixelsMax / area);
  scale = std::min(scale, double(kPdfImageEdgeMax) / std::max(x1 - x0, y1 - y0));
  std::vector<DrawItem> items;
  build_draw_list(node, at, std::nullopt, items);
  const CanvasRegion region{std::int64_t(std::floor(x0 * scale)), std::int64_t(std::floor(y0 * scale)),
                            std::int64_t(std::ceil(x1 * scale)), std::int64_t(std::ceil(y1 * scale))};
  if (region.empty()) return std::nullopt;
  std::vector<std::uint8_t> pixels = render_vector_region(items, region, &tiles, nullptr, PixelScale{scale, 0.0, 0.0});
  bool painted = false;
  for (std::size_t i = 3; i < pixels.size() && !painted; i += 4) painted = pixels[i] != 0;
  if (!painted) return std::nullopt;
  tile_to_straight_rgba8(pixels);
  PdfImageItem image;
  image.width = std::uint32_t(region.width()), image.height = std::uint32_t(region.height());
  image.x = double(region.x0) / scale, image.y = double(region.y0) / scale;
  image.w = double(region.width()) / scale, image.h = double(region.height()) / scale;
  image.rgba = std::move(pixels);
  return image;
}

std::vector<PdfDrawItem>* vector_items_of(const Layer& layer, const PageNode& node, const PagePictures& page) {
  if (!vector_candidate(layer)) return nullptr;
  if (!node.vector_items) {
    std::optional<PatternTileCache> tiles;  // made for the first pictured object only
    const PdfNodePicture picture = [&](const VectorNode& drawn, const VectorTransform& at, PdfPictureReason reason) {
      if (!tiles) tiles = render_pattern_tiles(layer.graphic->nodes, page.doc.symbols);
      return node_picture(drawn, at, page, *tiles, reason);
    };
    auto built = build_pdf_vector_layer(layer.graphic->nodes, picture, page.text);
    node.vector_items = built ? std::move(built->items) : std::vector<PdfDrawItem>{};
    if (built) node.pictures = std::move(built->pictures);
  }
  return node.vector_items->empty() ? nullptr : &*node.vector_items;
}

// The canvas-sized buffers the page needs: the flattened bottom, each layer and masked folder
// that goes as pixels.
std::uint64_t count_page_buffers(const DocumentLayers& doc, std::span<const PageNode> nodes, const PagePictures& page) {
  const std::size_t split = flattened_count(doc, nodes);
  std::uint64_t count = split > 0 ? 1 : 0;
  for (const PageNode& node : nodes.subspan(split)) {
    if (!node.layer) {
      count = saturating_add(count, folder_masked(doc, node.folder) ? 1 : count_page_buffers(doc, node.children, page));
      continue;
    }
    const Layer& layer = doc.layers[*node.layer];
    if (!layer.visible) continue;
    if (vector_items_of(layer, node, page)) continue;
    if (mask_enabled(layer) || layer.live_effects || layer.graphic || has_pixels(layer)) count = saturating_add(count, 1);
  }
  return count;
}

void gather_layers(std::span<const PageNode> nodes, std::vector<std::size_t>& out) {
  for (const PageNode& node : nodes) {
    if (node.layer) out.push_back(*node.layer);
    else gather_layers(node.children, out);
  }
}

// The nodes composited on their own, as the folder around them (`level`, none at the top)
// would see them before its own opacity and blend apply.
std::expected<std::vector<std::uint8_t>, std::string> composite_nodes(const DocumentLayers& doc,
                                                                      std::span<const PageNode> nodes,
                                                                      std::optional<std::uint64_t> level,
                                                                      std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t background) {
  DocumentLayers part;
  part.color_mixing = doc.color_mixing;
  part.bottom_layer_is_background = doc.bottom_layer_is_background;
  part.folders = doc.folders;
  part.folder_masks = doc.folder_masks;
  if (level)
    for (FolderNode& f : part.folders)
      if (f.parent == level) f.parent.reset();
  std::vector<std::size_t> indices;
  gather_layers(nodes, indices);
  for (const std::size_t i : indices) {
    Layer layer = doc.layers[i];
    if (level && layer.folder == level) layer.folder.reset();
    part.layers.push_back(std::move(layer));
  }
  return composite_document_rgba(part, width, height, background);
}

PdfDrawItem image_item(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::int32_t x,
                       std::int32_t y) {
  PdfImageItem image;
  image.width = width, image.height = height;
  image.x = x, image.y = y, image.w = width, image.h = height;
  image.rgba = std::move(rgba);
  return {std::move(image)};
}

bool clear_picture(const ExportLayerPixels& pixels) {
  return pixels.width == 1 && pixels.height == 1 && pixels.rgba.size() == 4 && pixels.rgba[3] == 0;
}

std::expected<PdfDrawItem, std::string> paper_item(std::uint32_t color, std::uint32_t width, std::uint32_t height) {
  SubPath page;
  for (VectorPoint p : {VectorPoint{0, 0}, VectorPoint{float(width), 0}, VectorPoint{float(width), float(height)},
                        VectorPoint{0, float(height)}})
    page.anchors.push_back({p, p, p});
  page.closed = true;
  auto path = pdf_path_text({page}, kIdentityTransform);
  if (!path) return std::unexpected(path.error());
  return PdfDrawItem{PdfVectorItem{
      std::array<std::uint8_t, 4>{std::uint8_t(color >> 8), std::uint8_t(color >> 16), std::uint8_t(color >> 24), 255},
      std::nullopt, std::make_shared<const std::string>(std::move(*path)), nullptr, 0, nullptr, false}};
}

// The parts a reader would blend differently from the canvas, drawn as pictures of the canvas
// composite (svg_flatten.h): found over the exported layers, adjustments included, and placed
// where the page's top level holds them. A part inside a folder kept as a group takes that
// whole top-level folder with it, as the folder's opacity and mode are in its picture.
struct PageFlatten {
  std::vector<std::size_t> order;                // document layer indices in paint order
  std::map<std::size_t, std::size_t> position;   // document layer index to its place in `order`
  std::vector<SvgFlattenUnit> units;
  std::shared_ptr<TileStore> store;
  SvgFlattenCache cache;
  std::size_t drawn = 0;
  // Planning: the parts are only listed, in the order the page draws them, and nothing is drawn.
  std::vector<SvgFlattenUnit>* planned = nullptr;
  // Drawn beforehand, in that order (SvgFlatSteps): taken one a part instead of drawn here.
  std::vector<SvgFlatPiece>* ready = nullptr;
  std::size_t taken = 0;
};

void page_positions(std::span<const PageNode> nodes, const std::map<std::size_t, std::size_t>& position,
                    std::vector<std::size_t>& out) {
  for (const PageNode& node : nodes) {
    if (node.layer) {
      if (const auto it = position.find(*node.layer); it != position.end()) out.push_back(it->second);
    } else {
      page_positions(node.children, position, out);
    }
  }
}

struct PageBuild {
  const DocumentLayers& doc;
  std::uint32_t width, height;
  std::vector<std::string>& pixel_layers;
  std::vector<PdfLayerPicture>& pictured;
  const PagePictures& page;
  ExportClipBases clip_bases;  // each clipping base rendered once for the page
  PageFlatten* flatten = nullptr;
  std::uint64_t defer_bytes = kDeferredLayerBytes;

  // One flattened part as an image over the pixels it changes; none when it changes none.
  std::expected<std::optional<PdfDrawItem>, std::string> flat_item(const SvgFlattenUnit& unit, std::uint32_t paper) {
    if (flatten->planned) {
      flatten->planned->push_back(unit);
      return std::nullopt;
    }
    auto piece = flatten->ready ? taken_piece()
                                : render_svg_flat_piece(doc, flatten->order, unit, flatten->store, width, height, paper,
                                                        &flatten->cache, page.scale);
    if (!piece) return std::unexpected(piece.error());
    ++flatten->drawn;
    const std::uint32_t w = piece->pixel_width ? piece->pixel_width : piece->width;
    const std::uint32_t h = piece->pixel_height ? piece->pixel_height : piece->height;
    std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (piece->rgba[(std::size_t{y} * w + x) * 4 + 3] != 0)
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    std::vector<std::uint8_t> rgba(std::size_t{x1 - x0} * (y1 - y0) * 4);
    for (std::uint32_t y = y0; y < y1; ++y)
      std::copy_n(piece->rgba.begin() + std::ptrdiff_t((std::size_t{y} * w + x0) * 4), std::size_t{x1 - x0} * 4,
                  rgba.begin() + std::ptrdiff_t(std::size_t{y - y0} * (x1 - x0) * 4));
    // The trimmed picture keeps its pixels; its place is in document pixels.
    const double sx = double(piece->width) / w, sy = double(piece->height) / h;
    PdfImageItem image;
    image.width = x1 - x0, image.height = y1 - y0;
    image.x = piece->x + x0 * sx, image.y = piece->y + y0 * sy;
    image.w = (x1 - x0) * sx, image.h = (y1 - y0) * sy;
    image.rgba = std::move(rgba);
    return PdfDrawItem{std::move(image)};
  }

  std::expected<SvgFlatPiece, std::string> taken_piece() {
    if (flatten->taken >= flatten->ready->size())
      return std::unexpected(std::string("the flattened parts drawn beforehand ran out"));
    return std::move((*flatten->ready)[flatten->taken++]);
  }

  // A top-level node with flattened parts in it, drawn with them; none found: not handled here.
  using FlatResult = std::expected<std::optional<PdfDrawItem>, std::string>;
  std::optional<FlatResult> flattened_node(const PageNode& node,
                                                                                      std::uint32_t paper) {
    std::vector<std::size_t> positions;
    page_positions(std::span<const PageNode>(&node, 1), flatten->position, positions);
    std::vector<const SvgFlattenUnit*> hits;
    for (const SvgFlattenUnit& unit : flatten->units)
      if (std::find(positions.begin(), positions.end(), unit.layer) != positions.end()) hits.push_back(&unit);
    if (hits.empty()) return std::nullopt;
    const Box whole{0, 0, std::int32_t(width), std::int32_t(height)};
    if (!node.layer) {
      const auto [lo, hi] = std::minmax_element(positions.begin(), positions.end());
      return flat_item(SvgFlattenUnit{*lo, std::nullopt, whole, *hi - *lo + 1}, paper);
    }
    const Layer& layer = doc.layers[*node.layer];
    const auto whole_layer = std::find_if(hits.begin(), hits.end(), [](const SvgFlattenUnit* u) { return !u->node; });
    // A whole layer's picture needs only the layer's reach, which keeps a print-resolution picture small.
    if (whole_layer != hits.end()) return flat_item(**whole_layer, paper);
    if (!vector_candidate(layer)) return flat_item(SvgFlattenUnit{hits[0]->layer, std::nullopt, whole}, paper);
    // Runs of the layer's other nodes stay vectors between the pictures of its flattened ones.
    const VectorNodeList& roots = layer.graphic->nodes;
    std::optional<PatternTileCache> tiles;
    const PdfNodePicture picture = [&](const VectorNode& drawn, const VectorTransform& at, PdfPictureReason reason) {
      if (!tiles) tiles = render_pattern_tiles(roots, doc.symbols);
      return node_picture(drawn, at, page, *tiles, reason);
    };
    std::vector<PdfDrawItem> items;
    std::vector<PdfPictureObject> objects;
    std::size_t from = 0;
    const auto run = [&](std::size_t to) -> bool {
      if (to <= from) return true;
      VectorNodeList part(roots.begin() + std::ptrdiff_t(from), roots.begin() + std::ptrdiff_t(to));
      auto built = build_pdf_vector_layer(part, picture, page.text);
      if (!built) return false;
      for (PdfDrawItem& item : built->items) items.push_back(std::move(item));
      for (PdfPictureObject& object : built->pictures) objects.push_back(std::move(object));
      return true;
    };
    for (const SvgFlattenUnit* unit : hits) {
      if (!run(*unit->node)) return flat_item(SvgFlattenUnit{unit->layer, std::nullopt, whole}, paper);
      auto flat = flat_item(*unit, paper);
      if (!flat) return FlatResult{std::unexpected(flat.error())};
      if (*flat) items.push_back(std::move(**flat));
      from = *unit->node + 1;
    }
    if (!run(roots.size())) return flat_item(SvgFlattenUnit{hits[0]->layer, std::nullopt, whole}, paper);
    for (PdfPictureObject& object : objects) pictured.push_back({layer.name, std::move(object)});
    if (!layer.visible || items.empty()) return FlatResult{std::optional<PdfDrawItem>{}};
    return FlatResult{std::optional<PdfDrawItem>{
        PdfDrawItem{PdfGroupItem{std::move(items), page_opacity(layer.opacity) * page_opacity(layer.fill_opacity) * node.carried,
                                  layer.blend_mode}}}};
  }

  std::expected<std::vector<PdfDrawItem>, std::string> level(std::span<const PageNode> nodes,
                                                              std::optional<std::uint64_t> folder,
                                                              std::uint32_t paper) {
    std::vector<PdfDrawItem> items;
    const std::size_t split = flattened_count(doc, nodes);
    if (flatten && flatten->planned) {
      // Only the top level holds flattened parts, and nothing else is drawn for the plan.
      for (const PageNode& node : nodes.subspan(split))
        if (auto flat = flattened_node(node, paper); flat && !*flat) return std::unexpected(flat->error());
      return items;
    }
    if (split > 0) {
      auto below = composite_nodes(doc, nodes.first(split), folder, width, height, paper);
      if (!below) return std::unexpected(below.error());
      items.push_back(image_item(std::move(*below), width, height, 0, 0));
      collect_content_names(doc, nodes.first(split), pixel_layers);
    } else if ((paper & 1) != 0) {
      auto sheet = paper_item(paper, width, height);
      if (!sheet) return std::unexpected(sheet.error());
      items.push_back(std::move(*sheet));
    }
    for (const PageNode& node : nodes.subspan(split)) {
      if (flatten && !folder)
        if (auto flat = flattened_node(node, paper)) {
          if (!*flat) return std::unexpected(flat->error());
          if (**flat) items.push_back(std::move(***flat));
          continue;
        }
      auto item = node.layer ? layer_item(node) : folder_item(node);
      if (!item) return std::unexpected(item.error());
      if (*item) items.push_back(std::move(**item));
    }
    return items;
  }

  // A layer as pixels; one of a large canvas that is no clipping group's part is not held:
  // its crop is measured and its rows are composited again as its picture is written.
  std::expected<ExportLayerPixels, std::string> plain_layer(std::size_t index) {
    const auto& bases = clip_bases.bases();
    const bool in_group = doc.layers[index].clipped || std::any_of(bases.begin(), bases.end(), [&](const ExportClipBase& b) {
                            return b == ExportClipBase{ExportClipBase::Kind::Layer, index};
                          });
    if (in_group || std::uint64_t{width} * height * 4 < defer_bytes)
      return render_plain_export_layer(doc, index, width, height, &clip_bases);
    return plan_openraster_layer(doc, index, width, height, &clip_bases, {}, defer_bytes);
  }

  std::expected<std::optional<PdfDrawItem>, std::string> layer_item(const PageNode& node) {
    const Layer& layer = doc.layers[*node.layer];
    if (!layer.visible) return std::nullopt;
    // A page holds no knockout: the layer is laid on at its opacity and Fill.
    const float opacity = page_opacity(layer.opacity) * page_opacity(layer.fill_opacity) * node.carried;
    if (std::vector<PdfDrawItem>* drawn = vector_items_of(layer, node, page)) {
      for (PdfPictureObject& object : node.pictures) pictured.push_back({layer.name, std::move(object)});
      return PdfDrawItem{PdfGroupItem{std::move(*drawn), opacity, layer.blend_mode}};
    }
    auto rendered = plain_layer(*node.layer);
    if (!rendered) return std::unexpected(rendered.error());
    if (clear_picture(*rendered)) return std::nullopt;
    pixel_layers.push_back(layer.name);
    std::vector<PdfDrawItem> content;
    content.push_back(image_item(std::move(rendered->rgba), rendered->width, rendered->height, rendered->x, rendered->y));
    if (rendered->rows) {
      auto& image = std::get<PdfImageItem>(content.back().value);
      image.rows = std::move(rendered->rows);
      image.translucent = !rendered->opaque;
    }
    return PdfDrawItem{PdfGroupItem{std::move(content), opacity, rendered->blend_mode}};
  }

  std::expected<std::optional<PdfDrawItem>, std::string> folder_item(const PageNode& node) {
    const FolderNode* f = folder_of(doc, node.folder);
    if (!f) return std::unexpected(fmt::format("folder {} disappeared during export", node.folder));
    // Fill fades a folder as its opacity does (the page has no weakened modes to give it).
    const float opacity = page_opacity(f->opacity) * page_opacity(f->fill) * node.carried;
    const BlendMode blend = f->blend_mode == BlendMode::PassThrough ? BlendMode::Normal : f->blend_mode;
    std::vector<PdfDrawItem> content;
    if (folder_masked(doc, node.folder)) {
      auto picture = render_masked_folder(doc, node.folder, width, height);
      if (!picture) return std::unexpected(picture.error());
      collect_content_names(doc, node.children, pixel_layers);
      if (clear_picture(*picture)) return std::nullopt;
      content.push_back(image_item(std::move(picture->rgba), picture->width, picture->height, picture->x, picture->y));
    } else {
      auto inner = level(node.children, node.folder, 0);
      if (!inner) return std::unexpected(inner.error());
      if (inner->empty()) return std::nullopt;
      content = std::move(*inner);
    }
    return PdfDrawItem{PdfGroupItem{std::move(content), opacity, blend}};
  }
};

}  // namespace

namespace {

// The page, or with `planned` only the list of the parts it would flatten (the content then
// holds nothing else).
std::expected<PdfPageContent, std::string> layered_pdf_content(const DocumentLayers& doc, std::uint32_t width,
                                                              std::uint32_t height, bool panels_burned,
                                                              float picture_scale, const PdfTextGlyphs& text_glyphs,
                                                              const std::shared_ptr<TileStore>& flatten_store,
                                                              std::vector<SvgFlatPiece>* ready,
                                                              std::vector<SvgFlattenUnit>* planned,
                                                              std::uint64_t defer_bytes) {
  auto stack = page_tree(doc);
  if (!stack) return std::unexpected(std::move(stack.error()));
  const std::vector<PageNode> tree = std::move(*stack);
  std::vector<std::string> names;
  collect_content_names(doc, tree, names);
  if (panels_burned && !doc.panels.empty())
    return PdfFlatPage{"comic panel clipping needs the complete canvas", std::move(names)};
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels >> 62 != 0) return std::unexpected(std::string("PDF image dimensions overflowed"));
  PdfFontSet fonts;
  const PagePictures page{doc, width, height, picture_scale, PdfTextSource{text_glyphs, &fonts}};
  const std::uint64_t buffers = count_page_buffers(doc, tree, page);
  if (buffers != 0 && (buffers > kLayeredPdfImageBudget / (pixels * 4 == 0 ? 1 : pixels * 4)))
    return PdfFlatPage{"the layered export exceeds its image memory budget", std::move(names)};
  PdfLayeredContent content;
  PageBuild build{doc, width, height, content.pixel_layers, content.pictured_objects, page,
                  ExportClipBases(doc, width, height)};
  build.defer_bytes = defer_bytes;
  std::optional<PageFlatten> flatten;
  if (flatten_store || planned) {
    flatten.emplace();
    flatten->order = exported_layer_indices(doc, AdjustmentLayers::Keep);
    for (std::size_t p = 0; p < flatten->order.size(); ++p) flatten->position[flatten->order[p]] = p;
    flatten->units = flatten_units_before_render(doc, flatten->order, width, height, (doc.page_color & 1) != 0,
                                                 FlattenAdjustments::Drawn);
    flatten->store = flatten_store;
    flatten->planned = planned;
    flatten->ready = ready;
    build.flatten = &*flatten;
  }
  auto items = build.level(tree, std::nullopt, doc.page_color);
  if (!items) return std::unexpected(items.error());
  if (planned) return content;
  if (ready && flatten->taken != ready->size())
    return std::unexpected(std::string("the flattened parts drawn beforehand do not match the page"));
  content.items = std::move(*items);
  if (flatten) content.flattened_parts = flatten->drawn;
  // Every face is cut to the glyphs of all layers at once, so each is embedded once.
  fonts.finish();
  return content;
}

}  // namespace

std::expected<PdfPageContent, std::string> build_layered_pdf_content(const DocumentLayers& doc, std::uint32_t width,
                                                                    std::uint32_t height, bool panels_burned,
                                                                    float picture_scale,
                                                                    const PdfTextGlyphs& text_glyphs,
                                                                    const std::shared_ptr<TileStore>& flatten_store,
                                                                    std::vector<SvgFlatPiece>* flat_pieces,
                                                                    std::uint64_t defer_bytes) {
  return layered_pdf_content(doc, width, height, panels_burned, picture_scale, text_glyphs, flatten_store,
                             flatten_store ? flat_pieces : nullptr, nullptr, defer_bytes);
}

std::expected<PdfFlattenPlan, std::string> plan_pdf_flatten(const DocumentLayers& doc, std::uint32_t width,
                                                            std::uint32_t height, bool panels_burned,
                                                            float picture_scale, const PdfTextGlyphs& text_glyphs) {
  PdfFlattenPlan plan;
  auto content = layered_pdf_content(doc, width, height, panels_burned, picture_scale, text_glyphs, nullptr, nullptr,
                                     &plan.units, std::numeric_limits<std::uint64_t>::max());
  if (!content) return std::unexpected(std::move(content.error()));
  if (std::holds_alternative<PdfFlatPage>(*content)) plan.units.clear();
  plan.order = exported_layer_indices(doc, AdjustmentLayers::Keep);
  plan.background = doc.page_color;
  return plan;
}

std::expected<ExportWritten, std::string> write_staged_pdf(const std::filesystem::path& path,
                                                          const ReadBackExpectation& expected, const PdfWrite& write,
                                                          std::stop_token stop, const std::function<bool()>& may_commit) {
  return write_verified_export_through(
      path,
      [&](int fd) -> std::expected<std::uint64_t, std::string> {
        std::uint64_t bytes = 0;
        PdfBufferedSink sink([&](std::span<const std::uint8_t> data) -> std::expected<void, std::string> {
          if (auto failed = write_all(fd, data)) return std::unexpected(*failed);
          bytes += data.size();
          return {};
        });
        PdfWriter writer(sink);
        writer.stop = stop;
        if (auto done = write(writer); !done) return std::unexpected(done.error());
        if (may_commit && !may_commit()) return std::unexpected(std::string("the export was cancelled"));
        return bytes;
      },
      expected);
}

std::expected<ExportWritten, std::string> write_vector_pdf(std::vector<PdfDrawItem> items, std::uint32_t width,
                                                          std::uint32_t height, const std::optional<CropRect>& crop,
                                                          const ExportResize& resize, float dpi,
                                                          const std::optional<WatermarkStamp>& watermark,
                                                          const std::filesystem::path& path,
                                                          const std::vector<CropRect>& artboards, std::stop_token stop,
                                                          const std::function<bool()>& may_commit) {
  // Written straight into the staged file as each object is complete; a picture made as it
  // is written goes in a band of rows at a time.
  const auto staged = [&](const ReadBackExpectation& expected, const PdfWrite& write) {
    return write_staged_pdf(path, expected, write, stop, may_commit);
  };
  if (!artboards.empty() && !watermark) {
    std::vector<PdfCrop> pages;
    for (const CropRect& a : artboards) pages.push_back(PdfCrop{a.left, a.top, a.width, a.height});
    return staged({ReadBackKind::Pdf, artboards[0].width, artboards[0].height}, [&](PdfWriter& writer) {
      return write_pdf_vector_pages(writer, std::move(items), width, height, pages, dpi);
    });
  }
  std::optional<PdfCrop> page_crop;
  if (crop) page_crop = PdfCrop{crop->left, crop->top, crop->width, crop->height};
  std::optional<PdfWatermark> stamp;
  if (watermark)
    stamp = PdfWatermark{watermark->pixels, watermark->width, watermark->height, watermark->opacity, watermark->margin,
                         watermark->corner};
  const std::uint32_t w = page_crop ? page_crop->width : width, h = page_crop ? page_crop->height : height;
  return staged({ReadBackKind::Pdf, w, h}, [&](PdfWriter& writer) {
    return write_pdf_vector_document(writer, std::move(items), width, height, page_crop, resize.mode == 1,
                                     resize.target_width, dpi, stamp);
  });
}

}  // namespace quoril
