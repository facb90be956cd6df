// The press profile and soft proof on a fake App: which profile loads (the one the
// preferences name, the resource folder's fallback when it is gone), Proof Setup's live
// choices and their restore, the scan's pacing, and the CMYK TIFF export that needs a profile.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/documents/export_job.h"
#include "app/dialogs/proofing_host.h"
#include "app/app_fixture.h"
#include "color/icc/press_profile.h"
#include "color_icc/icc_test_profiles.h"
#include "io/raster/export_encoders.h"
#include "settings/settings.h"
#include "ui/commands/dispatcher.h"
#include "ui/dialogs/proof_setup_window.h"
#include "ui/menus/menu_inputs.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

struct Proofing : ::testing::Test {
  test::TempFolder folder{"quoril-proofing"};
  test::FakeApp f;
  App& app = f.app;
  fs::path resources = folder.path / "profiles";
  fs::path own = folder.path / "own.icc";
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folder.path / "config").c_str(), 1);
    fs::create_directories(resources);
    write_bytes(own, test::cmyk_press_profile());
    set_resource_profiles_folder_for_testing(app, resources);
  }
  std::optional<fs::path> loaded() { return loaded_in(app); }
  static std::optional<fs::path> loaded_in(App& a) {
    MenuInputs in;
    fill_proofing_menu_inputs(a, in);
    return in.view.proof_profile;
  }
};

TEST(ResourceProfilesFolder, IsTheFirstCandidateThatExists) {
  test::TempFolder root{"quoril-profiles-folder"};
  const fs::path exe = root.path / "a" / "b" / "bin";
  fs::create_directories(exe);
  EXPECT_FALSE(find_resource_profiles_folder(exe));
  fs::create_directories(root.path / "a" / "packaging" / "profiles");
  EXPECT_EQ(find_resource_profiles_folder(exe), (root.path / "a" / "packaging" / "profiles").lexically_normal());
  fs::create_directories(exe / "profiles");
  EXPECT_EQ(find_resource_profiles_folder(exe), (exe / "profiles").lexically_normal());
}

TEST_F(Proofing, TheNamedProfileLoadsAndAGoneOneFallsBackToTheShippedProfileOnce) {
  // A bare name is a file of the resource folder; a name with a separator is a path.
  write_bytes(resources / "press.icc", test::cmyk_press_profile());
  app.settings.soft_proof_profile = "press.icc";
  EXPECT_TRUE(load_press_profile(app));
  EXPECT_EQ(loaded(), resources / "press.icc");
  EXPECT_FALSE(app.notice);

  test::FakeApp other;
  set_resource_profiles_folder_for_testing(other.app, resources);
  other.app.settings.soft_proof_profile = (folder.path / "gone.icc").string();
  EXPECT_FALSE(load_press_profile(other.app));
  ASSERT_TRUE(other.app.notice);
  EXPECT_EQ(other.app.notice->body, fmt::format("The press profile at {} is no longer available, and no bundled "
                                                "profile was found. Choose a profile in View > Proofing > Proof Setup.",
                                                (folder.path / "gone.icc").string()));
  other.app.notice.reset();

  write_bytes(resources / "GRACoL2013_CRPC6.icc", test::cmyk_press_profile());
  EXPECT_TRUE(load_press_profile(other.app));
  ASSERT_TRUE(other.app.notice);
  EXPECT_EQ(other.app.notice->body, fmt::format("The press profile at {} is no longer available. Using Test Press "
                                                "CMYK instead; choose another in View > Proofing > Proof Setup.",
                                                (folder.path / "gone.icc").string()));
  EXPECT_EQ(other.app.settings.soft_proof_profile, "GRACoL2013_CRPC6.icc");
  other.app.notice.reset();
  EXPECT_TRUE(load_press_profile(other.app));
  EXPECT_FALSE(other.app.notice) << "told once";
}

TEST_F(Proofing, SoftProofNeedsAProfile) {
  set_soft_proof(app, true);
  EXPECT_FALSE(soft_proof_on(app));
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Soft Proof");
  app.notice.reset();
  load_press_profile_from_path(app, own);
  set_soft_proof(app, true);
  EXPECT_TRUE(soft_proof_on(app));
  EXPECT_FALSE(app.notice);
  EXPECT_EQ(app.settings.soft_proof_profile, own.string());
}

// Soft proof comes back with the next session as it was left, through the stored
// preferences; preferences written before soft proof was kept start with it off.
TEST_F(Proofing, SoftProofComesBackWithTheNextSessionAsItWasLeft) {
  app.settings_ready = true;  // a running session's preferences, written to the config folder
  load_press_profile_from_path(app, own);
  const auto next_session = [&](const AppSettings& stored) {
    auto next = std::make_unique<test::FakeApp>();
    set_resource_profiles_folder_for_testing(next->app, resources);
    next->app.settings = stored;
    restore_soft_proof(next->app);
    return next;
  };
  for (const bool on : {true, false, true}) {
    set_soft_proof(app, on);
    ASSERT_EQ(soft_proof_on(app), on);
    EXPECT_EQ(load_settings().soft_proof, on) << "not in the stored preferences";
    const auto next = next_session(load_settings());
    EXPECT_EQ(soft_proof_on(next->app), on);
    EXPECT_EQ(next->app.settings.soft_proof_profile, own.string());
    EXPECT_FALSE(next->app.notice);
  }
  // An older file: the profile, no soft proof key.
  auto older = parse_settings_text(fmt::format("soft_proof_profile = \"{}\"\n", own.string()));
  ASSERT_TRUE(older) << "an older preferences file no longer reads";
  EXPECT_FALSE(older->soft_proof);
  const auto next = next_session(*older);
  EXPECT_FALSE(soft_proof_on(next->app));
  EXPECT_EQ(loaded_in(next->app), own) << "the profile still loads";
}

TEST_F(Proofing, CancelPutsBackTheProfileAndSoftProofOfTheOpeningMomentOkKeepsThem) {
  const fs::path second = folder.path / "second.icc";
  write_bytes(second, test::cmyk_press_profile());
  load_press_profile_from_path(app, own);
  open_proof_setup(app);
  ASSERT_TRUE(proof_setup_open(app));

  // The window's actions take effect at once.
  run_app_action(app, make_action<ActionTag::ChoosePressProfile>(second.string()));
  run_app_action(app, make_action<ActionTag::SetSoftProof>(std::uint8_t{1}));
  EXPECT_EQ(loaded(), second);
  EXPECT_TRUE(soft_proof_on(app));

  // A file that is no profile is reported in the window, and nothing changes.
  const fs::path junk = folder.path / "junk.icc";
  write_bytes(junk, {1, 2, 3});
  load_press_profile_from_path(app, junk);
  EXPECT_FALSE(app.notice);
  EXPECT_EQ(loaded(), second);

  run_app_action(app, make_action<ActionTag::ApplyProofSetup>(RecordPayload::of(ProofSetupRestore{own, false})));
  EXPECT_EQ(loaded(), own);
  EXPECT_FALSE(soft_proof_on(app));
  EXPECT_EQ(app.settings.soft_proof_profile, own.string());

  // Opened with no profile in force: a profile chosen since stays.
  test::FakeApp bare;
  set_resource_profiles_folder_for_testing(bare.app, resources);
  apply_proof_setup(bare.app, std::nullopt, false);
  load_press_profile_from_path(bare.app, second);
  apply_proof_setup(bare.app, std::nullopt, false);
  MenuInputs in;
  fill_proofing_menu_inputs(bare.app, in);
  EXPECT_EQ(in.view.proof_profile, second);
}

TEST_F(Proofing, TheScanListsTheResourceProfilesAndStartsAtMostOnceInThreeSeconds) {
  write_bytes(resources / "a.icc", test::cmyk_press_profile());
  write_bytes(resources / "b.icc", test::cmyk_press_profile());  // the same description: skipped
  using Clock = std::chrono::steady_clock;
  const Clock::time_point before_first = Clock::now();
  start_profile_scan(app);
  const Clock::time_point after_first = Clock::now();
  MenuInputs in;
  fill_proofing_menu_inputs(app, in);
  EXPECT_TRUE(in.view.profile_scan_running);
  for (const test::HangDeadline deadline; !poll_profile_scan(app) && deadline.left();) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  in = {};
  fill_proofing_menu_inputs(app, in);
  EXPECT_FALSE(in.view.profile_scan_running);
  ASSERT_FALSE(in.view.press_profiles.empty());
  EXPECT_EQ(in.view.press_profiles.front().path, resources / "a.icc");
  EXPECT_TRUE(in.view.press_profiles.front().built_in);
  EXPECT_EQ(std::count_if(in.view.press_profiles.begin(), in.view.press_profiles.end(),
                          [](const auto& p) { return p.name == "Test Press CMYK"; }),
            1);
  // The three seconds count from the first scan's start, which a loaded machine can take longer
  // than to finish it: the second start is held to what the clock says around both starts.
  const Clock::time_point before_second = Clock::now();
  start_profile_scan(app);
  const Clock::time_point after_second = Clock::now();
  in = {};
  fill_proofing_menu_inputs(app, in);
  if (after_second - before_first < std::chrono::seconds(3))
    EXPECT_FALSE(in.view.profile_scan_running) << "a second scan within 3 seconds";
  else if (before_second - after_first >= std::chrono::seconds(3))
    EXPECT_TRUE(in.view.profile_scan_running) << "a scan 3 seconds after the last one";
}

TEST_F(Proofing, CmykTiffExportNeedsAProfileThenWritesItsCmykWithTheProfileEmbedded) {
  const auto png = folder.path / "scan.png";
  ASSERT_TRUE(export_png_file({std::vector<std::uint8_t>(8 * 4 * 4, 200), 8, 4}, std::nullopt, {}, 0.0f, std::nullopt,
                              png));
  open_path(app, png, OpenedBy::Command);
  ASSERT_TRUE(app.live);

  export_image_command(app, ImageExportKind::CmykTiff);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "CMYK export");
  EXPECT_TRUE(proof_setup_open(app)) << "the user is sent to choose a profile";
  app.notice.reset();

  load_press_profile_from_path(app, own);
  export_image_to(app, ImageExportKind::CmykTiff, folder.path / "print");
  ASSERT_TRUE(app.running_export);
  for (const test::HangDeadline deadline; !poll_image_export(app) && deadline.left();) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(app.notice) << (app.notice ? app.notice->body : "");

  TIFF* tif = TIFFOpen((folder.path / "print.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::uint16_t photometric = 0, samples = 0;
  std::uint32_t width = 0, profile_size = 0;
  void* profile = nullptr;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profile_size, &profile));
  const std::vector<std::uint8_t> embedded(static_cast<std::uint8_t*>(profile),
                                           static_cast<std::uint8_t*>(profile) + profile_size);
  TIFFClose(tif);
  EXPECT_EQ(photometric, PHOTOMETRIC_SEPARATED);
  EXPECT_EQ(samples, 4);
  EXPECT_EQ(width, 8u);
  std::ifstream file(own, std::ios::binary);
  const std::vector<std::uint8_t> loaded_bytes{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(embedded, loaded_bytes) << "the profile file byte for byte";
}

}  // namespace
}  // namespace quoril
