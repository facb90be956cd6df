#include "io/raster/pdf_document.h"

#include <algorithm>
#include <cmath>

#include "document/layers.h"
#include "io/raster/layered_export.h"
#include "vector/vector_node.h"

namespace quoril {

std::expected<std::vector<PdfDrawItem>, std::string> pdf_items_from_document(const DocumentLayers& doc,
                                                                            std::uint32_t width,
                                                                            std::uint32_t height) {
  std::vector<PdfDrawItem> items;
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
    // PDF knows sixteen blend modes; a layer in another one keeps its pixels under Normal.
    BlendMode blend = rendered->blend_mode == BlendMode::PassThrough ? BlendMode::Normal : rendered->blend_mode;
    static constexpr BlendMode kPdfModes[] = {
        BlendMode::Normal,     BlendMode::Multiply,   BlendMode::Screen,   BlendMode::Overlay,
        BlendMode::Darken,     BlendMode::Lighten,    BlendMode::ColorDodge, BlendMode::ColorBurn,
        BlendMode::HardLight,  BlendMode::SoftLight,  BlendMode::Difference, BlendMode::Exclusion,
        BlendMode::Hue,        BlendMode::Saturation, BlendMode::Color,    BlendMode::Luminosity};
    if (std::find(std::begin(kPdfModes), std::end(kPdfModes), blend) == std::end(kPdfModes)) blend = BlendMode::Normal;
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
