// A Photoshop file opened in the real window shows the picture its writer stored after the
// layers while the layers are still to be read, then the document its layers make. The open is
// held before the layers (QUORIL_HOLD_OPENING_ROWS) while a file the test owns exists, so "the
// stored picture shown, no document yet" is a state to wait for, not a race. The stored picture
// here differs from the layers on purpose, so the canvas tells which one it shows. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "io/psd/psd_writer.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/documents/held_opening_window.h"

namespace quoril {
namespace psd_first_look_window {
namespace {

using test::shows;

constexpr std::array<std::uint8_t, 3> kLayer{30, 40, 210}, kStored{40, 190, 60};
// The fitted canvas is some 60,000 sampled points.
constexpr int kWhole = 40000, kNone = 100;

struct PsdFirstLookWindow : test::HeldOpeningWindow {
  PsdFirstLookWindow() : HeldOpeningWindow("quoril-psd-first-look-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    constexpr std::uint32_t kSide = 1500;
    PsdWriterLayer layer;
    layer.name = "Paint";
    layer.right = kSide;
    layer.bottom = kSide;
    layer.rgba.resize(std::size_t{kSide} * kSide * 4);
    std::vector<std::uint8_t> stored(layer.rgba.size());
    for (std::size_t i = 0; i < layer.rgba.size(); i += 4) {
      layer.rgba[i] = kLayer[0], layer.rgba[i + 1] = kLayer[1], layer.rgba[i + 2] = kLayer[2], layer.rgba[i + 3] = 255;
      stored[i] = kStored[0], stored[i + 1] = kStored[1], stored[i + 2] = kStored[2], stored[i + 3] = 255;
    }
    const std::vector<PsdSectionRecord> records{layer};
    auto file = write_psd_document(kSide, kSide, 72.0f, {}, records, stored);
    ASSERT_TRUE(file) << file.error();
    const auto psd = folder.path / "stored.psd";
    std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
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

}  // namespace
}  // namespace psd_first_look_window
}  // namespace quoril
