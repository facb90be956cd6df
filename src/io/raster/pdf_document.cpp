#include "io/raster/pdf_document.h"

#include <algorithm>
#include <cmath>

#include "document/layer_tree.h"
#include "document/layers.h"
#include "io/raster/layered_export.h"
#include "vector/vector_node.h"

namespace quoril {

namespace {

bool pdf_blend_mode(BlendMode mode) {
  static constexpr BlendMode kPdfModes[] = {
      BlendMode::Normal,    BlendMode::Multiply,   BlendMode::Screen,     BlendMode::Overlay,
      BlendMode::Darken,    BlendMode::Lighten,    BlendMode::ColorDodge, BlendMode::ColorBurn,
      BlendMode::HardLight, BlendMode::SoftLight,  BlendMode::Difference, BlendMode::Exclusion,
      BlendMode::Hue,       BlendMode::Saturation, BlendMode::Color,      BlendMode::Luminosity,
      BlendMode::PassThrough};
  return std::find(std::begin(kPdfModes), std::end(kPdfModes), mode) != std::end(kPdfModes);
}

}  // namespace

std::optional<std::string> pdf_page_needs_flat_image(const DocumentLayers& doc) {
  for (const std::size_t index : exported_layer_indices(doc)) {
    const Layer& layer = doc.layers[index];
    if (!layer.visible) continue;
    if (!pdf_blend_mode(layer.blend_mode)) return std::string("a blend mode PDF lacks needs the complete canvas");
  }
  for (const FolderNode& folder : doc.folders)
    if (folder.visible && !pdf_blend_mode(folder.blend_mode))
      return std::string("a blend mode PDF lacks needs the complete canvas");
  return std::nullopt;
}

std::expected<std::vector<PdfDrawItem>, std::string> pdf_items_from_document(const DocumentLayers& doc,
                                                                            std::uint32_t width,
                                                                            std::uint32_t height) {
  std::vector<PdfDrawItem> items;
  if ((doc.page_color & 1) != 0) {
    const std::uint32_t c = doc.page_color;
    SubPath page;
    for (VectorPoint p : {VectorPoint{0, 0}, VectorPoint{float(width), 0}, VectorPoint{float(width), float(height)},
                          VectorPoint{0, float(height)}})
      page.anchors.push_back({p, p, p});
    page.closed = true;
    auto path = pdf_path_text({page}, kIdentityTransform);
    if (!path) return std::unexpected(path.error());
    items.push_back({PdfVectorItem{std::array<std::uint8_t, 4>{std::uint8_t(c >> 8), std::uint8_t(c >> 16),
                                                               std::uint8_t(c >> 24), 255},
                                   std::nullopt, std::make_shared<const std::string>(std::move(*path)), nullptr, 0}});
  }
  for (const std::size_t index : exported_layer_indices(doc)) {
    auto rendered = render_export_layer(doc, index, width, height, ClipHandling::Bake);
    if (!rendered) return std::unexpected(rendered.error());
    if (!rendered->visible) continue;
    float opacity = std::isnan(rendered->opacity) ? 0.0f : std::clamp(rendered->opacity, 0.0f, 1.0f);
    bool shown = true;
    for (const ExportFolderLink& folder : rendered->folders) {
      shown = shown && folder.visible;
      opacity *= std::isnan(folder.opacity) ? 0.0f : std::clamp(folder.opacity, 0.0f, 1.0f);
    }
    if (!shown) continue;
    const Layer& layer = doc.layers[index];
    std::vector<PdfDrawItem> content;
    bool vector = false;
    // Artwork the page can draw goes as vectors; a mask, clipping or effects keep it as pixels.
    if (layer.graphic && !layer.graphic->nodes.empty() && !layer.mask && !layer.vector_mask && !layer.clipped &&
        !layer.live_effects) {
      if (auto built = build_pdf_vector_items(layer.graphic->nodes)) {
        content = std::move(*built);
        vector = true;
      }
    }
    if (!vector) {
      const std::uint64_t pixels = std::uint64_t{rendered->width} * rendered->height;
      if (pixels == 0 || rendered->rgba.size() != pixels * 4) continue;
      PdfImageItem image;
      image.width = rendered->width;
      image.height = rendered->height;
      image.x = rendered->x, image.y = rendered->y, image.w = rendered->width, image.h = rendered->height;
      image.rgba = std::move(rendered->rgba);
      content.push_back({std::move(image)});
    }
    // Callers send a page with a mode PDF lacks out flat (pdf_page_needs_flat_image).
    const BlendMode blend = pdf_blend_mode(rendered->blend_mode) && rendered->blend_mode != BlendMode::PassThrough
                                ? rendered->blend_mode
                                : BlendMode::Normal;
    items.push_back({PdfGroupItem{std::move(content), opacity, blend}});
  }
  return items;
}

std::expected<ExportWritten, std::string> write_vector_pdf(std::vector<PdfDrawItem> items, std::uint32_t width,
                                                          std::uint32_t height, const std::optional<CropRect>& crop,
                                                          const ExportResize& resize, float dpi,
                                                          const std::optional<WatermarkStamp>& watermark,
                                                          const std::filesystem::path& path) {
  std::optional<PdfCrop> page_crop;
  if (crop) page_crop = PdfCrop{crop->left, crop->top, crop->width, crop->height};
  std::optional<PdfWatermark> stamp;
  if (watermark)
    stamp = PdfWatermark{watermark->pixels, watermark->width, watermark->height, watermark->opacity, watermark->margin,
                         watermark->corner};
  auto bytes = write_pdf_vector_document(std::move(items), width, height, page_crop, resize.mode == 1,
                                         resize.target_width, dpi, stamp);
  if (!bytes) return std::unexpected(bytes.error());
  const std::uint32_t w = page_crop ? page_crop->width : width, h = page_crop ? page_crop->height : height;
  return write_verified_export(path, *bytes, {ReadBackKind::Pdf, w, h});
}

}  // namespace quoril
