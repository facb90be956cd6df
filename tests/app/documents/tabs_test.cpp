// Opening native documents into tabs and closing them, on a fake App with a CPU tile store.
#include <gtest/gtest.h>

#include <fstream>

#include "app/animation/animation_host.h"
#include "app/documents/document_open.h"
#include "app/documents/document_tabs.h"
#include "app/documents/native_prompts.h"
#include "app/app.h"
#include "app/effects/filter_host.h"
#include "app/app_fixture.h"
#include "io/raster/export_encoders.h"

namespace quoril {
namespace {

struct Tabs : ::testing::Test {
  test::TempFolder folder{"quoril-tabs"};
  test::FakeApp f;
  App& app = f.app;
  std::filesystem::path a = folder.path / "a.quoril", b = folder.path / "Sketch.final.QUORIL";
  void SetUp() override {
    test::write_solid_document(a, 300, 200, 1, 2, 3);
    test::write_solid_document(b, 64, 64, 4, 5, 6);
  }
};

TEST_F(Tabs, TwoDocumentsOpenAsTwoTabsAndOpeningOneAgainSwitchesToIt) {
  open_path(app, a, OpenedBy::Command);
  open_path(app, b, OpenedBy::Drop);
  ASSERT_EQ(app.tabs.size(), 2u);
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_EQ(app.tabs[0].title, "a");
  EXPECT_EQ(app.tabs[1].title, "Sketch.final") << "only the last extension goes";
  EXPECT_EQ(app.active_tab, 1u);
  EXPECT_EQ(app.live->content.width, 64u);
  EXPECT_TRUE(app.tabs[0].suspended) << "the other document is parked whole";
  EXPECT_NE(app.tabs[0].id, app.tabs[1].id);
  ASSERT_EQ(app.settings.recent_files.size(), 2u) << "Open Recent lists what was opened, newest first";
  EXPECT_EQ(app.settings.recent_files[0], b);
  EXPECT_EQ(app.settings.recent_files[1], a);

  open_path(app, folder.path / "." / "a.quoril", OpenedBy::Command);
  EXPECT_EQ(app.tabs.size(), 2u) << "the same file is not read twice";
  EXPECT_EQ(app.active_tab, 0u);
  EXPECT_EQ(app.live->content.width, 300u);
  EXPECT_TRUE(app.tabs[1].suspended);
  EXPECT_EQ(app.settings.recent_files[0], b) << "switching to an open tab reads nothing and notes nothing";
}

TEST_F(Tabs, NothingOpensUnderAnOpenFilterPreview) {
  open_path(app, a, OpenedBy::Command);
  open_filter_dialog(app, FilterOpenRequest{11});  // Invert, previewed on a
  ASSERT_TRUE(filter_dialog_open(app));
  for (const OpenedBy how : {OpenedBy::Command, OpenedBy::Drop}) {
    app.notice.reset();
    open_path(app, b, how);
    ASSERT_TRUE(app.notice.has_value());
    EXPECT_EQ(app.notice->title, "Finish the live preview first");
    EXPECT_EQ(app.notice->body, "Apply or cancel the open filter or layer effects editor before opening another file.");
    EXPECT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.live->content.width, 300u) << "the previewed document stays live";
  }
  EXPECT_TRUE(filter_dialog_open(app)) << "the preview is left as it was";

  cancel_filter_dialog(app);
  app.notice.reset();
  open_path(app, b, OpenedBy::Drop);
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_EQ(app.tabs.size(), 2u);
}

TEST_F(Tabs, ClosingAsksOnlyForUnsavedWork) {
  open_path(app, a, OpenedBy::Command);
  open_path(app, b, OpenedBy::Command);
  app.live->failed_save = true;  // b needs saving
  close_document_tab(app, 0);    // a: clean and parked
  ASSERT_EQ(app.tabs.size(), 1u);
  EXPECT_EQ(app.active_tab, 0u) << "the index follows the removal";
  EXPECT_FALSE(app.close_prompt.has_value());

  close_document_tab(app, 0);
  ASSERT_TRUE(app.close_prompt.has_value()) << "unsaved work asks first";
  EXPECT_EQ(app.close_prompt->title, "Sketch.final");
  EXPECT_EQ(app.tabs.size(), 1u);
  discard_document_tab(app, app.close_prompt->tab_id);
  EXPECT_TRUE(app.tabs.empty());
  EXPECT_FALSE(app.live);
  const std::uint64_t last_id = app.title_counters.next_tab_id;
  open_path(app, a, OpenedBy::Command);
  EXPECT_GE(app.tabs[0].id, last_id) << "ids are never reused";
}

TEST_F(Tabs, AnImageOpensAsANewUntitledDocument) {
  const std::filesystem::path png = folder.path / "scan.png";
  ASSERT_TRUE(export_png_file({std::vector<std::uint8_t>(40 * 30 * 4, 200), 40, 30}, std::nullopt, {}, 0.0f,
                              std::nullopt, png));
  open_path(app, png, OpenedBy::Command);
  ASSERT_EQ(app.tabs.size(), 1u);
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_FALSE(app.live->path.has_value());
  EXPECT_EQ(app.live->content.width, 40u);
  ASSERT_EQ(app.live->content.layers_state.layers.size(), 2u);
  EXPECT_EQ(app.live->content.layers_state.layers[1].name, "scan");
}

TEST_F(Tabs, FilesThatAreNotDocumentsGiveNotices) {
  struct Case {
    const char* name;
    OpenedBy how;
    const char* title;
    const char* body_start;
  };
  const Case cases[] = {
      {"notes.txt", OpenedBy::Drop, "Unsupported file", "notes.txt can't be opened by dropping it here.\n\n"},
      {".quoril", OpenedBy::Command, "Unsupported file", ".quoril can't be opened by Quoril."},
      {"broken.quoril", OpenedBy::Command, "Could not open file", "broken.quoril could not be opened"},
      {"photo.PNG", OpenedBy::Drop, "Open image", "Couldn't read "},
  };
  std::ofstream(folder.path / "broken.quoril") << "not a document";
  for (const Case& c : cases) {
    app.notice.reset();
    open_path(app, folder.path / c.name, c.how);
    ASSERT_TRUE(app.notice.has_value()) << c.name;
    EXPECT_EQ(app.notice->title, c.title) << c.name;
    EXPECT_TRUE(app.notice->body.starts_with(c.body_start)) << app.notice->body;
    EXPECT_TRUE(app.tabs.empty()) << c.name;
  }
  EXPECT_EQ(extension_key("Drawing.QUORIL"), "quoril");
  EXPECT_EQ(extension_key("archive."), "");
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The title names the document and, for as long as the status bar shows it, the last status
// line: a line stated long ago (before an Undo and a Save) is no longer there.
TEST_F(Tabs, TheTitleShowsAStatusLineOnlyWhileTheBarDoes) {
  open_path(app, a, OpenedBy::Command);
  show_status(app, "New blank drawing on this frame", {}, false);
  EXPECT_EQ(main_window_title(app), "Quoril - a - New blank drawing on this frame");
  app.status->stated_at = std::chrono::steady_clock::now() - std::chrono::seconds(5);
  EXPECT_EQ(main_window_title(app), "Quoril - a") << "an information line shows for 4 seconds";
  show_status(app, "Layer is locked", "Unlock the layer in the Layers panel to draw on it.", true);
  app.status->stated_at = std::chrono::steady_clock::now() - std::chrono::seconds(5);
  EXPECT_EQ(main_window_title(app), "Quoril - a - Layer is locked") << "a problem shows for 9";
  app.status->stated_at = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  EXPECT_EQ(main_window_title(app), "Quoril - a");
}

// The timeline bar's last export line ("Export canceled") belongs to the document it was
// said of: a document opened in a new tab, or a tab switched to, does not show it.
TEST_F(Tabs, AnExportsLastLineStaysWithItsDocument) {
  open_path(app, a, OpenedBy::Command);
  animation_host(app).export_status = "Export canceled";
  open_path(app, b, OpenedBy::Command);
  EXPECT_EQ(animation_host(app).export_status, "") << "the new tab shows no other tab's export";
  animation_host(app).export_status = "Export canceled";
  activate_document_tab(app, 0);
  EXPECT_EQ(animation_host(app).export_status, "") << "nor does a tab switched to";
}

}  // namespace
}  // namespace quoril
