// The preferences captured from the App and saved: a normal session writes settings.toml and
// its backup; a session started from a torn settings.toml leaves it untouched and writes its
// one recovery copy.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <limits>
#include <set>

#include "app/app.h"
#include "app/frame/settings_capture.h"
#include "app/app_fixture.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/tool_host.h"
#include "ui/tools/tool_settings.h"
#include "app/panels/brush_panel_host.h"
#include "app/panels/workspace_host.h"
#include "brush/library/brush_library_state.h"
#include "common/pressure_curve.h"
#include "settings/settings.h"
#include "settings/recovery_state.h"
#include "settings/settings_folder.h"
#include "settings/temp_home.h"
#include "ui/commands/localisation.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

// A fresh home per case, and the settings folder inside it for the case's life (the program
// decides its folder once per process; the cases share one process when run together).
struct SettingsCapture : test::TempHome {
  // The folder exists only as a path after SetUp: the recovery cases create it themselves before
  // they plant a torn file, while the first case leaves that to the save.
  fs::path folder;
  // Optional because the override cannot be built with the fixture: it needs the folder path,
  // which is known only once TempHome::SetUp has run.
  std::optional<ScopedSettingsFolder> scoped_folder;
  void SetUp() override {
    TempHome::SetUp();
    folder = config() / "quoril";
    scoped_folder.emplace(folder);
  }
  void TearDown() override {
    // Released before the base class tears the home down, the reverse of SetUp, so that the
    // override never outlives the home its path lies in.
    scoped_folder.reset();
    TempHome::TearDown();
  }
};

TEST_F(SettingsCapture, ANormalStartWritesTheFileAndItsBackup) {
  App app;
  app.settings = load_settings();
  // nullopt means no failure, not that a file was written: with settings_ready still unset the
  // capture reports nothing and leaves the disk alone, which is why the next line looks for the
  // file itself.
  EXPECT_EQ(capture_settings_from_app(app), std::nullopt);
  EXPECT_FALSE(fs::exists(folder / "settings.toml")) << "nothing is saved before the App is ready";

  app.settings_ready = true;
  save_settings_or_notify(app);
  ASSERT_TRUE(fs::exists(folder / "settings.toml"));
  // The very first save already leaves a backup, equal to the file byte for byte, not a copy of
  // some earlier state.
  EXPECT_EQ(read_text(folder / "settings.toml"), read_text(folder / "settings.toml.bak"));
  EXPECT_NE(read_text(folder / "settings.toml").find("last_active_mode = \"illustration\""), std::string::npos);
  EXPECT_FALSE(app.notice.has_value());
}

TEST_F(SettingsCapture, TheTextToolsStyleGoesBackAsItCameAndOutOfRangeSizesAreClamped) {
  App app;
  app.settings = load_settings();
  // A style inside the limits, with size 30 and alignment 2, so whatever differs after the round
  // trip was lost on the way through the tool and not clamped.
  const TextSettings text{"DejaVu Sans", true, false, true, 30.0f, 2, 1.5f, 1.25f, TextOutline{{1, 2, 3}, 2.0f}};
  app.settings.text = text;
  app.settings_ready = true;
  poll_font_loading(app);  // the Text tool takes its style from the preferences
  EXPECT_EQ(capture_settings_from_app(app), std::nullopt);
  EXPECT_EQ(app.settings.text, text);

  App other;
  other.settings = load_settings();
  // Two kinds of bad value: the size 5000 comes back at the limit, 1024, while the alignment 9
  // names no alignment and falls back to 0 instead of the nearest valid one.
  other.settings.text = TextSettings{"x", false, false, false, 5000.0f, 9, 0.0f, 1.0f, std::nullopt};
  other.settings_ready = true;
  poll_font_loading(other);
  capture_text_tool_settings(other);
  ASSERT_TRUE(other.settings.text);
  EXPECT_EQ(other.settings.text->size_px, 1024.0f);
  EXPECT_EQ(other.settings.text->align, 0);
}

TEST_F(SettingsCapture, ARecoveryStartLeavesTheTornFileAndWritesOneRecoveryCopy) {
  fs::create_directories(folder);
  // The first line is sound TOML and the second is not, so a file that is only partly readable
  // must still put the whole session in recovery.
  const std::string torn = "window_width = 12\n[[[ torn";
  std::ofstream(folder / "settings.toml", std::ios::binary) << torn;
  App app;
  app.settings = load_settings();
  ASSERT_TRUE(app.settings.recovery_state) << "the torn file puts the session in recovery";
  app.settings_ready = true;
  // Saved twice on purpose: the second save has to reuse the copy made by the first, or the count
  // below would be 2.
  save_settings_or_notify(app);
  save_settings_or_notify(app);
  EXPECT_EQ(read_text(folder / "settings.toml"), torn);
  EXPECT_FALSE(fs::exists(folder / "settings.toml.bak"));
  // recovery_file is a variant, and get_if gives null when it holds something other than a path,
  // so the pointer is checked before it is followed.
  const auto* recovery = std::get_if<fs::path>(&app.settings.recovery_state->recovery_file);
  ASSERT_NE(recovery, nullptr);
  EXPECT_TRUE(fs::exists(*recovery));
  int copies = 0;
  // Counts regular files at any depth with "settings" in their name, apart from the torn file. A
  // backup would count too, but the check above has ruled it out, so the one left is the recovery
  // copy.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path() != folder / "settings.toml" &&
        entry.path().filename().string().find("settings") != std::string::npos)
      ++copies;
  EXPECT_EQ(copies, 1);
  show_settings_recovery_notice(app);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Settings recovery");
}

// The recovery notice is written below the interface in English; each of its paragraphs, and
// the startup problem inside the first, reads in the interface language, with the paths as
// they are.
TEST_F(SettingsCapture, TheRecoveryNoticeReadsInTheInterfaceLanguage) {
  fs::create_directories(folder);
  std::ofstream(folder / "settings.toml", std::ios::binary) << "[[[ torn";
  App app;
  app.settings = load_settings();
  ASSERT_TRUE(app.settings.recovery_state);
  // The language is shared by the whole process. It is German only around the call that builds the
  // notice and goes back before the first ASSERT, since a failing ASSERT leaves the function at
  // once and later cases would then run in German.
  set_ui_language("de");
  show_settings_recovery_notice(app);
  set_ui_language("en-US");
  ASSERT_TRUE(app.notice.has_value());
  const std::string settings = (folder / "settings.toml").native();
  const std::string& body = app.notice->body;
  // The path occurs twice, within the translated sentence and alone on its line, and must be the
  // same untranslated text in both places.
  EXPECT_TRUE(body.starts_with("Die Einstellungsdatei " + settings +
                               " konnte nicht gelesen werden. Es wurde keine Sicherung gefunden, daher beginnt diese "
                               "Sitzung mit vorläufigen Standardeinstellungen.\n\nQuoril bewahrt die ursprünglichen "
                               "Einstellungen und die Sicherung unverändert auf:\n" + settings + "\n"))
      << body;
  EXPECT_TRUE(body.contains("\n\nÄnderungen an den Einstellungen aus dieser Sitzung werden getrennt gespeichert in:\n"))
      << body;
  EXPECT_TRUE(body.ends_with("sie wird nicht automatisch geladen.")) << body;
}

TEST_F(SettingsCapture, ToolBrushesFoldersFillAndPressureAreCapturedWhole) {
  App app;
  app.settings = load_settings();
  app.settings_ready = true;
  // A hand-edited eraser record comes in held to its bounds, every field of it.
  app.settings.tool_brushes["Eraser"] =
      ToolBrush{30.0f, 0.5f, 0.7f, 0.99f, true, std::numeric_limits<float>::quiet_NaN(), 3.0f};
  app_tool_settings(app).fill_tolerance = 95;
  // The library takes the eraser from the stored record here, so the record has to be in place
  // first. Traced: stabilization 0.99 is cut to 0.95, the NaN spacing coefficient becomes 1 and
  // the tail value 3 is cut to 1, while size 30 and flow 0.7 pass unchanged.
  BrushLibraryState& lib = app_brush_library(app);
  EXPECT_EQ(lib.eraser_brush.size, 30.0f);
  EXPECT_EQ(lib.eraser_brush.flow, 0.7f);
  EXPECT_EQ(lib.eraser_brush.stabilization, 0.95f);
  EXPECT_TRUE(lib.eraser_brush.auto_spacing);
  EXPECT_EQ(lib.eraser_brush.auto_spacing_coefficient, 1.0f);
  EXPECT_EQ(lib.eraser_brush.tail_aggressiveness, 1.0f);
  BrushPreset first = lib.library.presets.front();
  first.name = "Twin";
  // Without a pack name the key of the brush is its bare name, so both copies share the key "Twin"
  // and compete for one folder entry.
  first.pack_name.clear();
  first.category = "Sketch";
  BrushPreset second = first;
  second.category = "Ink";
  lib.library.presets.push_back(first);
  lib.library.presets.push_back(second);
  // Changed in the live brush after loading: the capture must store 77 and 0.6, not the 30 and
  // 0.95 the library started with.
  lib.eraser_brush.size = 77.0f;
  lib.eraser_brush.stabilization = 0.6f;
  app.settings.brush_folders["Gone"] = "Old";  // a brush no longer in the library
  // Points whose x does not rise: no usable response.
  app.settings.pen_pressure_curve = PressurePoints{{{0.0f, 0.0f}, {0.6f, 0.5f}, {0.4f, 1.0f}}};

  ASSERT_EQ(capture_settings_from_app(app), std::nullopt);
  const AppSettings& s = app.settings;
  ASSERT_TRUE(s.fill);
  // The tool's 95 is kept exactly in tolerance_units; the fraction beside it stays at 128/255 and
  // does not become 95/255.
  EXPECT_EQ(s.fill->tolerance, 128.0f / 255.0f);
  EXPECT_EQ(s.fill->tolerance_units, std::optional<std::uint8_t>(95));
  EXPECT_EQ(s.brush_folders.at("Twin"), "Ink") << "the later of two brushes of one name wins";
  EXPECT_EQ(s.brush_folders.count("Gone"), 0u);
  // One entry for each distinct key, not for each preset: the twins add two presets but a single
  // key.
  EXPECT_EQ(s.brush_folders.size(), [&] {
    std::set<std::string> keys;
    for (const BrushPreset& p : lib.library.presets) keys.insert(brush_key(p));
    return keys.size();
  }());
  ASSERT_EQ(s.tool_brushes.count("Eraser"), 1u);
  EXPECT_EQ(s.tool_brushes.at("Eraser").size, 77.0f);
  EXPECT_EQ(s.tool_brushes.at("Eraser").stabilization, 0.6f);
  EXPECT_EQ(s.tool_brushes.count("Smudge"), 1u);
  EXPECT_EQ(s.tool_brushes.count("Blur"), 1u);
  EXPECT_FALSE(s.pen_pressure_curve) << "the live response is mended too";
  EXPECT_EQ(s.pen_pressure_gamma, std::optional<float>(1.0f));

  // No separate save is called in this case; the capture itself has written the file.
  const std::string file = read_text(folder / "settings.toml");
  EXPECT_NE(file.find("pen_pressure_gamma = 1"), std::string::npos);
  EXPECT_EQ(file.find("pen_pressure_curve"), std::string::npos);
  EXPECT_NE(file.find("Twin = \"Ink\""), std::string::npos);

  // Usable points stay points, and the gamma goes.
  const PressurePoints points{{{0.0f, 0.0f}, {0.5f, 0.3f}, {1.0f, 1.0f}}};
  app.settings.pen_pressure_curve = points;
  ASSERT_EQ(capture_settings_from_app(app), std::nullopt);
  // Points and gamma exclude each other: bad points gave way to gamma 1 above, and good points now
  // clear that gamma.
  EXPECT_EQ(app.settings.pen_pressure_curve, std::optional<PressureCurve>(points));
  EXPECT_FALSE(app.settings.pen_pressure_gamma);
}

TEST_F(SettingsCapture, ARecoveryCopyChangedOutsideTheSessionIsNeverOverwrittenAndSaysWhy) {
  fs::create_directories(folder);
  std::ofstream(folder / "settings.toml", std::ios::binary) << "[[[ torn";
  App app;
  app.settings = load_settings();
  ASSERT_TRUE(app.settings.recovery_state);
  app.settings_ready = true;
  // The session has to write its own copy first, silently, so that the edit below counts as a
  // change from outside and the later notice can only come from the second save.
  save_settings_or_notify(app);
  ASSERT_FALSE(app.notice.has_value());
  // This points into app.settings and is followed again after two more saves, so it relies on
  // those saves keeping the stored path in place.
  const auto* recovery = std::get_if<fs::path>(&app.settings.recovery_state->recovery_file);
  ASSERT_NE(recovery, nullptr);
  const std::string theirs = "edited by hand\n";
  std::ofstream(*recovery, std::ios::binary | std::ios::trunc) << theirs;

  save_settings_or_notify(app);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Settings recovery could not be saved");
  const std::string failure =
      "settings recovery save failed: write failed: the settings recovery file changed outside this session; it was "
      "not replaced";
  // Asked for after the failed save, because the explanation then also mentions that failure.
  const auto explanation = settings_recovery_notice(app.settings.recovery_state);
  ASSERT_TRUE(explanation);
  EXPECT_EQ(app.notice->body, failure + "\n\n" + *explanation);
  EXPECT_NE(explanation->find("The latest recovery save failed"), std::string::npos);
  EXPECT_EQ(read_text(*recovery), theirs);

  // A second failure before the notice is dismissed replaces it: one notice, never a pile.
  app.notice->body = "seen";
  // The body was set to a marker, so a save that left the old notice standing would still show
  // "seen".
  save_settings_or_notify(app);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->body, failure + "\n\n" + *settings_recovery_notice(app.settings.recovery_state));
  EXPECT_EQ(read_text(*recovery), theirs);
}

TEST_F(SettingsCapture, TheVectorModesToolIsKeptOnlyWhenItIsAVectorTool) {
  struct Case {
    const char* stored;
    const char* kept;
  };
  for (const Case c : {Case{"GraphicStar", "GraphicStar"}, Case{"Panel", "GraphicSelect"},
                       Case{"Brush", "GraphicSelect"}, Case{"no such tool", "GraphicSelect"}}) {
    SCOPED_TRACE(c.stored);
    App app;
    app.settings = load_settings();
    app.settings_ready = true;
    app.settings.last_graphic_tool = c.stored;
    ASSERT_EQ(capture_settings_from_app(app), std::nullopt);
    EXPECT_EQ(app.settings.last_graphic_tool, c.stored) << "untouched until the workspace is made";
    (void)app_paint_defaults(app);  // the workspace reads the stored tool
    // The first capture passed the stored name through; this one reads the tool the workspace
    // settled on, so the three names other than GraphicStar now read GraphicSelect.
    ASSERT_EQ(capture_settings_from_app(app), std::nullopt);
    EXPECT_EQ(app.settings.last_graphic_tool, c.kept);
  }
}

// The extent is divided by the scale. 2561 / 2 = 1280.5 gives 1281 and 1441 / 2 = 720.5 gives 721,
// where rounding halves to even would give 1280 and 720. The last case doubles the largest 32-bit
// value, which must stay at that limit because converting an out-of-range floating-point value to
// an unsigned integer is undefined.
TEST(LogicalWindowExtent, RoundsHalfAwayAndClamps) {
  EXPECT_EQ(logical_window_extent(2561, 2.0), 1281u);
  EXPECT_EQ(logical_window_extent(1441, 2.0), 721u);
  EXPECT_EQ(logical_window_extent(800, 0.0), 800u) << "an unusable scale counts as 1";
  EXPECT_EQ(logical_window_extent(4294967295u, 0.5), 4294967295u);
}

}  // namespace
}  // namespace quoril
