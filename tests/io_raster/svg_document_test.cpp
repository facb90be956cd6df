// The SVG writer for layers that leave as pixels: its number and attribute formats, the
// document it assembles, and which rendered layers become images, rectangles or nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "io/raster/layered_export.h"
#include "io/raster/svg_document.h"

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

TEST(SvgDocument, AssemblesThePageAndEachLayerInPaintOrder) {
  const SvgExportLayer layers[] = {
      {SvgRectContent{1, 2, 3, 4, 0xff, 0x80, 0x00, 128}, 1.0f, BlendMode::Normal},
      {SvgImageContent{"QUJD", 5, 6, 7, 8}, 0.5f, BlendMode::Multiply},
  };
  EXPECT_EQ(write_svg_document(layers, 20, 10, std::array<std::uint8_t, 3>{0x10, 0x20, 0x30}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\" viewBox=\"0 0 20 10\">\n"
            "<rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" fill=\"#102030\"/>\n"
            "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" fill=\"#ff8000\" fill-opacity=\"0.502\"/>\n"
            "<g opacity=\"0.5\" style=\"mix-blend-mode:multiply\">\n"
            "<image x=\"5\" y=\"6\" width=\"7\" height=\"8\" href=\"data:image/png;base64,QUJD\"/>\n"
            "</g>\n"
            "</svg>\n");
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
  layers.back().folders = {{1, "outer", 0.5f, true}, {2, "inner", 0.8f, true}};
  layers.push_back(layer({1, 1, 1, 255}, 1));                                // in a hidden folder
  layers.back().folders = {{1, "outer", 1.0f, false}};
  layers.push_back(layer({1, 1, 1, 255}, 1));                                // hidden itself
  layers.back().visible = false;

  const auto items = svg_layers_from_pixels(layers);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2u);
  const auto* rect = std::get_if<SvgRectContent>(&(*items)[0].content);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->x, 3u);
  EXPECT_EQ(rect->width, 2u);
  EXPECT_EQ(rect->r, 9);
  const auto* image = std::get_if<SvgImageContent>(&(*items)[1].content);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->height, 2u);
  EXPECT_TRUE(image->png_base64.starts_with("iVBORw0KGgo")) << "a PNG";
  EXPECT_FLOAT_EQ((*items)[1].opacity, 0.2f);
}

}  // namespace
}  // namespace quoril
