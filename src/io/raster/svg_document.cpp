#include "io/raster/svg_document.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "tiles/tile_store.h"
#include "document/canvas_raster.h"
#include "document/layers.h"
#include "io/raster/export_encoders.h"
#include "io/native/load/doc_restore.h"
#include "io/native/load/doc_restore_carried.h"
#include "records/doc_restore_records.h"
#include "io/raster/layered_export.h"
#include "io/raster/svg_flatten.h"
#include "io/svg/svg_vector_writer.h"
#include "text/text_block.h"
#include "text/text_block_record.h"

namespace quoril {

bool SvgFolderMask::operator==(const SvgFolderMask& other) const {
  const bool same_mask = mask_png_base64 == other.mask_png_base64 ||
                         (mask_png_base64 && other.mask_png_base64 && *mask_png_base64 == *other.mask_png_base64);
  return folder_id == other.folder_id && same_mask &&
         std::bit_cast<std::uint32_t>(opacity) == std::bit_cast<std::uint32_t>(other.opacity) && blend == other.blend;
}

namespace {

// An embedded PNG named twice: SVG 2 readers take `href`, older ones (Inkscape 1.2 among
// them) show an image only through `xlink:href`. Appended in place: a picture's text is the
// largest part of the file, and no copy of it is made on the way.
void append_png_href(std::string& out, std::string_view base64) {
  out += " href=\"data:image/png;base64,";
  out += base64;
  out += "\" xlink:href=\"data:image/png;base64,";
  out += base64;
  out += '"';
}

// An <image> element of `w` x `h` at (x, y) showing the PNG of `base64`.
void append_image(std::string& out, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                  std::string_view base64) {
  out += fmt::format("<image x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"", x, y, w, h);
  append_png_href(out, base64);
  out += "/>\n";
}

}  // namespace

std::string write_svg_document(std::span<const SvgExportLayer> layers, std::uint32_t width, std::uint32_t height,
                               const std::optional<std::array<std::uint8_t, 3>>& page_color,
                               const std::vector<SymbolDefinition>& symbols,
                               const std::optional<std::array<float, 4>>& region) {
  // The text is made in one block: the body's, reserved for the pictures it embeds (each named
  // twice) and the masks' in the defs, the head laid in front of it at the end, so neither a
  // picture nor the whole text is copied.
  std::size_t pictures = 0;
  std::map<std::uint64_t, std::size_t> mask_bytes;
  for (const SvgExportLayer& layer : layers) {
    if (const auto* image = std::get_if<SvgImageContent>(&layer.content)) pictures += 2 * image->png_base64.size() + 256;
    for (const SvgFolderMask& folder : layer.folders)
      mask_bytes.try_emplace(folder.folder_id, folder.mask_png_base64 ? 2 * folder.mask_png_base64->size() + 512 : 512);
  }
  std::size_t masks = 0;
  for (const auto& [id, bytes] : mask_bytes) masks += bytes;
  std::string body, defs;
  body.reserve(pictures + masks + layers.size() * 128 + 4096);
  defs.reserve(masks);
  SvgWriteContext context{&symbols};
  context.region = region;
  // Each folder's mask is defined once; groups opened again later refer to it by number.
  std::map<std::uint64_t, std::uint64_t> mask_numbers;
  std::vector<const SvgFolderMask*> open;
  for (const SvgExportLayer& layer : layers) {
    std::size_t shared = 0;
    while (shared < open.size() && shared < layer.folders.size() && *open[shared] == layer.folders[shared]) ++shared;
    for (std::size_t k = shared; k < open.size(); ++k) body += "</g>\n";
    open.resize(shared);
    for (std::size_t k = shared; k < layer.folders.size(); ++k) {
      const SvgFolderMask& folder = layer.folders[k];
      auto [it, added] = mask_numbers.try_emplace(folder.folder_id, mask_numbers.size());
      if (added) {
        defs += fmt::format(
            "<mask id=\"folder-mask{}\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" "
            "mask-type=\"alpha\" x=\"0\" y=\"0\" width=\"{}\" height=\"{}\">\n",
            it->second, width, height);
        append_image(defs, 0, 0, width, height, folder.mask_png_base64 ? *folder.mask_png_base64 : std::string_view());
        defs += "</mask>\n";
      }
      body += fmt::format("<g mask=\"url(#folder-mask{})\"{}{}>\n", it->second, svg_opacity_attr(folder.opacity),
                          svg_blend_style_attr(folder.blend));
      open.push_back(&folder);
    }
    const std::string opacity = svg_opacity_attr(layer.opacity);
    const std::string blend = svg_blend_style_attr(layer.blend);
    const bool group = !opacity.empty() || !blend.empty();
    if (group) body += fmt::format("<g{}{}>\n", opacity, blend);
    if (const auto* image = std::get_if<SvgImageContent>(&layer.content)) {
      append_image(body, image->x, image->y, image->width, image->height, image->png_base64);
    } else if (const auto* rect = std::get_if<SvgRectContent>(&layer.content)) {
      const std::string fill_opacity =
          rect->a == 255 ? std::string() : fmt::format(" fill-opacity=\"{}\"", svg_number(rect->a / 255.0f));
      body += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#{:02x}{:02x}{:02x}\"{}/>\n",
                          rect->x, rect->y, rect->width, rect->height, rect->r, rect->g, rect->b, fill_opacity);
    } else if (const auto* vector = std::get_if<SvgVectorContent>(&layer.content)) {
      for (const VectorNodeRef& node : vector->nodes)
        if (node) write_svg_node(*node, kIdentityTransform, {}, body, defs, context);
    } else if (const auto* text = std::get_if<SvgTextContent>(&layer.content)) {
      if (text->block) write_svg_text_block(*text->block, body);
    }
    if (group) body += "</g>\n";
  }
  for (std::size_t k = 0; k < open.size(); ++k) body += "</g>\n";
  body += "</svg>\n";
  std::string out;
  out.reserve(defs.size() + 512);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  out += fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"{}\" "
      "height=\"{}\" viewBox=\"0 0 {} {}\">\n",
      width, height, width, height);
  if (!defs.empty()) {
    out += "<defs>\n";
    out += defs;
    out += "</defs>\n";
  }
  std::string().swap(defs);
  if (page_color)
    out += fmt::format("<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"#{:02x}{:02x}{:02x}\"/>\n", width,
                       height, (*page_color)[0], (*page_color)[1], (*page_color)[2]);
  body.insert(0, out);  // within the block reserved for it
  return body;
}

namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

std::expected<SvgFolderMaskValues, std::string> read_svg_folder_masks(const DocumentLayers& doc,
                                                                      std::span<const ExportLayerPixels> layers,
                                                                      const std::shared_ptr<TileStore>& store,
                                                                      std::uint32_t width, std::uint32_t height) {
  SvgFolderMaskValues values;
  if (doc.folder_masks.empty()) return values;
  for (const ExportLayerPixels& layer : layers)
    for (const ExportFolderLink& folder : layer.folders) {
      const auto mask = doc.folder_masks.find(folder.id);
      if (mask == doc.folder_masks.end() || !mask->second.enabled || values.contains(folder.id)) continue;
      auto plane = read_grid_mask_plane(store, mask->second.tiles, width, height);
      if (!plane) return std::unexpected(plane.error().message());
      values.emplace(folder.id, std::move(*plane));
    }
  return values;
}

std::expected<SvgFolderMaskImages, std::string> encode_svg_folder_masks(const SvgFolderMaskValues& masks,
                                                                        std::uint32_t width, std::uint32_t height) {
  SvgFolderMaskImages images;
  const std::uint64_t expected = std::uint64_t{width} * height;
  for (const auto& [id, values] : masks) {
    if (values.size() != expected)
      return std::unexpected(fmt::format("SVG folder mask has {} pixels, expected {}", values.size(), expected));
    std::vector<std::uint8_t> grey_alpha;
    try {
      grey_alpha.resize(expected * 2, 255);
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string("not enough memory to encode SVG folder mask"));
    }
    for (std::uint64_t i = 0; i < expected; ++i) grey_alpha[i * 2 + 1] = values[i];
    auto png = encode_png_grey_alpha(grey_alpha, width, height);
    if (!png) return std::unexpected(fmt::format("SVG folder mask {}", png.error()));  // "… PNG encode failed: {}"
    images.emplace(id, std::make_shared<const std::string>(base64(*png)));
  }
  return images;
}

std::expected<ExportLayerPixels, std::string> render_svg_export_layer(const DocumentLayers& doc, std::size_t index,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     ExportClipBases* bases) {
  auto rendered = render_plain_export_layer(doc, index, width, height, bases);
  if (!rendered || index >= doc.layers.size()) return rendered;
  const Layer& layer = doc.layers[index];
  // Its own masks and clipping stay behind (the export notes say so): the artwork shows whole.
  if (layer.graphic && !layer.graphic->nodes.empty()) rendered->vector_nodes = layer.graphic->nodes;
  return rendered;
}

std::expected<std::vector<SvgExportLayer>, std::string> svg_layers_from_pixels(
    std::span<const ExportLayerPixels> layers, const SvgFolderMaskImages& masks, FontRegistry* fonts,
    std::span<const SvgFlatPiece> flat) {
  std::vector<SvgExportLayer> out;
  std::optional<FontRegistry> installed;  // read at the first text layer
  const auto text_of = [&](const TextBlock& block) -> std::optional<SvgTextBlock> {
    if (!fonts && !installed) installed.emplace(svg_installed_families());
    return svg_text_block(block, fonts ? *fonts : *installed);
  };
  // A flattened part's picture; nothing when it came out empty (the part changed no pixel).
  const auto picture = [&](const SvgFlatPiece& piece) -> std::expected<std::optional<SvgExportLayer>, std::string> {
    // A picture at another scale than the document's keeps its own pixel size.
    const std::uint32_t w = piece.pixel_width ? piece.pixel_width : piece.width;
    const std::uint32_t h = piece.pixel_height ? piece.pixel_height : piece.height;
    if (w == 0 || h == 0 || piece.width == 0 || piece.height == 0 || piece.rgba.size() != std::size_t{w} * h * 4)
      return std::nullopt;
    bool shows = false;
    for (std::size_t i = 3; i < piece.rgba.size() && !shows; i += 4) shows = piece.rgba[i] != 0;
    if (!shows) return std::nullopt;
    auto png = encode_png_rgba(piece.rgba, w, h);
    if (!png) return std::unexpected(png.error());
    SvgExportLayer item;
    item.content = SvgImageContent{base64(*png), piece.x, piece.y, piece.width, piece.height};
    return item;
  };
  for (std::size_t at = 0; at < layers.size(); ++at) {
    const ExportLayerPixels& layer = layers[at];
    // A hidden layer, or one in a hidden folder, does not show, so it is not written.
    if (!layer.visible) continue;
    std::vector<const SvgFlatPiece*> pieces;
    for (const SvgFlatPiece& piece : flat)
      if (piece.layer == at) pieces.push_back(&piece);
    if (!pieces.empty() && !pieces.front()->node) {
      auto item = picture(*pieces.front());
      if (!item) return std::unexpected(item.error());
      if (*item) out.push_back(std::move(**item));
      continue;
    }
    float opacity = 1.0f;
    bool shown = true;
    std::vector<SvgFolderMask> masked;
    for (const ExportFolderLink& folder : layer.folders) {
      shown = shown && folder.visible;
      const float folder_opacity = std::isnan(folder.opacity) ? 0.0f : std::clamp(folder.opacity, 0.0f, 1.0f);
      // A masked folder keeps its opacity for its own group.
      if (const auto mask = masks.find(folder.id); mask != masks.end())
        masked.push_back({mask->second, folder.id, folder_opacity, folder.blend_mode});
      else
        opacity *= folder_opacity;
    }
    if (!shown) continue;
    opacity = std::clamp(opacity * (std::isnan(layer.opacity) ? 0.0f : layer.opacity), 0.0f, 1.0f);
    if (!layer.vector_nodes.empty()) {
      // The runs of nodes that stay vectors, each with the layer's opacity, mode and folders,
      // and the flattened nodes' pictures between them.
      VectorNodeList run;
      const auto end_run = [&] {
        if (run.empty()) return;
        SvgExportLayer item;
        item.opacity = opacity;
        item.blend = layer.blend_mode;
        item.folders = masked;
        item.content = SvgVectorContent{std::exchange(run, {})};
        out.push_back(std::move(item));
      };
      for (std::size_t k = 0; k < layer.vector_nodes.size(); ++k) {
        const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const SvgFlatPiece* p) { return p->node == k; });
        if (piece == pieces.end()) {
          run.push_back(layer.vector_nodes[k]);
          continue;
        }
        end_run();
        auto item = picture(**piece);
        if (!item) return std::unexpected(item.error());
        if (*item) out.push_back(std::move(**item));
      }
      end_run();
      continue;
    }
    if (layer.text)
      if (auto text = text_of(*layer.text)) {
        SvgExportLayer item;
        item.opacity = opacity;
        item.blend = layer.blend_mode;
        item.folders = std::move(masked);
        item.content = SvgTextContent{std::make_shared<const SvgTextBlock>(std::move(*text))};
        out.push_back(std::move(item));
        continue;
      }
    const std::uint64_t pixels = std::uint64_t{layer.width} * layer.height;
    if (pixels == 0 || layer.rgba.size() != pixels * 4) continue;
    bool painted = false;
    for (std::size_t i = 3; i < layer.rgba.size() && !painted; i += 4) painted = layer.rgba[i] != 0;
    if (!painted) continue;
    const std::uint32_t x = static_cast<std::uint32_t>(std::max(layer.x, 0));
    const std::uint32_t y = static_cast<std::uint32_t>(std::max(layer.y, 0));
    SvgExportLayer item;
    item.opacity = opacity;
    item.blend = layer.blend_mode;
    item.folders = std::move(masked);
    bool uniform = true;
    for (std::size_t i = 4; i < layer.rgba.size() && uniform; i += 4)
      uniform = std::memcmp(layer.rgba.data() + i, layer.rgba.data(), 4) == 0;
    if (uniform) {
      item.content = SvgRectContent{x, y, layer.width, layer.height, layer.rgba[0], layer.rgba[1], layer.rgba[2],
                                    layer.rgba[3]};
    } else {
      auto png = encode_png_rgba(layer.rgba, layer.width, layer.height);
      if (!png) return std::unexpected(png.error());
      item.content = SvgImageContent{base64(*png), x, y, layer.width, layer.height};
    }
    out.push_back(std::move(item));
  }
  return out;
}

std::map<std::uint64_t, std::shared_ptr<const TextBlock>> document_text_blocks(const LoadedDocument& doc) {
  std::map<std::uint64_t, std::shared_ptr<const TextBlock>> out;
  for (const Layer& layer : doc.layers_state.layers) {
    if (!layer.text) continue;
    out[layer.id] = std::make_shared<const TextBlock>(text_block_from_record(
        layer.text->data, layer.text->spans, layer.text->epoch, {doc.width / 2.0f, doc.height / 2.0f}));
  }
  return out;
}

}  // namespace quoril
