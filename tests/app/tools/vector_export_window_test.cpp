// Vector artwork leaving the program as the canvas shows it, and the keys an illustrator
// reaches for, in the real window on a private virtual display with synthetic input
// (xdotool). A poster of a width-profiled stroke with an arrowhead, a rounded card, a fading
// gradient, a line of text and a repeating-gradient swatch is exported as PDF, SVG and PNG
// from the command palette: poppler reads the PDF's artwork as paths (only the swatch as a
// picture of itself), its text as text in an embedded subset, and the rounded corner and the
// arrowhead land where the PNG has them in the PDF (pdftoppm) and the SVG (rsvg-convert).
// A translucent overlap exported as SVG or PDF with the note's Flatten reads in rsvg-convert
// and pdftoppm as the PNG has it, and darker when kept as vectors.
// With two graphic layers, Select All takes both layers' objects and Delete (Selection tool)
// or Backspace (Direct Selection with no anchor picked) deletes them, and the Home screen's
// recent card of the document saved there says Vector; the Selection tool moves and scales
// such a selection as one, and a press on a live rectangle's corner widget rounds its
// corners without moving it. A new document's artboard
// shows its outline, and a PDF of a document with two artboards has a page for each. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <fstream>
#include <string>
#include <thread>

#include "app/documents/document_open.h"
#include "io/native/load/doc_restore_carried.h"
#include "app/tools/object_window_fixture.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "io/raster/image_import.h"
#include "ui/appearance/artboards_panel.h"
#include "support/command_output.h"
#include "ui/real_display.h"
#include "tools/tool_id.h"
#include "tools/vector/new_objects.h"
#include "vector/geometry/node_bounds.h"
#include "vector/vector_fixtures.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;
using test::Screen;

// The SVG note's Flatten and Keep as Vectors buttons (one note line and the flatten offer).
constexpr int kFlattenX = 675, kKeepX = 798, kNoteButtonsY = 508;

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " > /dev/null").c_str()) == 0; }

AppearanceItem solid_fill(std::array<std::uint8_t, 4> rgba) {
  AppearanceItem row;
  row.paint = SolidPaint{rgba, std::nullopt, 1.0f};
  return row;
}

VectorNodeRef shape(std::uint64_t id, std::string name, std::vector<SubPath> paths, std::vector<AppearanceItem> rows) {
  VectorObject o;
  o.id = id;
  o.name = std::move(name);
  o.subpaths = std::move(paths);
  o.appearance.rows = std::move(rows);
  return make_vector_node(std::move(o));
}

SubPath corners(std::initializer_list<VectorPoint> pts, bool closed, float radius = 0) {
  SubPath sp;
  for (VectorPoint p : pts) sp.anchors.push_back({p, p, p, AnchorKind::Corner, radius});
  sp.closed = closed;
  return sp;
}

// The poster on a 300 x 200 page: a stroke from (20, 20) to (140, 20) growing from 1.2 to 6
// wide with a triangle at its end, a blue card (20, 50)-(140, 150) with corners of radius 20,
// a blue fade (160, 50)-(280, 150), the text "Quoril poster" at (20, 160) and a striped
// swatch (250, 165)-(290, 195).
VectorNodeList poster(bool& with_text) {
  AppearanceItem profile;
  profile.kind = AppearanceRowKind::Stroke;
  profile.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  profile.width = 6;
  profile.width_profile = std::vector<std::array<float, 2>>{{0.0f, 0.2f}, {1.0f, 1.0f}};
  profile.end_marker = 2;
  GradientPaint fade;
  fade.ramp.stops = {{0.0f, {0, 0, 255}, 255, false}, {1.0f, {0, 0, 255}, 0, false}};
  fade.xform = {120, 0, 0, 120, 160, 0};
  AppearanceItem fade_row;
  fade_row.paint = fade;
  GradientPaint stripes;
  stripes.ramp.stops = {{0.0f, {200, 40, 40}, 255, false}, {1.0f, {255, 255, 255}, 255, false}};
  stripes.xform = {6, 0, 0, 6, 250, 0};
  stripes.spread = GradientSpread::Repeat;
  AppearanceItem stripes_row;
  stripes_row.paint = stripes;
  VectorNodeList nodes{
      shape(1, "Profile", {corners({{20, 20}, {140, 20}}, false)}, {profile}),
      shape(2, "Card", {corners({{20, 50}, {140, 50}, {140, 150}, {20, 150}}, true, 20)}, {solid_fill({0, 0, 255, 255})}),
      shape(3, "Fade", {corners({{160, 50}, {280, 50}, {280, 150}, {160, 150}}, true)}, {fade_row}),
      shape(5, "Stripes", {corners({{250, 165}, {290, 165}, {290, 195}, {250, 195}}, true)}, {stripes_row})};
  // The text's letters as the program lays them out.
  test::FakeApp fake;
  if (test::fonts_arrived(fake.app)) {
    VectorObject o = test::text_object(text_font_registry(fake.app), 4, "Quoril poster", 24, 20, 160);
    with_text = !o.subpaths.empty();
    nodes.insert(nodes.begin() + 3, make_vector_node(std::move(o)));
  }
  return nodes;
}

struct Rendered {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * width + std::size_t(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

Rendered read_png(const std::filesystem::path& path) {
  Rendered out;
  auto image = load_raster_image(path);
  if (!image) {
    ADD_FAILURE() << path << ": " << image.error();
    return out;
  }
  out.width = image->width, out.height = image->height;
  out.rgba = std::move(image->pixels);
  return out;
}

// The SVG drawn by rsvg-convert on white at the 300 x 200 page's own size, kept as `png`.
Rendered rsvg_page(const std::filesystem::path& svg, const std::filesystem::path& png) {
  const int status = std::system(
      ("rsvg-convert -w 300 -h 200 -b white -o '" + png.string() + "' '" + svg.string() + "'").c_str());
  EXPECT_EQ(status, 0) << svg;
  if (status != 0) return {};
  Rendered page = read_png(png);
  EXPECT_EQ(page.width, 300u) << svg;
  return page;
}

// Ctrl+E into `name`.png in the test folder, then the program is ended, which must exit cleanly.
std::filesystem::path export_png_and_end(test::ObjectWindow& w, const std::string& name) {
  w.key("ctrl+e");
  const auto png = w.folder.path / (name + ".png");
  EXPECT_TRUE(w.answer_file_panel("Export PNG", w.folder.path / name)) << "the PNG panel never appeared";
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(png); })) << "no PNG";
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(w.program->terminate(), 0);
  return png;
}

struct VectorExportWindow : test::ObjectWindow {
  VectorExportWindow() : ObjectWindow("quoril-vector-export-window") {}
  std::filesystem::path path = folder.path / "poster.quoril";
  bool with_text = false;

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    test::write_paper_and_artwork(path, poster(with_text), 6);
    ASSERT_FALSE(HasFatalFailure());
  }
  // Runs an export command from the palette into `name` in the test folder; with `asks`, the
  // question of what the format cannot carry (one line, with the flatten offer) comes first and
  // Keep as Vectors goes on.
  std::filesystem::path export_as(const std::string& command, const std::string& title, const std::string& name,
                                  bool asks = false) {
    palette(command);
    if (asks) {
      settle();
      shot("vector_export_question");
      click(kKeepX, kNoteButtonsY);
    }
    const auto target = folder.path / name;
    EXPECT_TRUE(answer_file_panel(title, target)) << title << ": the export panel never appeared";
    focus_main_window();
    return target;
  }
};

TEST_F(VectorExportWindow, PdfAndSvgExportsDrawWhatTheCanvasDraws) {
  if (!have("pdftocairo") || !have("pdftotext") || !have("pdffonts") || !have("pdftoppm") || !have("rsvg-convert"))
    GTEST_SKIP() << "needs poppler's tools and rsvg-convert";
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 500; })) << "the blue card shows";
  const auto pdf = export_as("Export PDF", "Export PDF", "poster", true).replace_extension(".pdf");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pdf); })) << "no PDF";
  std::this_thread::sleep_for(800ms);
  shot("vector_export_pdf_note");
  key("Escape");
  // The fade and the translucent paint blend in another space in SVG viewers: said first.
  const auto svg = export_as("Export SVG", "Export SVG", "poster-svg", true).replace_extension(".svg");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(svg); })) << "no SVG";
  std::this_thread::sleep_for(800ms);
  key("Escape");
  const auto png = export_png_and_end(*this, "poster-png");
  ASSERT_FALSE(HasFailure());

  // poppler: paths for the artwork, one picture (the repeating swatch), text in a subset.
  const std::string drawn = test::command_output("pdftocairo -svg '" + pdf.string() + "' -");
  EXPECT_NE(drawn.find("<path"), std::string::npos);
  std::size_t pictures = 0;
  std::string seen;
  for (std::size_t at = drawn.find("<image"); at != std::string::npos; at = drawn.find("<image", at + 1)) {
    const std::size_t id = drawn.find("id=\"", at) + 4;
    const std::string ref = "#" + drawn.substr(id, drawn.find('"', id) - id);
    const std::size_t use = drawn.find(ref);
    const std::size_t open = drawn.rfind("<mask", use), close = drawn.rfind("</mask>", use);
    // A soft mask is kept as a picture by poppler's own SVG output; any other is artwork.
    if (!(open != std::string::npos && (close == std::string::npos || close < open))) {
      ++pictures;
      seen += drawn.substr(at, 120) + "\n";
    }
  }
  // The paper is a pixel layer; of the artwork only the repeating swatch is a picture, of itself
  // alone (its 40 x 30 box and margin) at print resolution, not the document's 72 ppi.
  EXPECT_EQ(pictures, 2u) << "the paper and the swatch:\n" << seen;
  EXPECT_NE(seen.find("width=\"300\" height=\"200\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("width=\"184\" height=\"142\""), std::string::npos) << seen;
  if (with_text) {
    EXPECT_NE(test::command_output("pdftotext '" + pdf.string() + "' -").find("Quoril poster"), std::string::npos);
    const std::string fonts = test::command_output("pdffonts '" + pdf.string() + "'");
    EXPECT_NE(fonts.find("yes yes yes"), std::string::npos) << fonts;
  }

  // The same page from the three files, at the document's own size.
  ASSERT_EQ(std::system(("pdftoppm -png -singlefile -scale-to-x 300 -scale-to-y 200 '" + pdf.string() + "' '" +
                         (folder.path / "pdf-page").string() + "'")
                            .c_str()),
            0);
  const Rendered from_png = read_png(png), from_pdf = read_png(folder.path / "pdf-page.png"),
                 from_svg = rsvg_page(svg, folder.path / "svg-page.png");
  ASSERT_EQ(from_png.width, 300u);
  ASSERT_EQ(from_pdf.width, 300u);
  ASSERT_FALSE(HasFailure());
  const std::array<int, 3> white{255, 255, 255}, blue{0, 0, 255}, black{0, 0, 0};
  for (const auto* page : {&from_png, &from_pdf, &from_svg}) {
    const char* which = page == &from_png ? "PNG" : page == &from_pdf ? "PDF" : "SVG";
    EXPECT_EQ(page->at(23, 53), white) << which << ": the rounded corner is cut away";
    EXPECT_EQ(page->at(60, 100), blue) << which;
    EXPECT_EQ(page->at(30, 120), blue) << which;
    EXPECT_EQ(page->at(120, 25), black) << which << ": the arrowhead beside the thin stroke";
  }
  // The card's edge, corners included, matches the PNG to within anti-aliasing.
  for (const auto* page : {&from_pdf, &from_svg}) {
    int differing = 0;
    for (int y = 45; y < 155; ++y)
      for (int x = 15; x < 145; ++x)
        if (std::abs(page->at(x, y)[2] - from_png.at(x, y)[2]) > 96 || std::abs(page->at(x, y)[0] - from_png.at(x, y)[0]) > 96)
          ++differing;
    EXPECT_LT(differing, 40) << (page == &from_pdf ? "PDF" : "SVG") << " differs from the PNG around the card";
  }
}

// A red square under a half-transparent blue one on white paper: the SVG export's translucent
// blending note offers Flatten beside Keep as Vectors. Flattened, rsvg-convert shows the overlap
// as the program's PNG has it, the red square still a path; kept as vectors, the overlap reads
// darker, as SVG viewers mix translucent paint in the file's sRGB values.
struct FlattenWindow : test::ObjectWindow {
  FlattenWindow() : ObjectWindow("quoril-flatten-window") {}
  std::filesystem::path path = folder.path / "overlap.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    test::write_paper_and_artwork(path,
                                  {make_vector_node(test::filled_rectangle(1, 40, 40, 160, 140, {220, 30, 30, 255})),
                                   make_vector_node(test::filled_rectangle(2, 100, 80, 240, 180, {30, 60, 220, 128}))},
                                  3);
    ASSERT_FALSE(HasFatalFailure());
  }
  // Export SVG (or PDF) from the palette, one of the note's buttons, then the save panel.
  std::filesystem::path export_svg(const std::string& name, int x, int y, const std::string& format = "SVG") {
    palette("Export " + format);
    settle();
    shot("flatten_note_" + name);
    click(x, y);
    const auto target = folder.path / name;
    EXPECT_TRUE(answer_file_panel("Export " + format, target)) << name << ": the export panel never appeared";
    focus_main_window();
    return folder.path / (name + (format == "SVG" ? ".svg" : ".pdf"));
  }
  // The SVG flattened, then kept as vectors (`prefix` "flat", `prefix` "kept"), then the PNG
  // `png`, and the program ended.
  std::array<std::filesystem::path, 3> export_flat_kept_and_png(const std::string& prefix, const std::string& png) {
    const auto flat = export_svg(prefix + "flat", kFlattenX, kNoteButtonsY);
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(flat); })) << "no flattened SVG";
    std::this_thread::sleep_for(800ms);
    const auto kept = export_svg(prefix + "kept", kKeepX, kNoteButtonsY);
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(kept); })) << "no SVG kept as vectors";
    std::this_thread::sleep_for(800ms);
    return {flat, kept, export_png_and_end(*this, png)};
  }
};

TEST_F(FlattenWindow, TheNoteOffersFlattenAndTheFlattenedFileReadsAsTheCanvas) {
  if (!have("rsvg-convert")) GTEST_SKIP() << "needs rsvg-convert";
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(220, 30, 30) > 500; })) << "the red square shows";
  const auto [flat, kept, png] = export_flat_kept_and_png("", "canvas");
  ASSERT_FALSE(HasFailure());

  const std::string flat_text = test::command_output("cat '" + flat.string() + "'");
  const std::string kept_text = test::command_output("cat '" + kept.string() + "'");
  EXPECT_NE(flat_text.find("<image"), std::string::npos) << "the blue square is a picture";
  EXPECT_NE(flat_text.find("<path"), std::string::npos) << "the red square stays a path";
  EXPECT_EQ(kept_text.find("<image"), std::string::npos) << "kept as vectors, nothing is a picture";
  const Rendered canvas = read_png(png), flattened = rsvg_page(flat, folder.path / "flat.png"),
                 as_vectors = rsvg_page(kept, folder.path / "kept.png");
  ASSERT_EQ(canvas.width, 300u);
  ASSERT_FALSE(HasFailure());
  // The overlap, the blue over the paper, the red alone and the paper.
  for (const auto [x, y] : {std::pair{130, 110}, std::pair{200, 160}, std::pair{60, 60}, std::pair{270, 30}})
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(std::abs(flattened.at(x, y)[c] - canvas.at(x, y)[c]), 3) << "flattened at " << x << "," << y;
  int darker = 0;
  for (int c = 0; c < 3; ++c) darker = std::max(darker, canvas.at(130, 110)[c] - as_vectors.at(130, 110)[c]);
  EXPECT_GE(darker, 15) << "kept as vectors, the overlap is mixed in sRGB values";
}

// The PDF export's blending note offers the same: flattened, poppler draws the overlap as the
// PNG has it, the blue square an image beside the paper's; kept as vectors, darker.
TEST_F(FlattenWindow, ThePdfNoteOffersFlattenAndTheFlattenedPageReadsAsTheCanvas) {
  if (!have("pdftoppm") || !have("pdfimages")) GTEST_SKIP() << "needs poppler's pdftoppm and pdfimages";
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(220, 30, 30) > 500; })) << "the red square shows";
  const auto flat = export_svg("flat", kFlattenX, kNoteButtonsY, "PDF");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(flat); })) << "no flattened PDF";
  std::this_thread::sleep_for(800ms);
  shot("flatten_pdf_written");
  key("Escape");  // the note naming the paper as a picture
  const auto kept = export_svg("kept", kKeepX, kNoteButtonsY, "PDF");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(kept); })) << "no PDF kept as vectors";
  std::this_thread::sleep_for(800ms);
  key("Escape");
  const auto png = export_png_and_end(*this, "canvas");
  ASSERT_FALSE(HasFailure());

  const auto images = [](const std::filesystem::path& pdf) {
    return test::command_output("pdfimages -list '" + pdf.string() + "' | tail -n +3 | wc -l");
  };
  EXPECT_EQ(images(kept), "1\n") << "kept as vectors, only the paper is an image";
  EXPECT_EQ(images(flat), "2\n") << "flattened, the blue square is an image too";
  const auto page = [&](const std::filesystem::path& pdf, const std::string& name) {
    const auto out = folder.path / name;
    EXPECT_EQ(std::system(("pdftoppm -png -singlefile -scale-to-x 300 -scale-to-y 200 '" + pdf.string() + "' '" +
                           out.string() + "'")
                              .c_str()),
              0);
    return read_png(out.string() + ".png");
  };
  const Rendered canvas = read_png(png), flattened = page(flat, "flat-page"), as_vectors = page(kept, "kept-page");
  ASSERT_EQ(canvas.width, 300u);
  ASSERT_EQ(flattened.width, 300u);
  ASSERT_EQ(as_vectors.width, 300u);
  for (const auto& [x, y] : {std::pair{130, 110}, std::pair{200, 160}, std::pair{60, 60}, std::pair{270, 30}})
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(std::abs(flattened.at(x, y)[c] - canvas.at(x, y)[c]), 3) << "flattened at " << x << "," << y;
  int darker = 0;
  for (int c = 0; c < 3; ++c) darker = std::max(darker, canvas.at(130, 110)[c] - as_vectors.at(130, 110)[c]);
  EXPECT_GE(darker, 15) << "kept as vectors, the overlap is mixed in sRGB values";
}

// A larger page of translucent bars, each over the ones before it: the PDF export's
// Flatten pictures every overlap as a part of its own at print resolution, a step at a time.
// While the parts are drawn on the export's worker its progress window counts them and the
// main window keeps drawing (the progress line changes again and again before the file is
// there); the page then
// reads as the program's PNG inside the overlaps.
TEST_F(FlattenWindow, AManyPartPdfFlattenShowsItsProgressAndThePageReadsAsTheCanvas) {
  if (!have("pdftoppm")) GTEST_SKIP() << "needs poppler's pdftoppm";
  const auto many = folder.path / "bars.quoril";
  VectorNodeList bars;
  constexpr int kBars = 22;
  for (int i = 0; i < kBars; ++i) {
    const float x0 = 50.0f + 45.0f * float(i);
    const std::array<std::uint8_t, 4> colour =
        i % 2 ? std::array<std::uint8_t, 4>{30, 60, 220, 128} : std::array<std::uint8_t, 4>{220, 30, 30, 128};
    bars.push_back(make_vector_node(test::filled_rectangle(std::uint64_t(i) + 1, x0, 150, x0 + 150, 650, colour)));
  }
  test::write_paper_and_artwork(many, std::move(bars), kBars + 1, 1200, 800);
  ASSERT_FALSE(HasFatalFailure());
  start_with(many);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto pdf = export_svg("bars", kFlattenX, kNoteButtonsY, "PDF");
  // The progress window's line ("Flattening part N of M"), low in the middle of the window, as
  // a checksum of its pixels.
  const auto status_strip = [&]() -> std::uint64_t {
    XImage* image = XGetImage(screen.display, std::stoul(window), 460, 650, 320, 24, AllPlanes, ZPixmap);
    if (!image) return 0;
    std::uint64_t sum = 1469598103934665603ull;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 320; ++x) sum = (sum ^ XGetPixel(image, x, y)) * 1099511628211ull;
    XDestroyImage(image);
    return sum;
  };
  std::set<std::uint64_t> strips;
  int shots_taken = 0;
  // A bound, not a check: each part takes most of a second on a quiet core, and a loaded
  // machine (seen: two cores shared with three busy programs) takes three times as long.
  for (int i = 0; i < 6000 && !std::filesystem::exists(pdf); ++i) {
    strips.insert(status_strip());
    if (i % 40 == 20 && shots_taken < 3) shot("flatten_pdf_parts_" + std::to_string(shots_taken++));
    std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pdf); })) << "no flattened PDF";
  EXPECT_GE(strips.size(), 3u) << "the progress window never counted the parts as they were drawn";
  std::this_thread::sleep_for(800ms);
  key("Escape");  // the note naming the paper as a picture
  const auto png = export_png_and_end(*this, "bars-canvas");
  ASSERT_FALSE(HasFailure());
  const auto page_png = folder.path / "bars-page";
  ASSERT_EQ(std::system(("pdftoppm -png -singlefile -scale-to-x 300 -scale-to-y 200 '" + pdf.string() + "' '" +
                         page_png.string() + "'")
                            .c_str()),
            0);
  const Rendered canvas = read_png(png), page = read_png(page_png.string() + ".png");
  ASSERT_EQ(canvas.width, 1200u);
  ASSERT_EQ(page.width, 300u);
  // Inside one, two and three bars, and on the paper.
  for (const auto& [x, y] : {std::pair{60, 400}, std::pair{116, 400}, std::pair{176, 400}, std::pair{600, 352},
                             std::pair{1150, 750}})
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(std::abs(page.at(x / 4, y / 4)[c] - canvas.at(x, y)[c]), 3) << "the page at " << x << "," << y;
}

// Two graphic layers, an orange rectangle on one and a teal one on the other.
void write_two_layers(const std::filesystem::path& path) {
  test::write_paper_and_artwork(path, {make_vector_node(test::filled_rectangle(1, 40, 40, 120, 120, {240, 140, 20, 255}))}, 3);
  test::FakeApp fake;
  App& app = fake.app;
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  ASSERT_EQ(doc.layers_state.layers.size(), 3u);
  ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 2,
                                    {make_vector_node(test::filled_rectangle(2, 160, 60, 240, 140, {20, 160, 150, 255}))},
                                    app.store, doc.width, doc.height));
  test::save_in_place(app);
}

// A pixel layer drawn with Multiply at 60% over red and blue paint on white paper: the SVG
// export's note offers Flatten for it too. Flattened, rsvg-convert shows it as the program's
// PNG has it; kept as vectors, the viewer blends it in the file's values and it reads otherwise.
TEST_F(FlattenWindow, TheNoteOffersFlattenForABlendingPixelLayer) {
  if (!have("rsvg-convert")) GTEST_SKIP() << "needs rsvg-convert";
  const auto glazed = folder.path / "glazed.quoril";
  DocFile file = test::blank_doc_file(300, 200);
  const auto layer = [](std::uint64_t id, const char* name, std::array<std::uint8_t, 3> left,
                        std::array<std::uint8_t, 3> right) {
    LayerData data;
    data.id = id;
    data.name = name;
    data.tiles = {test::solid_tile_blob(left[0], left[1], left[2]), test::solid_tile_blob(right[0], right[1], right[2])};
    return data;
  };
  LayerData glaze = layer(2, "Glaze", {250, 210, 60}, {250, 210, 60});
  glaze.blend = layer_blend_index(std::uint32_t(BlendMode::Multiply));
  glaze.opacity = 0.6f;
  file.layers = {layer(0, "Paper", {255, 255, 255}, {255, 255, 255}), layer(1, "Paint", {220, 30, 30}, {30, 60, 220}),
                 std::move(glaze)};
  test::write_doc_file(glazed, std::move(file));
  start_with(glazed);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  settle();
  const auto [flat, kept, png] = export_flat_kept_and_png("glazed-", "glazed");
  ASSERT_FALSE(HasFailure());
  const Rendered canvas = read_png(png), flattened = rsvg_page(flat, folder.path / "glazed-flat.png"),
                 as_vectors = rsvg_page(kept, folder.path / "glazed-kept.png");
  ASSERT_EQ(canvas.width, 300u);
  ASSERT_FALSE(HasFailure());
  int apart = 0;
  for (const auto [x, y] : {std::pair{100, 100}, std::pair{280, 100}})
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(std::abs(flattened.at(x, y)[c] - canvas.at(x, y)[c]), 3) << "flattened at " << x << "," << y;
      apart = std::max(apart, std::abs(as_vectors.at(x, y)[c] - canvas.at(x, y)[c]));
    }
  EXPECT_GE(apart, 8) << "kept as vectors, the glaze is blended in the file's values";
}

struct DeleteKeysWindow : test::ObjectWindow {
  DeleteKeysWindow() : ObjectWindow("quoril-delete-keys-window") {}
  std::filesystem::path path = folder.path / "layers.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    write_two_layers(path);
    ASSERT_FALSE(HasFatalFailure());
  }
};

TEST_F(DeleteKeysWindow, SelectAllReachesBothLayersAndTheDeleteKeysDeleteTheObjects) {
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  auto orange = [&] { return screen.count(240, 140, 20); };
  auto teal = [&] { return screen.count(20, 160, 150); };
  ASSERT_TRUE(eventually([&] { return orange() > 500 && teal() > 500; })) << "both rectangles show";
  switch_to_vector_mode();
  // The Selection tool: Select All, then Delete.
  key("v");
  palette("select all");
  shot("delete_keys_selected");
  key("Delete");
  EXPECT_TRUE(eventually([&] { return orange() < 20 && teal() < 20; })) << "Delete left objects behind";
  key("ctrl+z");
  ASSERT_TRUE(eventually([&] { return orange() > 500 && teal() > 500; })) << "undo brought both back";
  // Direct Selection with objects selected but no anchor picked: Backspace deletes them.
  // Ctrl+A this time: the shortcut reaches every layer too.
  key("a");
  key("ctrl+a");
  key("BackSpace");
  EXPECT_TRUE(eventually([&] { return orange() < 20 && teal() < 20; })) << "Backspace left objects behind";
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing saved";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(program->terminate(), 0);
  // The Home screen's recent card of the document saved in the Vector mode calls it Vector.
  std::ifstream settings(program->home / "config" / "quoril" / "settings.toml");
  const std::string stored((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
  const std::size_t entry = stored.find("home_recent");
  ASSERT_NE(entry, std::string::npos) << "no recent entry";
  const std::string recent = stored.substr(entry, 600);
  EXPECT_NE(recent.find(path.filename().string()), std::string::npos) << recent;
  EXPECT_NE(recent.find("\"vector\""), std::string::npos) << recent;
  EXPECT_EQ(recent.find("\"illustration\""), std::string::npos) << recent;
  program.reset();
  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  const DocumentLayers& layers = fake.app.live->content.layers_state;
  ASSERT_EQ(layers.layers.size(), 3u);
  EXPECT_TRUE(layers.layers[1].graphic->nodes.empty());
  EXPECT_TRUE(layers.layers[2].graphic->nodes.empty());
}

// Where a colour shows in the window's canvas area: the centre of its points and their
// bounding box (sampled every second pixel); none when it does not show.
struct ColourPatch {
  double cx = 0, cy = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0, points = 0;
};
std::optional<ColourPatch> colour_patch(Display* display, const std::string& window, std::array<int, 3> rgb) {
  constexpr std::array<int, 4> kArea{0, 40, 960, 720};
  XImage* image = XGetImage(display, std::stoul(window), kArea[0], kArea[1], kArea[2], kArea[3], AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  ColourPatch p{0, 0, 1 << 30, 1 << 30, -1, -1, 0};
  for (int y = 0; y < kArea[3]; y += 2)
    for (int x = 0; x < kArea[2]; x += 2) {
      const unsigned long v = XGetPixel(image, x, y);
      if (std::abs(int((v >> 16) & 0xFF) - rgb[0]) > 12 || std::abs(int((v >> 8) & 0xFF) - rgb[1]) > 12 ||
          std::abs(int(v & 0xFF) - rgb[2]) > 12)
        continue;
      const int wx = x + kArea[0], wy = y + kArea[1];
      p.cx += wx;
      p.cy += wy;
      p.x0 = std::min(p.x0, wx), p.y0 = std::min(p.y0, wy), p.x1 = std::max(p.x1, wx), p.y1 = std::max(p.y1, wy);
      ++p.points;
    }
  XDestroyImage(image);
  if (p.points < 50) return std::nullopt;
  p.cx /= p.points;
  p.cy /= p.points;
  return p;
}

// Select All over two graphic layers, then the Selection tool: a drag of one layer's object
// moves the other layer's with it, and the selection's frame spans both, so its corner
// handle scales both; the saved document keeps both edits.
TEST_F(DeleteKeysWindow, TheSelectionToolMovesAndScalesASelectionAcrossLayers) {
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto orange = [&] { return colour_patch(screen.display, window, {240, 140, 20}); };
  const auto teal = [&] { return colour_patch(screen.display, window, {20, 160, 150}); };
  ASSERT_TRUE(eventually([&] { return orange() && teal(); })) << "both rectangles show";
  switch_to_vector_mode();
  settle();
  key("v");
  key("ctrl+a");
  settle();
  const auto o0 = orange(), t0 = teal();
  ASSERT_TRUE(o0 && t0);
  // Window pixels per canvas unit, from the rectangles' centres (80, 80) and (200, 100).
  const double scale = (t0->cx - o0->cx) / 120.0;
  ASSERT_GT(scale, 0.5);
  drag(int(o0->cx), int(o0->cy), int(o0->cx), int(o0->cy + 40 * scale));
  shot("across_layers_moved");
  EXPECT_TRUE(eventually([&] {
    const auto t = teal();
    return t && std::abs(t->cy - (t0->cy + 40 * scale)) < 4 && std::abs(t->cx - t0->cx) < 4;
  })) << "the other layer's rectangle stayed behind";
  const auto o1 = orange(), t1 = teal();
  ASSERT_TRUE(o1 && t1);
  EXPECT_NEAR(o1->cy, o0->cy + 40 * scale, 4) << "the pressed rectangle did not move";
  // The frame's bottom-right handle is the teal rectangle's corner, (240, 180) now: dragged
  // 40 units right and down, both rectangles grow by the frame's scale.
  const int hx = t1->x1 + 1, hy = t1->y1 + 1;
  drag(hx, hy, int(hx + 40 * scale), int(hy + 40 * scale));
  shot("across_layers_scaled");
  EXPECT_TRUE(eventually([&] {
    const auto o = orange();
    return o && o->x1 - o->x0 > (o1->x1 - o1->x0) * 1.1;
  })) << "the first layer's rectangle was not scaled with the frame";
  const auto t2 = teal();
  ASSERT_TRUE(t2);
  EXPECT_GT(t2->x1 - t2->x0, (t1->x1 - t1->x0) * 1.1) << "the second layer's rectangle was not scaled";
  save_and_end(path);
  ASSERT_FALSE(HasFatalFailure());
  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  const DocumentLayers& layers = fake.app.live->content.layers_state;
  ASSERT_EQ(layers.layers.size(), 3u);
  for (const std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(layers.layers[i].graphic->nodes.size(), 1u);
    const auto b = exact_node_bounds(*layers.layers[i].graphic->nodes[0], kIdentityTransform);
    ASSERT_TRUE(b);
    EXPECT_GT((*b)[1], i == 1 ? 70.0f : 90.0f) << "moved down";
    EXPECT_GT((*b)[2] - (*b)[0], 90.0f) << "scaled";
  }
}

// A live rectangle selected with the Selection tool shows its corner widgets: a press on one
// and a drag inwards rounds its corners and leaves it where it was.
struct LiveCornerWindow : test::ObjectWindow {
  LiveCornerWindow() : ObjectWindow("quoril-live-corner-window") {}
  std::filesystem::path path = folder.path / "corner.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    auto rect = build_live_shape_object(tool::kGraphicRectangle, {60, 40}, {240, 160}, 1, {}, {});
    ASSERT_TRUE(rect);
    rect->appearance.rows = {solid_fill({240, 140, 20, 255})};
    test::write_paper_and_artwork(path, {make_vector_node(std::move(*rect))}, 2);
    ASSERT_FALSE(HasFatalFailure());
  }
};

// The centre of the white points of a window rectangle (x, y, width, height); none without any.
std::optional<std::array<int, 2>> white_centre(Display* display, const std::string& window, std::array<int, 4> r) {
  XImage* image = XGetImage(display, std::stoul(window), r[0], r[1], r[2], r[3], AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < r[3]; ++y)
    for (int x = 0; x < r[2]; ++x)
      if ((XGetPixel(image, x, y) & 0xFFFFFF) == 0xFFFFFF) sx += x, sy += y, ++n;
  XDestroyImage(image);
  if (n == 0) return std::nullopt;
  return std::array<int, 2>{int(r[0] + sx / n), int(r[1] + sy / n)};
}

TEST_F(LiveCornerWindow, ASelectionPressOnACornerWidgetRoundsTheCornersWithoutMovingTheShape) {
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto orange = [&] { return colour_patch(screen.display, window, {240, 140, 20}); };
  ASSERT_TRUE(eventually([&] { return orange().has_value(); })) << "the rectangle shows";
  switch_to_vector_mode();
  settle();
  key("v");
  const auto before = orange();
  ASSERT_TRUE(before);
  click(int(before->cx), int(before->cy));
  settle();
  shot("live_corner_selected");
  // The top-left corner's widget: the white dot inside the rectangle near that corner.
  const auto widget = white_centre(screen.display, window, {before->x0 + 3, before->y0 + 3, 80, 80});
  ASSERT_TRUE(widget) << "no corner widget shows";
  drag((*widget)[0], (*widget)[1], (*widget)[0] + 30, (*widget)[1] + 30);
  settle();
  shot("live_corner_rounded");
  const auto after = orange();
  ASSERT_TRUE(after);
  // Rounded alike, the corners leave the centre where it was.
  EXPECT_NEAR(after->cx, before->cx, 3) << "the shape moved";
  EXPECT_NEAR(after->cy, before->cy, 3) << "the shape moved";
  EXPECT_LT(after->points, before->points) << "nothing was cut off the corners";
  // The corners are cut round: the bounding box's corner points show paper, every corner.
  const auto orange_points = [&](int x, int y) {
    return test::count_window_points(screen.display, window, {x - 4, y - 4, 9, 9}, [](int r, int g, int b) {
      return std::abs(r - 240) < 24 && std::abs(g - 140) < 24 && std::abs(b - 20) < 24;
    });
  };
  EXPECT_EQ(orange_points(after->x0 + 2, after->y0 + 2), 0) << "the pressed corner is not round";
  EXPECT_EQ(orange_points(after->x1 - 2, after->y1 - 2), 0) << "the opposite corner is not round";
  save_and_end(path);
  ASSERT_FALSE(HasFatalFailure());
  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  const VectorNodeList& nodes = fake.app.live->content.layers_state.layers[1].graphic->nodes;
  ASSERT_EQ(nodes.size(), 1u);
  const auto b = exact_node_bounds(*nodes[0], kIdentityTransform);
  ASSERT_TRUE(b);
  EXPECT_NEAR((*b)[0], 60.0f, 0.5f);
  EXPECT_NEAR((*b)[1], 40.0f, 0.5f);
  ASSERT_TRUE(nodes[0]->object());
  EXPECT_TRUE(nodes[0]->object()->live.has_value()) << "the rectangle stays a live shape";
}

// A new document's artboard shows its outline without "Show artboard outlines" being ticked
// first, as an upgraded document's does.
struct ArtboardOutlineWindow : test::ObjectWindow {
  ArtboardOutlineWindow() : ObjectWindow("quoril-artboard-outline-window") {}
  std::filesystem::path path = folder.path / "boards.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    test::write_paper_and_artwork(path, {}, 1);
    ASSERT_FALSE(HasFatalFailure());
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    ASSERT_TRUE(fake.app.live);
    run_app_action(fake.app, artboard_edit_action(AddArtboard{}));
    test::save_in_place(fake.app);
  }
};

TEST_F(ArtboardOutlineWindow, ANewDocumentsArtboardShowsItsOutline) {
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  switch_to_vector_mode();
  // The active artboard's outline colour.
  EXPECT_TRUE(eventually([&] { return screen.count(0, 170, 255) > 200; })) << "the artboard has no outline";
  shot("artboard_outline_shown");
  EXPECT_EQ(program->terminate(), 0);
}

// A document with two artboards exports as a PDF of two pages, each the size of its artboard,
// whether its layers are written apart or (comic panels burned in) as one picture.
void expect_a_pdf_page_for_each_artboard(ArtboardOutlineWindow& w, bool burned_panels);

TEST_F(ArtboardOutlineWindow, APdfHasAPageForEachArtboard) { expect_a_pdf_page_for_each_artboard(*this, false); }

TEST_F(ArtboardOutlineWindow, APdfDrawnAsOnePictureHasAPageForEachArtboard) {
  expect_a_pdf_page_for_each_artboard(*this, true);
}

void expect_a_pdf_page_for_each_artboard(ArtboardOutlineWindow& w, bool burned_panels) {
  if (!test::command_output("command -v pdfinfo").size()) GTEST_SKIP() << "needs poppler's pdfinfo";
  {
    test::FakeApp fake;
    open_path(fake.app, w.path, OpenedBy::Command);
    ASSERT_TRUE(fake.app.live && fake.app.live->content.carried);
    run_app_action(fake.app, artboard_edit_action(AddArtboard{}));
    Artboard small = fake.app.live->content.carried->record.advanced.deliverables.artboards.at(1);
    small.rect = {100, 50, 200, 150};
    run_app_action(fake.app, artboard_edit_action(UpdateArtboard{false, 1, small}));
    if (burned_panels) {
      Panel panel;
      panel.x0 = 20, panel.y0 = 20, panel.x1 = 280, panel.y1 = 180;
      fake.app.live->content.layers_state.panels.push_back(panel);
    }
    test::save_in_place(fake.app);
  }
  w.start_with(w.path);
  Screen screen(w.display.name);
  ASSERT_NE(screen.display, nullptr);
  w.switch_to_vector_mode();
  w.palette("Export PDF");
  ASSERT_TRUE(w.answer_file_panel("Export PDF", w.folder.path / "boards")) << "the export panel never appeared";
  const auto pdf = w.folder.path / "boards.pdf";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pdf); })) << "no PDF";
  std::this_thread::sleep_for(800ms);
  w.shot(burned_panels ? "artboards_pdf_burned_panels" : "artboards_pdf_layered");
  EXPECT_EQ(w.program->terminate(), 0);
  std::string info = test::command_output("pdfinfo -f 1 -l 2 '" + pdf.string() + "'");
  // pdfinfo pads its columns: compared with single blanks.
  for (std::size_t at; (at = info.find("  ")) != std::string::npos;) info.erase(at, 1);
  EXPECT_NE(info.find("Pages: 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Page 1 size: 300 x 200 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page 2 size: 100 x 100 pts"), std::string::npos) << info;
}

}  // namespace
}  // namespace quoril
