// A Photoshop file opened in the real window shows the picture its writer stored after the
// layers while the layers are still to be read, then the document its layers make. The open is
// held before the layers (QUORIL_HOLD_OPENING_ROWS) while a file the test owns exists, so "the
// stored picture shown, no document yet" is a state to wait for, not a race. The stored picture
// here differs from the layers on purpose, so the canvas tells which one it shows. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "color_icc/icc_test_profiles.h"
#include "io/psd/psd_writer.h"
#include "io/raster/psd_import.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/documents/held_opening_window.h"

namespace quoril {
namespace psd_first_look_window {
namespace {

using test::shows;

constexpr std::array<std::uint8_t, 3> kLayer{30, 40, 210}, kStored{40, 190, 60};
// The fitted canvas is some 60,000 sampled points.
constexpr int kWhole = 40000, kNone = 100;

// A side x side PSD of one layer in `layer`, its stored picture in `stored`, with `profile`
// embedded (none: empty).
void write_solid_psd(const std::filesystem::path& path, std::uint32_t side, const std::array<std::uint8_t, 3>& paint,
                     const std::array<std::uint8_t, 3>& stored_colour, const std::vector<std::uint8_t>& profile = {}) {
  PsdWriterLayer layer;
  layer.name = "Paint";
  layer.right = side;
  layer.bottom = side;
  layer.rgba.resize(std::size_t{side} * side * 4);
  std::vector<std::uint8_t> stored(layer.rgba.size());
  for (std::size_t i = 0; i < layer.rgba.size(); i += 4) {
    layer.rgba[i] = paint[0], layer.rgba[i + 1] = paint[1], layer.rgba[i + 2] = paint[2], layer.rgba[i + 3] = 255;
    stored[i] = stored_colour[0], stored[i + 1] = stored_colour[1], stored[i + 2] = stored_colour[2], stored[i + 3] = 255;
  }
  const std::vector<PsdSectionRecord> records{layer};
  auto file = write_psd_document(side, side, 72.0f, profile, records, stored);
  ASSERT_TRUE(file) << file.error();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
}

struct PsdFirstLookWindow : test::HeldOpeningWindow {
  PsdFirstLookWindow() : HeldOpeningWindow("quoril-psd-first-look-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto psd = folder.path / "stored.psd";
    write_solid_psd(psd, 1500, kLayer, kStored);
    hold_opens();
    start(psd);
  }
};

TEST_F(PsdFirstLookWindow, TheStoredPictureShowsWholeUntilTheLayersLand) {
  ASSERT_TRUE(shows([&] { return count(kStored) > kWhole; }, "the stored picture while the layers are held"));
  shot("psd_first_look");
  EXPECT_LT(count(kLayer), kNone) << "the layers showed before they were read";
  EXPECT_EQ(title().find("stored"), std::string::npos) << "the document landed before its layers: " << title();

  release();
  ASSERT_TRUE(shows([&] { return count(kLayer) > kWhole && count(kStored) < kNone; }, "the layers' canvas"));
  ASSERT_TRUE(shows([&] { return title().find("stored") != std::string::npos; }, "the opened document"));
  shot("psd_document");
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(PsdFirstLookWindow, ClosingAPsdStillOpeningLeavesNothing) {
  ASSERT_TRUE(shows([&] { return count(kStored) > kWhole; }, "the stored picture while the layers are held"));
  key("ctrl+w");
  ASSERT_TRUE(shows([&] { return count(kStored) < kNone; }, "the window without the picture"));
  release();
  settle();
  EXPECT_EQ(title().find("stored"), std::string::npos) << "the window shows " << title();
  EXPECT_LT(count(kLayer), kNone) << "the closed PSD came back";
  EXPECT_EQ(program->terminate(), 0);
}

// The same for a file large enough that its canvas, once the layers land, waits for a coarse
// picture of them at the fitted view's level (more tiles under it than a first look composites
// one by one), held (QUORIL_HOLD_COARSE_PICTURE) while a second file the test owns exists; and a
// small one whose pixels are in Adobe RGB, its profile embedded.
struct PsdLandingWindow : test::HeldOpeningWindow {
  PsdLandingWindow() : HeldOpeningWindow("quoril-psd-landing-window") {}
  std::filesystem::path coarse_hold;
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    coarse_hold = folder.path / "coarse-hold";
  }
  // What a look at the canvas area shows, in sampled points.
  struct Look {
    int layer = 0, stored = 0, undrawn = 0;
  };
  Look look(const std::array<std::uint8_t, 3>& layer, const std::array<std::uint8_t, 3>& stored) {
    Look l;
    const auto near = [](int v, int want, int by) { return std::abs(v - want) < by; };
    test::count_window_points(screen->display, window, {360, 72, 598, 680}, [&](int r, int g, int b) {
      if (near(r, layer[0], 24) && near(g, layer[1], 24) && near(b, layer[2], 24)) ++l.layer;
      if (near(r, stored[0], 24) && near(g, stored[1], 24) && near(b, stored[2], 24)) ++l.stored;
      // The dark field the view shows where the composite holds no picture yet.
      if (near(r, 64, 6) && near(g, 64, 6) && near(b, 64, 6)) ++l.undrawn;
      return false;
    });
    return l;
  }
};

// Once the layers are read the stored picture stays over the canvas until the layers' own first
// look covers the view: with that look held, the canvas area shows the stored picture and then
// the layers' tiles whole, never the undrawn field between them.
TEST_F(PsdLandingWindow, TheStoredPictureStaysUntilTheLayersCoverTheView) {
  const auto psd = folder.path / "landing.psd";
  write_solid_psd(psd, 3072, kLayer, kStored);  // 12 x 12 tiles
  hold_opens();
  std::ofstream(coarse_hold).put('1');
  start(psd, {{"QUORIL_HOLD_COARSE_PICTURE", coarse_hold.string()}});
  ASSERT_TRUE(shows([&] { return look(kLayer, kStored).stored > kWhole; }, "the stored picture while the layers are held"));
  release();
  ASSERT_TRUE(shows([&] { return title().find("landing") != std::string::npos; }, "the opened document"));
  Look worst;
  const bool layers_shown = shows(
      [&] {
        const Look l = look(kLayer, kStored);
        if (l.undrawn > worst.undrawn) worst = l;
        return l.layer > kWhole && l.undrawn < kNone;
      },
      "the layers' canvas whole", std::chrono::milliseconds(5));
  shot("psd_landed");
  std::filesystem::remove(coarse_hold);
  ASSERT_TRUE(layers_shown);
  EXPECT_LT(worst.undrawn, kNone) << "the canvas showed undrawn (" << worst.undrawn << " points beside " << worst.stored
                                  << " of the stored picture and " << worst.layer << " of the layers) once they landed";
  EXPECT_EQ(program->terminate(), 0);
}

// The stored picture of a file whose pixels are in another colour space comes through its
// profile, as the layers do: the canvas keeps its colours when they land.
TEST_F(PsdLandingWindow, AProfiledFilesStoredPictureShowsInTheLayersColours) {
  constexpr std::array<std::uint8_t, 3> kRaw{40, 190, 60};
  const auto psd = folder.path / "profiled.psd";
  write_solid_psd(psd, 1500, kRaw, kRaw, test::adobe_rgb_profile());
  const auto read = read_psd_file(psd);
  ASSERT_TRUE(read) << read.error();
  ASSERT_FALSE(read->layers.empty());
  const auto& px = read->layers[0].pixels;
  const std::array<std::uint8_t, 3> converted{px[0], px[1], px[2]};
  int apart = 0;
  for (int c = 0; c < 3; ++c) apart = std::max(apart, std::abs(int(converted[c]) - int(kRaw[c])));
  ASSERT_GT(apart, 32) << "the profile moves the colour too little for the test to tell";
  hold_opens();
  start(psd);
  ASSERT_TRUE(shows([&] { return look(converted, kRaw).layer > kWhole; }, "the stored picture in the layers' colours"));
  shot("psd_profiled_first_look");
  EXPECT_LT(look(converted, kRaw).stored, kNone) << "the stored picture showed its colours unconverted";
  EXPECT_EQ(title().find("profiled"), std::string::npos) << "the document landed before its layers: " << title();
  // The layers' colours once they land are the import's own (the open's notice then dims the
  // window until it is answered).
  release();
  ASSERT_TRUE(shows([&] { return title().find("profiled") != std::string::npos; }, "the opened document"));
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace psd_first_look_window
}  // namespace quoril
