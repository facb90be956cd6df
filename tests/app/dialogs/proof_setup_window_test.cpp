// Proof Setup as a user meets it in the real window: a press profile loaded from a file
// through "Load profile…", soft proof switched on in the window changes what the canvas
// shows (never the document), and Cancel puts soft proof back as it was when the window
// opened. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <fstream>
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
};

TEST_F(ProofSetupWindow, ALoadedProfileSoftProofsTheCanvasAndCancelPutsSoftProofBack) {
  const auto doc = folder.path / "blue.quoril";
  const auto profile = folder.path / "press.icc";
  test::write_solid_document(doc, 256, 256, 0, 0, 255);
  const auto bytes = test::cmyk_press_profile();
  std::ofstream(profile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  start_with(doc);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 1000; })) << "the blue document shows";

  palette("Proof Setup");
  shot("proof_setup_open");
  // Load profile…: the Open panel, a window of its own (no window manager focuses it).
  click(514, 163);
  ASSERT_TRUE(answer_file_panel("Load Press Profile", profile)) << "the profile panel never appeared";
  std::this_thread::sleep_for(800ms);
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

}  // namespace
}  // namespace quoril
