// The vector item builder draws what the canvas draws: cut corners, width-profile strokes as
// their outline, markers as paths, strokes kept to their side, fading gradients through soft
// masks, and only the objects a page cannot draw as pictures of themselves; poppler reads
// the result as paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "io/pdf/pdf_vector_page.h"
#include "io_pdf/pdf_page_pixels.h"
#include "text/installed_fonts.h"
#include "support/command_output.h"
#include "support/text_bytes.h"

namespace quoril::pdf_items_test {
namespace {

using test::text_of;

SubPath polyline(std::initializer_list<VectorPoint> pts, bool closed, float radius = 0) {
  SubPath sp;
  for (VectorPoint p : pts) sp.anchors.push_back({p, p, p, AnchorKind::Corner, radius});
  sp.closed = closed;
  return sp;
}

SubPath square(float x, float y, float s, float radius = 0) {
  return polyline({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}, true, radius);
}

AppearanceItem fill_row(VectorPaint paint) {
  AppearanceItem row;
  row.paint = std::move(paint);
  return row;
}

AppearanceItem stroke_row(VectorPaint paint, float width) {
  AppearanceItem row;
  row.kind = AppearanceRowKind::Stroke;
  row.paint = std::move(paint);
  row.width = width;
  return row;
}

VectorNodeRef object(SubPath sp, std::vector<AppearanceItem> rows, std::string name = {}) {
  VectorObject o;
  o.id = 1;
  o.name = std::move(name);
  o.subpaths = {std::move(sp)};
  o.appearance.rows = std::move(rows);
  return make_vector_node(std::move(o));
}

SolidPaint solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return SolidPaint{{r, g, b, a}, std::nullopt, 1.0f}; }

GradientPaint fading_gradient(float length) {
  GradientPaint g;
  g.ramp.stops = {{0.0f, {0, 0, 255}, 255, false}, {1.0f, {0, 0, 255}, 0, false}};
  g.xform = {length, 0, 0, length, 0, 0};
  return g;
}

const PdfVectorItem& vector_at(const std::vector<PdfDrawItem>& items, std::size_t i) {
  return std::get<PdfVectorItem>(items.at(i).value);
}

TEST(PdfVectorItems, CornersProfilesMarkersAndSides) {
  // A rounded corner is curves, not the sharp polygon.
  const std::string rounded = *pdf_path_text({square(0, 0, 10, 3)}, kIdentityTransform);
  EXPECT_NE(rounded.find(" c\n"), std::string::npos) << rounded;
  EXPECT_EQ(rounded.find("0 0 m\n"), std::string::npos) << rounded;  // the corner point itself is cut away

  // A width profile fills its outline; an end arrowhead adds a filled triangle of its own.
  AppearanceItem profiled = stroke_row(solid(0, 0, 0), 4);
  profiled.width_profile = std::vector<std::array<float, 2>>{{0.0f, 0.2f}, {1.0f, 1.0f}};
  profiled.end_marker = 2;
  auto items = build_pdf_vector_items({object(polyline({{0, 0}, {100, 0}}, false), {profiled})});
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_FALSE(vector_at(*items, 0).stroke);
  EXPECT_FALSE(vector_at(*items, 1).stroke);
  EXPECT_EQ(*vector_at(*items, 1).path, "100 0 m\n84 -6 l\n84 6 l\nh\n");

  // An open arrow on a plain stroke is a round-capped line of the stroke's width.
  AppearanceItem arrow = stroke_row(solid(0, 0, 0), 2);
  arrow.start_marker = 1;
  items = build_pdf_vector_items({object(polyline({{0, 0}, {50, 0}}, false), {arrow})});
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  ASSERT_TRUE(vector_at(*items, 0).stroke);
  EXPECT_EQ(vector_at(*items, 0).stroke->cap, 1);
  EXPECT_EQ(vector_at(*items, 0).stroke->width, 2.0f);

  // Inside and outside strokes are doubled and clipped to their side of the path.
  for (const auto& [align, even_odd] : {std::pair{std::uint8_t(1), false}, std::pair{std::uint8_t(2), true}}) {
    AppearanceItem side = stroke_row(solid(0, 0, 0), 3);
    side.align = align;
    items = build_pdf_vector_items({object(square(0, 0, 10), {side})});
    ASSERT_TRUE(items);
    const PdfVectorItem& stroke = vector_at(*items, 0);
    EXPECT_EQ(stroke.stroke->width, 6.0f);
    ASSERT_TRUE(stroke.inner_clip);
    EXPECT_EQ(stroke.inner_clip_even_odd, even_odd);
  }

  // An odd dash list runs twice, as the canvas strokes it.
  AppearanceItem dashed = stroke_row(solid(0, 0, 0), 1);
  dashed.dash = {6};
  items = build_pdf_vector_items({object(polyline({{0, 0}, {50, 0}}, false), {dashed})});
  ASSERT_TRUE(items);
  EXPECT_EQ(vector_at(*items, 0).stroke->dash, (std::vector<float>{6, 6}));
}

TEST(PdfVectorItems, FadingGradientsPaintThroughASoftMask) {
  auto items = build_pdf_vector_items({object(square(0, 0, 10), {fill_row(fading_gradient(10))})});
  ASSERT_TRUE(items);
  PdfWriter w;
  PdfResources r;
  ASSERT_TRUE(write_pdf_vector_item(w, vector_at(*items, 0), r));
  const std::string bytes = text_of(w.bytes);
  EXPECT_NE(bytes.find("/SMask << /Type /Mask /S /Luminosity /G "), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("/ColorSpace /DeviceGray"), std::string::npos);
  EXPECT_NE(bytes.find("/C0 [1] /C1 [0]"), std::string::npos);
  EXPECT_NE(bytes.find("/BBox [-1 -1 11 11] /Group << /S /Transparency /CS /DeviceGray"), std::string::npos) << bytes;
}

TEST(PdfVectorItems, OnlyWhatAPageCannotDrawBecomesAPictureOfItself) {
  VectorGroup group;
  group.children = {object(square(0, 0, 10), {fill_row(PatternPaint{})}, "Swatch"),
                    object(square(20, 0, 10), {fill_row(solid(255, 0, 0))}, "Plain")};
  std::vector<std::string> asked;
  const PdfNodePicture picture = [&](const VectorNode& node, const VectorTransform&, PdfPictureReason) -> std::expected<std::optional<PdfImageItem>, std::string> {
    asked.push_back(node.object()->name);
    PdfImageItem image;
    image.width = image.height = 1;
    image.rgba = {1, 2, 3, 255};
    image.w = image.h = 10;
    return image;
  };
  auto built = build_pdf_vector_layer({make_vector_node(group)}, picture);
  ASSERT_TRUE(built) << built.error();
  ASSERT_EQ(built->items.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<PdfImageItem>(built->items[0].value));
  EXPECT_TRUE(std::holds_alternative<PdfVectorItem>(built->items[1].value));
  EXPECT_EQ(asked, (std::vector<std::string>{"Swatch"}));
  ASSERT_EQ(built->pictures.size(), 1u);
  EXPECT_EQ(built->pictures[0].name, "Swatch");
  EXPECT_EQ(built->pictures[0].reason, PdfPictureReason::PatternPaint);
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// poppler draws the profile, the arrowhead and the fade as the page's own paths: no image.
TEST(PdfVectorItems, PopplerReadsProfileArrowAndFadeAsPaths) {
  if (access("/usr/bin/pdftocairo", X_OK) != 0 || access("/usr/bin/pdftoppm", X_OK) != 0)
    GTEST_SKIP() << "poppler's tools are not installed";
  AppearanceItem profiled = stroke_row(solid(0, 0, 0), 8);
  profiled.width_profile = std::vector<std::array<float, 2>>{{0.0f, 0.2f}, {1.0f, 1.0f}};
  profiled.end_marker = 2;
  auto items = build_pdf_vector_items({object(polyline({{10, 20}, {150, 20}}, false), {profiled}),
                                       object(square(10, 60, 180, 20), {fill_row(fading_gradient(200))})});
  ASSERT_TRUE(items) << items.error();
  auto pdf = write_pdf_vector_document(std::move(*items), 200, 250, std::nullopt, false, 0, 72, std::nullopt);
  ASSERT_TRUE(pdf) << pdf.error();
  const auto dir = std::filesystem::temp_directory_path() / ("quoril-pdf-items-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.pdf", std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()), pdf->size());
  ASSERT_EQ(std::system(("/usr/bin/pdftocairo -svg '" + (dir / "a.pdf").string() + "' '" + (dir / "a.svg").string() + "'").c_str()), 0);
  const std::string svg = read_text(dir / "a.svg");
  EXPECT_NE(svg.find("<path"), std::string::npos);
  // poppler's SVG output keeps a soft mask as a picture inside its mask; anything else drawn
  // from a picture would be artwork that went out as pixels.
  for (std::size_t at = svg.find("<image id=\""); at != std::string::npos; at = svg.find("<image id=\"", at + 1)) {
    const std::size_t from = at + 11;
    const std::string ref = "#" + svg.substr(from, svg.find('"', from) - from);
    for (std::size_t use = svg.find(ref); use != std::string::npos; use = svg.find(ref, use + 1)) {
      const std::size_t open = svg.rfind("<mask", use), close = svg.rfind("</mask>", use);
      EXPECT_TRUE(open != std::string::npos && (close == std::string::npos || close < open))
          << "artwork went in as pixels: " << ref;
    }
  }
  const test::PdfPagePixels page = test::pdf_page_pixels(dir / "a.pdf", dir);
  ASSERT_EQ(page.width, 200);
  const auto at = [&](int x, int y) { return page.at(x, y); };
  // The arrowhead past the line's end, the thick end of the profile, the thin start.
  EXPECT_EQ(at(147, 20), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(at(140, 23), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(at(12, 23)[0], 255);
  // The fade: strong blue at its start, half way at the middle, nearly white at the end.
  EXPECT_LT(at(30, 150)[0], 40);
  EXPECT_NEAR(at(100, 150)[0], 128, 20);
  EXPECT_GT(at(185, 150)[0], 220);
  // The rounded corner leaves its very corner white.
  EXPECT_EQ(at(11, 61), (std::array<int, 3>{255, 255, 255}));
  if (!getenv("KEEP_PDF")) std::filesystem::remove_all(dir);
}

// A radial gradient's ramp starts on its focal circle, off the centre: poppler draws the
// whole circle in the first stop's colour and the ramp from its edge.
TEST(PdfVectorItems, ARadialRampStartsOnItsFocalCircle) {
  if (access("/usr/bin/pdftoppm", X_OK) != 0) GTEST_SKIP() << "poppler's tools are not installed";
  GradientPaint g;
  g.kind = GradientPaintKind::Radial;
  g.ramp.stops = {{0.0f, {255, 0, 0}, 255, false}, {1.0f, {0, 0, 255}, 255, false}};
  g.xform = {100, 0, 0, 100, 100, 100};
  g.focal = {-0.4f, 0};
  g.focal_radius = 0.3f;  // a circle of 30 around (60, 100)
  auto items = build_pdf_vector_items({object(square(0, 0, 200), {fill_row(g)})});
  ASSERT_TRUE(items) << items.error();
  auto pdf = write_pdf_vector_document(std::move(*items), 200, 200, std::nullopt, false, 0, 72, std::nullopt);
  ASSERT_TRUE(pdf) << pdf.error();
  const auto dir = std::filesystem::temp_directory_path() / ("quoril-pdf-focal-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.pdf", std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()), pdf->size());
  const test::PdfPagePixels page = test::pdf_page_pixels(dir / "a.pdf", dir);
  ASSERT_EQ(page.width, 200);
  for (const auto& [x, y] : {std::pair{60, 100}, {36, 100}, {84, 100}, {60, 76}, {60, 124}})
    EXPECT_EQ(page.at(x, y), (std::array<int, 3>{255, 0, 0})) << "inside the focal circle at " << x << ", " << y;
  // Half way along the ramp from the circle's edge to the gradient's (t = 0.545 at 150).
  EXPECT_NEAR(page.at(150, 100)[2], 139, 12);
  EXPECT_LT(page.at(150, 100)[0], page.at(100, 100)[0]) << "the ramp runs out towards the edge";
  if (!getenv("KEEP_PDF")) std::filesystem::remove_all(dir);
}

// A text object's words laid out on one line of `em` pixels from (10, 50), in the face.
PdfTextGlyphs glyph_line(const SharedFontFace& face, float em) {
  return [face, em](const VectorObject& text) -> std::optional<std::vector<PlacedGlyph>> {
    std::vector<PlacedGlyph> out;
    float x = 10;
    for (char c : std::get<LiveText>(*text.live).text) {
      const auto id = std::uint16_t(face->glyph_index(char32_t(c)));
      out.push_back({face, id, {em, 0, 0, -em, x, 50}, std::string(1, c)});
      x += float(face->advance_units(id)) * em / face->units_per_em;
    }
    return out;
  };
}

// A text object goes in as real text in its embedded font subset: poppler lists the font as
// embedded and extracts the words, while the object's outline stroke stays a path.
TEST(PdfVectorItems, TextIsRealTextInAnEmbeddedSubset) {
  if (access("/usr/bin/pdffonts", X_OK) != 0 || access("/usr/bin/pdftotext", X_OK) != 0)
    GTEST_SKIP() << "poppler's tools are not installed";
  const SharedFontFace face = test::installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "DejaVu Sans is not installed";
  VectorObject o;
  o.id = 3;
  o.subpaths = {square(10, 10, 100)};
  LiveText words;
  words.text = "Hello PDF";
  o.live = LiveData{words};
  AppearanceItem outline = stroke_row(solid(0, 0, 0), 1);
  outline.visible = false;  // a hidden row draws nothing, text or not
  o.appearance.rows = {fill_row(solid(200, 0, 0)), outline};
  o.transform = {1, 0, 0, 1, 5, 0};
  const float em = 24;
  const PdfTextGlyphs glyphs = glyph_line(face, em);
  PdfFontSet fonts;
  auto built = build_pdf_vector_layer({make_vector_node(o)}, PdfNodePicture{}, PdfTextSource{glyphs, &fonts});
  ASSERT_TRUE(built) << built.error();
  ASSERT_EQ(built->items.size(), 1u);
  const auto& text = std::get<PdfTextItem>(built->items[0].value);
  EXPECT_EQ(text.glyphs.size(), 9u);
  EXPECT_EQ(text.glyphs[0].em_to_document[4], 15.0f);  // the object's own move applies
  EXPECT_TRUE(fonts.finish().empty());
  EXPECT_LT(text.font->program.bytes.size(), 100'000u) << "a subset, not the whole face";
  auto pdf = write_pdf_vector_document(std::move(built->items), 200, 100, std::nullopt, false, 0, 72, std::nullopt);
  ASSERT_TRUE(pdf) << pdf.error();
  const auto dir = std::filesystem::temp_directory_path() / ("quoril-pdf-text-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "text.pdf";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()), std::streamsize(pdf->size()));
  const std::string listed = test::command_output("/usr/bin/pdffonts '" + file.string() + "'");
  EXPECT_NE(listed.find("+DejaVuSans"), std::string::npos) << listed;
  EXPECT_NE(listed.find("CID TrueType"), std::string::npos) << listed;
  EXPECT_NE(listed.find("yes yes yes"), std::string::npos) << "embedded, subset, with a ToUnicode map:\n" << listed;
  EXPECT_NE(test::command_output("/usr/bin/pdftotext '" + file.string() + "' -").find("Hello PDF"), std::string::npos);
  const test::PdfPagePixels page = test::pdf_page_pixels(file, dir);
  ASSERT_EQ(page.width, 200);
  // The H's stem, in the fill's red.
  bool red = false;
  for (int x = 15; x < 22 && !red; ++x) red = page.at(x, 40) == std::array<int, 3>{200, 0, 0};
  EXPECT_TRUE(red);
  if (!getenv("KEEP_PDF")) std::filesystem::remove_all(dir);
}

// Two artboards side by side, each with its own title and square: each page of the
// per-artboard PDF holds its own artboard's text and paths and nothing of the other's; a
// square across the boundary goes whole onto both, cut by each page.
TEST(PdfVectorItems, EachArtboardsPageHoldsOnlyWhatMeetsIt) {
  if (access("/usr/bin/pdftotext", X_OK) != 0) GTEST_SKIP() << "poppler's tools are not installed";
  const SharedFontFace face = test::installed_face("DejaVu Sans");
  if (!face) GTEST_SKIP() << "DejaVu Sans is not installed";
  const float em = 24;
  const PdfTextGlyphs glyphs = glyph_line(face, em);
  const auto titled = [&](std::uint64_t id, const std::string& words, float x) {
    VectorObject o;
    o.id = id;
    o.subpaths = {square(10, 10, 100)};
    LiveText t;
    t.text = words;
    o.live = LiveData{t};
    o.appearance.rows = {fill_row(solid(0, 0, 0))};
    o.transform = {1, 0, 0, 1, x, 0};
    return make_vector_node(o);
  };
  const auto boxed = [&](std::uint64_t id, float x, float size) {
    VectorObject o;
    o.id = id;
    o.subpaths = {square(x, 150, size)};
    o.appearance.rows = {fill_row(solid(0, 0, 200))};
    return make_vector_node(o);
  };
  PdfFontSet fonts;
  auto built = build_pdf_vector_layer({titled(1, "Left poster", 0), titled(2, "Right poster", 500), boxed(3, 20, 50),
                                       boxed(4, 520, 50), boxed(5, 450, 100)},
                                      PdfNodePicture{}, PdfTextSource{glyphs, &fonts});
  ASSERT_TRUE(built) << built.error();
  EXPECT_TRUE(fonts.finish().empty());
  auto pdf = write_pdf_vector_pages(std::move(built->items), 1000, 300, {PdfCrop{0, 0, 480, 300}, PdfCrop{500, 0, 480, 300}}, 72);
  ASSERT_TRUE(pdf) << pdf.error();
  const auto dir = std::filesystem::temp_directory_path() / ("quoril-pdf-artboards-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "artboards.pdf";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pdf->data()), std::streamsize(pdf->size()));
  const auto page_text = [&](int page) {
    return test::command_output("/usr/bin/pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                file.string() + "' -");
  };
  const std::string first = page_text(1), second = page_text(2);
  EXPECT_NE(first.find("Left poster"), std::string::npos) << first;
  EXPECT_EQ(first.find("Right"), std::string::npos) << first;
  EXPECT_NE(second.find("Right poster"), std::string::npos) << second;
  EXPECT_EQ(second.find("Left"), std::string::npos) << second;
  // The drawing: each page's form fills its own square and the shared one, nothing more.
  const std::string bytes(pdf->begin(), pdf->end());
  std::vector<std::size_t> fills;
  for (std::size_t at = bytes.find("/Subtype /Form"); at != std::string::npos; at = bytes.find("/Subtype /Form", at + 1)) {
    const std::size_t start = bytes.find("stream\n", at), end = bytes.find("endstream", at);
    const std::string content = bytes.substr(start, end - start);
    std::size_t n = 0;
    for (std::size_t f = content.find("\nf\n"); f != std::string::npos; f = content.find("\nf\n", f + 1)) ++n;
    fills.push_back(n);
  }
  EXPECT_EQ(fills, (std::vector<std::size_t>{2, 2}));
  if (!getenv("KEEP_PDF")) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quoril::pdf_items_test
