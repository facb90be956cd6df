// The layered PDF page: layers and folders kept as groups, the bottom flattened below a mode
// the page lacks, masked folders as one picture, the memory budget; and poppler's picture of
// the written page against the document's own composite.
#include "canvas/cpu/vector_layer_tiles.h"
#include "tiles/tile_store.h"
#include "color/adjustment_layer.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "io/raster/codecs.h"
#include "io/raster/document_export.h"
#include "io/raster/image_document.h"
#include "io/raster/pdf_document.h"
#include "io_raster/raster_fixtures.h"
#include "records/allocation_probe.h"
#include "vector/vector_fixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>

namespace quoril {
namespace {

constexpr std::uint32_t kPageW = 60, kPageH = 40;
constexpr std::uint32_t kWhitePage = 0xFFFFFF01;

DecodedImage solid_block(std::array<std::uint8_t, 4> rgba, std::uint32_t w = kPageW, std::uint32_t h = kPageH) {
  DecodedImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::copy(rgba.begin(), rgba.end(), image.pixels.begin() + i);
  return image;
}

// Layer 0 is the new document's clear layer; then red, green and blue blocks of shrinking
// size, centred.
struct PageDoc {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kPageW, kPageH, std::nullopt);
  PageDoc() {
    add_image_layer_to_document(doc, store, kPageW, kPageH, solid_block({220, 30, 30, 255}), "Red");
    add_image_layer_to_document(doc, store, kPageW, kPageH, solid_block({30, 200, 60, 200}, 40, 30), "Green");
    add_image_layer_to_document(doc, store, kPageW, kPageH, solid_block({40, 60, 230, 160}, 20, 20), "Blue");
  }
  void folder(std::uint64_t id, std::vector<std::size_t> members, float opacity, BlendMode blend) {
    FolderNode f;
    f.id = id;
    f.name = "Folder " + std::to_string(id);
    f.opacity = opacity;
    f.blend_mode = blend;
    doc.folders.push_back(f);
    for (std::size_t m : members) doc.layers[m].folder = id;
  }
};

const PdfLayeredContent& layered(const std::expected<PdfPageContent, std::string>& content) {
  static const PdfLayeredContent none;
  if (!content) ADD_FAILURE() << content.error();
  if (!content || !std::holds_alternative<PdfLayeredContent>(*content)) return none;
  return std::get<PdfLayeredContent>(*content);
}

// The shape of an item tree: "v" paths, "i" images, "g(...)" groups.
std::string shape(const std::vector<PdfDrawItem>& items) {
  std::string out;
  for (const PdfDrawItem& item : items) {
    if (!out.empty()) out += ' ';
    if (std::holds_alternative<PdfVectorItem>(item.value)) out += 'v';
    else if (std::holds_alternative<PdfImageItem>(item.value)) out += 'i';
    else out += "g(" + shape(std::get<PdfGroupItem>(item.value).children) + ")";
  }
  return out;
}

TEST(LayeredPdfPage, KeepsLayersAndFoldersAsGroupsAndFlattensOnlyWhatThePageCannotDraw) {
  struct Case {
    const char* what;
    std::function<void(PageDoc&)> setup;
    std::string shape;
    std::vector<std::string> pixel_layers;
  };
  const Case cases[] = {
      {"every mode is the page's: one group a layer, the paper under them", [](PageDoc& p) { p.doc.page_color = kWhitePage; },
       "v g(i) g(i) g(i)", {"Red", "Green", "Blue"}},
      {"a folder is a group of its members",
       [](PageDoc& p) { p.folder(4, {2, 3}, 0.5f, BlendMode::Multiply); }, "g(i) g(g(i) g(i))", {"Red", "Green", "Blue"}},
      {"a pass-through folder joins the level around it",
       [](PageDoc& p) { p.folder(4, {2, 3}, 0.5f, BlendMode::PassThrough); }, "g(i) g(i) g(i)", {"Red", "Green", "Blue"}},
      {"a Linear Burn layer flattens itself and what lies below",
       [](PageDoc& p) { p.doc.layers[2].blend_mode = BlendMode::LinearBurn; }, "i g(i)", {"Red", "Green", "Blue"}},
      {"an adjustment layer works on what lies below it, so that is flattened with it",
       [](PageDoc& p) {
         Layer invert;
         invert.id = 900;
         invert.name = "Invert";
         invert.adjustment = std::make_shared<const AdjustmentLayerRecord>(AdjustmentKind{InvertData{}});
         p.doc.layers.insert(p.doc.layers.begin() + 3, std::move(invert));
       },
       "i g(i)", {"Red", "Green", "Invert", "Blue"}},
      {"a hidden Linear Burn layer moves nothing",
       [](PageDoc& p) {
         p.doc.layers[2].blend_mode = BlendMode::LinearBurn;
         p.doc.layers[2].visible = false;
       },
       "g(i) g(i)", {"Red", "Blue"}},
      {"a mode the page lacks inside a folder flattens only the folder's bottom",
       [](PageDoc& p) {
         p.folder(4, {2, 3}, 1.0f, BlendMode::Normal);
         p.doc.layers[2].blend_mode = BlendMode::Subtract;
       },
       "g(i) g(i g(i))", {"Red", "Green", "Blue"}},
      {"a hidden folder leaves out everything in it",
       [](PageDoc& p) {
         p.folder(4, {2, 3}, 1.0f, BlendMode::Normal);
         p.doc.folders.back().visible = false;
       },
       "g(i)", {"Red"}},
  };
  for (const Case& c : cases) {
    PageDoc page;
    c.setup(page);
    const auto content = build_layered_pdf_content(page.doc, kPageW, kPageH);
    EXPECT_EQ(shape(layered(content).items), c.shape) << c.what;
    EXPECT_EQ(layered(content).pixel_layers, c.pixel_layers) << c.what;
  }
  // The folder's group carries its opacity and blend; a pass-through folder's opacity goes to
  // its members.
  PageDoc page;
  page.folder(4, {2, 3}, 0.5f, BlendMode::Multiply);
  page.doc.layers[3].opacity = 0.8f;
  const auto content = build_layered_pdf_content(page.doc, kPageW, kPageH);
  const auto& folder = std::get<PdfGroupItem>(layered(content).items.at(1).value);
  EXPECT_FLOAT_EQ(folder.opacity, 0.5f);
  EXPECT_EQ(folder.blend, BlendMode::Multiply);
  EXPECT_FLOAT_EQ(std::get<PdfGroupItem>(folder.children.at(1).value).opacity, 0.8f);
  page.doc.folders.back().blend_mode = BlendMode::PassThrough;
  const auto spliced = build_layered_pdf_content(page.doc, kPageW, kPageH);
  EXPECT_FLOAT_EQ(std::get<PdfGroupItem>(layered(spliced).items.at(2).value).opacity, 0.4f);
  // A folder's Fill fades it as its opacity does, kept as a group or spliced.
  page.doc.folders.back().fill = 0.5f;
  const auto filled = build_layered_pdf_content(page.doc, kPageW, kPageH);
  EXPECT_FLOAT_EQ(std::get<PdfGroupItem>(layered(filled).items.at(2).value).opacity, 0.2f);
  page.doc.folders.back().blend_mode = BlendMode::Multiply;
  const auto kept = build_layered_pdf_content(page.doc, kPageW, kPageH);
  EXPECT_FLOAT_EQ(std::get<PdfGroupItem>(layered(kept).items.at(1).value).opacity, 0.25f);
}

TEST(LayeredPdfPage, AMaskedFolderIsOnePictureAndAnUnmaskedOneItsMembers) {
  PageDoc page;
  page.folder(4, {2, 3}, 0.5f, BlendMode::Screen);
  std::vector<std::uint8_t> plane(std::size_t{kPageW} * kPageH, 255);
  for (std::uint32_t y = 0; y < kPageH; ++y) std::fill_n(plane.begin() + std::size_t{y} * kPageW, kPageW / 2, 0);
  page.doc.folder_masks[4] = LayerMask{mask_grid_from_plane(page.store, plane, kPageW, kPageH), true};
  const auto masked = build_layered_pdf_content(page.doc, kPageW, kPageH);
  EXPECT_EQ(shape(layered(masked).items), "g(i) g(i)");
  const auto& group = std::get<PdfGroupItem>(layered(masked).items.at(1).value);
  EXPECT_FLOAT_EQ(group.opacity, 0.5f);
  EXPECT_EQ(group.blend, BlendMode::Screen);
  const auto& picture = std::get<PdfImageItem>(group.children.at(0).value);
  EXPECT_GE(picture.x, double(kPageW / 2)) << "the mask's hidden half is not in the picture";
  page.doc.folder_masks[4].enabled = false;
  EXPECT_EQ(shape(layered(build_layered_pdf_content(page.doc, kPageW, kPageH)).items), "g(i) g(g(i) g(i))");
}

TEST(LayeredPdfPage, FoldersNestedPastEightLevelsFailTheExport) {
  // Deeper than the layer tree allows: only a damaged file holds such a chain.
  for (const std::uint64_t levels : {8u, 9u}) {
    PageDoc page;
    for (std::uint64_t id = 1; id <= levels; ++id) {
      page.folder(id, {}, 1.0f, BlendMode::Normal);
      if (id > 1) page.doc.folders.back().parent = id - 1;
    }
    page.doc.layers[2].folder = levels;
    const auto content = build_layered_pdf_content(page.doc, kPageW, kPageH);
    if (levels == 8) {
      EXPECT_EQ(shape(layered(content).items), "g(i) g(g(g(g(g(g(g(g(g(i))))))))) g(i)") << "eight folder groups round the layer's own";
    } else {
      ASSERT_FALSE(content);
      EXPECT_EQ(content.error(), "PDF folder nesting is too deep.");
    }
  }
}

TEST(LayeredPdfPage, PagesOnlyTheWholeCanvasCanShowGoFlatWithTheirLayers) {
  // Two pictures of 12,000 x 12,000 need 1,152,000,000 bytes, past the budget.
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers big = build_new_document(store, 12'000, 12'000, std::nullopt);
  big.layers.push_back(big.layers[0]);
  for (Layer& layer : big.layers) layer.occupancy.present = 1;
  big.layers[0].name = "Under";
  big.layers[1].name = "Over";
  auto flat = build_layered_pdf_content(big, 12'000, 12'000);
  ASSERT_TRUE(flat) << flat.error();
  ASSERT_TRUE(std::holds_alternative<PdfFlatPage>(*flat));
  EXPECT_EQ(std::get<PdfFlatPage>(*flat).reason, "the layered export exceeds its image memory budget");
  EXPECT_EQ(std::get<PdfFlatPage>(*flat).layers, (std::vector<std::string>{"Under", "Over"}));

  PageDoc page;
  page.doc.panels.push_back(Panel{0, 0, 10, 10});
  auto panels = build_layered_pdf_content(page.doc, kPageW, kPageH, true);
  ASSERT_TRUE(panels && std::holds_alternative<PdfFlatPage>(*panels));
  EXPECT_EQ(std::get<PdfFlatPage>(*panels).reason, "comic panel clipping needs the complete canvas");
  EXPECT_TRUE(std::holds_alternative<PdfLayeredContent>(*build_layered_pdf_content(page.doc, kPageW, kPageH, false)));
}

// The PDF file write_vector_pdf makes of the items.
test::Bytes pdf_file_bytes(const std::vector<PdfDrawItem>& items, std::uint32_t w, std::uint32_t h) {
  test::ScratchFolder dir;
  auto written = write_vector_pdf(items, w, h, std::nullopt, {}, 72, std::nullopt, dir.path / "page.pdf");
  if (!written) {
    ADD_FAILURE() << written.error();
    return {};
  }
  std::ifstream in(dir.path / "page.pdf", std::ios::binary);
  return test::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The flattened page built from its parts drawn beforehand one at a time, as an export steps
// through them, in place of the one-go build.
std::expected<PdfPageContent, std::string> stepped_flat_page(const DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                                                             float picture_scale) {
  auto plan = plan_pdf_flatten(doc, kPageW, kPageH, false, picture_scale);
  if (!plan) return std::unexpected(plan.error());
  SvgFlatSteps steps(plan->order, plan->units, kPageW, kPageH, plan->background, picture_scale);
  while (!steps.done())
    if (auto drawn = steps.step(doc, store); !drawn) return std::unexpected(drawn.error());
  std::vector<SvgFlatPiece> pieces = steps.take_pieces();
  return build_layered_pdf_content(doc, kPageW, kPageH, false, picture_scale, {}, store, &pieces);
}

// The page as poppler draws it at 72 dpi without smoothing, as straight RGB rows.
test::Bytes poppler_page(const std::vector<PdfDrawItem>& items, std::uint32_t w, std::uint32_t h) {
  test::ScratchFolder dir;
  auto written = write_vector_pdf(items, w, h, std::nullopt, {}, 72, std::nullopt, dir.path / "page.pdf");
  if (!written) {
    ADD_FAILURE() << written.error();
    return {};
  }
  if (std::system(("/usr/bin/pdftoppm -r 72 -aa no -aaVector no -singlefile '" + (dir.path / "page.pdf").string() +
                   "' '" + (dir.path / "page").string() + "'")
                      .c_str()) != 0) {
    ADD_FAILURE() << "pdftoppm failed";
    return {};
  }
  std::ifstream ppm(dir.path / "page.ppm", std::ios::binary);
  std::string magic;
  std::uint32_t pw = 0, ph = 0, max = 0;
  ppm >> magic >> pw >> ph >> max;
  ppm.get();
  if (pw != w || ph != h) {
    ADD_FAILURE() << "poppler drew " << pw << " x " << ph;
    return {};
  }
  test::Bytes rgb(std::size_t{w} * h * 3);
  ppm.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  return rgb;
}

// The page as poppler's cairo output draws it `zoom` times larger, as straight RGB rows. (Its
// Splash output stretches an image that ends on a whole device pixel by one pixel, which at
// a print resolution would smear the very edge being looked at.)
test::Bytes poppler_cairo_page(const std::vector<PdfDrawItem>& items, std::uint32_t w, std::uint32_t h,
                               std::uint32_t zoom) {
  test::ScratchFolder dir;
  auto written = write_vector_pdf(items, w, h, std::nullopt, {}, 72, std::nullopt, dir.path / "page.pdf");
  if (!written) {
    ADD_FAILURE() << written.error();
    return {};
  }
  if (std::system(("/usr/bin/pdftocairo -png -r " + std::to_string(72 * zoom) + " -singlefile '" +
                   (dir.path / "page.pdf").string() + "' '" + (dir.path / "page").string() + "'")
                      .c_str()) != 0) {
    ADD_FAILURE() << "pdftocairo failed";
    return {};
  }
  std::ifstream in(dir.path / "page.png", std::ios::binary);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
  auto image = png_decode(png, CodecLimits{0, 64u << 20}, false);
  if (!image || image->width != w * zoom || image->height != h * zoom) {
    ADD_FAILURE() << "pdftocairo drew " << (image ? std::to_string(image->width) : image.error());
    return {};
  }
  test::Bytes rgb;
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) rgb.insert(rgb.end(), image->pixels.begin() + i, image->pixels.begin() + i + 3);
  return rgb;
}

VectorNodeRef rect_node(std::uint64_t id, float x0, float y0, float x1, float y1, std::array<std::uint8_t, 4> rgba) {
  return make_vector_node(test::filled_rectangle(id, x0, y0, x1, y1, rgba));
}

// The canvas blends in linear light and a PDF page in sRGB, so the page is made of opaque
// pixels here: what differs then is where each picture lands and what the page leaves out.
TEST(LayeredPdfPage, PopplerDrawsThePageAsTheDocumentComposites) {
  if (access("/usr/bin/pdftoppm", X_OK) != 0) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kPageW, kPageH, std::nullopt);
  doc.page_color = kWhitePage;
  add_image_layer_to_document(doc, store, kPageW, kPageH, solid_block({220, 30, 30, 255}), "Red");
  add_image_layer_to_document(doc, store, kPageW, kPageH, solid_block({30, 200, 60, 255}, 40, 30), "Green");
  add_image_layer_to_document(doc, store, kPageW, kPageH, solid_block({40, 60, 230, 255}, 20, 20), "Blue");
  add_image_layer_to_document(doc, store, kPageW, kPageH, solid_block({250, 250, 0, 255}, 8, 8), "Yellow");
  FolderNode folder;
  folder.id = 4;
  folder.name = "Inks";
  doc.folders.push_back(folder);
  doc.layers[2].folder = doc.layers[3].folder = 4;
  doc.layers[3].blend_mode = BlendMode::LinearBurn;  // flattens the folder's bottom
  std::vector<std::uint8_t> plane(std::size_t{kPageW} * kPageH, 255);
  std::fill_n(plane.begin(), std::size_t{kPageW} * (kPageH / 4), 0);  // the red's top rows are hidden
  doc.layers[1].mask = LayerMask{mask_grid_from_plane(store, plane, kPageW, kPageH), true};
  auto content = build_layered_pdf_content(doc, kPageW, kPageH);
  ASSERT_EQ(shape(layered(content).items), "v g(i) g(i) g(i)");
  // An adjustment over the red flattens it and the paper into the page's first picture.
  Layer invert;
  invert.id = 900;
  invert.name = "Invert";
  invert.adjustment = std::make_shared<const AdjustmentLayerRecord>(AdjustmentKind{InvertData{}});
  doc.layers.insert(doc.layers.begin() + 2, std::move(invert));
  // A graphic layer under the yellow, outside the folder, goes as PDF paths.
  VectorObject wedge;
  wedge.id = 1;
  SubPath outline;
  for (VectorPoint p : {VectorPoint{2, 38}, VectorPoint{20, 22}, VectorPoint{34, 38}}) outline.anchors.push_back({p, p, p});
  outline.closed = true;
  wedge.subpaths = {outline};
  AppearanceItem fill;
  fill.kind = AppearanceRowKind::Fill;
  fill.paint = SolidPaint{{120, 20, 160, 255}, std::nullopt, 1.0f};
  wedge.appearance.rows = {fill};
  Layer& artwork = doc.layers[add_graphic_layer(doc)];
  artwork.folder.reset();
  artwork.graphic = std::make_shared<const GraphicContent>(GraphicContent{{make_vector_node(wedge)}});
  render_vector_layer_tiles(artwork, store, kPageW, kPageH, std::nullopt);
  artwork.occupancy = tile_occupancy(artwork.tiles, doc.tiles_across);
  content = build_layered_pdf_content(doc, kPageW, kPageH);
  ASSERT_EQ(shape(layered(content).items), "i g(i) g(v) g(i)");
  const auto composite = composite_document_rgba(doc, kPageW, kPageH, kWhitePage);
  ASSERT_TRUE(composite) << composite.error();
  const test::Bytes page = poppler_page(std::get<PdfLayeredContent>(*content).items, kPageW, kPageH);
  ASSERT_FALSE(page.empty());
  const std::uint32_t w = kPageW, h = kPageH;
  const test::InteriorDifference difference = test::interior_difference(page, 3, *composite, w, h);
  EXPECT_GT(difference.counted, std::size_t{kPageW} * kPageH / 2);
  EXPECT_LE(difference.worst, 2) << "poppler's page against the composite";
}

// One object a page cannot draw goes in as a picture of itself alone, at the scale asked
// for; the rest of its layer stays paths, and the content names it with the reason.
TEST(LayeredPdfPage, AnObjectThePageCannotDrawIsAPictureOfItselfAlone) {
  PageDoc page;
  auto square = [](float x, float y, float s, VectorPaint paint, std::string name) {
    VectorObject o;
    o.id = 7;
    o.name = std::move(name);
    SubPath sp;
    for (VectorPoint p : {VectorPoint{x, y}, VectorPoint{x + s, y}, VectorPoint{x + s, y + s}, VectorPoint{x, y + s}})
      sp.anchors.push_back({p, p, p});
    sp.closed = true;
    o.subpaths = {sp};
    AppearanceItem fill;
    fill.paint = std::move(paint);
    o.appearance.rows = {fill};
    return make_vector_node(std::move(o));
  };
  GradientPaint repeating;
  repeating.ramp.stops = {{0.0f, {0, 0, 0}, 255, false}, {1.0f, {255, 255, 255}, 255, false}};
  repeating.xform = {4, 0, 0, 4, 0, 0};
  repeating.spread = GradientSpread::Repeat;
  Layer& artwork = page.doc.layers[add_graphic_layer(page.doc)];
  artwork.name = "Art";
  artwork.graphic = std::make_shared<const GraphicContent>(GraphicContent{
      {square(2, 2, 10, repeating, "Stripes"), square(30, 2, 10, SolidPaint{{0, 0, 255, 255}, std::nullopt, 1.0f}, "")}});
  const auto content = build_layered_pdf_content(page.doc, kPageW, kPageH, false, 4.0f);
  const PdfLayeredContent& out = layered(content);
  EXPECT_EQ(shape(out.items), "g(i) g(i) g(i) g(i v)");
  EXPECT_TRUE(std::find(out.pixel_layers.begin(), out.pixel_layers.end(), "Art") == out.pixel_layers.end());
  ASSERT_EQ(out.pictured_objects.size(), 1u);
  EXPECT_EQ(out.pictured_objects[0].layer, "Art");
  EXPECT_EQ(out.pictured_objects[0].object.name, "Stripes");
  EXPECT_EQ(out.pictured_objects[0].object.reason, PdfPictureReason::RepeatingGradient);
  const auto& group = std::get<PdfGroupItem>(out.items.back().value);
  const auto& picture = std::get<PdfImageItem>(group.children[0].value);
  // Four pixels a document pixel over the object's own box (its margin included), no more.
  EXPECT_EQ(double(picture.width) / picture.w, 4.0);
  EXPECT_LT(picture.w, 20.0);
  EXPECT_GE(picture.x, 0.0);
}

// Translucent paint over other paint reads darker in a reader, which blends in the file's sRGB
// values, than on the canvas, which blends in linear light. Flattened, the parts that depend on
// it are pictures of the canvas composite and poppler's page matches the composite; kept as
// vectors, it shows the known difference. Overlapping objects in a layer are pictured one by
// one (an opaque one beside them stays a path), a translucent layer over pixels as a whole,
// and a folder kept as a group with all it holds.
TEST(LayeredPdfPage, FlattenedBlendingMatchesTheCanvasInPoppler) {
  if (access("/usr/bin/pdftoppm", X_OK) != 0) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  struct Case {
    const char* name;
    int layout;  // 0 objects over the page, 1 a translucent layer over pixels, 2 a folder with opacity
    const char* flat_shape;
  };
  for (const Case& c : {Case{"objects", 0, "v g(i i v)"}, Case{"layer", 1, "v g(i) i"}, Case{"folder", 2, "v g(i) i"}}) {
    SCOPED_TRACE(c.name);
    auto store = make_tile_store(nullptr, kMinCachePages);
    DocumentLayers doc = build_new_document(store, kPageW, kPageH, std::nullopt);
    doc.page_color = kWhitePage;
    VectorNodeList nodes;
    if (c.layout == 0) {
      nodes = {rect_node(1, 6, 6, 34, 30, {230, 20, 20, 128}), rect_node(2, 20, 12, 52, 36, {20, 40, 230, 128}),
               rect_node(3, 54, 2, 58, 38, {20, 160, 40, 255})};
    } else {
      add_image_layer_to_document(doc, store, kPageW, kPageH, solid_block({220, 30, 30, 255}, 30, 40), "Red");
      nodes = {rect_node(1, 10, 8, 50, 32, {20, 40, 230, c.layout == 1 ? std::uint8_t(255) : std::uint8_t(140)})};
    }
    Layer& art = doc.layers[add_graphic_layer(doc)];
    art.folder.reset();
    art.graphic = std::make_shared<const GraphicContent>(GraphicContent{std::move(nodes)});
    if (c.layout == 1) art.opacity = 0.5f;
    render_vector_layer_tiles(art, store, kPageW, kPageH, std::nullopt);
    art.occupancy = tile_occupancy(art.tiles, doc.tiles_across);
    if (c.layout == 2) {
      add_image_layer_to_document(doc, store, kPageW, kPageH, solid_block({30, 200, 60, 255}, 12, 12), "Green");
      FolderNode folder;
      folder.id = 8;
      folder.name = "Inks";
      folder.opacity = 0.6f;
      folder.blend_mode = BlendMode::Normal;
      doc.folders.push_back(folder);
      doc.layers[doc.layers.size() - 2].folder = doc.layers.back().folder = 8;
    }
    const auto composite = composite_document_rgba(doc, kPageW, kPageH, kWhitePage);
    ASSERT_TRUE(composite) << composite.error();
    auto flat = build_layered_pdf_content(doc, kPageW, kPageH, false, 1.0f, {}, store);
    EXPECT_EQ(shape(layered(flat).items), c.flat_shape);
    EXPECT_GT(layered(flat).flattened_parts, 0u);
    const test::Bytes flat_page = poppler_page(layered(flat).items, kPageW, kPageH);
    ASSERT_FALSE(flat_page.empty());
    const test::InteriorDifference flat_difference = test::interior_difference(flat_page, 3, *composite, kPageW, kPageH);
    EXPECT_GT(flat_difference.counted, std::size_t{kPageW} * kPageH / 2);
    EXPECT_LE(flat_difference.worst, 3) << "the flattened page against the composite";
    // Drawn a part at a time, at the document's resolution and at print resolution, the file is the same.
    for (const float picture_scale : {1.0f, 4.0f}) {
      auto stepped = stepped_flat_page(doc, store, picture_scale);
      ASSERT_TRUE(stepped) << stepped.error();
      auto whole = build_layered_pdf_content(doc, kPageW, kPageH, false, picture_scale, {}, store);
      EXPECT_EQ(layered(stepped).flattened_parts, layered(whole).flattened_parts);
      const test::Bytes stepped_file = pdf_file_bytes(layered(stepped).items, kPageW, kPageH);
      EXPECT_FALSE(stepped_file.empty());
      EXPECT_TRUE(stepped_file == pdf_file_bytes(layered(whole).items, kPageW, kPageH))
          << "stepped at scale " << picture_scale << ", the file differs from the one-go build's";
    }
    auto kept = build_layered_pdf_content(doc, kPageW, kPageH);
    EXPECT_EQ(layered(kept).flattened_parts, 0u);
    const test::Bytes kept_page = poppler_page(layered(kept).items, kPageW, kPageH);
    ASSERT_FALSE(kept_page.empty());
    EXPECT_GT(test::interior_difference(kept_page, 3, *composite, kPageW, kPageH).worst, 12)
        << "kept as vectors, the reader's sRGB blending differs from the canvas";
  }
}

// A page printed at four times the document's resolution (300 ppi for a 75 ppi document)
// pictures its flattened parts at that resolution, over their boxes only: poppler at 4x
// matches the artwork composited at 4x along the translucent square's edges, where a picture
// at the document's resolution is blurred across four pixels.
TEST(LayeredPdfPage, FlattenedPicturesHaveThePrintResolution) {
  if (access("/usr/bin/pdftocairo", X_OK) != 0) GTEST_SKIP() << "poppler's pdftocairo is not installed";
  constexpr std::uint32_t kZoom = 4;
  const VectorNodeList nodes = {rect_node(1, 6, 6, 34, 30, {230, 20, 20, 255}),
                                rect_node(2, 20.5f, 12.5f, 52.5f, 36.5f, {20, 40, 230, 128})};
  const auto document = [&](std::uint32_t scale, const std::shared_ptr<TileStore>& store) {
    DocumentLayers doc = build_new_document(store, kPageW * scale, kPageH * scale, std::nullopt);
    doc.page_color = kWhitePage;
    VectorGroup larger;
    larger.children = nodes;
    larger.transform = {float(scale), 0, 0, float(scale), 0, 0};
    Layer& art = doc.layers[add_graphic_layer(doc)];
    art.graphic = std::make_shared<const GraphicContent>(GraphicContent{{make_vector_node(std::move(larger))}});
    render_vector_layer_tiles(art, store, kPageW * scale, kPageH * scale, std::nullopt);
    art.occupancy = tile_occupancy(art.tiles, doc.tiles_across);
    return doc;
  };
  auto store = make_tile_store(nullptr, kMinCachePages);
  const DocumentLayers doc = document(1, store);
  const auto expected = composite_document_rgba(document(kZoom, store), kPageW * kZoom, kPageH * kZoom, kWhitePage);
  ASSERT_TRUE(expected) << expected.error();
  const std::uint32_t w = kPageW * kZoom;
  const auto worst_on_edge = [&](float picture_scale) {
    auto flat = build_layered_pdf_content(doc, kPageW, kPageH, false, picture_scale, {}, store);
    EXPECT_EQ(layered(flat).flattened_parts, 1u);
    const PdfImageItem* picture = nullptr;
    const auto find = [&](const auto& self, const std::vector<PdfDrawItem>& items) -> void {
      for (const PdfDrawItem& item : items) {
        if (const auto* image = std::get_if<PdfImageItem>(&item.value)) picture = image;
        if (const auto* group = std::get_if<PdfGroupItem>(&item.value)) self(self, group->children);
      }
    };
    find(find, layered(flat).items);
    EXPECT_TRUE(picture);
    if (picture) {
      EXPECT_NEAR(picture->width, picture->w * picture_scale, 1.0) << "the picture has the print resolution";
      EXPECT_LT(picture->w, double(kPageW)) << "only the part's box";
    }
    const test::Bytes page = poppler_cairo_page(layered(flat).items, kPageW, kPageH, kZoom);
    if (page.empty()) return 255;
    int worst = 0;
    // The left edge (x 82 at 4x) over the red square, the right edge (x 210) over the page.
    for (const auto [x, y] : {std::pair{81u, 80u}, std::pair{82u, 80u}, std::pair{209u, 130u}, std::pair{210u, 130u}})
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int(page[(std::size_t{y} * w + x) * 3 + c]) -
                                         int((*expected)[(std::size_t{y} * w + x) * 4 + c])));
    return worst;
  };
  EXPECT_LE(worst_on_edge(float(kZoom)), 3);
  EXPECT_GT(worst_on_edge(1.0f), 12) << "a picture at the document's resolution is blurred at print resolution";
}

// A near-black stroke row `width` wide with the dashes.
AppearanceItem dashed_outline(float width, std::vector<float> dash) {
  AppearanceItem outline;
  outline.kind = AppearanceRowKind::Stroke;
  outline.paint = SolidPaint{{10, 10, 10, 255}, std::nullopt, 1.0f};
  outline.width = width;
  outline.dash = std::move(dash);
  return outline;
}

// Objects the page cannot draw are pictured with their strokes as the canvas draws them: a
// repeating gradient's 3-pixel dashed outline, pictured at four times the document's
// resolution, is four times as wide and long on the picture, as on a canvas four times the
// size. A pattern-filled object is pictured at the document's resolution, as its tiles are
// drawn: it is the canvas's own picture of it, outline and dashes included.
TEST(LayeredPdfPage, PicturedObjectsKeepTheirStrokesAndPatternsTheDocumentsResolution) {
  if (access("/usr/bin/pdftocairo", X_OK) != 0) GTEST_SKIP() << "poppler's pdftocairo is not installed";
  constexpr std::uint32_t kZoom = 4;
  SymbolDefinition dots;
  dots.id = 5;
  VectorObject dot = test::filled_rectangle(1, 1, 1, 4, 4, {20, 120, 40, 255});
  dots.roots = {make_vector_node(dot)};
  // The object at `k` times the size, its outline `k` times as wide and its dashes as long.
  const auto object = [&](std::uint64_t id, float x, float k, VectorPaint paint) {
    VectorObject o = test::filled_rectangle(id, x * k, 8 * k, (x + 20) * k, 32 * k, {0, 0, 0, 255});
    o.appearance.rows[0].paint = std::move(paint);
    o.appearance.rows.push_back(dashed_outline(3 * k, {6 * k, 3 * k}));
    return make_vector_node(std::move(o));
  };
  const auto document = [&](VectorNodeRef node, std::uint32_t k, const std::shared_ptr<TileStore>& store) {
    DocumentLayers doc = build_new_document(store, kPageW * k, kPageH * k, std::nullopt);
    doc.page_color = kWhitePage;
    doc.symbols = {std::make_shared<const SymbolDefinition>(dots)};
    Layer& art = doc.layers[add_graphic_layer(doc)];
    art.graphic = std::make_shared<const GraphicContent>(GraphicContent{{std::move(node)}});
    render_vector_layer_tiles(art, store, kPageW * k, kPageH * k, std::nullopt, doc.symbols);
    art.occupancy = tile_occupancy(art.tiles, doc.tiles_across);
    return doc;
  };
  const auto stripes = [](float k) {
    GradientPaint g;
    g.ramp.stops = {{0.0f, {200, 40, 40}, 255, false}, {1.0f, {250, 220, 60}, 255, false}};
    g.xform = {5 * k, 0, 0, 5 * k, 0, 0};
    g.spread = GradientSpread::Repeat;
    return g;
  };
  PatternPaint pattern;
  pattern.symbol = 5;
  pattern.size = {5, 5};
  struct Case {
    const char* what;
    std::function<VectorNodeRef(float)> node;
    PdfPictureReason reason;
    std::uint32_t picture_zoom;
  };
  const Case cases[] = {
      {"a repeating gradient", [&](float k) { return object(1, 10, k, stripes(k)); }, PdfPictureReason::RepeatingGradient, kZoom},
      {"a pattern", [&](float) { return object(1, 30, 1, pattern); }, PdfPictureReason::PatternPaint, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = make_tile_store(nullptr, kMinCachePages);
    const DocumentLayers doc = document(c.node(1), 1, store);
    const auto content = build_layered_pdf_content(doc, kPageW, kPageH, false, float(kZoom));
    const PdfLayeredContent& out = layered(content);
    ASSERT_EQ(out.pictured_objects.size(), 1u);
    EXPECT_EQ(out.pictured_objects[0].object.reason, c.reason);
    const PdfImageItem* picture = nullptr;
    for (const PdfDrawItem& item : out.items)
      if (const auto* group = std::get_if<PdfGroupItem>(&item.value))
        for (const PdfDrawItem& inner : group->children)
          if (const auto* image = std::get_if<PdfImageItem>(&inner.value)) picture = image;
    ASSERT_TRUE(picture);
    EXPECT_NEAR(picture->width, picture->w * c.picture_zoom, 1.0) << "pixels a document pixel";
    // The page drawn at the picture's resolution against the canvas at that size.
    const std::uint32_t z = c.picture_zoom;
    const auto expected =
        composite_document_rgba(document(c.node(float(z)), z, store), kPageW * z, kPageH * z, kWhitePage);
    ASSERT_TRUE(expected) << expected.error();
    const test::Bytes page = poppler_cairo_page(out.items, kPageW, kPageH, z);
    ASSERT_FALSE(page.empty());
    const test::InteriorDifference difference = test::interior_difference(page, 3, *expected, kPageW * z, kPageH * z);
    EXPECT_GT(difference.counted, std::size_t{kPageW} * kPageH * z * z / 2);
    EXPECT_LE(difference.worst, 3) << "the picture against the canvas";
  }
}

// A flattened part pictured at four times the document's resolution keeps its strokes as the
// canvas draws them: a translucent square's 2-pixel dashed outline over a red one is four
// times as wide and long on the picture, as on a canvas four times the size.
TEST(LayeredPdfPage, FlattenedPicturesKeepTheirStrokes) {
  if (access("/usr/bin/pdftocairo", X_OK) != 0) GTEST_SKIP() << "poppler's pdftocairo is not installed";
  constexpr std::uint32_t kZoom = 4;
  const auto document = [&](float k, const std::shared_ptr<TileStore>& store) {
    VectorObject over = test::filled_rectangle(2, 20 * k, 10 * k, 50 * k, 34 * k, {20, 40, 230, 128});
    over.appearance.rows.push_back(dashed_outline(2 * k, {5 * k, 3 * k}));
    const std::uint32_t w = std::uint32_t(kPageW * k), h = std::uint32_t(kPageH * k);
    DocumentLayers doc = build_new_document(store, w, h, std::nullopt);
    doc.page_color = kWhitePage;
    Layer& art = doc.layers[add_graphic_layer(doc)];
    art.graphic = std::make_shared<const GraphicContent>(
        GraphicContent{{rect_node(1, 6 * k, 6 * k, 34 * k, 30 * k, {230, 20, 20, 255}), make_vector_node(over)}});
    render_vector_layer_tiles(art, store, w, h, std::nullopt);
    art.occupancy = tile_occupancy(art.tiles, doc.tiles_across);
    return doc;
  };
  auto store = make_tile_store(nullptr, kMinCachePages);
  const auto flat = build_layered_pdf_content(document(1, store), kPageW, kPageH, false, float(kZoom), {}, store);
  EXPECT_EQ(layered(flat).flattened_parts, 1u);
  const auto expected = composite_document_rgba(document(float(kZoom), store), kPageW * kZoom, kPageH * kZoom, kWhitePage);
  ASSERT_TRUE(expected) << expected.error();
  const test::Bytes page = poppler_cairo_page(layered(flat).items, kPageW, kPageH, kZoom);
  ASSERT_FALSE(page.empty());
  const test::InteriorDifference difference =
      test::interior_difference(page, 3, *expected, kPageW * kZoom, kPageH * kZoom);
  EXPECT_GT(difference.counted, std::size_t{kPageW} * kPageH * kZoom * kZoom / 2);
  EXPECT_LE(difference.worst, 3) << "the flattened picture against the canvas";
}

// Poppler's picture of the file's first page at `dpi`, as its PPM file's bytes (none when it fails).
std::string poppler_ppm(const std::filesystem::path& pdf, int dpi) {
  const std::filesystem::path out = pdf.parent_path() / (pdf.stem().string() + "-page");
  if (std::system(fmt::format("/usr/bin/pdftoppm -r {} -singlefile '{}' '{}'", dpi, pdf.string(), out.string()).c_str()) != 0)
    return {};
  std::ifstream in(out.string() + ".ppm", std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

// A large layer's picture is written from its bands (the layer composited again as its
// samples go into the file, its soft mask only where it is translucent), so neither its
// samples nor the file are ever held whole; poppler draws the page as it draws the one made
// of the rendered layers. A layer of a clipping group keeps its pixels, which its group needs.
TEST(LayeredPdfPage, ALargeLayersPictureIsWrittenFromItsBandsWithoutItsSamplesHeld) {
  constexpr std::uint32_t kW = 2048, kH = 1024;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
  DecodedImage pattern;
  pattern.width = kW, pattern.height = kH, pattern.pixels = test::pattern_rgba(kW, kH, true);
  add_image_layer_to_document(doc, store, kW, kH, pattern, "Soft");
  const std::size_t base = add_image_layer_to_document(doc, store, kW, kH, solid_block({30, 200, 60, 255}, 900, 500), "Base");
  pattern.width = 400, pattern.height = 300, pattern.pixels = test::pattern_rgba(400, 300, false);
  const std::size_t clipped = add_image_layer_to_document(doc, store, kW, kH, pattern, "Clipped");
  doc.layers[clipped].clipped = true;
  add_image_layer_to_document(doc, store, kW, kH, solid_block({200, 20, 20, 255}, 300, 200), "Opaque");
  (void)base;

  auto held = build_layered_pdf_content(doc, kW, kH);
  auto banded = build_layered_pdf_content(doc, kW, kH, false, 1.0f, {}, {}, nullptr, 1);
  const auto images = [](const std::vector<PdfDrawItem>& items) {
    std::vector<const PdfImageItem*> out;
    for (const PdfDrawItem& item : items)
      if (const auto* group = std::get_if<PdfGroupItem>(&item.value))
        for (const PdfDrawItem& child : group->children)
          if (const auto* image = std::get_if<PdfImageItem>(&child.value)) out.push_back(image);
    return out;
  };
  const auto pictures = images(layered(banded).items);
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_TRUE(pictures[0]->rows && pictures[0]->rgba.empty() && pictures[0]->translucent) << "the soft layer";
  EXPECT_TRUE(!pictures[1]->rows && !pictures[2]->rows) << "the clipping group's layers keep their pixels";
  EXPECT_TRUE(pictures[3]->rows && !pictures[3]->translucent) << "the opaque part";
  EXPECT_EQ(pictures[3]->width, 300u);

  test::ScratchFolder dir;
  std::size_t largest = 0;
  std::vector<PdfDrawItem> items = layered(banded).items;
  {
    const quoril::testing::AllocationProbe probe;
    auto written = write_vector_pdf(std::move(items), kW, kH, std::nullopt, {}, 72, std::nullopt,
                                    dir.path / "banded.pdf");
    largest = probe.largest();
    ASSERT_TRUE(written) << written.error();
  }
  const std::size_t samples = std::size_t{kW} * kH * 3;
  EXPECT_LT(largest, samples / 2) << "the largest block made while writing";
  ASSERT_TRUE(write_vector_pdf(layered(held).items, kW, kH, std::nullopt, {}, 72, std::nullopt, dir.path / "held.pdf"));
  // The same samples: only each picture's stream length moved into an object of its own.
  EXPECT_LT(std::filesystem::file_size(dir.path / "banded.pdf"), std::filesystem::file_size(dir.path / "held.pdf") + 256);

  if (access("/usr/bin/pdftoppm", X_OK) != 0) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  const std::string banded_page = poppler_ppm(dir.path / "banded.pdf", 72);
  EXPECT_GT(banded_page.size(), samples);
  EXPECT_TRUE(banded_page == poppler_ppm(dir.path / "held.pdf", 72)) << "poppler draws the two pages differently";
}

// A flat page of a print-size canvas goes into its file from the pixels as they lie, its soft
// mask and colour deflated there a band at a time: neither its samples nor the file are held
// beside the picture, and poppler draws it as it draws the page written in memory.
TEST(LayeredPdfPage, AFlatPageOfAPrintSizeCanvasIsDeflatedIntoItsFileFromItsPixels) {
  constexpr std::uint32_t kSide = 4096;
  ASSERT_GE(std::uint64_t{kSide} * kSide * 4, kPdfStreamedPictureBytes);
  test::ScratchFolder dir;
  {
    // A smaller page's file is the very one made in memory.
    const ExportImage small{test::pattern_rgba(300, 200, true), 300, 200};
    PdfWriter writer;
    ASSERT_TRUE(write_pdf_raster_page(writer, PdfPageImage{std::nullopt, std::nullopt, small.pixels, 300, 200, 72}));
    auto bytes = finish_pdf_document(std::move(writer));
    ASSERT_TRUE(bytes) << bytes.error();
    ASSERT_TRUE(write_raster_pdf(small, std::nullopt, {}, 72, std::nullopt, dir.path / "small.pdf"));
    std::ifstream in(dir.path / "small.pdf", std::ios::binary);
    EXPECT_TRUE(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}) == *bytes);
  }
  ExportImage image{test::pattern_rgba(kSide, kSide, true), kSide, kSide};
  PdfWriter in_memory;
  ASSERT_TRUE(write_pdf_raster_page(in_memory, PdfPageImage{std::nullopt, std::nullopt, image.pixels, kSide, kSide, 72}));
  auto whole = finish_pdf_document(std::move(in_memory));
  ASSERT_TRUE(whole) << whole.error();
  std::ofstream(dir.path / "held.pdf", std::ios::binary).write(reinterpret_cast<const char*>(whole->data()),
                                                                 std::streamsize(whole->size()));
  const std::size_t file = whole->size();
  whole = {};
  std::size_t largest = 0;
  {
    const quoril::testing::AllocationProbe probe;
    auto written = write_raster_pdf(std::move(image), std::nullopt, {}, 72, std::nullopt, dir.path / "streamed.pdf");
    largest = probe.largest();
    ASSERT_TRUE(written) << written.error();
  }
  EXPECT_LT(largest, std::size_t{kSide} * kSide * 3 / 8) << "the largest block made while writing";
  EXPECT_LT(std::filesystem::file_size(dir.path / "streamed.pdf"), file + 256);

  if (access("/usr/bin/pdftoppm", X_OK) != 0) GTEST_SKIP() << "poppler's pdftoppm is not installed";
  // Drawn smaller: poppler reads every sample of each either way.
  const std::string streamed = poppler_ppm(dir.path / "streamed.pdf", 9);
  EXPECT_GT(streamed.size(), 500u * 500 * 3);
  EXPECT_TRUE(streamed == poppler_ppm(dir.path / "held.pdf", 9)) << "poppler draws the two pages differently";
}

}  // namespace
}  // namespace quoril
