/*
 * Exports a small three-page Book into a temporary folder and checks the files, the refusals and
 * the clean-up after failures. A request describes the job, check_book_export judges it before
 * anything is written, and run_book_export_worker then pulls rendered pages one by one through a
 * callback and returns either a done or a failed outcome. The fixture supplies that callback, so a
 * test can cut the pages short, throw, or touch the folder between pages. Listing the folder
 * afterwards exposes leftover staging, and the PDF tests render the result with external tools to
 * compare pixels.
 */
#include "book/book_export.h"
#include "book_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace quoril {
namespace {

using namespace book_test;
namespace fs = std::filesystem;

class BookExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    // Clearing it first matters because entries() is compared with exact lists, and an earlier
    // process may have had the same id.
    dir_ = fs::temp_directory_path() / ("quoril-book-export-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    book_ = new_book_state(small_settings(), store());
    // A new Book already holds one page, so two additions give the three pages painted below.
    ASSERT_TRUE(add_blank_page(book_, store(), 0).has_value());
    ASSERT_TRUE(add_blank_page(book_, store(), 1).has_value());
    const Rgb8 colours[] = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}};
    for (std::size_t i = 0; i < 3; ++i) paint_page(*book_.pages[i].parked, colours[i]);
    // Gives the second page its own setup without bleed. The other two have none and fall back to
    // the Book's, so one PDF shows both cases.
    book_.pages[1].page_setup = PageSetup{0.0f, 0.0f};
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The page width is not part of the request; check_book_export takes it as a separate argument.
  BookExportRequest request(bool pdf, const fs::path& chosen) const {
    BookExportRequest r;
    r.chosen = chosen;
    r.pdf = pdf;
    r.page_count = book_.pages.size();
    r.page_height = book_.format.page_height;
    r.dpi = book_.format.dpi;
    return r;
  }

  // `before_page` runs as the worker asks for each page (given its index), as another thread
  // or program could act meanwhile.
  BookExportOutcome run(const BookExportRequest& r, std::size_t fail_after = SIZE_MAX,
                        const std::function<void(std::size_t)>& before_page = {}) {
    // The index lives outside the callback and is captured by reference, so it advances from one
    // call of the worker to the next.
    std::size_t next = 0;
    std::atomic<bool> stop = false;
    return run_book_export_worker(
        r,
        [&]() -> std::optional<BookExportPage> {
          // Runs ahead of the limits below, inside the worker's own call for a page, so an
          // exception thrown here reaches the worker as a page failure would.
          if (before_page) before_page(next);
          // Running out of pages early counts as a failure, since the worker knows page_count.
          // With fail_after = 2, indexes 0 and 1 are rendered and the third call returns nothing.
          if (next >= book_.pages.size() || next >= fail_after) return std::nullopt;
          const auto& page = book_.pages[next];
          auto rendered = render_book_page(*page.parked, next, page.page_setup.value_or(book_.page_setup));
          ++next;
          return rendered ? std::optional(std::move(*rendered)) : std::nullopt;
        },
        stop);
  }

  // Folders are listed as well as files, so leftover staging shows up. Directory order is
  // unspecified, hence the sort before comparing with fixed lists.
  std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  BookState book_;
};

// Returns standard output only. A command that fails to start gives an empty string and the exit
// status is dropped, so a tool's failure shows later as missing text or a missing file.
std::string run_tool(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

bool have_tool(const char* name) { return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0; }

// A binary PPM (P6) as written by pdftoppm.
std::vector<std::uint8_t> read_ppm(const fs::path& path, std::uint32_t& w, std::uint32_t& h) {
  // If the file cannot be opened, w and h keep the caller's values. Callers therefore start them
  // at 0 and assert the size before indexing the pixels.
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> w >> h >> max;
  // Skips the single whitespace byte between the header and the pixels. Left in, it would shift
  // each channel by one byte.
  in.get();
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return rgb;
}

TEST_F(BookExport, PngPagesAreWrittenInOrderAndNeverReplaceFiles) {
  const auto r = request(false, dir_ / "vol.png");
  // An empty result means the export may go ahead; otherwise it holds the title and body of the
  // refusal.
  EXPECT_FALSE(check_book_export(r, book_.format.page_width).has_value());
  auto outcome = run(r);
  ASSERT_TRUE(std::holds_alternative<BookExportDone>(outcome));
  EXPECT_EQ(std::get<BookExportDone>(outcome).written,
            (std::vector<fs::path>{dir_ / "vol_001.png", dir_ / "vol_002.png", dir_ / "vol_003.png"}));
  EXPECT_EQ(entries(), (std::vector<fs::path>{"vol_001.png", "vol_002.png", "vol_003.png"}));  // staging removed

  // The same request is now refused, because the first run's own files occupy its names.
  auto again = check_book_export(r, book_.format.page_width);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->title, "Book export would replace files");
  EXPECT_NE(again->body.find((dir_ / "vol_001.png").string()), std::string::npos);
}

TEST_F(BookExport, AFailedExportRemovesWhatItPublished) {
  auto outcome = run(request(false, dir_ / "cut.png"), 2);
  ASSERT_TRUE(std::holds_alternative<BookExportFailed>(outcome));
  EXPECT_EQ(std::get<BookExportFailed>(outcome).error, "Book export stopped after 2 of 3 pages");
  EXPECT_TRUE(entries().empty());
}

// A worker that cannot go on mid-export (here out of memory on the third page) and a folder
// that cannot hold the staging both fail with their own text and leave no file behind.
TEST_F(BookExport, AWorkerThatCannotGoOnLeavesNoFile) {
  for (const bool pdf : {false, true}) {
    SCOPED_TRACE(pdf ? "pdf" : "png");
    // Throwing at index 2 lets two pages through first, so there is earlier work to clean up.
    const auto outcome = run(request(pdf, dir_ / (pdf ? "vol.pdf" : "vol.png")), SIZE_MAX, [](std::size_t page) {
      if (page == 2) throw std::bad_alloc();
    });
    ASSERT_TRUE(std::holds_alternative<BookExportFailed>(outcome));
    EXPECT_EQ(std::get<BookExportFailed>(outcome).error, kBookExportWorkerStopped);
    EXPECT_TRUE(entries().empty());
  }
  const auto missing = run(request(false, dir_ / "gone" / "vol.png"));
  ASSERT_TRUE(std::holds_alternative<BookExportFailed>(missing));
  EXPECT_EQ(std::get<BookExportFailed>(missing).error, "could not create Book export staging: No such file or directory (os error 2)");
}

// A page file replaced by another program while later pages are written is not reported as
// written: the export fails, leaves that file and keeps its staging folder.
TEST_F(BookExport, AnOutputChangedBeforeTheEndFailsTheExport) {
  const fs::path first = dir_ / "vol_001.png";
  // Removing and recreating the file puts a new one with other contents under the same name,
  // rather than editing the exported one.
  const auto outcome = run(request(false, dir_ / "vol.png"), SIZE_MAX, [&](std::size_t page) {
    if (page != 2) return;
    fs::remove(first);
    std::ofstream(first) << "another program's file";
  });
  ASSERT_TRUE(std::holds_alternative<BookExportFailed>(outcome));
  EXPECT_NE(std::get<BookExportFailed>(outcome).error.find("changed before final verification"), std::string::npos);
  EXPECT_TRUE(fs::exists(first));
}

TEST_F(BookExport, TallPagesAreCutIntoStrips) {
  auto r = request(false, dir_ / "strip.png");
  r.split = true;
  r.slice_height = 12;  // 30 rows: strips of 12, 12 and 6
  auto outcome = run(r);
  ASSERT_TRUE(std::holds_alternative<BookExportDone>(outcome));
  // Three pages of three strips each make 9 files. In the names, the page number comes before the
  // strip number, and the leading "strip" is just the stem of the chosen name.
  EXPECT_EQ(std::get<BookExportDone>(outcome).written.size(), 9u);
  EXPECT_EQ(entries().front(), fs::path("strip_001_01.png"));
}

TEST_F(BookExport, LimitsAreCheckedBeforeWriting) {
  auto r = request(true, dir_ / "big.pdf");
  // Only the request is enlarged and only the check runs, so no huge page is ever rendered. At 72
  // DPI, 2048 / 72 = 28.4 and 16384 / 72 = 227.6 inches: refused as PDF, accepted as PNG. A width
  // of 16385 is refused for PNG too.
  r.page_height = 16384;
  r.dpi = 72.0f;
  auto pdf = check_book_export(r, 2048);
  ASSERT_TRUE(pdf.has_value());
  EXPECT_EQ(pdf->title, "Book pages are too large for PDF");
  EXPECT_NE(pdf->body.find("pages are 28.4 by 227.6 inches"), std::string::npos);
  r.pdf = false;
  EXPECT_FALSE(check_book_export(r, 2048).has_value());
  auto huge = check_book_export(r, 16385);
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(huge->title, "Book pages are too large to export");
}

TEST_F(BookExport, OnePdfHoldsEveryPageWithItsBleedBoxes) {
  const fs::path pdf = dir_ / "vol.pdf";
  auto outcome = run(request(true, pdf));
  // The streamed std::get is evaluated only when the assertion fails, so it does not throw on a
  // finished export.
  ASSERT_TRUE(std::holds_alternative<BookExportDone>(outcome)) << std::get<BookExportFailed>(outcome).error;
  EXPECT_EQ(entries(), (std::vector<fs::path>{"vol.pdf"}));
  // The skip comes after the checks that need no tools, so those still count on a machine without
  // them.
  if (!have_tool("pdfinfo") || !have_tool("pdftoppm")) GTEST_SKIP() << "pdfinfo and pdftoppm are not installed";

  // pdfinfo aligns its columns with runs of spaces: compare with single spaces.
  std::string info;
  for (char c : run_tool("pdfinfo -box -f 1 -l 3 '" + pdf.string() + "'"))
    if (c != ' ' || info.empty() || info.back() != ' ') info += c;
  EXPECT_NE(info.find("Pages: 3"), std::string::npos) << info;
  EXPECT_NE(info.find("Page 1 size: 40 x 30 pts"), std::string::npos) << info;
  // Page 1 uses the Book's 4 px bleed at 72 DPI: the trim box is inset by 4 points.
  EXPECT_NE(info.find("Page 1 TrimBox: 4.00 4.00 36.00 26.00"), std::string::npos) << info;
  EXPECT_NE(info.find("Page 2 TrimBox: 0.00 0.00 40.00 30.00"), std::string::npos) << info;

  // At 72 DPI one point becomes one pixel, so the 40 x 30 point page renders at the size of the
  // Book's page. A three-page file gets single-digit suffixes, as in render-1.ppm.
  run_tool("pdftoppm -r 72 '" + pdf.string() + "' '" + (dir_ / "render").string() + "'");
  for (std::size_t i = 0; i < 3; ++i) {
    std::uint32_t w = 0, h = 0;
    const auto rgb = read_ppm(dir_ / ("render-" + std::to_string(i + 1) + ".ppm"), w, h);
    ASSERT_EQ(w, 40u);
    ASSERT_EQ(h, 30u);
    const auto expected = composite(*book_.pages[i].parked);
    int worst = 0;
    // The rendered file has 3 bytes per pixel and the composite 4, so each side needs its own
    // stride. The largest channel difference on the page is kept, and one level is tolerated.
    for (std::size_t p = 0; p < std::size_t{w} * h; ++p)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(rgb[p * 3 + c]) - int(expected[p * 4 + c])));
    EXPECT_LE(worst, 1) << "page " << i + 1;
  }
}

// Pages go out as they look: a page's comic panels are drawn on (their borders over the art,
// paper outside every panel) in PNG and PDF alike, unless burning panels in is turned off.
TEST_F(BookExport, PanelsAreDrawnOnThePagesUnlessTurnedOff) {
  book_.pages[1].parked->layers_state.panels = {Panel{5, 5, 35, 25, 0, 2, {0, 0, 0, 255}, std::nullopt}};
  const auto pixel = [](const BookExportPage& page, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * page.width + x) * 4;
    return Rgb8{page.rgba[at], page.rgba[at + 1], page.rgba[at + 2]};
  };
  const auto burned = render_book_page(*book_.pages[1].parked, 1, book_.page_setup);
  // The last argument turns the panels off. The fixture's run leaves it at its default, which is
  // why the PDF below must show them.
  const auto plain = render_book_page(*book_.pages[1].parked, 1, book_.page_setup, false);
  ASSERT_TRUE(burned && plain);
  EXPECT_EQ(pixel(*plain, 5, 15), (Rgb8{10, 200, 10})) << "the page alone";
  EXPECT_EQ(pixel(*burned, 20, 15), (Rgb8{10, 200, 10})) << "the art inside the panel";
  EXPECT_LT(int(pixel(*burned, 5, 15)[1]), 60) << "the border over the art";
  EXPECT_EQ(pixel(*burned, 1, 1), (Rgb8{255, 255, 255})) << "paper outside every panel";

  const fs::path pdf = dir_ / "panels.pdf";
  auto outcome = run(request(true, pdf));
  ASSERT_TRUE(std::holds_alternative<BookExportDone>(outcome));
  if (!have_tool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  // Renders only the page with the panel. The suffix is the page's number in the PDF, so the
  // single output is panels-2.ppm.
  run_tool("pdftoppm -r 72 -f 2 -l 2 '" + pdf.string() + "' '" + (dir_ / "panels").string() + "'");
  std::uint32_t w = 0, h = 0;
  const auto rgb = read_ppm(dir_ / "panels-2.ppm", w, h);
  ASSERT_EQ(w, 40u);
  // Gives the offset of a pixel's red byte; adding 1 selects green. The art's green is 200 and the
  // black border's is 0, so the limits 60 and 180 tell them apart with room for blending.
  const auto at = [&](std::uint32_t x, std::uint32_t y) { return std::size_t{y} * w * 3 + std::size_t{x} * 3; };
  EXPECT_LT(int(rgb[at(5, 15) + 1]), 60) << "the PDF page shows the panel's border";
  EXPECT_GT(int(rgb[at(20, 15) + 1]), 180) << "and the art inside it";
}

}  // namespace
}  // namespace quoril
