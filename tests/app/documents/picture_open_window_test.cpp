// A large picture opened as a user meets it: its canvas shows at the picture's size with the
// rows decoded so far and the rest as a loading pattern (a JPEG whole from its first look), a save meanwhile writes nothing, a
// close meanwhile ends the open cleanly, and a file that fails part-way leaves no document.
// The decode is held after each strip of rows while a file the test owns exists
// (QUORIL_HOLD_OPENING_ROWS), so a half-decoded picture is a state to wait for, not a race.
// Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>
#include <sched.h>
#include <zlib.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "canvas/cpu/reference_composite.h"
#include "io/raster/export_encoders.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/documents/held_opening_window.h"

namespace quoril {
namespace {

using test::run;
using test::shows;

constexpr std::uint32_t kEdge = 8192;
constexpr std::array<std::uint8_t, 3> kTop{230, 120, 30}, kBottom{30, 170, 160};
// The loading pattern's two blue-greys are both within the sampler's reach of this.
constexpr std::array<std::uint8_t, 3> kLoading{80, 90, 100};

// An 8192 x 8192 RGB PNG, orange above the middle and teal below, written a row at a time (the
// picture is never held whole). With `rows` below the height its image data ends after that
// many rows, every chunk whole: a file that fails part-way through its decode.
// With `alpha` below 255 every pixel is that translucent (an RGBA PNG).
void write_picture(const std::filesystem::path& path, std::uint32_t rows = kEdge, std::uint8_t alpha = 255) {
  const int channels = alpha < 255 ? 4 : 3;
  std::string out = "\x89PNG\r\n\x1a\n";
  const auto chunk = [&](const char* tag, const std::string& body) {
    const auto be = [](std::uint32_t v) {
      return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string tagged = std::string(tag, 4) + body;
    out += be(std::uint32_t(body.size())) + tagged +
           be(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(tagged.data()), uInt(tagged.size()))));
  };
  std::string header;
  for (std::uint32_t v : {kEdge, kEdge})
    for (int shift : {24, 16, 8, 0}) header += char(v >> shift);
  header += std::string{8, char(channels == 4 ? 6 : 2), 0, 0, 0};
  chunk("IHDR", header);
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 1), Z_OK);
  std::string packed, row(1 + std::size_t{kEdge} * channels, '\0');
  std::vector<char> buffer(1 << 16);
  const auto pump = [&](int flush) {
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = uInt(buffer.size());
      deflate(&z, flush);
      packed.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (std::uint32_t y = 0; y < rows; ++y) {
    const auto& colour = y < kEdge / 2 ? kTop : kBottom;
    for (std::uint32_t x = 0; x < kEdge; ++x) {
      for (int c = 0; c < 3; ++c) row[1 + std::size_t{x} * channels + c] = char(colour[c]);
      if (channels == 4) row[1 + std::size_t{x} * channels + 3] = char(alpha);
    }
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = uInt(row.size());
    pump(Z_NO_FLUSH);
    // A chunk every 256 rows, as encoders write them, so a file cut short keeps whole chunks.
    if (y % 256 == 255 && !packed.empty()) chunk("IDAT", std::exchange(packed, {}));
  }
  pump(Z_FINISH);
  deflateEnd(&z);
  chunk("IDAT", packed);
  chunk("IEND", "");
  std::ofstream(path, std::ios::binary).write(out.data(), std::streamsize(out.size()));
}

// The same picture as an 8192 x 8192 JPEG, encoded a band of rows at a time.
void write_jpeg(const std::filesystem::path& path) {
  const auto written = export_jpeg_streamed(kEdge, kEdge, path, [](const PngRowsWriter& write) -> std::expected<void, std::string> {
    std::vector<std::uint8_t> band(std::size_t{kEdge} * 256 * 4);
    for (std::uint32_t first = 0; first < kEdge; first += 256) {
      const auto& colour = first < kEdge / 2 ? kTop : kBottom;
      for (std::size_t i = 0; i < band.size(); i += 4) band[i] = colour[0], band[i + 1] = colour[1], band[i + 2] = colour[2], band[i + 3] = 255;
      if (auto ok = write(band, 256); !ok) return ok;
    }
    return {};
  });
  ASSERT_TRUE(written.has_value()) << written.error();
}

// A 2048 x 2048 progressive JPEG of the same picture, cut a little into its second scan: its
// first scan (every component's DC) is whole, the rest of the picture is missing.
void write_progressive_jpeg_cut_after_first_scan(const std::filesystem::path& path) {
  constexpr std::uint32_t kSide = 2048;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &bytes, &size);
  cinfo.image_width = kSide;
  cinfo.image_height = kSide;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(std::size_t{kSide} * 3);
  while (cinfo.next_scanline < kSide) {
    const auto& colour = cinfo.next_scanline < kSide / 2 ? kTop : kBottom;
    for (std::size_t i = 0; i < row.size(); i += 3) row[i] = colour[0], row[i + 1] = colour[1], row[i + 2] = colour[2];
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  const std::string file(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  // Scans start at 0xFF 0xDA (in scan data a 0xFF is followed by 0 or a restart marker).
  std::size_t second = 0;
  for (std::size_t at = 0, seen = 0; at + 1 < file.size() && !second; ++at)
    if (std::uint8_t(file[at]) == 0xFF && std::uint8_t(file[at + 1]) == 0xDA && ++seen == 2) second = at;
  ASSERT_GT(second, 0u) << "no second scan";
  std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(second + 40));
}

// The fitted canvas is some 60,000 sampled points, its first strip of rows some 1,800; the
// Home screen's text has a few hundred near the loading pattern's colour.
constexpr int kCanvas = 30000, kStrip = 800, kNone = 100, kGone = 2000;

struct PictureOpenWindow : test::HeldOpeningWindow {
  PictureOpenWindow() : HeldOpeningWindow("quoril-picture-open-window") {}
  std::filesystem::path picture;
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    picture = folder.path / "photo.png";
    hold_opens();
  }
  void open(std::uint32_t rows = kEdge) {
    write_picture(picture, rows);
    start(picture);
  }
  // Held after its first strip: the canvas shows that strip and the pattern below it.
  ::testing::AssertionResult half_decoded() {
    return shows([&] { return count(kTop) > kStrip && count(kLoading) > kCanvas; },
                 "the picture's first rows over its loading canvas");
  }
};

TEST_F(PictureOpenWindow, APictureShowsItsRowsAsTheyDecodeAndASaveMeanwhileWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(half_decoded());
  shot("picture_loading");
  EXPECT_LT(count(kBottom), kNone) << "rows not yet decoded showed";
  // Save and Save As have no document to write: the half picture is not one.
  key("ctrl+s");
  key("ctrl+shift+s");
  ASSERT_TRUE(shows([&] { return count(kLoading) > kCanvas; }, "the loading canvas after the saves"));

  std::filesystem::remove(hold);
  // The picture shows whole from its last rows a moment before its document lands.
  ASSERT_TRUE(shows([&] { return count(kBottom) > kCanvas / 2 && count(kLoading) < kNone && title().find("photo") != std::string::npos; },
                    "the whole picture, opened"))
      << "the window shows " << title();
  shot("picture_whole");
  // A panel asked for by the saves would have shown long before the picture was whole.
  EXPECT_TRUE(run(display.name, "xdotool search --onlyvisible --name '^Save As$'").empty())
      << "a save panel opened for the picture still loading";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path)) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"photo.png"}) << "a save wrote a file";
  EXPECT_EQ(program->terminate(), 0);
}

// A program held to one core has no task pool thread beside its decode: the first strip's rows
// still reach the canvas before the decode is held after them, rather than waiting for the
// decode to come back for their tiles.
TEST_F(PictureOpenWindow, APictureOnOneCoreShowsItsFirstRowsWhileItsReadIsHeld) {
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_NO_FATAL_FAILURE(write_picture(picture));
  // The program inherits this thread's cores; the test's own go back at once.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  start(picture);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(half_decoded());
  shot("one_core_first_rows");
  std::filesystem::remove(hold);
  ASSERT_TRUE(shows([&] { return count(kBottom) > kCanvas / 2 && title().find("photo") != std::string::npos; },
                    "the whole picture, opened"));
  EXPECT_EQ(program->terminate(), 0);
}

// Translucent paint shows over the paper while it loads as its canvas shows it once open: mixed
// in linear light, not a darker tone that changes when the document lands.
TEST_F(PictureOpenWindow, TranslucentPaintLoadsInTheToneItsCanvasShows) {
  constexpr std::uint8_t kAlpha = 128;
  std::array<std::uint8_t, 3> over_paper{};
  for (int c = 0; c < 3; ++c) {
    const float a = kAlpha / 255.0f, linear = srgb_decode_value(kTop[std::size_t(c)] / 255.0f) * a + (1.0f - a);
    over_paper[std::size_t(c)] = std::uint8_t(std::lround(srgb_encode_value(linear) * 255.0f));
  }
  ASSERT_NO_FATAL_FAILURE(write_picture(picture, kEdge, kAlpha));
  ASSERT_NO_FATAL_FAILURE(start(picture));
  ASSERT_TRUE(shows([&] { return count(over_paper) > kStrip && count(kLoading) > kCanvas; },
                    "the first rows over the paper in the canvas's tone"))
      << count(over_paper) << " points of it";
  shot("translucent_loading");
  std::filesystem::remove(hold);
  ASSERT_TRUE(shows([&] {
    return count(over_paper) > kCanvas / 3 && count(kLoading) < kNone && title().find("photo") != std::string::npos;
  }, "the opened picture in the same tone")) << count(over_paper) << " points of it, " << title();
  shot("translucent_opened");
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(PictureOpenWindow, ClosingAPictureStillOpeningEndsItsDecodeAndLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(half_decoded());
  // Closed while its decode is held: the decode stops at its next strip, the hold still there.
  key("ctrl+w");
  const bool gone = shows([&] { return count(kLoading) < kGone && count(kTop) < kGone; },
                          "the window without the picture");
  shot("picture_closed");
  ASSERT_TRUE(gone) << count(kLoading) << " points of the loading canvas, " << count(kTop)
                    << " of the picture";
  EXPECT_EQ(title().find("photo"), std::string::npos) << "the window shows " << title();
  EXPECT_EQ(program->terminate(), 0);
  EXPECT_EQ(settings().find("photo.png"), std::string::npos) << "the closed picture is listed as opened";
}

// A picture opened over a live document parks it while the picture shows; closed before it
// is whole, the document comes back as it was.
TEST_F(PictureOpenWindow, APictureClosedWhileOpeningGivesBackTheDocumentItShowedOver) {
  std::filesystem::remove(hold);  // the document opens whole
  const auto small = folder.path / "small.png";
  constexpr std::array<std::uint8_t, 3> kSmall{200, 40, 160};
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 256 * 256; ++i) pixels.insert(pixels.end(), {kSmall[0], kSmall[1], kSmall[2], 255});
  const auto png = encode_png_rgba(pixels, 256, 256);
  ASSERT_TRUE(png.has_value());
  std::ofstream(small, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  ASSERT_NO_FATAL_FAILURE(start(small));
  ASSERT_TRUE(shows([&] { return count(kSmall) > kCanvas; }, "the small document"));

  // The picture handed to the running program, as a second start with a file does.
  write_picture(picture);
  std::ofstream(hold).put('1');
  const auto binary = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quoril";
  run(display.name, "HOME='" + program->home.string() + "' XDG_CONFIG_HOME='" + (program->home / "config").string() +
                        "' '" + binary.string() + "' '" + picture.string() + "'");
  ASSERT_TRUE(half_decoded());
  EXPECT_LT(count(kSmall), kNone) << "the document showed under the picture";
  key("ctrl+w");
  ASSERT_TRUE(shows([&] { return count(kSmall) > kCanvas && count(kLoading) < kNone; },
                    "the small document again"));
  shot("document_back");
  EXPECT_NE(title().find("small"), std::string::npos) << "the window shows " << title();
  EXPECT_EQ(program->terminate(), 0);
}

// A JPEG shows its whole picture from its first look, held before any of its rows decode, and
// is the document once they have.
TEST_F(PictureOpenWindow, AJpegShowsItsWholePictureBeforeItsRowsDecode) {
  picture = folder.path / "photo.jpg";
  ASSERT_NO_FATAL_FAILURE(write_jpeg(picture));
  ASSERT_NO_FATAL_FAILURE(start(picture));
  const auto whole = [&] { return count(kTop) > kCanvas / 2 && count(kBottom) > kCanvas / 2 && count(kLoading) < kNone; };
  ASSERT_TRUE(shows(whole, "the whole picture from its first look"))
      << count(kTop) << " points of its top, " << count(kBottom) << " of its bottom, " << count(kLoading)
      << " of the loading pattern";
  shot("jpeg_first_look");
  EXPECT_EQ(title().find("photo"), std::string::npos) << "a document showed before the decode ended: " << title();
  key("ctrl+s");  // nothing to save yet

  std::filesystem::remove(hold);
  ASSERT_TRUE(shows([&] { return whole() && title().find("photo") != std::string::npos; }, "the opened picture"));
  shot("jpeg_opened");
  EXPECT_TRUE(run(display.name, "xdotool search --onlyvisible --name '^Save As$'").empty())
      << "a save panel opened for the picture still loading";
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(PictureOpenWindow, ClosingAJpegAtItsFirstLookLeavesNothing) {
  picture = folder.path / "photo.jpg";
  ASSERT_NO_FATAL_FAILURE(write_jpeg(picture));
  ASSERT_NO_FATAL_FAILURE(start(picture));
  ASSERT_TRUE(shows([&] { return count(kTop) > kCanvas / 2 && count(kBottom) > kCanvas / 2; },
                    "the whole picture from its first look"));
  key("ctrl+w");
  ASSERT_TRUE(shows([&] { return count(kTop) < kGone && count(kBottom) < kGone && count(kLoading) < kGone; },
                    "the window without the picture"));
  EXPECT_EQ(title().find("photo"), std::string::npos) << "the window shows " << title();
  EXPECT_EQ(program->terminate(), 0);
  EXPECT_EQ(settings().find("photo.jpg"), std::string::npos) << "the closed picture is listed as opened";
}

// A progressive JPEG's first look needs only its first scan: the whole picture shows from it
// while the rest is still to read, and a file that ends after it fails as any cut file does.
TEST_F(PictureOpenWindow, AProgressiveJpegShowsWholeFromItsFirstScan) {
  picture = folder.path / "photo.jpg";
  ASSERT_NO_FATAL_FAILURE(write_progressive_jpeg_cut_after_first_scan(picture));
  ASSERT_NO_FATAL_FAILURE(start(picture));
  ASSERT_TRUE(shows([&] { return count(kTop) > kCanvas / 2 && count(kBottom) > kCanvas / 2 && count(kLoading) < kNone; },
                    "the whole picture from its first scan"))
      << count(kTop) << " points of its top, " << count(kBottom) << " of its bottom, " << count(kLoading)
      << " of the loading pattern";
  shot("progressive_first_scan");
  std::filesystem::remove(hold);
  ASSERT_TRUE(shows([&] { return count(kTop) < kGone && count(kBottom) < kGone && count(kLoading) < kGone; },
                    "the window without the picture"));
  EXPECT_EQ(title().find("photo"), std::string::npos) << "the window shows " << title();
  EXPECT_EQ(program->terminate(), 0);
  EXPECT_EQ(settings().find("photo.jpg"), std::string::npos) << "the failed picture is listed as opened";
}

TEST_F(PictureOpenWindow, APictureThatFailsPartWayLeavesNoDocument) {
  ASSERT_NO_FATAL_FAILURE(open(kEdge * 6 / 10));  // its rows end a little past the middle
  ASSERT_TRUE(half_decoded());
  std::filesystem::remove(hold);
  // The decoder's error ends it: no canvas of it is left, loading or half drawn.
  ASSERT_TRUE(shows([&] { return count(kLoading) < kGone && count(kBottom) < kGone; },
                    "the window without the picture"));
  shot("picture_failed");
  EXPECT_EQ(title().find("photo"), std::string::npos) << "the window shows " << title();
  EXPECT_EQ(program->terminate(), 0);
  EXPECT_EQ(settings().find("photo.png"), std::string::npos) << "the failed picture is listed as opened";
}

}  // namespace
}  // namespace quoril
