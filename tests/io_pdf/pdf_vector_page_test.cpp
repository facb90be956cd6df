// The PDF vector page: the item writer's operators and objects, the page's size and matrix,
// its limits, the builder's path text and refusals, and poppler's reading of the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "io/pdf/pdf_vector_page.h"
#include "io_pdf/pdf_page_pixels.h"
#include "support/text_bytes.h"

namespace quoril {
namespace {

using test::text_of;

// Each anchor repeats one point three times, so no handle pulls away from the corner and the sides
// come out as straight "l" segments. Corners run from (x, y) along the x side first, the order
// that the expected path strings below rely on.
SubPath square(float x, float y, float s) {
  SubPath sp;
  for (VectorPoint p : {VectorPoint{x, y}, VectorPoint{x + s, y}, VectorPoint{x + s, y + s}, VectorPoint{x, y + s}})
    sp.anchors.push_back({p, p, p});
  sp.closed = true;
  return sp;
}

// The opacity goes on the whole appearance, not on the paint, so a paint's own alpha stays a
// separate input.
VectorNodeRef filled(SubPath sp, VectorPaint paint, float opacity = 1.0f) {
  VectorObject o;
  o.id = 1;
  o.subpaths = {std::move(sp)};
  AppearanceItem row;
  row.paint = std::move(paint);
  o.appearance.rows = {row};
  o.appearance.opacity = opacity;
  return make_vector_node(std::move(o));
}

TEST(PdfVectorPage, ItemOperatorsAndGraphicsStates) {
  PdfWriter w;
  PdfResources r;
  // Alpha 128 becomes 128 / 255 in the graphics state, not in the colour operator, which carries
  // only red, green and blue. The path text is copied into the content as it stands.
  PdfVectorItem red{std::array<std::uint8_t, 4>{255, 0, 0, 128}, std::nullopt,
                    std::make_shared<const std::string>("0 0 m\n1 1 l\n"), nullptr, 1, nullptr, false};
  ASSERT_TRUE(write_pdf_vector_item(w, red, r));
  EXPECT_EQ(r.content, "q\n/R4 gs\n1 0 0 rg\n0 0 m\n1 1 l\nf*\nQ\n");
  EXPECT_NE(text_of(w.bytes).find("<< /Type /ExtGState /ca 0.501960814 /CA 0.501960814 /BM /Normal /AIS false >>"),
            std::string::npos);
  // With a stroke set, the same paint goes out through RG and S instead of rg and f*. The default
  // stroke is 1 wide with butt caps, miter joins, a miter limit of 4 and no dashes. The content is
  // cleared first because the writer appends to it.
  PdfVectorItem line = red;
  line.stroke = PdfStroke{};
  r.content.clear();
  ASSERT_TRUE(write_pdf_vector_item(w, line, r));
  EXPECT_NE(r.content.find("1 w\n0 J\n0 j\n4 M\n[] 0 d\n"), std::string::npos);
  EXPECT_NE(r.content.find("RG\n0 0 m\n1 1 l\nS\n"), std::string::npos);

  PdfGradient g;
  // Three stops make two colour segments that meet at 0.25, hence a single bound and one "0 1"
  // encode pair for each segment. The middle stop's 128 is written as 128 / 255, ending one
  // segment and starting the other.
  g.stops = {{0, {0, 0, 0, 255}}, {0.25f, {128, 0, 0, 255}}, {1, {255, 255, 255, 255}}};
  PdfVectorItem shaded{g, std::nullopt, std::make_shared<const std::string>("0 0 m\n"), nullptr, 0, nullptr, false};
  r = {};
  ASSERT_TRUE(write_pdf_vector_item(w, shaded, r));
  const std::string bytes = text_of(w.bytes);
  EXPECT_NE(bytes.find("/C0 [0.501960784 0 0]"), std::string::npos);
  EXPECT_NE(bytes.find("/Bounds [0.25] /Encode [0 1 0 1]"), std::string::npos);
  // A gradient has no fill operator: the path becomes the clip, the gradient's matrix is applied,
  // and the shading is then painted through it.
  EXPECT_NE(r.content.find("W n\n1 0 0 1 0 0 cm\n/R"), std::string::npos) << r.content;
  EXPECT_EQ(r.shadings.size(), 1u);

  // An opacity of 1.5 is clamped to 1. The bytes still hold the earlier states, so the search
  // includes the blend mode to find this one.
  const std::pair<BlendMode, const char*> modes[] = {{BlendMode::ColorDodge, "/BM /ColorDodge"}};
  for (const auto& [mode, name] : modes) {
    ASSERT_TRUE(write_pdf_graphics_state(w, r, mode, 1.5f));
    EXPECT_NE(text_of(w.bytes).find(std::string("/ca 1 /CA 1 ") + name), std::string::npos);
  }
  // PDF has no linear burn mode, so it is refused rather than swapped for another. A NaN opacity
  // is refused too, unlike 1.5, which has a nearest valid value.
  EXPECT_EQ(write_pdf_graphics_state(w, r, BlendMode::LinearBurn, 1).error(), "Unsupported PDF blend mode");
  EXPECT_EQ(write_pdf_graphics_state(w, r, BlendMode::Normal, NAN).error(), "Non-finite vector opacity");
  EXPECT_EQ(pdf_resources_dictionary({}), "<< /XObject <<  >> /ExtGState <<  >> /Shading <<  >> /Pattern <<  >> >>");
}

TEST(PdfVectorPage, PageSizeMatrixAndLimits) {
  // At 300 pixels per inch a pixel is 72 / 300 = 0.24 points, so 2550 by 3300 gives 612 by 792.
  // PDF's y axis points up, so the matrix negates y and shifts by the page height to put canvas
  // row 0 at the top.
  auto pdf = write_pdf_vector_document({}, 2550, 3300, std::nullopt, false, 0, 300, std::nullopt);
  ASSERT_TRUE(pdf) << pdf.error();
  const std::string text = text_of(*pdf);
  EXPECT_NE(text.find("/MediaBox [0 0 612 792]"), std::string::npos);
  EXPECT_NE(text.find("q\n0.24 0 0 -0.24 -0 792 cm\n"), std::string::npos);
  // An export width sizes the page, narrower or wider than the canvas.
  for (const auto& [width, box] : {std::pair{1275u, "/MediaBox [0 0 306 396]"}, std::pair{5100u, "/MediaBox [0 0 1224 1584]"}}) {
    // The height follows the width: 1275 is half of 2550, which halves both sides of the 612 by
    // 792 page.
    auto fitted = write_pdf_vector_document({}, 2550, 3300, std::nullopt, true, width, 300, std::nullopt);
    ASSERT_TRUE(fitted) << fitted.error();
    EXPECT_NE(text_of(*fitted).find(box), std::string::npos) << width;
  }
  // This crop fits inside the 20000 by 500 canvas and is refused all the same.
  EXPECT_EQ(write_pdf_vector_document({}, 20000, 500, PdfCrop{16000, 0, 500, 500}, false, 0, 72, std::nullopt).error(),
            "Invalid PDF vector page viewport.");
  // 138 nested groups are written; one more is refused.
  for (const auto& [depth, ok] : {std::pair{138, true}, std::pair{139, false}}) {
    PdfDrawItem item{PdfGroupItem{}};
    // The loop starts at 1 because the item is already one group deep, so depth 138 adds 137
    // wrappers.
    for (int i = 1; i < depth; ++i) item = PdfDrawItem{PdfGroupItem{{std::move(item)}, 1.0f, BlendMode::Normal}};
    auto nested = write_pdf_vector_document({std::move(item)}, 10, 10, std::nullopt, false, 0, 72, std::nullopt);
    EXPECT_EQ(nested.has_value(), ok) << depth;
    if (!ok) {
      EXPECT_EQ(nested.error(), "PDF group nesting is too deep.");
    }
  }
  // Empty groups draw nothing but still count against the budget, and this list is one over it.
  std::vector<PdfDrawItem> many(kPdfNodeBudget + 1, PdfDrawItem{PdfGroupItem{}});
  EXPECT_EQ(write_pdf_vector_document(std::move(many), 10, 10, std::nullopt, false, 0, 72, std::nullopt).error(),
            "PDF page has too many drawing nodes.");
  // One RGBA pixel needs four bytes; this image brings three.
  PdfImageItem bad;
  bad.width = bad.height = 1;
  bad.rgba = {1, 2, 3};
  EXPECT_EQ(write_pdf_vector_document({{bad}}, 10, 10, std::nullopt, false, 0, 72, std::nullopt).error(),
            "PDF vector image has invalid RGBA dimensions.");
}

// A page for each artboard: each its own size, each drawing a form of its own.
TEST(PdfVectorPage, OnePagePerArtboard) {
  auto pdf = write_pdf_vector_pages({}, 400, 300, {PdfCrop{0, 0, 200, 100}, PdfCrop{100, 150, 300, 150}}, 72);
  ASSERT_TRUE(pdf) << pdf.error();
  const std::string text = text_of(*pdf);
  EXPECT_NE(text.find("/MediaBox [0 0 200 100]"), std::string::npos);
  EXPECT_NE(text.find("/MediaBox [0 0 300 150]"), std::string::npos);
  EXPECT_NE(text.find("/Count 2"), std::string::npos);
  // The crop starts at (100, 150) and is 150 high. Shifting x by -100 puts its left edge at 0, and
  // the y shift of 150 + 150 = 300 puts canvas row 150 at the page's top and row 300 at its
  // bottom.
  EXPECT_NE(text.find("q\n1 0 0 -1 -100 300 cm\n"), std::string::npos) << "the second page shows its own part";
  std::size_t forms = 0;
  for (std::size_t at = text.find("/Subtype /Form"); at != std::string::npos; at = text.find("/Subtype /Form", at + 1)) ++forms;
  EXPECT_EQ(forms, 2u);
  EXPECT_FALSE(write_pdf_vector_pages({}, 400, 300, {PdfCrop{16000, 0, 500, 10}}, 72));
  // An empty crop list is an error, not a document without pages.
  EXPECT_FALSE(write_pdf_vector_pages({}, 400, 300, {}, 72));
}

TEST(PdfVectorBuilder, PathsGroupsAndRefusals) {
  EXPECT_EQ(*pdf_path_text({square(0, 0, 10)}, {1, 0, 0, 1, 5, 0}), "5 0 m\n15 0 l\n15 10 l\n5 10 l\nh\n");
  VectorGroup group;
  group.children = {filled(square(0, 0, 1), SolidPaint{{0, 0, 255, 255}, std::nullopt, 1.0f}), filled(square(2, 2, 1), SolidPaint{})};
  auto items = build_pdf_vector_items({make_vector_node(group)});
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 2u);  // a plain group adds its children
  group.opacity = 0.5f;
  // The last child is the clip shape: the square at (2, 2) turns into the clip path of the first
  // child, which is the only one drawn. With its opacity and clip the group now stays a group item
  // instead of dissolving into its children.
  group.clip = true;
  items = build_pdf_vector_items({make_vector_node(group)});
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  const auto& g = std::get<PdfGroupItem>((*items)[0].value);
  ASSERT_EQ(g.children.size(), 1u);  // the clip shape is not drawn
  EXPECT_EQ(*std::get<PdfVectorItem>(g.children[0].value).clip, "2 2 m\n3 2 l\n3 3 l\n2 3 l\nh\n");

  GradientPaint gradient;
  // The stops cover only 0.2 to 0.8, so the builder adds one at 0 and one at 1, making four.
  gradient.ramp.stops = {{0.2f, {0, 0, 0}, 255, false}, {0.8f, {255, 0, 0}, 255, false}};
  items = build_pdf_vector_items({filled(square(0, 0, 1), gradient)});
  ASSERT_TRUE(items);
  const auto& stops = std::get<PdfGradient>(std::get<PdfVectorItem>((*items)[0].value).paint).stops;
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_EQ(stops.front().pos, 0.0f);
  EXPECT_EQ(stops.back().pos, 1.0f);

  // Without a picture to stand in, what a page cannot draw refuses the layer.
  GradientPaint repeating = gradient;
  // Only the spread differs from the gradient accepted above, so the spread alone causes the
  // refusal.
  repeating.spread = GradientSpread::Repeat;
  const VectorPaint refused[] = {PatternPaint{}, repeating};
  for (const VectorPaint& paint : refused) EXPECT_FALSE(build_pdf_vector_items({filled(square(0, 0, 1), paint)}));
  VectorNodeRef deep = filled(square(0, 0, 1), SolidPaint{});
  // These plain groups would leave no group items behind, so the builder has to limit the depth of
  // its own walk, apart from the writer's limit on nested groups.
  for (int i = 0; i < 130; ++i) {
    VectorGroup g2;
    g2.children = {deep};
    deep = make_vector_node(g2);
  }
  EXPECT_FALSE(build_pdf_vector_items({deep}));
}

// poppler reads the page: one page of the canvas size, the red square where it was drawn.
TEST(PdfVectorPage, PopplerRendersThePage) {
  if (access("/usr/bin/pdftoppm", X_OK) != 0 || access("/usr/bin/pdfinfo", X_OK) != 0)
    GTEST_SKIP() << "poppler's tools are not installed";
  // At 72 pixels per inch a canvas pixel is one point, and poppler draws at 72 dpi, so canvas
  // coordinates are also pixel coordinates in the picture read back.
  auto items = build_pdf_vector_items({filled(square(10, 10, 20), SolidPaint{{255, 0, 0, 255}, std::nullopt, 1.0f})});
  ASSERT_TRUE(items);
  auto pdf = write_pdf_vector_document(std::move(*items), 40, 40, std::nullopt, false, 0, 72, std::nullopt);
  ASSERT_TRUE(pdf);
  const auto dir = std::filesystem::temp_directory_path() / ("quoril-pdf-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before pdfinfo opens it.
  std::ofstream(dir / "a.pdf", std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()), pdf->size());
  const std::string info = (dir / "info.txt").string();
  ASSERT_EQ(std::system(("/usr/bin/pdfinfo '" + (dir / "a.pdf").string() + "' > '" + info + "'").c_str()), 0);
  std::ifstream in(info);
  const std::string report((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(report.find("Page size:       40 x 40 pts"), std::string::npos) << report;
  const test::PdfPagePixels page = test::pdf_page_pixels(dir / "a.pdf", dir);
  // A failed rendering gives an empty page, and at() checks no bounds, so the width must be
  // asserted before a pixel is read.
  ASSERT_EQ(page.width, 40);
  const auto at = [&](int x, int y) { return page.at(x, y); };
  // The square covers 10 to 30 both ways: (20, 20) is inside, the two points below are outside.
  EXPECT_EQ(at(20, 20), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(5, 5), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(at(20, 35), (std::array<int, 3>{255, 255, 255}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quoril
