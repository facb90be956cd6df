// Proof Setup as a user meets it in the real window: a press profile loaded from a file
// through "Load profile…", soft proof switched on in the window changes what the canvas
// shows (never the document), and Cancel puts soft proof back as it was when the window
// opened; and File > Export As with CMYK TIFF chosen writes the canvas through that profile.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <array>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "color_icc/icc_test_profiles.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;
using test::Screen;

// The Export As chooser's CMYK TIFF choice and its Export button (window points).
constexpr std::array<int, 2> kCmykTiffChoice{714, 297};
constexpr std::array<int, 2> kExportButton{818, 549};

struct ProofSetupWindow : test::ProgramWindow {
  ProofSetupWindow() : ProgramWindow("quoril-proof-setup-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  void palette(const std::string& command) {
    click(640, 60);
    key("ctrl+k");
    run(display.name, "xdotool type --delay 40 '" + command + "'");
    std::this_thread::sleep_for(600ms);
    key("Return");
  }
  // A document of one blue and the press profile beside it, the program started on it.
  std::filesystem::path start_blue_with_profile(Screen& screen) {
    const auto doc = folder.path / "blue.quoril";
    const auto profile = folder.path / "press.icc";
    test::write_solid_document(doc, 256, 256, 0, 0, 255);
    const auto bytes = test::cmyk_press_profile();
    std::ofstream(profile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    start_with(doc);
    EXPECT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 1000; })) << "the blue document shows";
    return profile;
  }
  // Proof Setup opened from the palette and "Load profile…" answered with `profile` (the Open
  // panel is a window of its own, which no window manager focuses); false when it never showed.
  bool load_profile_in_proof_setup(const std::filesystem::path& profile) {
    palette("Proof Setup");
    shot("proof_setup_open");
    click(514, 163);
    if (!answer_file_panel("Load Press Profile", profile)) return false;
    std::this_thread::sleep_for(800ms);
    return true;
  }
};

TEST_F(ProofSetupWindow, ALoadedProfileSoftProofsTheCanvasAndCancelPutsSoftProofBack) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto profile = start_blue_with_profile(screen);
  ASSERT_FALSE(HasFailure());

  ASSERT_TRUE(load_profile_in_proof_setup(profile)) << "the profile panel never appeared";
  shot("proof_setup_loaded");

  // "Soft proof on screen": the press cannot print that blue, so the canvas shows its proof.
  click(491, 250);
  EXPECT_TRUE(eventually([&] { return screen.count(0, 0, 255) < 100; })) << "soft proof changes what shows";
  shot("proof_setup_soft_proof");
  // Cancel: soft proof was off when the window opened.
  click(741, 318);
  EXPECT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 1000; })) << "Cancel turns soft proof off again";
  shot("proof_setup_cancelled");
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(ProofSetupWindow, ExportAsCmykTiffWritesTheCanvasThroughTheChosenProfile) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto profile = start_blue_with_profile(screen);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(load_profile_in_proof_setup(profile)) << "the profile panel never appeared";
  shot("export_profile_loaded");
  click(785, 318);  // OK keeps the profile
  shot("export_proof_setup_closed");
  click(28, 14);  // File
  shot("export_file_menu");
  click(60, 330);  // Export As…
  shot("export_as_open");
  click(kCmykTiffChoice[0], kCmykTiffChoice[1]);
  shot("export_as_cmyk_chosen");
  click(kExportButton[0], kExportButton[1]);
  const auto written = folder.path / "print.tif";
  ASSERT_TRUE(answer_file_panel("Export CMYK TIFF", written)) << "the export panel never appeared";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(written) && std::filesystem::file_size(written) > 0; }))
      << "no TIFF was written";
  shot("export_cmyk_written");

  TIFF* tif = TIFFOpen(written.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::uint16_t photometric = 0, samples = 0;
  std::uint32_t width = 0, profile_size = 0;
  void* embedded = nullptr;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  const bool has_profile = TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profile_size, &embedded) == 1;
  std::vector<std::uint8_t> pixel(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  const bool read = TIFFReadScanline(tif, pixel.data(), 0) == 1;
  const std::vector<std::uint8_t> carried =
      has_profile ? std::vector<std::uint8_t>(static_cast<std::uint8_t*>(embedded),
                                              static_cast<std::uint8_t*>(embedded) + profile_size)
                  : std::vector<std::uint8_t>{};
  TIFFClose(tif);
  EXPECT_EQ(photometric, PHOTOMETRIC_SEPARATED);
  EXPECT_EQ(samples, 4);
  EXPECT_EQ(width, 256u);
  std::ifstream chosen(profile, std::ios::binary);
  const std::vector<std::uint8_t> chosen_bytes{std::istreambuf_iterator<char>(chosen), {}};
  EXPECT_EQ(carried, chosen_bytes) << "the profile chosen in Proof Setup, byte for byte";
  ASSERT_TRUE(read);
  // Blue prints as cyan and magenta with next to no yellow.
  EXPECT_GT(pixel[0], 128);
  EXPECT_GT(pixel[1], 128);
  EXPECT_LT(pixel[2], 64);
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
