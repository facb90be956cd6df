// The App's side of the dialogs on a fake App: the Image menu's resizes, New Document, the
// image export on its worker and Import as a layer, each through the App's dispatcher or
// commands, with undo; and the Home thumbnail's size and file name.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_tabs.h"
#include "app/documents/export_job.h"
#include "app/app_fixture.h"
#include "document_commands/resize_dialogs.h"
#include "io/native/load/doc_restore_carried.h"
#include "io/raster/export_encoders.h"
#include "records/scene_side_records.h"
#include "io/raster/image_import.h"
#include "ui/dialogs/new_document.h"
#include "app/documents/home_thumbnails.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

struct DialogsHost : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;

  void SetUp() override { ASSERT_TRUE(install_document_in_new_tab(app, test::make_document(app, 512, 256, {}, false))); }
  std::pair<std::uint32_t, std::uint32_t> size() const { return {app.live->content.width, app.live->content.height}; }
  std::size_t layers() const { return app.live->content.layers_state.layers.size(); }
};

TEST_F(DialogsHost, CanvasSizeAndImageSizeRunAsOneUndoStepEach) {
  run_app_action(app, make_action<ActionTag::ResizeCanvas>(RecordPayload::of(ResizeCanvasAction{600, 300, 0.0f, 0.0f})));
  EXPECT_EQ(size(), std::make_pair(600u, 300u));
  run_app_action(app, make_action<ActionTag::ApplyImageSize>(RecordPayload::of(ApplyImageSize{true, 300, 150, 144.0f})));
  EXPECT_EQ(size(), std::make_pair(300u, 150u));
  EXPECT_EQ(app.live->content.dpi, 144.0f);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(size(), std::make_pair(600u, 300u));
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(size(), std::make_pair(512u, 256u));
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(size(), std::make_pair(600u, 300u));
  EXPECT_FALSE(app.notice.has_value());
}

// A Canvas Size with 100 pixels more on the left moves the comic panels and the document's
// recorded brush strokes 100 pixels right in the same undo step; Undo puts both back.
TEST_F(DialogsHost, PanelsAndRecordedStrokesFollowACanvasSize) {
  LoadedDocument& doc = app.live->content;
  Panel panel;
  panel.x0 = 10, panel.y0 = 20, panel.x1 = 110, panel.y1 = 120;
  doc.layers_state.panels = {panel};
  auto carried = std::make_shared<CarriedRecords>();
  VStrokeSet strokes;
  strokes.layer_id = doc.layers_state.layers.back().id;
  strokes.strokes.emplace_back().points.push_back(VPoint{30, 40});
  carried->record.vector_strokes = {strokes};
  doc.carried = carried;
  const auto stroke_x = [&] { return doc.carried->record.vector_strokes.at(0).strokes.at(0).points.at(0).x; };

  run_app_action(app, make_action<ActionTag::ResizeCanvas>(RecordPayload::of(ResizeCanvasAction{612, 256, 1.0f, 0.0f})));
  ASSERT_EQ(size(), std::make_pair(612u, 256u));
  EXPECT_EQ(doc.layers_state.panels.at(0).x0, 110.0f);
  EXPECT_EQ(doc.layers_state.panels.at(0).x1, 210.0f);
  EXPECT_EQ(stroke_x(), 130.0f);
  EXPECT_EQ(carried->record.vector_strokes.at(0).strokes.at(0).points.at(0).x, 30.0f) << "shared records are not changed";

  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(size(), std::make_pair(512u, 256u));
  EXPECT_EQ(doc.layers_state.panels, std::vector<Panel>{panel});
  EXPECT_EQ(stroke_x(), 30.0f);
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(doc.layers_state.panels.at(0).x0, 110.0f);
  EXPECT_EQ(stroke_x(), 130.0f);
}

TEST_F(DialogsHost, AResizeABookForbidsChangesNothing) {
  app.book_open = true;
  EXPECT_FALSE(resize_live_canvas(app, ResizeCanvasAction{600, 300, 0.5f, 0.5f}));
  EXPECT_EQ(size(), std::make_pair(512u, 256u));
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Book page size is fixed");
}

TEST_F(DialogsHost, NewDocumentOpensTheRequestedSizeInANewTab) {
  NewDocumentDialog dialog = new_document_dialog_for(0, false);
  dialog.width = 640;
  dialog.height = 480;
  run_app_action(app, create_document_action(dialog));
  ASSERT_EQ(app.tabs.size(), 2u);
  EXPECT_EQ(size(), std::make_pair(640u, 480u));
  ASSERT_TRUE(app.settings.last_canvas.has_value());
  EXPECT_EQ(app.settings.last_canvas->width, 640u);
}

TEST_F(DialogsHost, ExportWritesAReadablePngOnItsWorker) {
  test::TempFolder folder("quoril-dialogs-export");
  // The name gets the format's extension; the file is read back by the decoder.
  export_image_to(app, ImageExportKind::Png, folder.path / "out");
  ASSERT_TRUE(app.running_export != nullptr);
  for (const test::HangDeadline deadline; app.running_export && deadline.left();) {
    std::this_thread::sleep_for(20ms);
    poll_image_export(app);
  }
  ASSERT_FALSE(app.running_export);
  EXPECT_FALSE(app.notice.has_value()) << app.notice->body;
  auto image = load_raster_image(folder.path / "out.png");
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, 512u);
  EXPECT_EQ(image->height, 256u);
}

TEST_F(DialogsHost, AFailedExportIsANoticeAndNoFile) {
  test::TempFolder folder("quoril-dialogs-export-fail");
  const auto target = folder.path / "missing" / "out.jpg";
  export_image_to(app, ImageExportKind::Jpeg, target);
  finish_image_export(app);
  poll_image_export(app);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Export failed");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(DialogsHost, ImportAddsTheImageAsALayerThatUndoRemoves) {
  test::TempFolder folder("quoril-dialogs-import");
  std::vector<std::uint8_t> rgba(32 * 16 * 4, 200);
  auto png = encode_png_rgba(rgba, 32, 16);
  ASSERT_TRUE(png.has_value());
  const auto file = folder.path / "stamp.png";
  ASSERT_TRUE(write_verified_raster(file, *png, 32, 16).has_value());
  const std::size_t before = layers();
  import_image_layer_from(app, file);
  ASSERT_EQ(layers(), before + 1);
  EXPECT_EQ(app.live->content.layers_state.layers[app.live->content.layers_state.active_layer].name, "stamp");
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layers(), before);
  // A file that is no image is a notice; the document keeps its layers.
  const auto bad = folder.path / "bad.png";
  { std::ofstream(bad) << "not a png"; }
  import_image_layer_from(app, bad);
  EXPECT_EQ(layers(), before);
  ASSERT_TRUE(app.notice.has_value());
  EXPECT_EQ(app.notice->title, "Import image");
}

TEST_F(DialogsHost, TheWatermarkWindowOpensForSettingsAndForAWatermarkWithoutImage) {
  EXPECT_FALSE(watermark_window_open(app));
  // Switching the watermark on with no image chosen asks for one in the window.
  run_app_action(app, AppAction{ActionTag::SetWatermarkEnabled, std::uint8_t{1}});
  EXPECT_TRUE(app.settings.watermark_enabled);
  EXPECT_TRUE(watermark_window_open(app));

  // With an image chosen, switching it on leaves the window alone; Settings… opens it.
  test::FakeApp other;
  other.app.settings.watermark = WatermarkSettings{};
  other.app.settings.watermark->path = "/tmp/mark.png";
  run_app_action(other.app, AppAction{ActionTag::SetWatermarkEnabled, std::uint8_t{1}});
  EXPECT_FALSE(watermark_window_open(other.app));
  run_app_action(other.app, make_action<ActionTag::RequestWatermarkImage>());
  EXPECT_TRUE(watermark_window_open(other.app));
  // The window's edits reach the settings through their actions.
  run_app_action(other.app, AppAction{ActionTag::SetWatermarkCorner, std::uint8_t{4}});
  run_app_action(other.app, AppAction{ActionTag::SetWatermarkMargin, std::uint32_t{900}});
  EXPECT_EQ(other.app.settings.watermark->corner, WatermarkCorner::Center);
  EXPECT_EQ(other.app.settings.watermark->margin_px, 512u);
}

TEST_F(DialogsHost, AModeSwitchAsksOnlyForADocumentThatHoldsWork) {
  // A fresh document switches without asking.
  EXPECT_FALSE(ask_before_mode_switch(app, 1));
  run_app_action(app, make_action<ActionTag::ResizeCanvas>(RecordPayload::of(ResizeCanvasAction{600, 300, 0.0f, 0.0f})));
  EXPECT_TRUE(ask_before_mode_switch(app, 1));
  app.settings.dont_ask_mode_switch = true;
  EXPECT_FALSE(ask_before_mode_switch(app, 1));
  app.settings.dont_ask_mode_switch = false;
  app.book_open = true;
  EXPECT_FALSE(ask_before_mode_switch(app, 2));
}

TEST_F(DialogsHost, WelcomeBackOffersTheLastProjectOnlyWhileItExists) {
  test::TempFolder folder("quoril-dialogs-welcome");
  const std::filesystem::path last = folder.path / "last.quoril";
  app.settings.recent_files = {last};
  offer_welcome_back(app);
  EXPECT_FALSE(welcome_back_offer(app));
  std::ofstream(last) << "x";
  offer_welcome_back(app);
  EXPECT_EQ(welcome_back_offer(app), last);
}

TEST(HomeThumbnails, SizeAndFileName) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  for (const Case c : {Case{4096, 2048, 256, 128}, Case{100, 50, 100, 50}, Case{1, 10000, 1, 256},
                       Case{300, 299, 256, 255}, Case{0, 0, 1, 1}}) {
    EXPECT_EQ(home_thumbnail_size(c.w, c.h), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
  }
  EXPECT_EQ(home_thumbnail_file_name("abc"), "e71fa2190541574b.png");
  EXPECT_EQ(export_stem(nullptr), "artwork");
  const std::filesystem::path named = "/a/Art/cover.final.quoril", hidden = "/a/.hidden";
  EXPECT_EQ(export_stem(&named), "cover.final");
  EXPECT_EQ(export_stem(&hidden), ".hidden");
}

}  // namespace
}  // namespace quoril
