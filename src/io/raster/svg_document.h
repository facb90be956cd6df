// The SVG document writer for layers that leave as pixels: each layer an embedded PNG image
// (or a filled rectangle when all its pixels are one colour) at its place on the canvas, in
// canvas pixels, with its opacity and blend mode; plus the shared pieces every SVG output
// uses (the number format, the opacity and blend attributes).
//
// Also the preparation of a document's rendered layers for it: hidden layers are kept,
// hidden. A folder is written as a layer group nested where it stands, with its opacity,
// blend mode and isolation, hidden when it is, so the file reopens with its folders; a folder
// with an active folder mask is a masked group instead (its mask written once as an alpha
// mask over the whole canvas, its opacity and blend on the group, its layers hidden with it).
// Only a faded Pass Through folder holding blended layers, which no SVG group draws, lays its
// fade on each layer inside it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "document/blend_mode.h"
#include "io/raster/png_stream.h"
#include "io/svg/svg_format.h"
#include "io/svg/svg_text_export.h"
#include "vector/vector_node.h"

namespace quoril {

struct DocumentLayers;
enum class ColorMixing : std::uint8_t;
struct LoadedDocument;
struct ExportLayerPixels;
struct SvgFlatPiece;
class ExportClipBases;
class TileStore;

// An embedded picture's PNG bytes made as the file is written, handed to `out` as they come.
using SvgPictureSource = std::function<std::expected<void, std::string>(const PngBytesSink& out)>;
struct SvgImageContent {
  std::string png_base64;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  // When set, the picture in place of `png_base64`: made only as it is written.
  SvgPictureSource png;
};
struct SvgRectContent {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
// A vector layer's top-level nodes, written as SVG paths, groups and paints.
struct SvgVectorContent {
  VectorNodeList nodes;
};
// A text layer laid out in its installed font, written as SVG text.
struct SvgTextContent {
  std::shared_ptr<const SvgTextBlock> block;
};
using SvgLayerContent = std::variant<SvgImageContent, SvgRectContent, SvgVectorContent, SvgTextContent>;

// A folder around a layer: a layer group named as the folder, carrying its mask where it has
// one (every layer of one folder shares the one mask text).
struct SvgFolderMask {
  std::shared_ptr<const std::string> mask_png_base64;  // grey-and-alpha PNG of the canvas size
  std::uint64_t folder_id = 0;
  float opacity = 1.0f;
  // Pass Through: a plain group, whose layers mix with what lies under it.
  BlendMode blend = BlendMode::Normal;
  std::string name;
  bool hidden = false;
  bool operator==(const SvgFolderMask& other) const;  // same folder, mask, opacity bits and blend
};

// One layer prepared for SVG output, in paint order (the first is drawn at the bottom).
struct SvgExportLayer {
  SvgLayerContent content;
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  std::vector<SvgFolderMask> folders;  // the enclosing folders, outermost first
  // The document layer it comes from (its position in the export's order, and its name): the
  // items of one layer are written in one layer group, so the file reopens with its layers.
  // None: written loose.
  std::optional<std::pair<std::size_t, std::string>> layer;
  // The layer is hidden (or in a hidden masked folder): its group is written undisplayed, as
  // drawing programs keep a hidden layer, so viewers show nothing of it and it reopens hidden.
  bool hidden = false;
};


// `symbols` are the document's symbol definitions, which pattern paints draw from. With a
// `region` (an artboard's, x0 y0 x1 y1), vector objects wholly outside it are left out.
// `mixing` is the document's: one that mixes in linear light says so on the root
// (color-interpolation="linearRGB"), so the file reopens mixing as the canvas did.
std::string write_svg_document(std::span<const SvgExportLayer> layers, std::uint32_t width, std::uint32_t height,
                               const std::optional<std::array<std::uint8_t, 3>>& page_color,
                               const std::vector<SymbolDefinition>& symbols = {},
                               const std::optional<std::array<float, 4>>& region = std::nullopt,
                               ColorMixing mixing = ColorMixing{});  // linear light
// The same text written into the file open at `fd` (from its current end) as it is made: each
// picture's text is encoded straight into the file and named the second time by copying it
// from there, so no picture's text, nor the document's, is ever held whole. `between` is
// asked after each picture (a Cancel: its error ends the write). The bytes written, or the
// system's error text.
std::expected<std::uint64_t, std::string> stream_svg_document(
    int fd, std::span<const SvgExportLayer> layers, std::uint32_t width, std::uint32_t height,
    const std::optional<std::array<std::uint8_t, 3>>& page_color, const std::vector<SymbolDefinition>& symbols = {},
    const std::function<std::expected<void, std::string>()>& between = {},
    ColorMixing mixing = ColorMixing{});  // linear light

// The folder masks an SVG export keeps: folder id to its mask values, one byte per canvas
// pixel (255 where the mask has no tile, so a mask without tiles reveals everything).
using SvgFolderMaskValues = std::map<std::uint64_t, std::vector<std::uint8_t>>;
// Folder id to the mask encoded for the file (Base64 of the PNG), shared by its layers.
using SvgFolderMaskImages = std::map<std::uint64_t, std::shared_ptr<const std::string>>;

// The active folder masks around the rendered layers, each read from the tiles once however
// many layers lie under it. Reads tiles, so it runs where they live. Errors: the tile
// store's text.
std::expected<SvgFolderMaskValues, std::string> read_svg_folder_masks(const DocumentLayers& doc,
                                                                      std::span<const ExportLayerPixels> layers,
                                                                      const std::shared_ptr<TileStore>& store,
                                                                      std::uint32_t width, std::uint32_t height);
// Each mask as a grey-and-alpha PNG (grey 255, alpha the mask). Errors: "SVG folder mask has
// {} pixels, expected {}", "not enough memory to encode SVG folder mask", "SVG folder mask PNG
// encode failed: {}".
std::expected<SvgFolderMaskImages, std::string> encode_svg_folder_masks(const SvgFolderMaskValues& masks,
                                                                        std::uint32_t width, std::uint32_t height);

// A layer rendered for SVG output: a vector layer keeps its artwork as vectors besides its
// pixels (its own mask, vector mask and clipping are not written). `bases`: the export's clip
// base cache (render_export_layer).
std::expected<ExportLayerPixels, std::string> render_svg_export_layer(const DocumentLayers& doc, std::size_t index,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     ExportClipBases* bases = nullptr);
// The same for an export that writes its pictures as the file is made: a layer of at least
// `defer_bytes` of canvas pixels that is no clipping group's part is not kept, its crop (and
// whether it is one colour) found in a pass over its composite's bands and `rows`
// compositing it again as it is written (plan_openraster_layer). `doc` must outlive the
// written file; `stop` ends either pass.
std::expected<ExportLayerPixels, std::string> plan_svg_export_layer(const DocumentLayers& doc, std::size_t index,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   ExportClipBases& bases, std::stop_token stop = {},
                                                                   std::uint64_t defer_bytes = 64ull << 20);

// The rendered layers (straight RGBA, cropped to their painted pixels) as SVG layers: an
// image PNG-encoded with the sRGB profile, or a rectangle when every pixel is the same;
// layers that carry vector artwork are written as vectors, and text layers whose font is
// installed (in `fonts`, else the installed families) as SVG text.
// A folder found in `masks` wraps its layers in its masked group, any other in its layer group. A part found in `flat`
// (svg_flatten.h) is written as its picture in its place, with no opacity, mode or folder of
// its own (the picture already holds them): a whole layer, or one top-level node between the
// runs of its layer's other nodes. The PNG encoder's error on failure.
// With `pictures` AsWritten, a layer's image is encoded only as the file is written
// (SvgImageContent::png), from `layers`, which must outlive the items.
enum class SvgPictures : std::uint8_t { Encoded, AsWritten };
std::expected<std::vector<SvgExportLayer>, std::string> svg_layers_from_pixels(
    std::span<const ExportLayerPixels> layers, const SvgFolderMaskImages& masks = {}, FontRegistry* fonts = nullptr,
    std::span<const SvgFlatPiece> flat = {}, SvgPictures pictures = SvgPictures::Encoded);

// The text of the document's text layers, by layer id, as the Text tool keeps it beside
// their pixels.
std::map<std::uint64_t, std::shared_ptr<const TextBlock>> document_text_blocks(const LoadedDocument& doc);

}  // namespace quoril
