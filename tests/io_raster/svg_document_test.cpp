// The SVG writer for layers that leave as pixels: its number and attribute formats, the
// document it assembles, and which rendered layers become images, rectangles or nothing;
// and an SVG's layers joining a live document.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

#include "canvas/cpu/vector_layer_tiles.h"
#include "tiles/tile_store.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "document/layers.h"
#include "io/raster/codecs.h"
#include "io/raster/document_export.h"
#include "io/raster/image_document.h"
#include "io/raster/image_import.h"
#include "io/raster/layered_export.h"
#include "io/raster/svg_document.h"
#include "io/raster/svg_import.h"
#include "text/text_block.h"
#include "edit/undo_history.h"
#include "io_raster/raster_fixtures.h"
#include "vector/vector_fixtures.h"
#include "common/system_error.h"
#include "records/allocation_probe.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace quoril {
namespace {

TEST(SvgDocument, NumbersOpacityAndBlend) {
  const std::pair<float, const char*> numbers[] = {
      {2.5f, "2.5"}, {10.0f, "10"}, {1.23456f, "1.235"}, {0.0004f, "0"}, {-0.0004f, "0"}, {-3.25f, "-3.25"},
      {std::numeric_limits<float>::quiet_NaN(), "0"}, {INFINITY, "0"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(svg_number(value), text) << value;
  EXPECT_EQ(svg_opacity_attr(1.0f), "");
  EXPECT_EQ(svg_opacity_attr(1.7f), "");
  EXPECT_EQ(svg_opacity_attr(0.25f), " opacity=\"0.25\"");
  EXPECT_EQ(svg_opacity_attr(-2.0f), " opacity=\"0\"");
  EXPECT_EQ(svg_blend_style_attr(BlendMode::ColorDodge), " style=\"mix-blend-mode:color-dodge\"");
  EXPECT_EQ(svg_blend_style_attr(BlendMode::LinearDodge), "");
  EXPECT_TRUE(svg_blend_mode_supported(BlendMode::PassThrough));
  EXPECT_FALSE(svg_blend_mode_supported(BlendMode::Dissolve));
}

// Each embedded image is named by `href` and by `xlink:href`, so readers of either form show it.
TEST(SvgDocument, AssemblesThePageAndEachLayerInPaintOrder) {
  const SvgExportLayer layers[] = {
      {SvgRectContent{1, 2, 3, 4, 0xff, 0x80, 0x00, 128}, 1.0f, BlendMode::Normal, {}},
      {SvgImageContent{"QUJD", 5, 6, 7, 8}, 0.5f, BlendMode::Multiply, {}},
  };
  EXPECT_EQ(write_svg_document(layers, 20, 10, std::array<std::uint8_t, 3>{0x10, 0x20, 0x30}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" height=\"10\" viewBox=\"0 0 20 10\" "
            "color-interpolation=\"linearRGB\">\n"
            "<rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" fill=\"#102030\"/>\n"
            "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" fill=\"#ff8000\" fill-opacity=\"0.502\"/>\n"
            "<g opacity=\"0.5\" style=\"mix-blend-mode:multiply\">\n"
            "<image x=\"5\" y=\"6\" width=\"7\" height=\"8\" href=\"data:image/png;base64,QUJD\" xlink:href=\"data:image/png;base64,QUJD\"/>\n"
            "</g>\n"
            "</svg>\n");
}

// The text is made in one block about the file's size: no copy of an embedded picture's text
// is made on the way (each is named twice), nor of the whole document at the end.
TEST(SvgDocument, TheTextIsMadeInOneBlockWithoutCopiesOfItsPictures) {
  const std::string picture(300000, 'Q');
  const SvgExportLayer layers[] = {
      {SvgImageContent{picture, 0, 0, 100, 100}, 1.0f, BlendMode::Normal, {}},
      {SvgRectContent{1, 2, 3, 4, 0xff, 0x80, 0x00, 255}, 1.0f, BlendMode::Normal, {}},
      {SvgImageContent{picture, 10, 10, 100, 100}, 0.5f, BlendMode::Normal, {}},
  };
  std::string svg;
  std::size_t made = 0;
  {
    const quoril::testing::AllocationProbe probe;
    svg = write_svg_document(layers, 200, 200, std::array<std::uint8_t, 3>{255, 255, 255});
    made = probe.total();
  }
  EXPECT_EQ(svg.size() / 1000, 4 * picture.size() / 1000);
  EXPECT_LE(made, svg.size() + svg.size() / 20);
}

TEST(SvgDocument, RenderedLayersBecomeImagesRectanglesOrNothing) {
  const auto layer = [](std::vector<std::uint8_t> rgba, std::uint32_t w) {
    ExportLayerPixels l;
    l.height = static_cast<std::uint32_t>(rgba.size() / 4 / w);
    l.width = w;
    l.rgba = std::move(rgba);
    l.x = 3;
    l.y = 4;
    return l;
  };
  std::vector<ExportLayerPixels> layers;
  layers.push_back(layer({9, 9, 9, 255, 9, 9, 9, 255}, 2));                  // one colour: a rectangle
  layers.push_back(layer({0, 0, 0, 0}, 1));                                  // clear: nothing
  layers.push_back(layer({1, 2, 3, 255, 4, 5, 6, 255}, 1));                  // two colours: an image
  layers.back().opacity = 0.5f;
  layers.back().fill = 0.5f;  // a knockout layer's Fill, which a page lays on as opacity
  layers.back().folders = {{1, "outer", 0.5f, true}, {2, "inner", 0.8f, true}};
  layers.push_back(layer({1, 1, 1, 255}, 1));                                // in a hidden folder
  layers.back().folders = {{1, "outer", 1.0f, false}};
  layers.push_back(layer({1, 1, 1, 255}, 1));                                // hidden itself
  layers.back().visible = false;

  const auto items = svg_layers_from_pixels(layers);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 4u);
  const auto* rect = std::get_if<SvgRectContent>(&(*items)[0].content);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->x, 3u);
  EXPECT_EQ(rect->width, 2u);
  EXPECT_EQ(rect->r, 9);
  const auto* image = std::get_if<SvgImageContent>(&(*items)[1].content);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->height, 2u);
  EXPECT_TRUE(image->png_base64.starts_with("iVBORw0KGgo")) << "a PNG";
  EXPECT_FLOAT_EQ((*items)[1].opacity, 0.25f) << "its folders' opacities stay on their groups";
  ASSERT_EQ((*items)[1].folders.size(), 2u);
  EXPECT_FLOAT_EQ((*items)[1].folders[0].opacity, 0.5f);
  EXPECT_FLOAT_EQ((*items)[1].folders[1].opacity, 0.8f);
  // The layer in a hidden folder and the hidden layer are kept: the one in its folder's
  // hidden group, the other in its own.
  const std::pair<std::size_t, bool> kept[] = {{0, false}, {2, false}, {3, false}, {4, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE((*items)[i].layer) << i;
    EXPECT_EQ((*items)[i].layer->first, kept[i].first) << i;
    EXPECT_EQ((*items)[i].hidden, kept[i].second) << i;
  }
  const std::string svg = write_svg_document(*items, 8, 8, std::nullopt);
  EXPECT_NE(svg.find("<g id=\"folder3\" inkscape:groupmode=\"layer\" inkscape:label=\"outer\" "
                     "style=\"isolation:isolate;display:none\">\n<g id=\"layer4\""),
            std::string::npos)
      << svg;
  for (const char* id : {"layer1", "layer3", "layer4", "layer5"}) {
    const bool hidden = id[5] == '5';
    EXPECT_NE(svg.find(fmt::format("<g id=\"{}\" inkscape:groupmode=\"layer\" inkscape:label=\"\"{}>", id,
                                   hidden ? " style=\"display:none\"" : "")),
              std::string::npos)
        << id << "\n" << svg;
  }
}

// Layers under masked folders: each folder's mask is defined once, neighbouring layers share
// its group, and a folder reached again (or with another opacity) opens a new group that
// refers to the same mask.
TEST(SvgDocument, MaskedFoldersShareTheirGroupAndTheirMask) {
  const auto a = std::make_shared<const std::string>("AAAA");
  const auto b = std::make_shared<const std::string>("BBBB");
  const SvgFolderMask in_a{a, 7, 0.5f, BlendMode::Normal};
  const SvgFolderMask in_b{b, 9, 1.0f, BlendMode::Multiply};
  const SvgFolderMask in_a_faded{a, 7, 0.25f, BlendMode::Normal};
  const auto rect = [](std::uint32_t x, std::vector<SvgFolderMask> folders) {
    return SvgExportLayer{SvgRectContent{x, 0, 1, 1, 0, 0, 0, 255}, 1.0f, BlendMode::Normal, std::move(folders)};
  };
  const SvgExportLayer layers[] = {
      rect(0, {in_a}), rect(1, {in_a}),        // one group
      rect(2, {in_a, in_b}), rect(3, {in_a}),  // B opens inside A, then closes
      rect(4, {}),                             // outside: A closes
      rect(5, {in_a}),                         // A again: a new group, the same mask
      rect(6, {in_a_faded}),                   // another opacity: reopened
  };
  const auto r = [](int x) {
    return fmt::format("<rect x=\"{}\" y=\"0\" width=\"1\" height=\"1\" fill=\"#000000\"/>\n", x);
  };
  // Each group a layer group of its own, named as its folder, in the folder's mode.
  const auto group = [](int n, std::string_view opacity, int mask, std::string_view style) {
    return fmt::format("<g id=\"folder{}\" inkscape:groupmode=\"layer\" inkscape:label=\"\"{} mask=\"url(#folder-mask{})\" style=\"{}\">\n",
                       n, opacity, mask, style);
  };
  const std::string a_half = " opacity=\"0.5\"", isolated = "isolation:isolate";
  // A document that mixes on its stored values mixes as SVG does: the root says nothing of it.
  EXPECT_EQ(write_svg_document(layers, 4, 2, std::nullopt, {}, std::nullopt, ColorMixing::StoredValues),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"4\" height=\"2\" viewBox=\"0 0 4 2\">\n"
            "<defs>\n"
            "<mask id=\"folder-mask0\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" "
            "mask-type=\"alpha\" x=\"0\" y=\"0\" width=\"4\" height=\"2\">\n"
            "<image x=\"0\" y=\"0\" width=\"4\" height=\"2\" href=\"data:image/png;base64,AAAA\" xlink:href=\"data:image/png;base64,AAAA\"/>\n"
            "</mask>\n"
            "<mask id=\"folder-mask1\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" "
            "mask-type=\"alpha\" x=\"0\" y=\"0\" width=\"4\" height=\"2\">\n"
            "<image x=\"0\" y=\"0\" width=\"4\" height=\"2\" href=\"data:image/png;base64,BBBB\" xlink:href=\"data:image/png;base64,BBBB\"/>\n"
            "</mask>\n"
            "</defs>\n" +
                group(1, a_half, 0, isolated) + r(0) + r(1) + group(2, "", 1, "mix-blend-mode:multiply") + r(2) + "</g>\n" +
                r(3) + "</g>\n" + r(4) + group(3, a_half, 0, isolated) + r(5) + "</g>\n" +
                group(4, " opacity=\"0.25\"", 0, isolated) + r(6) + "</g>\n" + "</svg>\n");
}

// The preparation: each folder becomes a group reference (outermost first), masked or not,
// and keeps its opacity for that group. A folder's Fill fades it as its opacity does.
TEST(SvgDocument, MaskedFoldersKeepTheirOpacityForTheirGroup) {
  ExportLayerPixels layer;
  layer.rgba = {5, 6, 7, 255};
  layer.opacity = 0.5f;
  layer.folders = {{1, "outer", 0.5f, true, BlendMode::Screen},
                   {2, "middle", 1.0f, true, BlendMode::Normal, false, 0.5f},
                   {3, "inner", 1.0f, true, BlendMode::Normal, false, 0.8f}};
  const auto outer = std::make_shared<const std::string>("OUTER");
  const auto inner = std::make_shared<const std::string>("INNER");
  const auto items = svg_layers_from_pixels(std::span(&layer, 1), {{1, outer}, {3, inner}});
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  const SvgExportLayer& item = items->front();
  EXPECT_FLOAT_EQ(item.opacity, 0.5f);
  ASSERT_EQ(item.folders.size(), 3u);
  EXPECT_EQ(item.folders[0], (SvgFolderMask{outer, 1, 0.5f, BlendMode::Screen}));
  EXPECT_EQ(item.folders[1], (SvgFolderMask{nullptr, 2, 0.5f, BlendMode::Normal}));
  EXPECT_EQ(item.folders[1].name, "middle");
  EXPECT_EQ(item.folders[2], (SvgFolderMask{inner, 3, 0.8f, BlendMode::Normal}));
}

// The masks read for an export: only active masks of folders around exported layers, each
// once, 255 where the mask has no tile; encoded as grey-and-alpha PNGs whose alpha is the mask.
TEST(SvgDocument, FolderMasksAreReadOnceAndLeaveAsAlpha) {
  constexpr std::uint32_t kW = 300, kH = 20;  // two tiles across
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
  std::vector<std::uint8_t> plane(std::size_t{kW} * kH, 255);
  for (std::uint32_t y = 0; y < kH; ++y) plane[std::size_t{y} * kW + 3] = 40;  // a column in the first tile
  doc.folder_masks[1] = LayerMask{mask_grid_from_plane(store, plane, kW, kH), true};
  doc.folder_masks[2] = LayerMask{mask_grid_from_plane(store, plane, kW, kH), false};  // inactive
  doc.folder_masks[3] = LayerMask{};                                                    // active, no tiles

  std::vector<ExportLayerPixels> layers(12);
  for (int i = 0; i < 10; ++i) layers[i].folders = {{1, "masked", 1.0f, true}, {2, "inactive", 1.0f, true}};
  layers[10].folders = {{3, "blank", 1.0f, true}};
  // layers[11] is outside every folder.
  auto values = read_svg_folder_masks(doc, layers, store, kW, kH);
  ASSERT_TRUE(values) << values.error();
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ(values->at(1), plane);
  EXPECT_EQ(values->at(3), std::vector<std::uint8_t>(std::size_t{kW} * kH, 255));

  auto images = encode_svg_folder_masks(*values, kW, kH);
  ASSERT_TRUE(images) << images.error();
  // The PNG decodes (through the import path) to white whose alpha is the mask.
  std::vector<std::uint8_t> png(images->at(1)->size() / 4 * 3 + 3, 0);
  std::size_t length = 0;
  ASSERT_EQ(sodium_base642bin(png.data(), png.size(), images->at(1)->data(), images->at(1)->size(), nullptr, &length,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  png.resize(length);
  auto decoded = decode_import_bytes(png);
  ASSERT_TRUE(decoded) << decoded.error().display();
  ASSERT_EQ(decoded->width, kW);
  for (std::size_t i = 0; i < plane.size(); ++i) {
    ASSERT_EQ(decoded->pixels[i * 4 + 3], plane[i]) << i;
    if (plane[i] != 0) {
      ASSERT_EQ(decoded->pixels[i * 4], 255) << i;
    }
  }

  values->at(1).pop_back();
  const auto short_mask = encode_svg_folder_masks(*values, kW, kH);
  ASSERT_FALSE(short_mask);
  EXPECT_EQ(short_mask.error(), "SVG folder mask has 5999 pixels, expected 6000");
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A vector layer leaves as paths with its paints' definitions, not as a picture.
TEST(SvgDocument, VectorLayersAreWrittenAsPaths) {
  VectorObject object;
  object.id = 1;
  SubPath sp;
  for (VectorPoint p : {VectorPoint{1, 1}, VectorPoint{9, 1}, VectorPoint{9, 9}}) sp.anchors.push_back({p, p, p});
  sp.closed = true;
  object.subpaths = {sp};
  AppearanceItem fill;
  GradientPaint gradient;
  gradient.ramp.stops = {{0, {0, 0, 0}, 255, false}, {1, {255, 255, 255}, 255, false}};
  fill.paint = gradient;
  object.appearance.rows = {fill};
  const SvgExportLayer layers[] = {{SvgVectorContent{{make_vector_node(object)}}, 0.5f, BlendMode::Normal, {}}};
  const std::string svg = write_svg_document(layers, 10, 10, std::nullopt);
  EXPECT_NE(svg.find("<defs>\n<linearGradient id=\"grad0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<g opacity=\"0.5\">\n<path d=\"M1 1L9 1L9 9L1 1Z\" fill=\"url(#grad0)\"/>\n</g>\n"),
            std::string::npos)
      << svg;
  EXPECT_EQ(svg.find("<image"), std::string::npos);
}

// A text layer whose font is installed leaves as SVG text in its folder's group; one whose
// font is missing leaves as its pixels.
TEST(SvgDocument, TextLayersAreWrittenAsTextWhenTheirFontIsInstalled) {
  FontRegistry fonts(svg_installed_families());
  if (fonts.families().empty()) GTEST_SKIP() << "no fonts are installed";
  TextBlock block;
  block.text = "Hello <there>";
  block.family = fonts.families()[fonts.default_family().value_or(0)].name;
  block.position = {50, 20};
  ExportLayerPixels layer;
  layer.rgba = {1, 2, 3, 255, 4, 5, 6, 255};
  layer.width = 2;
  layer.opacity = 0.5f;
  layer.folders = {{1, "outer", 0.5f, true}};
  layer.text = std::make_shared<const TextBlock>(block);
  ExportLayerPixels lost = layer;
  TextBlock missing = block;
  missing.family = "No Such Family Anywhere";
  lost.text = std::make_shared<const TextBlock>(missing);
  const std::vector<ExportLayerPixels> layers{layer, lost};
  const auto items = svg_layers_from_pixels(layers, {}, &fonts);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2u);
  const auto* text = std::get_if<SvgTextContent>(&(*items)[0].content);
  ASSERT_NE(text, nullptr);
  EXPECT_FLOAT_EQ((*items)[0].opacity, 0.5f);
  EXPECT_NE(std::get_if<SvgImageContent>(&(*items)[1].content), nullptr) << "no font: the pixels";
  const std::string svg = write_svg_document(*items, 100, 40, std::nullopt);
  EXPECT_NE(svg.find("inkscape:label=\"outer\" opacity=\"0.5\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<g opacity=\"0.5\">\n<text font-family=\"" + block.family + "\""), std::string::npos) << svg;
  EXPECT_NE(svg.find(">Hello &lt;there&gt;</tspan>"), std::string::npos) << svg;
}

TEST(SvgDocument, ImportedLayersJoinTheLiveDocumentAsOneUndoStep) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, 40, 30, std::nullopt);
  // The document already has a symbol, so the SVG's pattern symbol must take the next id.
  SymbolDefinition existing;
  existing.id = 1;
  existing.name = "Mine";
  doc.symbols.push_back(std::make_shared<const SymbolDefinition>(existing));
  doc.next_symbol_id = 2;
  const std::string text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\">"
      "<pattern id=\"dots\" patternUnits=\"userSpaceOnUse\" width=\"4\" height=\"4\"><circle cx=\"2\" cy=\"2\" r=\"1\"/></pattern>"
      "<rect width=\"20\" height=\"20\" fill=\"url(#dots)\"/><rect x=\"5\" width=\"5\" height=\"5\" fill=\"red\"/></svg>";
  auto scene = read_svg_scene({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  ASSERT_TRUE(scene) << scene.error();
  UndoHistory history;
  const std::size_t layers_before = doc.layers.size();
  auto notes = add_svg_scene_to_document(doc, history, store, 40, 30, std::move(*scene));
  ASSERT_TRUE(notes) << notes.error();
  ASSERT_EQ(notes->size(), 1u);  // the SVG is wider than the canvas
  EXPECT_TRUE(notes->front().starts_with("The SVG is 60 \u00d7 30 and this canvas 40 \u00d7 30")) << notes->front();
  ASSERT_EQ(doc.layers.size(), layers_before + 1);
  const Layer& added = doc.layers[doc.active_layer];
  EXPECT_EQ(doc.selected_layers, std::vector<std::uint64_t>{doc.active_layer});
  ASSERT_TRUE(added.graphic);
  ASSERT_EQ(added.graphic->nodes.size(), 2u);
  const auto& pattern = std::get<PatternPaint>(added.graphic->nodes[0]->object()->appearance.rows[0].paint);
  ASSERT_EQ(doc.symbols.size(), 2u);
  EXPECT_EQ(doc.symbols[1]->id, 2u);
  EXPECT_EQ(doc.symbols[1]->name, "dots");
  EXPECT_EQ(pattern.symbol, 2u);
  EXPECT_EQ(doc.next_symbol_id, 3u);
  // Object ids are new to the document, symbol artwork included.
  EXPECT_NE(added.graphic->nodes[0]->id(), doc.symbols[1]->roots[0]->id());
  ASSERT_EQ(history.undo.size(), 1u);
  EXPECT_EQ(undo_entry_tag(history.undo[0]), 39);  // one group: symbols and the layer together
}

// The document's layers as the SVG export renders and writes them.
std::expected<std::vector<SvgExportLayer>, std::string> export_svg_layers(const DocumentLayers& doc, std::uint32_t w,
                                                                          std::uint32_t h) {
  std::vector<ExportLayerPixels> rendered;
  for (const std::size_t i : exported_layer_indices(doc)) {
    auto layer = render_svg_export_layer(doc, i, w, h);
    if (!layer) return std::unexpected(layer.error());
    rendered.push_back(std::move(*layer));
  }
  return svg_layers_from_pixels(rendered);
}

// rsvg-convert's picture of an SVG file, decoded.
std::expected<RgbaImage, std::string> rsvg_picture(const std::filesystem::path& svg) {
  const std::filesystem::path png_path = svg.string() + ".png";
  if (std::system(("/usr/bin/rsvg-convert -o '" + png_path.string() + "' '" + svg.string() + "'").c_str()) != 0)
    return std::unexpected(std::string("rsvg-convert failed"));
  std::ifstream in(png_path, std::ios::binary);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
  return png_decode(png, CodecLimits{0, 64u << 20}, false);
}

// The canvas blends in linear light and SVG viewers in sRGB, so the artwork is opaque here:
// what is compared is the shapes, strokes, transforms and pictures the file carries.
TEST(SvgDocument, RsvgDrawsTheExportAsTheDocumentComposites) {
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  constexpr std::uint32_t kSheetW = 90, kSheetH = 60;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kSheetW, kSheetH, std::nullopt);
  DecodedImage block;
  block.width = 30, block.height = 20;
  block.pixels.resize(30 * 20 * 4);
  for (std::size_t i = 0; i < block.pixels.size(); i += 4) {
    block.pixels[i] = 30, block.pixels[i + 1] = 60, block.pixels[i + 2] = 220, block.pixels[i + 3] = 255;
  }
  add_image_layer_to_document(doc, store, kSheetW, kSheetH, block, "Block");
  const auto shape = [](std::vector<VectorPoint> points, std::vector<AppearanceItem> rows) {
    VectorObject o;
    SubPath sp;
    for (VectorPoint p : points) sp.anchors.push_back({p, p, p});
    sp.closed = true;
    o.subpaths = {sp};
    o.appearance.rows = std::move(rows);
    return o;
  };
  AppearanceItem red;
  red.kind = AppearanceRowKind::Fill;
  red.paint = SolidPaint{{220, 30, 30, 255}, std::nullopt, 1.0f};
  AppearanceItem outline;
  outline.kind = AppearanceRowKind::Stroke;
  outline.paint = SolidPaint{{10, 10, 10, 255}, std::nullopt, 1.0f};
  outline.width = 4;
  AppearanceItem green = red;
  green.paint = SolidPaint{{40, 180, 60, 255}, std::nullopt, 1.0f};
  VectorObject triangle = shape({{5, 55}, {40, 5}, {75, 55}}, {red, outline});
  triangle.id = 1;
  VectorObject square = shape({{0, 0}, {12, 0}, {12, 12}, {0, 12}}, {green});
  square.id = 2;
  VectorGroup moved;
  moved.id = 3;
  moved.transform = {1, 0, 0, 1, 70, 8};
  moved.children = {make_vector_node(square)};
  Layer& shapes = doc.layers[add_graphic_layer(doc)];
  shapes.name = "Shapes";
  shapes.graphic = std::make_shared<const GraphicContent>(GraphicContent{{make_vector_node(triangle), make_vector_node(moved)}});
  // The canvas draws a graphic layer from its tiles, which the editing commands keep drawn.
  render_vector_layer_tiles(shapes, store, kSheetW, kSheetH, std::nullopt);
  shapes.occupancy = tile_occupancy(shapes.tiles, doc.tiles_across);

  auto layers = export_svg_layers(doc, kSheetW, kSheetH);
  ASSERT_TRUE(layers) << layers.error();
  ASSERT_TRUE(std::holds_alternative<SvgVectorContent>(layers->back().content)) << "the shapes stay vectors";
  const std::string svg = write_svg_document(*layers, kSheetW, kSheetH, std::array<std::uint8_t, 3>{255, 255, 255});
  test::ScratchFolder dir;
  std::ofstream(dir.path / "sheet.svg") << svg;
  auto theirs = rsvg_picture(dir.path / "sheet.svg");
  ASSERT_TRUE(theirs) << theirs.error();
  ASSERT_EQ(theirs->width, kSheetW);
  ASSERT_EQ(theirs->height, kSheetH);
  auto ours = composite_document_rgba(doc, kSheetW, kSheetH, 0xFFFFFF01);
  ASSERT_TRUE(ours) << ours.error();
  const test::InteriorDifference difference = test::interior_difference(theirs->pixels, 4, *ours, kSheetW, kSheetH);
  EXPECT_GT(difference.counted, std::size_t{kSheetW} * kSheetH / 2);
  EXPECT_LE(difference.worst, 2) << svg;
}

// A pattern fill's tiles sit where the canvas draws them: a red square in each 10 x 10 tile
// of a pattern whose tiles start at (3, 5) of its symbol, under a paint that moves and turns
// them or with tiles of a fractional side, filling a rectangle. rsvg-convert and Inkscape
// draw the file's tiles where the canvas has them.
TEST(SvgDocument, PatternTilesSitWhereTheCanvasDrawsThem) {
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  constexpr std::uint32_t kW = 120, kH = 80;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
  const auto box = [](float x0, float y0, float x1, float y1, VectorPaint paint) {
    VectorObject o;
    SubPath sp;
    for (VectorPoint p : {VectorPoint{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) sp.anchors.push_back({p, p, p});
    sp.closed = true;
    o.subpaths = {sp};
    AppearanceItem fill;
    fill.paint = std::move(paint);
    o.appearance.rows = {fill};
    return o;
  };
  SymbolDefinition dots;
  dots.id = 7;
  dots.name = "dots";
  VectorObject dot = box(5, 7, 11, 13, SolidPaint{{220, 30, 30, 255}, std::nullopt, 1.0f});
  dot.id = 1;
  dots.roots = {make_vector_node(dot)};
  doc.symbols = {std::make_shared<const SymbolDefinition>(dots)};
  struct Case {
    const char* what;
    PaintXform xform;
    float side = 10;
    int worst = 2;  // a fractional tile is resampled to whole pixels, softening its edges a little
  };
  // A fractional side repeats at the side itself, not at the whole pixels its tile holds.
  for (const Case& c : {Case{"in place", kIdentityPaintXform}, Case{"moved", PaintXform{1, 0, 0, 1, 4, -2}},
                        Case{"turned a quarter", PaintXform{0, 1, -1, 0, 60, 0}},
                        Case{"a fractional side", kIdentityPaintXform, 10.5f, 4}}) {
    SCOPED_TRACE(c.what);
    PatternPaint pattern;
    pattern.symbol = 7;
    pattern.origin = {3, 5};
    pattern.size = {c.side, c.side};
    pattern.xform = c.xform;
    VectorObject filled = box(10, 10, 110, 70, pattern);
    filled.id = 2;
    DocumentLayers page = doc;
    Layer& shapes = page.layers[add_graphic_layer(page)];
    shapes.graphic = std::make_shared<const GraphicContent>(GraphicContent{{make_vector_node(filled)}});
    render_vector_layer_tiles(shapes, store, kW, kH, std::nullopt, page.symbols);
    shapes.occupancy = tile_occupancy(shapes.tiles, page.tiles_across);
    auto layers = export_svg_layers(page, kW, kH);
    ASSERT_TRUE(layers) << layers.error();
    const std::string svg = write_svg_document(*layers, kW, kH, std::array<std::uint8_t, 3>{255, 255, 255}, {dots});
    test::ScratchFolder dir;
    std::ofstream(dir.path / "tiles.svg") << svg;
    auto ours = composite_document_rgba(page, kW, kH, 0xFFFFFF01);
    ASSERT_TRUE(ours) << ours.error();
    const std::pair<const char*, std::string> peers[] = {
        {"rsvg-convert", "/usr/bin/rsvg-convert -o '" + (dir.path / "rsvg.png").string() + "' '" +
                             (dir.path / "tiles.svg").string() + "'"},
        {"inkscape", "/usr/bin/inkscape --export-type=png --export-filename='" + (dir.path / "inkscape.png").string() +
                         "' '" + (dir.path / "tiles.svg").string() + "' > /dev/null 2>&1"},
    };
    for (const auto& [peer, command] : peers) {
      if (access(("/usr/bin/" + std::string(peer)).c_str(), X_OK) != 0) continue;
      ASSERT_EQ(std::system(command.c_str()), 0) << peer;
      std::ifstream in(dir.path / (std::string(peer == std::string("inkscape") ? "inkscape" : "rsvg") + ".png"),
                       std::ios::binary);
      const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), {}};
      auto theirs = png_decode(png, CodecLimits{0, 64u << 20}, false);
      ASSERT_TRUE(theirs) << peer << ": " << theirs.error();
      ASSERT_EQ(theirs->width, kW) << peer;
      const test::InteriorDifference difference = test::interior_difference(theirs->pixels, 4, *ours, kW, kH);
      EXPECT_GT(difference.counted, std::size_t{kW} * kH / 3) << peer;
      EXPECT_LE(difference.worst, c.worst) << peer << "\n" << svg;
    }
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The SVG text opened as a new document, through a file of its own.
std::expected<SvgDocument, std::string> open_svg_text(const std::shared_ptr<TileStore>& store, const std::string& text) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quoril-svg-document-" + std::to_string(getpid()) + ".svg");
  std::ofstream(file) << text;
  auto opened = open_svg_document(store, file, SvgOutlineStrokes::No);
  std::filesystem::remove(file);
  return opened;
}

// A group faded, blended or isolated around a picture opens as a folder of its layers, which
// composites as the group does: a shape in a mode inside it mixes with the picture, not with
// what lies under the group, and a shape over the picture hides it before the fade. A
// symbol's opacity fades its shapes with its pictures, clipped to its viewport or not. Each is
// held against rsvg-convert's picture of the same artwork in a plain group.
TEST(SvgDocument, AGroupAroundPicturesOpensAsAFolderThatCompositesAsTheGroup) {
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  const auto head_with = [](const std::string& root) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"60\"" + root +
           "><rect width=\"60\" height=\"60\" fill=\"#0080ff\"/>";
  };
  const std::string picture =
      "<image x=\"0\" y=\"0\" width=\"30\" height=\"60\" preserveAspectRatio=\"none\" "
      "href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNgWMAAAAFEAKH5ZOq+AAAAAElFTkSuQmCC\"/>";
  const std::string square = "<rect x=\"15\" y=\"15\" width=\"30\" height=\"30\" fill=\"#ff8000\"";
  struct Case {
    const char* name;
    std::string body, plain;
    float opacity;
    BlendMode blend;
    std::string root = {};  // the root's own attributes
  };
  const std::string faded_difference =
      "<g opacity=\"0.5\">" + picture + square + " style=\"mix-blend-mode:difference\"/></g>";
  const std::string faded_over = "<g opacity=\"0.5\">" + picture + square + "/></g>";
  const Case cases[] = {
      {"a faded group with a shape in a mode", faded_difference, faded_difference, 0.5f, BlendMode::Normal},
      {"an isolated group with a shape in a mode",
       "<g style=\"isolation:isolate\">" + picture + square + " style=\"mix-blend-mode:difference\"/></g>",
       "<g style=\"isolation:isolate\">" + picture + square + " style=\"mix-blend-mode:difference\"/></g>", 1.0f,
       BlendMode::Normal},
      {"a faded group with a shape over its picture", faded_over, faded_over, 0.5f, BlendMode::Normal},
      {"a group in a mode", "<g style=\"mix-blend-mode:multiply\">" + picture + square + "/></g>",
       "<g style=\"mix-blend-mode:multiply\">" + picture + square + "/></g>", 1.0f, BlendMode::Multiply},
      {"a faded symbol", "<defs><symbol id=\"s\" opacity=\"0.5\" overflow=\"visible\">" + picture + square + "/></symbol></defs><use href=\"#s\"/>",
       faded_over, 0.5f, BlendMode::Normal},
      {"a faded symbol that clips to its viewport",
       "<defs><symbol id=\"s\" opacity=\"0.5\">" + picture + square + "/></symbol></defs><use href=\"#s\" width=\"40\" height=\"40\"/>",
       "<defs><clipPath id=\"c\"><rect width=\"40\" height=\"40\"/></clipPath></defs><g opacity=\"0.5\" clip-path=\"url(#c)\">" +
           picture + square + "/></g>",
       0.5f, BlendMode::Normal},
      {"a faded root", picture + square + "/>", "<g opacity=\"0.5\"><rect width=\"60\" height=\"60\" fill=\"#0080ff\"/>" + picture + square + "/></g>",
       0.5f, BlendMode::Normal, " opacity=\"0.5\""},
  };
  auto store = make_tile_store(nullptr, kMinCachePages);
  test::ScratchFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open_svg_text(store, head_with(c.root) + c.body + "</svg>");
    ASSERT_TRUE(opened) << opened.error();
    const DocumentLayers& doc = opened->content.layers_state;
    ASSERT_EQ(doc.folders.size(), 1u);
    EXPECT_EQ(doc.folders[0].opacity, c.opacity);
    EXPECT_EQ(doc.folders[0].blend_mode, c.blend);
    std::size_t inside = 0;
    for (const Layer& layer : doc.layers)
      if (layer.folder) {
        ++inside;
        EXPECT_EQ(layer.opacity, 1.0f) << layer.name;
      }
    EXPECT_GE(inside, 2u);
    // Kept whole, the group is not named among those taken apart; joining a live document,
    // where it is taken apart, it is.
    const auto says_split = [](const std::vector<std::string>& notes) {
      return std::ranges::any_of(notes, [](const std::string& n) { return n.find("could not be preserved") != n.npos; });
    };
    EXPECT_FALSE(says_split(opened->notes));
    const std::string text = head_with(c.root) + c.body + "</svg>";
    auto scene = read_svg_scene({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(scene) << scene.error();
    DocumentLayers live = build_new_document(store, 60, 60, std::nullopt);
    UndoHistory history;
    auto joined = add_svg_scene_to_document(live, history, store, 60, 60, std::move(*scene));
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_TRUE(says_split(*joined));
    // A faded root's plain picture holds the background in its group.
    const std::string plain_head =
        c.root.empty() ? head_with("") : "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"60\">";
    std::ofstream(dir.path / "plain.svg") << plain_head + c.plain + "</svg>";
    auto theirs = rsvg_picture(dir.path / "plain.svg");
    ASSERT_TRUE(theirs) << theirs.error();
    auto ours = composite_document_rgba(doc, 60, 60, 0);
    ASSERT_TRUE(ours) << ours.error();
    const test::InteriorDifference difference = test::interior_difference(theirs->pixels, 4, *ours, 60, 60);
    EXPECT_GT(difference.counted, std::size_t{60} * 60 / 2);
    EXPECT_LE(difference.worst, 2);
  }
}

// A red and blue checker pattern reaches the layer's pixels, and so every raster export,
// whether the SVG opens as a document or joins a live one: a tile drawn without the
// pattern's symbol paints flat grey.
TEST(SvgDocument, PatternFillsReachTheLayersPixelsOnOpenAndOnImport) {
  const std::string text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
      "<pattern id=\"p\" width=\"20\" height=\"20\" patternUnits=\"userSpaceOnUse\">"
      "<rect width=\"10\" height=\"10\" fill=\"red\"/><rect x=\"10\" y=\"10\" width=\"10\" height=\"10\" fill=\"red\"/>"
      "<rect x=\"10\" width=\"10\" height=\"10\" fill=\"blue\"/><rect y=\"10\" width=\"10\" height=\"10\" fill=\"blue\"/>"
      "</pattern><rect width=\"40\" height=\"40\" fill=\"url(#p)\"/></svg>";
  const auto expect_checker = [](const DocumentLayers& doc) {
    auto flat = composite_document_rgba(doc, 40, 40, 0);
    ASSERT_TRUE(flat) << flat.error();
    const auto at = [&](int x, int y) {
      const std::uint8_t* p = &(*flat)[(std::size_t(y) * 40 + x) * 4];
      return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    for (const auto& [x, y, red] : {std::tuple{5, 5, true}, {15, 5, false}, {25, 25, true}, {35, 25, false}, {5, 35, false}}) {
      SCOPED_TRACE(fmt::format("at {},{}", x, y));
      EXPECT_EQ(at(x, y), (red ? std::array<int, 4>{255, 0, 0, 255} : std::array<int, 4>{0, 0, 255, 255}));
    }
  };
  auto store = make_tile_store(nullptr, kMinCachePages);
  {
    SCOPED_TRACE("opened as a document");
    auto opened = open_svg_text(store, text);
    ASSERT_TRUE(opened) << opened.error();
    expect_checker(opened->content.layers_state);
  }
  {
    SCOPED_TRACE("joining a live document");
    DocumentLayers doc = build_new_document(store, 40, 40, std::nullopt);
    auto scene = read_svg_scene({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(scene) << scene.error();
    UndoHistory history;
    ASSERT_TRUE(add_svg_scene_to_document(doc, history, store, 40, 40, std::move(*scene)));
    expect_checker(doc);
  }
}

// What shows through mixes on the stored values, as SVG viewers draw it, unless the file says
// it was composited in linear light (as the program's own exports of such a document do).
TEST(SvgDocument, AnSvgOpensMixingOnItsStoredValuesUnlessItSaysLinearLight) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  struct Case {
    const char* root;
    ColorMixing mixing;
    int grey;
  };
  for (const Case& c : {Case{"", ColorMixing::StoredValues, 128},
                        Case{" color-interpolation=\"linearRGB\"", ColorMixing::LinearLight, 188},
                        Case{" style=\"color-interpolation: linearRGB\"", ColorMixing::LinearLight, 188},
                        Case{" color-interpolation=\"sRGB\"", ColorMixing::StoredValues, 128},
                        // The program's mark of modes on linear values, under any prefix; only
                        // with linear light, and only its own value.
                        Case{" color-interpolation=\"linearRGB\" xmlns:q=\"urn:x-quoril:svg\" q:color-mixing=\"linear-modes\"",
                             ColorMixing::LinearModes, 188},
                        Case{" xmlns:q=\"urn:x-quoril:svg\" q:color-mixing=\"linear-modes\"", ColorMixing::StoredValues, 128},
                        Case{" color-interpolation=\"linearRGB\" xmlns:q=\"urn:x-quoril:svg\" q:color-mixing=\"later\"",
                             ColorMixing::LinearLight, 188},
                        Case{" color-interpolation=\"linearRGB\" xmlns:q=\"urn:x-other\" q:color-mixing=\"linear-modes\"",
                             ColorMixing::LinearLight, 188}}) {
    SCOPED_TRACE(c.root);
    const std::string text = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"8\"{}>"
        "<rect width=\"16\" height=\"8\"/><rect width=\"8\" height=\"8\" fill=\"white\" fill-opacity=\"0.5\"/>"
        "<g opacity=\"0.5\"><rect x=\"8\" width=\"8\" height=\"8\" fill=\"white\"/></g></svg>",
        c.root);
    auto opened = open_svg_text(store, text);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->content.layers_state.color_mixing, c.mixing);
    auto flat = composite_document_rgba(opened->content.layers_state, 16, 8, 0);
    ASSERT_TRUE(flat) << flat.error();
    for (int x : {4, 12}) EXPECT_NEAR((*flat)[(4 * 16 + x) * 4], c.grey, 2) << x;
  }
}

// A shape or picture that mixes in a mode mixes with everything drawn under it, also where
// that is a picture or an earlier layer; under a faded layer group it sees only its own group.
TEST(SvgDocument, ShapesAndPicturesMixInTheirModesWithWhatIsUnderThem) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  // The backdrop is (200, 100, 50) everywhere; the shape (100, 200, 250) is over its left half.
  const std::string picture =
      "<image width=\"16\" height=\"8\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,"
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGM4kWIEAANWAV/oF4RSAAAAAElFTkSuQmCC\"/>";
  const std::string filtered =
      "<filter id=\"f\"><feOffset/></filter><g filter=\"url(#f)\"><rect width=\"16\" height=\"8\" fill=\"rgb(200,100,50)\"/></g>";
  const std::string layer = "<g inkscape:groupmode=\"layer\" inkscape:label=\"Under\"><rect width=\"16\" height=\"8\" fill=\"rgb(200,100,50)\"/></g>";
  const auto shape = [](const char* mode) {
    return fmt::format("<rect width=\"8\" height=\"8\" fill=\"rgb(100,200,250)\" style=\"mix-blend-mode:{}\"/>", mode);
  };
  struct Case {
    const char* name;
    std::string body;
    std::array<int, 3> rgb;
  };
  const std::array<int, 3> multiplied{78, 78, 49};
  for (const Case& c :
       {Case{"over a picture", picture + shape("multiply"), multiplied},
        Case{"over a filtered group", filtered + shape("difference"), {100, 100, 200}},
        Case{"in a later layer", layer + "<g inkscape:groupmode=\"layer\" inkscape:label=\"Over\">" + shape("screen") + "</g>",
             {222, 222, 251}},
        Case{"a mixing group over a picture",
             picture + "<g style=\"mix-blend-mode:multiply\"><rect width=\"8\" height=\"8\" fill=\"rgb(100,200,250)\"/></g>", multiplied},
        Case{"a picture in a mode", "<rect width=\"16\" height=\"8\" fill=\"rgb(100,200,250)\"/><g><image width=\"8\" height=\"8\" "
             "style=\"mix-blend-mode:multiply\" href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGM4kWIEAANWAV/oF4RSAAAAAElFTkSuQmCC\"/>"
             "</g><rect x=\"8\" width=\"8\" height=\"8\" fill=\"rgb(200,100,50)\"/>", multiplied},
        Case{"two shapes over each other", picture + shape("multiply") +
             "<rect width=\"8\" height=\"8\" fill=\"rgb(128,128,128)\" style=\"mix-blend-mode:multiply\"/>", {39, 39, 25}},
        // Groups that only move or clip pass their children's modes through to the picture.
        Case{"in a plain group over a picture",
             picture + "<g id=\"g\">" + shape("multiply") + "<rect x=\"20\" width=\"8\" height=\"8\"/></g>", multiplied},
        Case{"in a nested viewport over a picture",
             picture + "<svg width=\"16\" height=\"8\"><g transform=\"translate(1 0)\">" + shape("multiply") +
                 "</g><rect x=\"-1\" width=\"1\" height=\"8\" fill=\"black\"/></svg>",
             multiplied},
        Case{"in a clipped group over a picture",
             picture + "<clipPath id=\"c\"><rect width=\"12\" height=\"8\"/></clipPath><g clip-path=\"url(#c)\">" +
                 shape("multiply") + "<rect x=\"10\" width=\"6\" height=\"8\" fill=\"rgb(200,100,50)\"/></g>",
             multiplied},
        Case{"in a faded group over a picture",
             picture + "<g opacity=\"0.5\">" + shape("multiply") + "<rect x=\"20\" width=\"8\" height=\"8\"/></g>", {150, 150, 150}},
        Case{"in the same layer as its backdrop", "<rect width=\"16\" height=\"8\" fill=\"rgb(200,100,50)\"/>" + shape("multiply"),
             multiplied},
        // A faded layer is a group of its own: the shape mixes with nothing and shows half over.
        Case{"in a faded layer", layer + "<g inkscape:groupmode=\"layer\" inkscape:label=\"Over\" opacity=\"0.5\">" + shape("multiply") + "</g>",
             {150, 150, 150}}}) {
    SCOPED_TRACE(c.name);
    const std::string text = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
        "width=\"16\" height=\"8\">{}</svg>",
        c.body);
    auto opened = open_svg_text(store, text);
    ASSERT_TRUE(opened) << opened.error();
    auto flat = composite_document_rgba(opened->content.layers_state, 16, 8, 0);
    ASSERT_TRUE(flat) << flat.error();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR((*flat)[(4 * 16 + 4) * 4 + k], c.rgb[std::size_t(k)], 2) << "the shape, channel " << k;
      EXPECT_NEAR((*flat)[(4 * 16 + 12) * 4 + k], (std::array{200, 100, 50})[std::size_t(k)], 2) << "the backdrop, channel " << k;
    }
  }
}

// Marks that mix in one mode over a picture, none over another, share a layer rather than
// take one each; each mark still mixes with the picture.
TEST(SvgDocument, ManyMarksMixingOverAPictureShareALayer) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  std::string marks;
  for (int i = 0; i < 100; ++i)
    marks += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"2\" height=\"2\" fill=\"rgb(100,200,250)\" style=\"mix-blend-mode:multiply\"/>",
                         (i % 10) * 4, (i / 10) * 4);
  const std::string text = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\"><image width=\"40\" height=\"40\" "
      "preserveAspectRatio=\"none\" href=\"data:image/png;base64,"
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGM4kWIEAANWAV/oF4RSAAAAAElFTkSuQmCC\"/>{}</svg>",
      marks);
  auto opened = open_svg_text(store, text);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_LE(opened->content.layers_state.layers.size(), 3u);
  auto flat = composite_document_rgba(opened->content.layers_state, 40, 40, 0);
  ASSERT_TRUE(flat) << flat.error();
  for (const int at : {(1 * 40 + 1) * 4, (37 * 40 + 37) * 4}) EXPECT_NEAR((*flat)[at + 2], 49, 2) << at;  // multiplied
  EXPECT_NEAR((*flat)[(3 * 40 + 3) * 4 + 2], 50, 2);  // between the marks
}

// A valid SVG that draws nothing opens as the empty picture of its size every viewer shows,
// with a note; joining a live document it adds nothing and says why.
TEST(SvgDocument, AFileThatDrawsNothingOpensAsAnEmptyCanvas) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  const std::string texts[] = {
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 120\"><title>No children</title></svg>",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"120\"><rect width=\"9\" height=\"9\" "
      "display=\"none\"/><defs><rect id=\"r\" width=\"5\" height=\"5\"/></defs></svg>"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto opened = open_svg_text(store, text);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->content.width, 200u);
    EXPECT_EQ(opened->content.height, 120u);
    ASSERT_EQ(opened->content.layers_state.layers.size(), 1u);
    EXPECT_EQ(opened->content.layers_state.layers[0].occupancy.present, 0u) << "nothing drawn";
    ASSERT_EQ(opened->notes.size(), 1u);
    EXPECT_EQ(opened->notes[0], "The SVG draws nothing: it opened as an empty 200 \u00d7 120 canvas.");

    DocumentLayers doc = build_new_document(store, 40, 30, std::nullopt);
    const std::size_t before = doc.layers.size();
    auto scene = read_svg_scene({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(scene) << scene.error();
    UndoHistory history;
    auto added = add_svg_scene_to_document(doc, history, store, 40, 30, std::move(*scene));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "the SVG contains no importable paths or images");
    EXPECT_EQ(doc.layers.size(), before);
    EXPECT_TRUE(history.undo.empty());
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A pixel layer with a blend mode leaves as a blended group around its picture and comes
// back blended: the reopened document composites as the one exported.
TEST(SvgDocument, ABlendedPixelLayerReopensBlended) {
  constexpr std::uint32_t kW = 40, kH = 30;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
  const auto block = [](std::array<std::uint8_t, 4> rgba) {
    DecodedImage image;
    image.width = kW, image.height = kH;
    image.pixels.resize(std::size_t{kW} * kH * 4);
    // A ramp, so the layer leaves as a picture rather than as one rectangle.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      std::copy(rgba.begin(), rgba.end(), &image.pixels[i]);
      image.pixels[i + 1] = static_cast<std::uint8_t>(rgba[1] - (i / 4) % kW);
    }
    return image;
  };
  add_image_layer_to_document(doc, store, kW, kH, block({230, 200, 40, 255}), "Under");
  add_image_layer_to_document(doc, store, kW, kH, block({60, 120, 230, 255}), "Over");
  // A document whose modes work on the linear values comes back so too.
  for (const ColorMixing mixing : {ColorMixing::LinearLight, ColorMixing::LinearModes})
  for (const auto& [mode, opacity] : {std::pair{BlendMode::Multiply, 1.0f}, {BlendMode::Screen, 0.6f}, {BlendMode::Color, 1.0f}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SCOPED_TRACE(static_cast<int>(mixing));
    DocumentLayers page = doc;
    page.color_mixing = mixing;
    page.layers.back().blend_mode = mode;
    page.layers.back().opacity = opacity;
    auto layers = export_svg_layers(page, kW, kH);
    ASSERT_TRUE(layers) << layers.error();
    ASSERT_TRUE(std::holds_alternative<SvgImageContent>(layers->back().content));
    test::ScratchFolder dir;
    std::ofstream(dir.path / "blended.svg") << write_svg_document(*layers, kW, kH, std::nullopt, {}, std::nullopt, mixing);
    auto reopened = open_svg_document(store, dir.path / "blended.svg", SvgOutlineStrokes::No);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(reopened->content.layers_state.color_mixing, mixing);
    EXPECT_EQ(reopened->notes, std::vector<std::string>{});
    auto before = composite_document_rgba(page, kW, kH, 0xFFFFFF01);
    auto after = composite_document_rgba(reopened->content.layers_state, kW, kH, 0xFFFFFF01);
    ASSERT_TRUE(before && after);
    // Every pixel: the ramp leaves no flat interior for an interior comparison to count.
    ASSERT_EQ(before->size(), after->size());
    int worst = 0;
    for (std::size_t i = 0; i < before->size(); ++i) worst = std::max(worst, std::abs(int((*before)[i]) - int((*after)[i])));
    EXPECT_LE(worst, 2);
  }
}

// An export reopens with the document's layers: each layer's items in a layer group named
// as the layer, a vector layer's objects each its own, the picture as the canvas showed it.
TEST(SvgDocument, AnExportReopensWithItsLayersAndTheirObjects) {
  constexpr std::uint32_t kW = 40, kH = 30;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
  DecodedImage image;
  image.width = kW, image.height = kH;
  image.pixels.resize(std::size_t{kW} * kH * 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = static_cast<std::uint8_t>(i / 4 % kW * 6), image.pixels[i + 1] = 90;
    image.pixels[i + 2] = 200, image.pixels[i + 3] = 255;
  }
  add_image_layer_to_document(doc, store, kW, kH, image, "Sky & <sea>");
  Layer& ink = doc.layers[add_graphic_layer(doc)];
  ink.name = "Ink";
  VectorNodeList nodes;
  for (std::uint64_t id = 1; id <= 3; ++id) {
    VectorObject o;
    o.id = id;
    SubPath sp;
    const float x = float(id) * 10;
    for (VectorPoint p : {VectorPoint{x, 5}, VectorPoint{x + 6, 5}, VectorPoint{x + 6, 20}, VectorPoint{x, 20}})
      sp.anchors.push_back({p, p, p});
    sp.closed = true;
    o.subpaths = {sp};
    AppearanceItem fill;
    fill.paint = SolidPaint{{std::uint8_t(60 * id), 30, 30, 255}, std::nullopt, 1.0f};
    o.appearance.rows = {fill};
    nodes.push_back(make_vector_node(std::move(o)));
  }
  ink.graphic = std::make_shared<const GraphicContent>(GraphicContent{std::move(nodes)});
  render_vector_layer_tiles(ink, store, kW, kH, std::nullopt);
  ink.occupancy = tile_occupancy(ink.tiles, doc.tiles_across);
  auto layers = export_svg_layers(doc, kW, kH);
  ASSERT_TRUE(layers) << layers.error();
  test::ScratchFolder dir;
  const std::string text = write_svg_document(*layers, kW, kH, std::nullopt);
  EXPECT_NE(text.find("inkscape:groupmode=\"layer\" inkscape:label=\"Sky &amp; &lt;sea&gt;\""), std::string::npos) << text;
  std::ofstream(dir.path / "layers.svg") << text;
  auto reopened = open_svg_document(store, dir.path / "layers.svg", SvgOutlineStrokes::No);
  ASSERT_TRUE(reopened) << reopened.error();
  std::vector<std::string> names;
  std::size_t objects = 0;
  for (const Layer& l : reopened->content.layers_state.layers) {
    names.push_back(l.name);
    if (l.graphic) objects = l.graphic->nodes.size();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Sky & <sea>", "Ink"}));
  EXPECT_EQ(objects, 3u) << "the vector layer's objects came back as one";
  auto before = composite_document_rgba(doc, kW, kH, 0xFFFFFF01);
  auto after = composite_document_rgba(reopened->content.layers_state, kW, kH, 0xFFFFFF01);
  ASSERT_TRUE(before && after);
  EXPECT_LE(test::interior_difference(*before, 4, *after, kW, kH).worst, 2);
}

// A picture of a w x h canvas, `rgb` over the box and clear elsewhere.
DecodedImage box_picture(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb, std::uint32_t x0,
                         std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  DecodedImage image;
  image.width = w, image.height = h;
  image.pixels.assign(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
      p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
    }
  return image;
}

// Folders leave as layer groups nested where they stand, with their opacity, mode and
// isolation, hidden when they are: rsvg draws each file as the document composites, and the
// file reopens with the same layers, folders and picture. Only a faded Pass Through folder
// holding a blended layer, which no SVG group draws, fades its layers one by one.
TEST(SvgDocument, FoldersLeaveAsNestedLayerGroupsAndReopenAsFolders) {
  constexpr std::uint32_t kW = 80, kH = 60;
  auto store = make_tile_store(nullptr, kMinCachePages);
  struct Folder {
    std::uint64_t id;
    std::optional<std::uint64_t> parent;
    BlendMode mode;
    float opacity;
    bool visible = true;
  };
  struct Case {
    const char* name;
    std::vector<Folder> folders;
    // The three layers over the ground: the folder each lies in and its mode.
    std::array<std::optional<std::uint64_t>, 3> in;
    std::array<BlendMode, 3> modes;
    bool exact = true;  // the file draws as the canvas
  };
  const BlendMode N = BlendMode::Normal, M = BlendMode::Multiply, P = BlendMode::PassThrough;
  const Case cases[] = {
      {"a faded group of a picture and a multiply picture", {{1, {}, N, 0.5f}}, {1, 1, 1}, {N, N, M}},
      {"a multiply folder", {{1, {}, M, 1.0f}}, {std::nullopt, 1, 1}, {N, N, N}},
      {"a Normal folder keeps its multiply layer to itself", {{1, {}, N, 1.0f}}, {std::nullopt, 1, 1}, {N, N, M}},
      {"a Pass Through folder lets it through", {{1, {}, P, 1.0f}}, {std::nullopt, 1, 1}, {N, N, M}},
      {"a screen folder faded inside a Pass Through one",
       {{1, {}, P, 1.0f}, {2, 1, BlendMode::Screen, 0.7f}},
       {1, 2, 2},
       {N, M, N}},
      {"a hidden folder", {{1, {}, N, 0.8f, false}}, {std::nullopt, 1, 1}, {N, N, N}},
      {"a faded Pass Through folder holding a multiply layer", {{1, {}, P, 0.5f}}, {1, 1, 1}, {N, N, M}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
    // Viewers mix on the stored values; so does this document, so the pictures can be held
    // against each other.
    doc.color_mixing = ColorMixing::StoredValues;
    add_image_layer_to_document(doc, store, kW, kH, box_picture(kW, kH, {200, 200, 200}, 0, 0, kW, kH), "Ground");
    add_image_layer_to_document(doc, store, kW, kH, box_picture(kW, kH, {220, 40, 40}, 10, 10, 50, 40), "Red");
    add_image_layer_to_document(doc, store, kW, kH, box_picture(kW, kH, {40, 60, 230}, 30, 20, 70, 50), "Blue");
    add_image_layer_to_document(doc, store, kW, kH, box_picture(kW, kH, {250, 220, 30}, 20, 30, 60, 55), "Yellow");
    for (const Folder& f : c.folders) {
      FolderNode node;
      node.id = f.id, node.parent = f.parent, node.name = fmt::format("Folder {}", f.id);
      node.blend_mode = f.mode, node.opacity = f.opacity, node.visible = f.visible;
      doc.folders.push_back(node);
    }
    for (std::size_t k = 0; k < 3; ++k) {
      doc.layers[k + 2].folder = c.in[k];
      doc.layers[k + 2].blend_mode = c.modes[k];
    }
    auto layers = export_svg_layers(doc, kW, kH);
    ASSERT_TRUE(layers) << layers.error();
    const std::string svg = write_svg_document(*layers, kW, kH, std::array<std::uint8_t, 3>{255, 255, 255}, {},
                                               std::nullopt, ColorMixing::StoredValues);
    test::ScratchFolder dir;
    std::ofstream(dir.path / "folders.svg") << svg;
    auto ours = composite_document_rgba(doc, kW, kH, 0xFFFFFF01);
    ASSERT_TRUE(ours) << ours.error();
    if (c.exact && access("/usr/bin/rsvg-convert", X_OK) == 0) {
      auto theirs = rsvg_picture(dir.path / "folders.svg");
      ASSERT_TRUE(theirs) << theirs.error();
      const test::InteriorDifference difference = test::interior_difference(theirs->pixels, 4, *ours, kW, kH);
      EXPECT_GT(difference.counted, std::size_t{kW} * kH / 2);
      EXPECT_LE(difference.worst, 2) << svg.substr(0, 2000);
    }
    auto reopened = open_svg_document(store, dir.path / "folders.svg", SvgOutlineStrokes::No);
    ASSERT_TRUE(reopened) << reopened.error();
    const DocumentLayers& back = reopened->content.layers_state;
    ASSERT_EQ(back.layers.size(), doc.layers.size()) << svg.substr(0, 2000);
    const auto folder_of = [](const DocumentLayers& d, std::optional<std::uint64_t> id) -> const FolderNode* {
      for (const FolderNode& f : d.folders)
        if (id && f.id == *id) return &f;
      return nullptr;
    };
    // The folder chain of each layer, outermost last, as names, modes, opacities and
    // visibility.
    const auto chain = [&](const DocumentLayers& d, std::size_t i) {
      std::vector<std::tuple<std::string, BlendMode, float, bool>> out;
      for (const FolderNode* f = folder_of(d, d.layers[i].folder); f && out.size() < 8; f = folder_of(d, f->parent))
        out.emplace_back(f->name, f->blend_mode, f->opacity, f->visible);
      return out;
    };
    for (std::size_t i = 1; i < doc.layers.size(); ++i) {
      SCOPED_TRACE(doc.layers[i].name);
      EXPECT_EQ(back.layers[i].name, doc.layers[i].name);
      EXPECT_EQ(back.layers[i].blend_mode, doc.layers[i].blend_mode);
      EXPECT_EQ(back.layers[i].visible, doc.layers[i].visible);
      if (c.exact) {
        EXPECT_EQ(back.layers[i].opacity, doc.layers[i].opacity);
        EXPECT_EQ(chain(back, i), chain(doc, i));
      }
      EXPECT_EQ(chain(back, i).size(), chain(doc, i).size());
    }
    EXPECT_EQ(back.folders.size(), doc.folders.size());
    if (!c.exact) continue;
    auto after = composite_document_rgba(back, kW, kH, 0xFFFFFF01);
    ASSERT_TRUE(after) << after.error();
    EXPECT_LE(test::interior_difference(*after, 4, *ours, kW, kH).worst, 2);
  }
}

// Another program's nested layers open as folders: a sublayer's parent moved, faded or
// hidden, the shapes beside its sublayers a layer of the parent's name, and a layer group
// with a clip staying one layer; the picture as rsvg draws the file.
TEST(SvgDocument, NestedLayersOfAnotherProgramOpenAsFolders) {
  constexpr std::uint32_t kW = 60, kH = 40;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const std::string text = R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:ink="http://www.inkscape.org/namespaces/inkscape"
      width="60" height="40">
    <rect width="60" height="40" fill="#d0d0d0"/>
    <g ink:groupmode="layer" ink:label="Parent" transform="translate(5 0)" opacity="0.6">
      <rect x="0" y="5" width="20" height="20" fill="#e02020"/>
      <g ink:groupmode="layer" ink:label="Child"><rect x="10" y="10" width="20" height="20" fill="#2040e0"/></g>
      <g ink:groupmode="layer" ink:label="Off" style="display:none"><rect width="60" height="40" fill="#000"/></g>
      <g ink:groupmode="layer" ink:label="Inner">
        <g ink:groupmode="layer" ink:label="Deep" style="mix-blend-mode:multiply">
          <rect x="20" y="15" width="20" height="20" fill="#f0e020"/>
        </g>
      </g>
    </g>
    <clipPath id="c"><rect x="40" y="0" width="20" height="40"/></clipPath>
    <g ink:groupmode="layer" ink:label="Clipped" clip-path="url(#c)">
      <g ink:groupmode="layer" ink:label="Under clip"><rect x="30" y="0" width="30" height="10" fill="#20a020"/></g>
    </g>
    <g ink:groupmode="layer" ink:label="Hidden folder" style="display:none">
      <g ink:groupmode="layer" ink:label="Hidden's child"><rect width="60" height="40" fill="#000"/></g>
    </g>
  </svg>)svg";
  auto opened = open_svg_text(store, text);
  ASSERT_TRUE(opened) << opened.error();
  const DocumentLayers& doc = opened->content.layers_state;
  const auto folder_named = [&](std::optional<std::uint64_t> id) -> std::string {
    for (const FolderNode& f : doc.folders)
      if (id && f.id == *id) return f.name;
    return "";
  };
  std::vector<std::tuple<std::string, std::string, bool>> layers;
  for (const Layer& l : doc.layers) layers.emplace_back(l.name, folder_named(l.folder), l.visible);
  const std::vector<std::tuple<std::string, std::string, bool>> expected{
      {"Vector 1", "", true},         {"Parent", "Parent", true},       {"Child", "Parent", true},
      {"Off", "Parent", false},       {"Deep", "Inner", true},          {"Clipped", "", true},
      {"Hidden's child", "Hidden folder", true}};
  EXPECT_EQ(layers, expected);
  ASSERT_EQ(doc.layers.size(), expected.size());
  EXPECT_EQ(doc.layers[4].blend_mode, BlendMode::Multiply) << "a layer group without layers in it is a layer";
  std::map<std::string, std::tuple<std::string, BlendMode, float, bool>> folders;
  for (const FolderNode& f : doc.folders)
    folders[f.name] = {folder_named(f.parent), f.blend_mode, f.opacity, f.visible};
  EXPECT_EQ(folders, (std::map<std::string, std::tuple<std::string, BlendMode, float, bool>>{
                         {"Parent", {"", BlendMode::Normal, 0.6f, true}},
                         {"Inner", {"Parent", BlendMode::PassThrough, 1.0f, true}},
                         {"Hidden folder", {"", BlendMode::PassThrough, 1.0f, false}}}));
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  test::ScratchFolder dir;
  std::ofstream(dir.path / "nested.svg") << text;
  auto theirs = rsvg_picture(dir.path / "nested.svg");
  ASSERT_TRUE(theirs) << theirs.error();
  auto ours = composite_document_rgba(doc, kW, kH, 0xFFFFFF01);
  ASSERT_TRUE(ours) << ours.error();
  const test::InteriorDifference difference = test::interior_difference(theirs->pixels, 4, *ours, kW, kH);
  EXPECT_GT(difference.counted, std::size_t{kW} * kH / 2);
  EXPECT_LE(difference.worst, 2);
}

// A folder with a mask leaves as a layer group carrying the mask and reopens as a folder with
// that mask: rsvg draws the export as the document composites, and the reopened document
// has the same layers, folders, masks and picture.
TEST(SvgDocument, MaskedFoldersReopenAsFoldersWithTheirMasks) {
  constexpr std::uint32_t kW = 80, kH = 60;
  auto store = make_tile_store(nullptr, kMinCachePages);
  // A ramp across and a hole: soft and hard edges, and pixels the mask hides whole.
  std::vector<std::uint8_t> plane(std::size_t{kW} * kH);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x)
      plane[std::size_t{y} * kW + x] = x >= 35 && x < 45 && y >= 20 && y < 40 ? 0 : std::uint8_t(x * 255 / (kW - 1));
  struct Folder {
    std::uint64_t id;
    std::optional<std::uint64_t> parent;
    BlendMode mode;
    float opacity;
    bool masked;
    bool visible = true;
  };
  struct Case {
    const char* name;
    std::vector<Folder> folders;
    std::array<std::optional<std::uint64_t>, 3> in;  // the folder of each layer over the ground
    std::array<BlendMode, 3> modes;
  };
  const BlendMode N = BlendMode::Normal, M = BlendMode::Multiply, P = BlendMode::PassThrough;
  const Case cases[] = {
      {"a masked Normal folder holding a multiply layer", {{1, {}, N, 1.0f, true}}, {std::nullopt, 1, 1}, {N, N, M}},
      {"a faded masked multiply folder", {{1, {}, M, 0.6f, true}}, {1, 1, std::nullopt}, {N, N, N}},
      {"a masked Pass Through folder", {{1, {}, P, 1.0f, true}}, {std::nullopt, 1, 1}, {N, N, N}},
      {"a masked folder inside a plain one, beside a layer of it",
       {{1, {}, N, 0.8f, false}, {2, 1, N, 1.0f, true}},
       {1, 2, 2},
       {N, N, M}},
      {"a hidden masked folder", {{1, {}, N, 1.0f, true, false}}, {std::nullopt, 1, 1}, {N, N, N}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
    doc.color_mixing = ColorMixing::StoredValues;
    add_image_layer_to_document(doc, store, kW, kH, box_picture(kW, kH, {200, 200, 200}, 0, 0, kW, kH), "Ground");
    add_image_layer_to_document(doc, store, kW, kH, box_picture(kW, kH, {220, 40, 40}, 10, 10, 50, 40), "Red");
    add_image_layer_to_document(doc, store, kW, kH, box_picture(kW, kH, {40, 60, 230}, 30, 20, 70, 50), "Blue");
    add_image_layer_to_document(doc, store, kW, kH, box_picture(kW, kH, {250, 220, 30}, 20, 30, 60, 55), "Yellow");
    for (const Folder& f : c.folders) {
      FolderNode node;
      node.id = f.id, node.parent = f.parent, node.name = fmt::format("Folder {}", f.id);
      node.blend_mode = f.mode, node.opacity = f.opacity, node.visible = f.visible;
      doc.folders.push_back(node);
      if (f.masked) doc.folder_masks[f.id] = LayerMask{mask_grid_from_plane(store, plane, kW, kH), true};
    }
    for (std::size_t k = 0; k < 3; ++k) {
      doc.layers[k + 2].folder = c.in[k];
      doc.layers[k + 2].blend_mode = c.modes[k];
    }
    std::vector<ExportLayerPixels> rendered;
    for (const std::size_t i : exported_layer_indices(doc)) {
      auto layer = render_svg_export_layer(doc, i, kW, kH);
      ASSERT_TRUE(layer) << layer.error();
      rendered.push_back(std::move(*layer));
    }
    auto values = read_svg_folder_masks(doc, rendered, store, kW, kH);
    ASSERT_TRUE(values) << values.error();
    auto masks = encode_svg_folder_masks(*values, kW, kH);
    ASSERT_TRUE(masks) << masks.error();
    auto layers = svg_layers_from_pixels(rendered, *masks);
    ASSERT_TRUE(layers) << layers.error();
    const std::string svg = write_svg_document(*layers, kW, kH, std::array<std::uint8_t, 3>{255, 255, 255}, {},
                                               std::nullopt, ColorMixing::StoredValues);
    test::ScratchFolder dir;
    std::ofstream(dir.path / "masked.svg") << svg;
    auto ours = composite_document_rgba(doc, kW, kH, 0xFFFFFF01);
    ASSERT_TRUE(ours) << ours.error();
    if (access("/usr/bin/rsvg-convert", X_OK) == 0) {
      auto theirs = rsvg_picture(dir.path / "masked.svg");
      ASSERT_TRUE(theirs) << theirs.error();
      const test::InteriorDifference difference = test::interior_difference(theirs->pixels, 4, *ours, kW, kH);
      EXPECT_GT(difference.counted, std::size_t{kW} * kH / 2);
      EXPECT_LE(difference.worst, 2) << svg.substr(0, 1500);
    }
    auto reopened = open_svg_document(store, dir.path / "masked.svg", SvgOutlineStrokes::No);
    ASSERT_TRUE(reopened) << reopened.error();
    const DocumentLayers& back = reopened->content.layers_state;
    ASSERT_EQ(back.layers.size(), doc.layers.size()) << svg.substr(0, 1500);
    ASSERT_EQ(back.folders.size(), doc.folders.size());
    const auto folder_of = [](const DocumentLayers& d, std::optional<std::uint64_t> id) -> const FolderNode* {
      for (const FolderNode& f : d.folders)
        if (id && f.id == *id) return &f;
      return nullptr;
    };
    // Each layer's folder chain as names, modes, opacities, visibility and whether masked.
    const auto chain = [&](const DocumentLayers& d, std::size_t i) {
      std::vector<std::tuple<std::string, BlendMode, float, bool, bool>> out;
      for (const FolderNode* f = folder_of(d, d.layers[i].folder); f && out.size() < 8; f = folder_of(d, f->parent))
        out.emplace_back(f->name, f->blend_mode, f->opacity, f->visible, d.folder_masks.contains(f->id));
      return out;
    };
    for (std::size_t i = 1; i < doc.layers.size(); ++i) {
      SCOPED_TRACE(doc.layers[i].name);
      EXPECT_EQ(back.layers[i].name, doc.layers[i].name);
      EXPECT_EQ(back.layers[i].blend_mode, doc.layers[i].blend_mode);
      EXPECT_EQ(back.layers[i].visible, doc.layers[i].visible);
      EXPECT_EQ(chain(back, i), chain(doc, i));
    }
    for (const auto& [id, mask] : back.folder_masks) {
      auto values = read_grid_mask_plane(store, mask.tiles, kW, kH);
      ASSERT_TRUE(values);
      int worst = 0;
      for (std::size_t i = 0; i < plane.size(); ++i) worst = std::max(worst, std::abs(int((*values)[i]) - int(plane[i])));
      EXPECT_LE(worst, 1) << "folder " << id;
    }
    auto after = composite_document_rgba(back, kW, kH, 0xFFFFFF01);
    ASSERT_TRUE(after) << after.error();
    EXPECT_LE(test::interior_difference(*after, 4, *ours, kW, kH).worst, 2);
  }
}

// Another program's masked layer group of sublayers opens as a folder with the mask as the
// file draws it (a luminance mask measured by the group's box, under a moved group); a file
// written before, with its folder's mask on a plain group, still opens as one layer.
TEST(SvgDocument, AnotherProgramsMaskedLayerGroupOpensAsAMaskedFolder) {
  constexpr std::uint32_t kW = 60, kH = 40;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const std::string layered = R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:ink="http://www.inkscape.org/namespaces/inkscape"
      width="60" height="40">
    <defs>
      <linearGradient id="fade"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#000"/></linearGradient>
      <mask id="soft" maskContentUnits="objectBoundingBox"><rect width="1" height="1" fill="url(#fade)"/></mask>
    </defs>
    <rect width="60" height="40" fill="#d0d0d0"/>
    <g ink:groupmode="layer" ink:label="Masked" transform="translate(4 2)" mask="url(#soft)">
      <g ink:groupmode="layer" ink:label="One"><rect x="2" y="4" width="30" height="24" fill="#e02020"/></g>
      <g ink:groupmode="layer" ink:label="Two" style="mix-blend-mode:multiply">
        <rect x="20" y="10" width="30" height="24" fill="#2040e0"/>
      </g>
    </g>
  </svg>)svg";
  const std::string before = R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
      width="60" height="40">
    <defs><mask id="m" maskUnits="userSpaceOnUse" x="0" y="0" width="60" height="40">
      <rect width="30" height="40" fill="#fff"/></mask></defs>
    <rect width="60" height="40" fill="#d0d0d0"/>
    <g mask="url(#m)">
      <g id="layer1" inkscape:groupmode="layer" inkscape:label="A"><rect x="5" y="5" width="40" height="20" fill="#e02020"/></g>
      <g id="layer2" inkscape:groupmode="layer" inkscape:label="B"><rect x="15" y="15" width="40" height="20" fill="#2040e0"/></g>
    </g>
  </svg>)svg";
  struct Case {
    const char* name;
    const std::string& text;
    std::vector<std::string> layers;
    std::size_t masked_folders;
  };
  const Case cases[] = {{"a masked layer group", layered, {"Vector 1", "One", "Two"}, 1},
                        {"an earlier masked group", before, {"Vector 1"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open_svg_text(store, c.text);
    ASSERT_TRUE(opened) << opened.error();
    const DocumentLayers& doc = opened->content.layers_state;
    std::vector<std::string> names;
    for (const Layer& l : doc.layers) names.push_back(l.name);
    EXPECT_EQ(names, c.layers);
    EXPECT_EQ(doc.folder_masks.size(), c.masked_folders);
    ASSERT_EQ(doc.folders.size(), c.masked_folders);
    // The mask keeps the multiply layer to the folder's own layers, as the file draws it.
    if (!doc.folders.empty()) EXPECT_EQ(doc.folders[0].blend_mode, BlendMode::Normal);
    if (access("/usr/bin/rsvg-convert", X_OK) != 0) continue;
    test::ScratchFolder dir;
    std::ofstream(dir.path / "file.svg") << c.text;
    auto theirs = rsvg_picture(dir.path / "file.svg");
    ASSERT_TRUE(theirs) << theirs.error();
    auto ours = composite_document_rgba(doc, kW, kH, 0xFFFFFF01);
    ASSERT_TRUE(ours) << ours.error();
    const test::InteriorDifference difference = test::interior_difference(theirs->pixels, 4, *ours, kW, kH);
    EXPECT_GT(difference.counted, std::size_t{kW} * kH / 4);  // the soft mask leaves few flat parts
    EXPECT_LE(difference.worst, 2);
  }
}

// A soft round base with layers clipped to it: laid plainly one over another as SVG draws
// them, the layers reopen as the canvas showed the group, soft edge included.
// A map-like drawing: several layers, each one clipping group of many shapes, one layer
// hidden. Each layer leaves as one group with one clip reference, the hidden one undisplayed,
// and the file reopens with the same layers, objects and clips, and the same picture in a
// viewer as on the canvas.
TEST(SvgDocument, ClippedLayersOfManyObjectsReopenAsTheyWere) {
  constexpr std::uint32_t kW = 96, kH = 64;
  constexpr std::size_t kLayers = 4, kShapes = 40;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
  const auto box = [](float x0, float y0, float x1, float y1, std::array<std::uint8_t, 4> rgba, std::uint64_t id) {
    return make_vector_node(test::filled_rectangle(id, x0, y0, x1, y1, rgba));
  };
  std::uint64_t id = 1;
  std::vector<std::string> names;
  for (std::size_t l = 0; l < kLayers; ++l) {
    VectorGroup clip;
    clip.id = id++;
    clip.clip = true;
    for (std::size_t k = 0; k < kShapes; ++k) {
      const float x = float((k * 37 + l * 11) % (kW - 10)), y = float((k * 23 + l * 7) % (kH - 8));
      clip.children.push_back(box(x, y, x + 10, y + 8,
                                  {std::uint8_t(40 + 50 * l), std::uint8_t(k * 6), std::uint8_t(200 - 40 * l), 255}, id++));
    }
    // The clip: a band of its own across the middle of each layer's share of the canvas.
    const float left = float(l * kW / kLayers);
    clip.children.push_back(box(left, 6, left + float(kW / kLayers) + 6, kH - 6, {0, 0, 0, 255}, id++));
    Layer& layer = doc.layers[add_graphic_layer(doc)];
    layer.name = fmt::format("Region {}", l + 1);
    layer.visible = l != 2;
    layer.graphic = std::make_shared<const GraphicContent>(GraphicContent{{make_vector_node(std::move(clip))}});
    render_vector_layer_tiles(layer, store, kW, kH, std::nullopt);
    layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
    names.push_back(layer.name);
  }
  auto layers = export_svg_layers(doc, kW, kH);
  ASSERT_TRUE(layers) << layers.error();
  const std::string text = write_svg_document(*layers, kW, kH, std::array<std::uint8_t, 3>{255, 255, 255});
  const auto count = [&](std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("clip-path=\"url(#"), kLayers);
  EXPECT_EQ(count("<clipPath "), kLayers);
  EXPECT_EQ(count("<path "), kLayers * (kShapes + 1));  // each clip's shape once, in its definition
  EXPECT_EQ(count("style=\"display:none\""), 1u);
  EXPECT_NE(text.find("inkscape:label=\"Region 3\" style=\"display:none\""), std::string::npos) << text;

  test::ScratchFolder dir;
  std::ofstream(dir.path / "map.svg") << text;
  auto reopened = open_svg_document(store, dir.path / "map.svg", SvgOutlineStrokes::No);
  ASSERT_TRUE(reopened) << reopened.error();
  std::vector<std::string> reopened_names;
  for (const Layer& l : reopened->content.layers_state.layers) {
    if (l.name == "Vector 1") continue;  // the page's rectangle
    SCOPED_TRACE(l.name);
    reopened_names.push_back(l.name);
    EXPECT_EQ(l.visible, l.name != "Region 3");
    ASSERT_TRUE(l.graphic);
    ASSERT_EQ(l.graphic->nodes.size(), 1u) << "one clipping group a layer";
    const VectorGroup* group = l.graphic->nodes[0]->group();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->clip);
    ASSERT_EQ(group->children.size(), kShapes + 1);
    for (const VectorNodeRef& child : group->children) EXPECT_NE(child->object(), nullptr) << "no clip of its own";
  }
  EXPECT_EQ(reopened_names, names);
  auto before = composite_document_rgba(doc, kW, kH, 0xFFFFFF01);
  auto after = composite_document_rgba(reopened->content.layers_state, kW, kH, 0xFFFFFF01);
  ASSERT_TRUE(before && after);
  EXPECT_LE(test::interior_difference(*before, 4, *after, kW, kH).worst, 2);

  // A viewer draws what the canvas shows, and nothing of the hidden layer.
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  auto theirs = rsvg_picture(dir.path / "map.svg");
  ASSERT_TRUE(theirs) << theirs.error();
  ASSERT_EQ(theirs->width, kW);
  ASSERT_EQ(theirs->height, kH);
  const test::InteriorDifference difference = test::interior_difference(theirs->pixels, 4, *before, kW, kH);
  EXPECT_GT(difference.counted, std::size_t{kW} * kH / 2);
  EXPECT_LE(difference.worst, 2);
}

TEST(SvgDocument, ClippedLayersOverASoftBaseReopenAsTheCanvasShowedThem) {
  constexpr std::uint32_t kW = 48, kH = 40;
  DecodedImage disc;
  disc.width = kW, disc.height = kH;
  disc.pixels = test::soft_disc_rgba(kW, kH, 24, 20, 16, 7, 40, 90, 200);
  const auto stripes = [](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t period) {
    DecodedImage image;
    image.width = kW, image.height = kH;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x)
        image.pixels.insert(image.pixels.end(), {r, g, b, static_cast<std::uint8_t>((x / period) % 2 ? 255 : 140)});
    return image;
  };
  struct Case {
    const char* name;
    BlendMode first;
    bool second;
  };
  for (const Case& c : {Case{"one normal", BlendMode::Normal, false}, Case{"one multiply", BlendMode::Multiply, false},
                        Case{"two, the first in overlay", BlendMode::Overlay, true}}) {
    SCOPED_TRACE(c.name);
    auto store = make_tile_store(nullptr, kMinCachePages);
    DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
    add_image_layer_to_document(doc, store, kW, kH, stripes(230, 200, 40, 6), "backdrop");
    add_image_layer_to_document(doc, store, kW, kH, disc, "base");
    doc.layers.back().opacity = 0.8f;
    add_image_layer_to_document(doc, store, kW, kH, stripes(220, 40, 30, 4), "clipped");
    doc.layers.back().clipped = true;
    doc.layers.back().blend_mode = c.first;
    if (c.second) {
      add_image_layer_to_document(doc, store, kW, kH, stripes(20, 160, 60, 5), "clipped too");
      doc.layers.back().clipped = true;
      doc.layers.back().opacity = 0.7f;
    }
    auto layers = export_svg_layers(doc, kW, kH);
    ASSERT_TRUE(layers) << layers.error();
    test::ScratchFolder dir;
    std::ofstream(dir.path / "clipped.svg") << write_svg_document(*layers, kW, kH, std::nullopt);
    auto reopened = open_svg_document(store, dir.path / "clipped.svg", SvgOutlineStrokes::No);
    ASSERT_TRUE(reopened) << reopened.error();
    auto before = composite_document_rgba(doc, kW, kH, 0xFFFFFF01);
    auto after = composite_document_rgba(reopened->content.layers_state, kW, kH, 0xFFFFFF01);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->size(), after->size());
    int worst = 0;
    for (std::size_t i = 0; i < before->size(); ++i) worst = std::max(worst, std::abs(int((*before)[i]) - int((*after)[i])));
    EXPECT_LE(worst, 3);
  }
}

// What a file descriptor's file holds, from its start.
std::string file_text(int fd) {
  std::string text;
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// An unnamed scratch file, closed at the end of the test.
struct ScratchFile {
  int fd = -1;
  ScratchFile() {
    char name[] = "/tmp/quoril-svg-stream-XXXXXX";
    fd = ::mkstemp(name);
    if (fd >= 0) ::unlink(name);
  }
  ~ScratchFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Layers planned for a file that writes its pictures as it is made leave the very text the
// rendered layers make at once: a picture over the whole canvas, one of a part of it, a clear
// layer and one of one colour are measured and composited again as they are written (none of
// their pixels held), and a clipping group's layers, whose pixels their group needs, are
// rendered as before.
TEST(SvgDocument, LayersPlannedForTheFileWriteTheTextTheRenderedLayersMake) {
  constexpr std::uint32_t kW = 300, kH = 200;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
  const auto add = [&](std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels, const char* name) {
    DecodedImage image;
    image.width = w, image.height = h, image.pixels = std::move(pixels);
    return add_image_layer_to_document(doc, store, kW, kH, image, name);
  };
  const auto one_colour = [](std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) std::copy(c.begin(), c.end(), pixels.begin() + i);
    return pixels;
  };
  const std::size_t whole = add(kW, kH, test::pattern_rgba(kW, kH, true), "whole");
  const std::size_t part = add(100, 50, test::pattern_rgba(100, 50, false), "part");
  const std::size_t flat = add(kW, kH, one_colour(kW, kH, {10, 20, 30, 200}), "flat");
  const std::size_t base = add(120, 80, one_colour(120, 80, {200, 0, 0, 255}), "base");
  const std::size_t clipped = add(kW, kH, test::pattern_rgba(kW, kH, true), "clipped");
  doc.layers[clipped].clipped = true;
  doc.layers[clipped].opacity = 0.5f;

  ExportClipBases planned_bases(doc, kW, kH), rendered_bases(doc, kW, kH);
  std::vector<ExportLayerPixels> planned, rendered;
  std::vector<std::size_t> order = exported_layer_indices(doc);
  for (const std::size_t index : order) {
    auto p = plan_svg_export_layer(doc, index, kW, kH, planned_bases, {}, 1);
    auto r = render_svg_export_layer(doc, index, kW, kH, &rendered_bases);
    ASSERT_TRUE(p && r) << index;
    planned.push_back(std::move(*p));
    rendered.push_back(std::move(*r));
  }
  const auto at = [&](std::size_t index) -> const ExportLayerPixels& {
    return planned[std::size_t(std::find(order.begin(), order.end(), index) - order.begin())];
  };
  for (const std::size_t index : {whole, part, flat}) {
    EXPECT_TRUE(at(index).rows) << doc.layers[index].name << " is composited again as it is written";
    EXPECT_TRUE(at(index).rgba.empty()) << doc.layers[index].name;
  }
  EXPECT_EQ(at(part).width, 100u);
  EXPECT_EQ(at(flat).one_colour, (std::array<std::uint8_t, 4>{10, 20, 30, 200}));
  EXPECT_FALSE(at(whole).one_colour);
  for (const std::size_t index : {base, clipped}) EXPECT_FALSE(at(index).rows) << doc.layers[index].name;

  const std::optional<std::array<std::uint8_t, 3>> page = std::array<std::uint8_t, 3>{255, 255, 255};
  auto at_once = svg_layers_from_pixels(rendered);
  ASSERT_TRUE(at_once) << at_once.error();
  const std::string expected = write_svg_document(*at_once, kW, kH, page);
  ASSERT_NE(expected.find("<rect x=\"0\" y=\"0\" width=\"300\" height=\"200\" fill=\"#0a141e\""), std::string::npos)
      << "the one colour is a rectangle";

  auto as_written = svg_layers_from_pixels(planned, {}, nullptr, {}, SvgPictures::AsWritten);
  ASSERT_TRUE(as_written) << as_written.error();
  ScratchFile file;
  ASSERT_GE(file.fd, 0);
  ASSERT_EQ(::write(file.fd, "before", 6), 6);  // the document starts where the file ends
  auto bytes = stream_svg_document(file.fd, *as_written, kW, kH, page);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, expected.size());
  EXPECT_TRUE(file_text(file.fd) == "before" + expected) << "the streamed file is not the text made at once";
  // Encoded at once from the planned layers, the text is the same too.
  auto encoded = svg_layers_from_pixels(planned);
  ASSERT_TRUE(encoded) << encoded.error();
  EXPECT_TRUE(write_svg_document(*encoded, kW, kH, page) == expected);
}

// A picture's text goes into the file as it is encoded and is named the second time from
// there: no picture's text, nor the document's, is ever held whole. A write that fails (a
// full disk) ends it with the system's error.
TEST(SvgDocument, TheFileIsWrittenAPictureAtATimeWithoutItsTextHeld) {
  constexpr std::uint32_t kSide = 1200;
  std::vector<ExportLayerPixels> layers(3);
  std::uint32_t seed = 11;
  for (std::size_t k = 0; k < layers.size(); ++k) {
    ExportLayerPixels& layer = layers[k];
    layer.width = layer.height = kSide;
    layer.x = layer.y = static_cast<std::int32_t>(k * 10);
    layer.rgba.resize(std::size_t{kSide} * kSide * 4);
    for (std::uint8_t& p : layer.rgba) p = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  }
  auto items = svg_layers_from_pixels(layers, {}, nullptr, {}, SvgPictures::AsWritten);
  ASSERT_TRUE(items) << items.error();
  ScratchFile file;
  ASSERT_GE(file.fd, 0);
  std::size_t largest = 0;
  {
    const quoril::testing::AllocationProbe probe;
    auto bytes = stream_svg_document(file.fd, *items, kSide + 20, kSide + 20, std::nullopt);
    largest = probe.largest();
    ASSERT_TRUE(bytes) << bytes.error();
  }
  const std::string text = file_text(file.fd);
  auto encoded = svg_layers_from_pixels(layers);
  ASSERT_TRUE(encoded) << encoded.error();
  ASSERT_TRUE(text == write_svg_document(*encoded, kSide + 20, kSide + 20, std::nullopt));
  const std::size_t from = text.find("base64,") + 7;
  const std::size_t picture = text.find('"', from) - from;
  EXPECT_GT(picture, std::size_t{kSide} * kSide * 4) << "noise does not compress";
  EXPECT_LT(largest, picture / 4) << "the largest block made while writing";

  // The disk is full: the writer says so as the system does.
  ScratchFile full;
  full.fd = ::open("/dev/full", O_RDWR | O_CLOEXEC);
  if (full.fd < 0) GTEST_SKIP() << "no /dev/full here";
  auto refused = stream_svg_document(full.fd, *items, kSide + 20, kSide + 20, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), system_error_text(ENOSPC));
}

// A picture the SVG links to, beside it in its folder, comes into the document as pixels of
// its own: the document shows it after the linked file and the SVG itself are gone, so a
// document saved later does not depend on them.
TEST(SvgDocument, ALinkedPictureStaysWithTheDocumentWhenItsFileIsGone) {
  constexpr std::uint32_t kW = 13, kH = 7;
  const test::Bytes pattern = test::pattern_rgba(kW, kH, false);
  auto store = make_tile_store(nullptr, kMinCachePages);
  std::expected<SvgDocument, std::string> opened = std::unexpected(std::string("not opened"));
  {
    test::ScratchFolder dir;
    std::filesystem::create_directories(dir.path / "art");
    dir.write("art/pic.png", test::encode_rgba_png(pattern, kW, kH));
    std::ofstream(dir.path / "art.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"13\" height=\"7\">"
                                           "<image width=\"13\" height=\"7\" href=\"art/pic.png\"/></svg>";
    opened = open_svg_document(store, dir.path / "art.svg", SvgOutlineStrokes::No);
  }
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->notes, std::vector<std::string>{});
  auto flat = composite_document_rgba(opened->content.layers_state, kW, kH, 0);
  ASSERT_TRUE(flat) << flat.error();
  for (const auto& [x, y] : {std::pair{0u, 0u}, {6u, 3u}, {12u, 6u}}) {
    SCOPED_TRACE(fmt::format("at {},{}", x, y));
    const std::size_t at = (std::size_t(y) * kW + x) * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(flat->begin() + at, flat->begin() + at + 4),
              std::vector<std::uint8_t>(pattern.begin() + at, pattern.begin() + at + 4));
  }
}

}  // namespace
}  // namespace quoril
