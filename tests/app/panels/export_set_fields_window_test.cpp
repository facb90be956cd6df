// The export sets' fields in the real window take typing: a set's name typed into its Name
// field and a scale typed into its Scale field (a double click opens the number for typing)
// are what the saved document keeps. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "io/native/load/doc_restore_carried.h"
#include "ui/appearance/artboards_panel.h"

namespace quoril {
namespace {

constexpr std::array<int, 2> kSetsVectorMode{1120, 14};
constexpr std::array<int, 2> kSetsSwitchThisDocument{605, 486};
constexpr std::array<int, 2> kSetsWindowMenu{325, 14};
constexpr std::array<int, 2> kSetsArtboardsMenuItem{407, 401};
// The first export set's Name and Scale fields in the panel scrolled to its foot.
constexpr std::array<int, 2> kSetName{1046, 346};
constexpr std::array<int, 2> kSetScale{1050, 392};

struct ExportSetFieldsWindow : test::ProgramWindow {
  ExportSetFieldsWindow() : ProgramWindow("quoril-export-set-fields-window") {}
  std::filesystem::path path = folder.path / "sets.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    test::write_solid_document(path, 512, 256, 255, 255, 255);
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    ASSERT_TRUE(fake.app.live);
    run_app_action(fake.app, artboard_edit_action(AddArtboard{false}));
    run_app_action(fake.app, artboard_edit_action(AddExportSet{ExportScopeDocument{}}));
    test::save_in_place(fake.app);
  }
  std::vector<ExportSet> saved_sets() {
    const auto written = std::filesystem::last_write_time(path);
    key("ctrl+s");
    for (int i = 0; i < 100 && std::filesystem::last_write_time(path) == written; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    if (!fake.app.live || !fake.app.live->content.carried) return {};
    return fake.app.live->content.carried->record.advanced.deliverables.sets;
  }
};

TEST_F(ExportSetFieldsWindow, TheNameAndScaleFieldsTakeTyping) {
  start_with(path);
  click(kSetsVectorMode[0], kSetsVectorMode[1]);
  click(kSetsSwitchThisDocument[0], kSetsSwitchThisDocument[1]);
  click(kSetsWindowMenu[0], kSetsWindowMenu[1]);
  click(kSetsArtboardsMenuItem[0], kSetsArtboardsMenuItem[1]);
  key("Escape");
  settle();
  // The panel scrolled down to its export sets.
  test::run(display.name, "xdotool mousemove --window " + window + " 1100 300 click --repeat 8 5");
  settle();
  shot("export-set-fields-panel");
  click(kSetName[0], kSetName[1]);
  key("ctrl+a");
  test::run(display.name, "xdotool type --delay 60 'Poster'");
  key("Return");
  settle();
  shot("export-set-fields-named");
  double_click(kSetScale[0], kSetScale[1]);
  key("ctrl+a");
  test::run(display.name, "xdotool type --delay 60 '2.5'");
  key("Return");
  settle();
  shot("export-set-fields-scaled");
  const std::vector<ExportSet> sets = saved_sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].name, "Poster") << "the typed name was not kept";
  EXPECT_FLOAT_EQ(sets[0].scale, 2.5f) << "the typed scale was not kept";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
