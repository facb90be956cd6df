// The PDF vector page: the document as a tree of drawing items on one page. Vector artwork
// becomes PDF paths with solid colours or shadings, layers and folders with opacity or a
// blend mode become isolated transparency groups, raster content becomes images. Also the
// builder that turns a vector layer's object tree into drawing items, or refuses (the layer
// then goes out as pixels).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/blend_mode.h"
#include "io/pdf/pdf_writer.h"
#include "text/font_embedding.h"
#include "vector/vector_node.h"

namespace quoril {

struct PdfDrawItem;

struct PdfImageItem {
  std::vector<std::uint8_t> rgba;  // straight, rows from the top
  std::uint32_t width = 0, height = 0;
  double x = 0, y = 0, w = 0, h = 0;  // placement in document pixels, y down
  std::shared_ptr<const std::string> clip;  // PDF path operators, document coordinates
  // A large picture's rows made again as it is written, in place of `rgba`: its samples are
  // deflated straight into the file (each stream's length an object after it), its soft mask
  // only when `translucent`.
  PdfRowsSource rows;
  bool translucent = false;
};

struct PdfGroupItem {
  std::vector<PdfDrawItem> children;
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
};

struct PdfGradientStop {
  float pos = 0;
  std::array<std::uint8_t, 4> rgba{};
};
struct PdfGradient {
  // Ascending, 0 first and 1 last. Stops of differing alpha paint through a soft mask of
  // their alphas.
  std::vector<PdfGradientStop> stops;
  std::array<float, 6> placement{1, 0, 0, 1, 0, 0};  // gradient space to document space
  bool radial = false;
  std::array<float, 2> focal{};
  float focal_radius = 0;  // the circle the ramp starts on, around the focal point
};
using PdfPaint = std::variant<std::array<std::uint8_t, 4>, PdfGradient>;

struct PdfStroke {
  float width = 1, miter_limit = 4, dash_phase = 0;
  std::vector<float> dash;
  std::uint8_t cap = 0, join = 0;
};

struct PdfVectorItem {
  PdfPaint paint;
  std::optional<PdfStroke> stroke;  // none: filled
  std::shared_ptr<const std::string> path;  // PDF path operators, document coordinates
  std::shared_ptr<const std::string> clip;
  std::uint8_t fill_rule = 0;  // non-zero: even-odd
  // A second clip inside the first: what keeps an inside or outside stroke to its side.
  std::shared_ptr<const std::string> inner_clip;
  bool inner_clip_even_odd = false;
};

// A face as the page embeds it: its program cut down to the glyphs the document shows, with
// each glyph's advance and characters for the width and text-extraction tables. One font
// is shared by every text item that uses it and written once.
struct PdfEmbeddedFont {
  EmbeddedFontProgram program;
  std::map<std::uint16_t, std::int32_t> advances;  // font units
  std::map<std::uint16_t, std::string> characters;  // UTF-8
};

struct PdfTextGlyph {
  std::uint16_t glyph = 0;
  std::array<float, 6> em_to_document{1, 0, 0, 1, 0, 0};
};

// Real text: glyphs of an embedded font painted in one colour, selectable and searchable in
// a reader.
struct PdfTextItem {
  std::shared_ptr<const PdfEmbeddedFont> font;
  std::vector<PdfTextGlyph> glyphs;
  std::array<std::uint8_t, 4> rgba{};
  std::shared_ptr<const std::string> clip;
};

struct PdfDrawItem {
  std::variant<PdfImageItem, PdfGroupItem, PdfVectorItem, PdfTextItem> value;
};

struct PdfResources {
  std::string content;
  std::vector<std::uint32_t> xobjects, ext_gstates, shadings, patterns, fonts;
};

struct PdfWatermark {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
  float opacity = 1.0f;
  std::uint32_t margin = 0;
  std::uint8_t placement = 0;  // top left, top right, bottom left, bottom right, centre
};

struct PdfCrop {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

inline constexpr std::uint32_t kPdfGroupDepthMax = 138;
inline constexpr std::uint64_t kPdfNodeBudget = 100'000;

std::string pdf_resources_dictionary(const PdfResources& resources);
std::string pdf_matrix_text(const std::array<float, 6>& m);
std::expected<void, std::string> write_pdf_graphics_state(PdfWriter& writer, PdfResources& resources, BlendMode blend,
                                                          float opacity);
std::expected<void, std::string> write_pdf_vector_item(PdfWriter& writer, const PdfVectorItem& item,
                                                       PdfResources& resources);
// Writes the item's font on its first use, then the glyphs, each placed by its own matrix.
std::expected<void, std::string> write_pdf_text_item(PdfWriter& writer, const PdfTextItem& item,
                                                     PdfResources& resources);
std::expected<void, std::string> write_pdf_items(PdfWriter& writer, const std::vector<PdfDrawItem>& items,
                                                 PdfResources& resources, const std::array<double, 4>& bbox,
                                                 std::uint32_t depth, std::uint64_t& budget);

// The whole one-page file in memory. `target_width` applies when `fit_width` is set (a
// smaller width shrinks the page, keeping its aspect).
std::expected<std::vector<std::uint8_t>, std::string> write_pdf_vector_document(
    std::vector<PdfDrawItem> items, std::uint32_t canvas_width, std::uint32_t canvas_height,
    const std::optional<PdfCrop>& crop, bool fit_width, std::uint32_t target_width, float dpi,
    const std::optional<PdfWatermark>& watermark);
// The same written by `writer` (streaming into its sink), finished.
std::expected<void, std::string> write_pdf_vector_document(PdfWriter& writer, std::vector<PdfDrawItem> items,
                                                           std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                           const std::optional<PdfCrop>& crop, bool fit_width,
                                                           std::uint32_t target_width, float dpi,
                                                           const std::optional<PdfWatermark>& watermark);

// The blend mode's PDF name; none for the modes PDF does not define.
std::optional<std::string_view> pdf_blend_name(BlendMode mode);

// A page for each source rectangle (an artboard), at `dpi`, all showing one shared drawing
// of the items.
std::expected<std::vector<std::uint8_t>, std::string> write_pdf_vector_pages(std::vector<PdfDrawItem> items,
                                                                             std::uint32_t canvas_width,
                                                                             std::uint32_t canvas_height,
                                                                             const std::vector<PdfCrop>& pages, float dpi);
std::expected<void, std::string> write_pdf_vector_pages(PdfWriter& writer, std::vector<PdfDrawItem> items,
                                                        std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                        const std::vector<PdfCrop>& pages, float dpi);

// ---- the builder -------------------------------------------------------------------------

// Why an object went into the page as a picture of itself: the few things a PDF page cannot
// draw as the canvas does.
enum class PdfPictureReason : std::uint8_t {
  PatternPaint,       // a pattern swatch
  RepeatingGradient,  // a gradient that repeats or reflects
  Mesh,               // a gradient mesh
  BlendMode,          // a blend mode PDF lacks
  OpacityMask,        // a group masked by its top object's opacity or luminance
};

struct PdfPictureObject {
  std::string name;  // the object's or group's name; empty when it has none
  PdfPictureReason reason{};
};

// Draws one node PDF cannot draw as a picture of that node alone (under `transform`, in
// document pixels), or nothing when it paints nothing; told why it is pictured. Its failure
// ends the build.
using PdfNodePicture = std::function<std::expected<std::optional<PdfImageItem>, std::string>(
    const VectorNode&, const VectorTransform&, PdfPictureReason)>;

// The glyphs of a text object as its layout places them (in the object's own coordinates),
// or none when it cannot be laid out again; its outlines are then drawn as paths.
using PdfTextGlyphs = std::function<std::optional<std::vector<PlacedGlyph>>(const VectorObject&)>;

// The faces a document's text embeds, gathered over every layer while the items are built
// and cut to their glyphs once at the end.
class PdfFontSet {
 public:
  // The font of `face` with `glyph` recorded in it; none when the face may not be embedded.
  std::shared_ptr<PdfEmbeddedFont> use(const SharedFontFace& face, std::uint16_t glyph, const std::string& characters);
  // Makes every font's subset; a face whose subset fails leaves its font empty (its text
  // items then draw nothing) and is reported.
  std::vector<std::string> finish();

 private:
  struct Entry {
    SharedFontFace face;
    std::shared_ptr<PdfEmbeddedFont> font;
  };
  std::map<const FontFace*, Entry> fonts_;
};

struct PdfTextSource {
  PdfTextGlyphs glyphs;
  PdfFontSet* fonts = nullptr;
};

struct PdfVectorItems {
  std::vector<PdfDrawItem> items;
  std::vector<PdfPictureObject> pictures;  // in drawing order
};

// The items of a vector layer's roots, or a refusal (its reason, never shown to the user).
// With `picture`, an object or group the page cannot draw goes in as its picture and is
// listed; without, it refuses the whole layer.
// With `text`, a text object filled with a solid colour goes in as real text in its embedded
// font where the font allows it; its strokes stay paths.
std::expected<PdfVectorItems, std::string> build_pdf_vector_layer(const VectorNodeList& roots,
                                                                  const PdfNodePicture& picture,
                                                                  const PdfTextSource& text = {});
std::expected<std::vector<PdfDrawItem>, std::string> build_pdf_vector_items(const VectorNodeList& roots);
// The sub-paths as PDF path operators under `transform`, corners cut as the canvas cuts them.
std::expected<std::string, std::string> pdf_path_text(const std::vector<SubPath>& subpaths,
                                                      const VectorTransform& transform);

}  // namespace quoril
