// A document as the drawing items of a PDF vector page, keeping its structure: vector layers
// as paths and shadings where the page can draw them, other layers as their rendered pixels,
// folders as transparency groups with their opacity and blend mode. What the page cannot
// express is flattened into one image: the bottom of each level up to the topmost layer or
// folder with a blend mode PDF lacks or that works on what lies below it (an adjustment), and
// every folder with an active mask.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "io/pdf/pdf_vector_page.h"
#include "io/raster/export_pixels.h"
#include "io/raster/export_encoders.h"
#include "io/raster/svg_flatten.h"

namespace quoril {

struct DocumentLayers;
struct TileStore;

// The canvas-sized pixel buffers a layered page may hold at once: past this the page goes out
// as one flat image instead.
inline constexpr std::uint64_t kLayeredPdfImageBudget = 201'326'592;

// An object of a vector layer that went out as a picture of itself.
struct PdfLayerPicture {
  std::string layer;
  PdfPictureObject object;
};

struct PdfLayeredContent {
  std::vector<PdfDrawItem> items;         // bottom first
  std::vector<std::string> pixel_layers;  // the layers that went out as pixels
  std::vector<PdfLayerPicture> pictured_objects;
  std::size_t flattened_parts = 0;  // parts drawn as pictures of the canvas composite
};
// The page must go out as one flat image: why, and every shown layer with content.
struct PdfFlatPage {
  std::string reason;
  std::vector<std::string> layers;
};
using PdfPageContent = std::variant<PdfLayeredContent, PdfFlatPage>;

// Reads tiles: runs where they live. `panels_burned`: comic panels are burned into the page,
// which only the whole canvas can show. The page colour, when the document shows one, is a
// filled rectangle under everything (or inside the flattened bottom). An object the page
// cannot draw is pictured alone at `picture_scale` pixels per document pixel. With
// `text_glyphs`, text objects go in as real text in their embedded fonts. With
// `flatten_store` (where the document's tiles live), the parts whose look depends on a reader
// blending in the file's sRGB values rather than in linear light (svg_flatten.h) go in as
// images of what the canvas shows there; the rest stays vectors. With `flat_pieces` too, those
// images are the ones drawn beforehand from plan_pdf_flatten's parts (moved from).
// On a canvas of at least `defer_bytes` of pixels, a layer that goes as pixels and is no
// clipping group's part is not held: its picture's rows (PdfImageItem::rows) composite it again
// as the file is written, so `doc`'s tiles must not change until then (an export's snapshot).
std::expected<PdfPageContent, std::string> build_layered_pdf_content(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, bool panels_burned = false,
    float picture_scale = 1.0f, const PdfTextGlyphs& text_glyphs = {},
    const std::shared_ptr<TileStore>& flatten_store = {}, std::vector<SvgFlatPiece>* flat_pieces = nullptr,
    std::uint64_t defer_bytes = std::numeric_limits<std::uint64_t>::max());

// The parts a flattened page of the document draws as pictures, in the order it draws them,
// found without drawing anything; `order` is the layer order their positions index. Drawn
// beforehand one at a time (SvgFlatSteps over these, over `background`, at the picture scale) and handed to
// build_layered_pdf_content as `flat_pieces`, they make the page the one-go build makes.
// Empty when the page would go out flat.
struct PdfFlattenPlan {
  std::vector<std::size_t> order;
  std::vector<SvgFlattenUnit> units;
  std::uint32_t background = 0;
};
std::expected<PdfFlattenPlan, std::string> plan_pdf_flatten(const DocumentLayers& doc, std::uint32_t width,
                                                            std::uint32_t height, bool panels_burned = false,
                                                            float picture_scale = 1.0f,
                                                            const PdfTextGlyphs& text_glyphs = {});

// A PDF `write` makes through a writer streaming into a staged file (`stop` in the writer),
// read back by the PDF rule and put in place once `may_commit` (when given) agrees; `write`
// finishes the file. Nothing is left behind otherwise.
using PdfWrite = std::function<std::expected<void, std::string>(PdfWriter& writer)>;
std::expected<ExportWritten, std::string> write_staged_pdf(const std::filesystem::path& path,
                                                          const ReadBackExpectation& expected, const PdfWrite& write,
                                                          std::stop_token stop = {},
                                                          const std::function<bool()>& may_commit = {});

// The vector PDF, staged and read back like the other exports: one page of the canvas (its
// crop, resized), or with `artboards` and no watermark one page for each artboard at the DPI.
// Each object goes into the staged file as it is complete, a picture made as it is written
// (PdfImageItem::rows) a band at a time; `stop` ends that between bands, and the file is put
// in place only when `may_commit` (when given) agrees. Nothing is left behind otherwise.
std::expected<ExportWritten, std::string> write_vector_pdf(std::vector<PdfDrawItem> items, std::uint32_t width,
                                                          std::uint32_t height, const std::optional<CropRect>& crop,
                                                          const ExportResize& resize, float dpi,
                                                          const std::optional<WatermarkStamp>& watermark,
                                                          const std::filesystem::path& path,
                                                          const std::vector<CropRect>& artboards = {},
                                                          std::stop_token stop = {},
                                                          const std::function<bool()>& may_commit = {});

}  // namespace quoril
